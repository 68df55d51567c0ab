// tbx disc insert|eject|list: installation discs (ISO 9660 images) in the world. Inserting lays the image's
// contents out at /Volumes/<volume name> and makes them read-only; ejecting removes them again. The inserted
// discs are listed in the run directory's "discs" file (one line: volume name, a tab, the image's host path).
#include "command.h"

#include "payload.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// ISO 9660 logical sector size. Volume descriptors start at sector 16, and each one fills a whole
// sector.
const size_t kSector = 2048;

fs::path discsFile() { return TbxRunDir() / "discs"; }

// Lines without a tab are skipped. When the discs file is missing the stream reads nothing, which
// gives an empty list.
std::vector<std::pair<std::string, std::string>> readDiscs() {
    std::vector<std::pair<std::string, std::string>> discs;
    std::ifstream in(discsFile());
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos) discs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
    return discs;
}

// Rewrites the whole list each time. The run folder is created first so the very first insert can
// write the file, which gets mode 0600.
void writeDiscs(const std::vector<std::pair<std::string, std::string>>& discs) {
    std::string text;
    for (const auto& [name, image] : discs) text += name + "\t" + image + "\n";
    std::error_code ec;
    fs::create_directories(discsFile().parent_path(), ec);
    if (TbxWriteFileAtomically(discsFile(), text.data(), text.size(), 0600) != noErr)
        throw TbxExit(1, "cannot write " + discsFile().string());
}

// Volume identifiers are padded to a fixed width with spaces or NULs, so the trailing ones are
// dropped.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// The volume name of an ISO 9660 image: the Joliet volume identifier (UCS-2, keeps case and spaces) when there
// is one, else the primary one. Throws for a file that is not a disc image.
std::string volumeName(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    if (!in) throw TbxExit(1, "cannot read " + image.string());
    std::string primary, joliet;
    bool any = false;
    // Scans sectors 16 through 31. The scan stops at the first sector that cannot be read, lacks
    // the CD001 magic, or is type 255, the set terminator.
    for (size_t sector = 16; sector < 32; ++sector) {
        char d[kSector];
        in.seekg(std::streamoff(sector * kSector));
        if (!in.read(d, kSector)) break;
        if (std::string(d + 1, 5) != "CD001") break;
        any = true;
        unsigned char type = static_cast<unsigned char>(d[0]);
        if (type == 255) break;
        // Type 1 is the primary descriptor. Its 32-byte volume identifier starts at offset 40.
        if (type == 1) primary = trimmed(std::string(d + 40, 32));
        // Type 2 is a supplementary descriptor. It counts as Joliet only when its escape sequence
        // at offset 88 is %/ followed by @, C or E.
        if (type == 2 && d[88] == '%' && d[89] == '/' && (d[90] == '@' || d[90] == 'C' || d[90] == 'E')) {
            std::string utf8;
            // Reads 16 big-endian two-byte code units and encodes each one as UTF-8. For example,
            // 0x00E9 becomes 0xC0|3 = C3 and 0x80|0x29 = A9.
            for (int i = 40; i + 1 < 72; i += 2) {
                unsigned code = (static_cast<unsigned char>(d[i]) << 8) | static_cast<unsigned char>(d[i + 1]);
                if (code < 0x80) utf8 += char(code);
                else if (code < 0x800) utf8 += {char(0xC0 | (code >> 6)), char(0x80 | (code & 0x3F))};
                else utf8 += {char(0xE0 | (code >> 12)), char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))};
            }
            joliet = trimmed(utf8);
        }
    }
    if (!any) throw TbxExit(1, image.string() + " is not a disc image (no ISO 9660 volume descriptor)");
    std::string name = joliet.empty() ? primary : joliet;
    // Refuses any name that would not be a single visible entry in /Volumes: an empty name, a name
    // starting with a dot, or a name containing a slash.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name[0] == '.')
        throw TbxExit(1, image.string() + " has no usable volume name (\"" + name + "\")");
    return name;
}

// Read-only for everyone (folders and files alike), or writable again for the owner before removal.
void setWritable(const fs::path& top, bool writable) {
    std::error_code ec;
    // The top folder comes first in the list. The walk keeps its errors in ec instead of throwing,
    // and it leaves symlinks out so that their targets' permissions stay untouched.
    std::vector<fs::path> items{top};
    for (auto it = fs::recursive_directory_iterator(top, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink(ec)) items.push_back(it->path());
    // Only owner write is added back, which is enough for remove_all to delete the entries inside
    // each folder.
    if (writable) {
        for (const auto& item : items) fs::permissions(item, fs::perms::owner_write, fs::perm_options::add, ec);
    } else {
        // Removing write permission walks the list in reverse, so the children are changed before
        // their folder and the top folder comes last.
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            fs::permissions(*it, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove, ec);
    }
}

// Maps the world's /Volumes to its host path and creates the folder when it is missing. A creation
// error is ignored here and shows up later at mkdtemp.
fs::path volumesFolder() {
    fs::path host;
    if (TbxHostPath("/Volumes", host) != noErr) throw TbxExit(1, "the root has no /Volumes");
    std::error_code ec;
    fs::create_directories(host, ec);
    return host;
}

void insert(const std::string& imageArgument) {
    fs::path image = fs::absolute(imageArgument);
    std::error_code ec;
    if (!fs::is_regular_file(image, ec)) throw TbxExit(1, imageArgument + ": no such disc image");
    std::string name = volumeName(image);
    fs::path volumes = volumesFolder();
    fs::path mounted = volumes / name;
    // symlink_status is used so that a link at that name, even a dangling one, also counts as
    // taken.
    if (fs::exists(fs::symlink_status(mounted, ec))) throw TbxExit(1, "a volume named \"" + name + "\" is already in /Volumes");
    // The image is extracted into a hidden temporary folder inside /Volumes. Being on the same
    // file system, it can be moved into place by one rename, so a half-extracted disc never
    // appears under its name.
    std::string pattern = (volumes / ".inserting-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw TbxExit(1, "cannot prepare the volume in /Volumes");
    fs::path staging = pattern;
    std::string why;
    if (pkg::ExtractDiscImage(image, staging, why) != noErr) {
        // Write permission is restored before removal, in case the extraction left read-only
        // folders that remove_all could not empty.
        setWritable(staging, true);
        fs::remove_all(staging, ec);
        throw TbxExit(1, imageArgument + ": " + why);
    }
    // mkdtemp creates the folder as 0700. Setting 0755 lets other users read the volume.
    fs::permissions(staging, fs::perms(0755), ec);
    if (::rename(staging.c_str(), mounted.c_str()) != 0) {
        setWritable(staging, true);
        fs::remove_all(staging, ec);
        throw TbxExit(1, "cannot put the volume at /Volumes/" + name);
    }
    // From here on the volume tree is read-only. For example, a 0755 folder becomes 0555.
    setWritable(mounted, false);
    // The disc is recorded only after its volume is in place under its name.
    auto discs = readDiscs();
    discs.emplace_back(name, image.string());
    writeDiscs(discs);
    std::cout << "/Volumes/" << name << "\n";
}

// Without a name: the one disc inserted.
void eject(std::string name) {
    // Without a name, eject is accepted only when exactly one disc is inserted.
    auto discs = readDiscs();
    if (name.empty()) {
        if (discs.empty()) throw TbxExit(1, "no disc is inserted");
        if (discs.size() > 1) throw TbxExit(1, "several discs are inserted: name the one to eject (tbx disc list)");
        name = discs.front().first;
    }
    auto it = std::find_if(discs.begin(), discs.end(), [&](const auto& d) { return d.first == name; });
    if (it == discs.end()) throw TbxExit(1, "no disc named \"" + name + "\" is inserted");
    fs::path mounted = volumesFolder() / name;
    std::error_code ec;
    // A volume that is already gone from /Volumes is not an error. Its entry is still removed from
    // the list.
    if (fs::exists(fs::symlink_status(mounted, ec))) {
        setWritable(mounted, true);
        fs::remove_all(mounted, ec);
        if (ec) throw TbxExit(1, "cannot remove /Volumes/" + name + ": " + ec.message());
    }
    discs.erase(it);
    writeDiscs(discs);
    std::cout << "ejected " << name << "\n";
}

}  // namespace

// image and name are static because the callbacks run after parsing, when this setup lambda has
// already returned.
static TbxCommand registration("disc", "Insert, eject and list installation discs (ISO 9660 images)", [](CLI::App& disc) {
    disc.require_subcommand(1);
    static std::string image, name;
    auto* insertCommand = disc.add_subcommand("insert", "Mount a disc image read-only at /Volumes/<volume name>");
    insertCommand->add_option("IMAGE", image, "The disc image (a host path)")->required();
    insertCommand->callback([] { insert(image); });
    auto* ejectCommand = disc.add_subcommand("eject", "Remove an inserted disc");
    ejectCommand->add_option("NAME", name, "The disc's volume name (optional when one disc is inserted)");
    ejectCommand->callback([] { eject(name); });
    disc.add_subcommand("list", "The inserted discs: volume name and image")->callback([] {
        for (const auto& [n, i] : readDiscs()) std::cout << n << "\t" << i << "\n";
    });
});
