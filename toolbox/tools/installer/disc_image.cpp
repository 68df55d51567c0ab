// The installation disc's writer: ISO 9660 with Rock Ridge. Written here rather than through libarchive's ISO
// writer, which fails on the nesting of bundles inside bundles (more than eight folder levels); the images are
// read with libarchive (ExtractDiscImage) like any other disc.
//
// Layout: 16 empty system sectors, the primary volume descriptor (sector 16), the terminator (17), the little-
// and big-endian path tables, every folder's records, then the files' data. Each item's ISO name is a generated
// d-character name ("D0001", "F0001.;1", in order, so a folder's records are sorted); its real name, mode and
// link count travel in the Rock Ridge entries NM and PX ("SP" and "ER" in the root's own record announce them).
#include "payload.h"

#include <toolbox/files.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace pkg {
namespace {

// The ISO 9660 logical block size; every extent, path table and folder is measured in sectors of
// this many bytes.
constexpr size_t kSector = 2048;

// One folder or plain file of the tree being written. Children are owned through unique_ptr, so a
// Node's address stays fixed while vectors grow and the parent pointers stay valid.
struct Node {
    std::string name;  // the real name ("" for the root)
    std::string isoName;
    fs::path host;
    bool folder = false;
    mode_t mode = 0;
    uint64_t size = 0;
    time_t mtime = 0;
    std::vector<std::unique_ptr<Node>> children;
    Node* parent = nullptr;
    uint32_t extent = 0;  // first sector
    uint32_t length = 0;  // bytes (folders: whole sectors of records)
    // Numbered from 1 in breadth-first order; the root is 1 and is its own parent in the path
    // tables.
    uint16_t number = 0;  // folders: the path table number
};

// The ISO 9660 both-byte 16-bit field holds the little-endian copy and then the big-endian copy,
// so 1 is written as 01 00 00 01.
void both16(std::string& out, uint16_t v) {
    out += char(v & 0xFF); out += char(v >> 8); out += char(v >> 8); out += char(v & 0xFF);
}
void both32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
    for (int i = 3; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
}
void le32(std::string& out, uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); }
void be32(std::string& out, uint32_t v) { for (int i = 3; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF); }
void le16(std::string& out, uint16_t v) { out += char(v & 0xFF); out += char(v >> 8); }
void be16(std::string& out, uint16_t v) { out += char(v >> 8); out += char(v & 0xFF); }

// The seven-byte record date is the year counted from 1900 as tm_year gives it, then the month
// shifted to 1–12, the day, hour, minute and second, and a zero GMT offset.
std::string recordDate(time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    return {char(tm.tm_year), char(tm.tm_mon + 1), char(tm.tm_mday), char(tm.tm_hour), char(tm.tm_min),
            char(tm.tm_sec), 0};
}

// The 17-byte volume date is sixteen ASCII digits (year, month, day, hour, minute, second, and two
// hundredths fixed at zero) followed by a zero offset byte.
std::string volumeDate(time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d00", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(text, 16) + char(0);
}

std::string padded(const std::string& text, size_t size) {
    std::string out = text.substr(0, size);
    out.resize(size, ' ');
    return out;
}

// Fills node's children from its host folder, recursing into subfolders. On the first unreadable
// folder, unsupported item or overlong name it returns false with why set.
bool scan(Node& node, std::string& why) {
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(node.host, ec)) {
        std::string name = entry.path().filename().string();
        if (!TbxIsSidecarName(name)) names.push_back(name);
    }
    if (ec) {
        why = node.host.string() + ": " + ec.message();
        return false;
    }
    std::sort(names.begin(), names.end());
    int folders = 0, files = 0;
    for (const auto& name : names) {
        auto child = std::make_unique<Node>();
        child->name = name;
        child->host = node.host / name;
        child->parent = &node;
        struct stat st;
        // lstat, not stat, is used so that a symbolic link is seen as a link and refused rather
        // than followed.
        if (lstat(child->host.c_str(), &st) != 0 || !(S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))) {
            why = child->host.string() + ": only folders and plain files go on a disc";
            return false;
        }
        // The cap keeps the NM entry's one-byte length, 5 plus the name, in range: a 240-byte name
        // gives 245.
        if (name.size() > 240) {
            why = child->host.string() + ": the name is too long for a disc";
            return false;
        }
        child->folder = S_ISDIR(st.st_mode);
        child->mode = st.st_mode;
        child->size = child->folder ? 0 : uint64_t(st.st_size);
        child->mtime = st.st_mtime;
        char iso[16];
        // Folders and files are counted separately within each folder, so the third subfolder is
        // "D00003" and the second file "F00002.;1".
        if (child->folder) std::snprintf(iso, sizeof iso, "D%05d", ++folders);
        else std::snprintf(iso, sizeof iso, "F%05d.;1", ++files);
        child->isoName = iso;
        if (child->folder && !scan(*child, why)) return false;
        node.children.push_back(std::move(child));
    }
    return true;
}

// The Rock Ridge entries of a record: PX (mode, links, owner) and NM (the real name); the root's "." record
// also gets SP and ER.
std::string systemUse(const Node& node, bool self, bool root) {
    std::string su;
    if (root && self) {
        su += std::string("SP\x07\x01\xBE\xEF\x00", 7);
        static const std::string id = "RRIP_1991A";
        static const std::string text = "THE ROCK RIDGE INTERCHANGE PROTOCOL PROVIDES SUPPORT FOR POSIX FILE SYSTEM SEMANTICS";
        static const std::string source = "SEE THE ROCK RIDGE INTERCHANGE PROTOCOL DOCUMENTS FROM THE DISC PUBLISHER";
        su += "ER";
        su += char(8 + id.size() + text.size() + source.size());
        su += char(1);
        su += char(id.size()); su += char(text.size()); su += char(source.size()); su += char(1);
        su += id + text + source;
    }
    // PX is 36 bytes: a 4-byte header and four both-byte 32-bit fields. These hold the mode, the
    // link count (2 for folders, 1 for files), and owner and group, both written as 0.
    su += "PX"; su += char(36); su += char(1);
    both32(su, uint32_t(node.mode));
    both32(su, node.folder ? 2u : 1u);
    both32(su, 0);
    both32(su, 0);
    if (!self) {
        su += "NM"; su += char(5 + node.name.size()); su += char(1); su += char(0);
        su += node.name;
    }
    return su;
}

// Builds one directory record: 33 fixed bytes and the ISO name, padded to even, then the Rock
// Ridge entries, padded to even again. When target is given, it supplies the extent, size, date
// and mode, so ".." can describe the parent. The root's "." record is 33 + 1 = 34 bytes before its
// system use.
std::string record(const Node& node, const std::string& isoName, bool self, bool root, const Node* target) {
    const Node& t = target ? *target : node;
    std::string r;
    r += char(0);  // length, set below
    r += char(0);
    both32(r, t.extent);
    both32(r, t.length);
    r += recordDate(t.mtime);
    r += char(t.folder ? 2 : 0);
    r += char(0);
    r += char(0);
    both16(r, 1);
    r += char(isoName.size());
    r += isoName;
    // This keeps the system use area at an even offset: the 6-byte name "D00001" gives 39 bytes
    // and gets one zero byte.
    if (r.size() % 2) r += char(0);
    // Any non-null target, as for "." and "..", suppresses NM, and for ".." it makes PX carry the
    // parent's mode.
    r += systemUse(t, self || target, root);
    if (r.size() % 2) r += char(0);
    // The length byte is set last, once the full size is known, and the whole record must fit in
    // one byte.
    r[0] = char(r.size());
    return r;
}

// A folder's records: ".", "..", then its items.
std::vector<std::string> folderRecords(const Node& folder) {
    std::vector<std::string> records;
    bool isRoot = folder.parent == nullptr;
    // The one-byte names 0 and 1 are ISO 9660's "." and "..", and the root's ".." points to the
    // root itself.
    records.push_back(record(folder, std::string(1, '\0'), true, isRoot, &folder));
    records.push_back(record(folder, std::string(1, '\1'), true, false, isRoot ? &folder : folder.parent));
    for (const auto& child : folder.children) records.push_back(record(*child, child->isoName, false, false, nullptr));
    return records;
}

// Sizes a folder's extent by packing its records the same way WriteDiscImage writes them. A record
// never crosses a sector boundary, so with 2000 bytes used a 60-byte record opens a second sector.
// An empty folder still takes one sector for "." and "..".
uint32_t folderBytes(const Node& folder) {
    size_t used = 0, sectors = 1;
    for (const auto& r : folderRecords(folder)) {
        if (used + r.size() > kSector) {
            ++sectors;
            used = 0;
        }
        used += r.size();
    }
    return uint32_t(sectors * kSector);
}

// Lists node and every folder below it with each folder after its parent, so a path table entry's
// parent number is smaller than its own.
void collectFolders(Node& node, std::vector<Node*>& folders) {
    // breadth first, as path tables list them
    std::vector<Node*> queue{&node};
    for (size_t i = 0; i < queue.size(); ++i) {
        folders.push_back(queue[i]);
        for (auto& child : queue[i]->children)
            if (child->folder) queue.push_back(child.get());
    }
}

void collectFiles(Node& node, std::vector<Node*>& files) {
    for (auto& child : node.children) {
        if (child->folder) collectFiles(*child, files);
        else files.push_back(child.get());
    }
}

// Builds one path table in the requested byte order. Each entry holds the name length, a zero
// extended-attribute length, the folder's first sector, its parent's number and the name, with a
// pad byte after odd-length names; the root is named by a single zero byte.
std::string pathTable(const std::vector<Node*>& folders, bool bigEndian) {
    std::string t;
    for (const Node* f : folders) {
        std::string name = f->parent ? f->isoName : std::string(1, '\0');
        t += char(name.size());
        t += char(0);
        if (bigEndian) be32(t, f->extent); else le32(t, f->extent);
        uint16_t parent = f->parent ? f->parent->number : 1;
        if (bigEndian) be16(t, parent); else le16(t, parent);
        t += name;
        if (name.size() % 2) t += char(0);
    }
    return t;
}

}  // namespace

// Scans folder, lays out every sector, then writes the image in one pass. It returns ioErr with
// why set on a scan, read or write failure, and noErr otherwise.
OSStatus WriteDiscImage(const fs::path& folder, const fs::path& image, const std::string& volumeName,
                        std::string& why) {
    Node root;
    root.host = folder;
    root.folder = true;
    root.mode = S_IFDIR | 0755;
    root.mtime = std::time(nullptr);
    if (!scan(root, why)) return ioErr;
    std::vector<Node*> folders, files;
    collectFolders(root, folders);
    collectFiles(root, files);
    for (size_t i = 0; i < folders.size(); ++i) folders[i]->number = uint16_t(i + 1);

    // sectors: 16 system, PVD, terminator, two path tables, folders, files
    std::string probe = pathTable(folders, false);
    uint32_t tableSectors = uint32_t((probe.size() + kSector - 1) / kSector);
    // Sectors 16 and 17 hold the descriptor and the terminator. A 60-byte table therefore takes
    // one sector, which puts the L table at 18, the M table at 19 and the root folder at 20.
    uint32_t next = 18;
    uint32_t lTable = next; next += tableSectors;
    uint32_t mTable = next; next += tableSectors;
    for (Node* f : folders) f->length = folderBytes(*f);  // sizes do not depend on extents
    for (Node* f : folders) {
        f->extent = next;
        next += f->length / kSector;
    }
    for (Node* f : files) {
        // File sizes are rounded up to whole sectors: 1 or 2048 bytes take one sector and 2049
        // take two. An empty file has extent 0 and takes none.
        f->extent = f->size ? next : 0;
        f->length = uint32_t(f->size);
        next += uint32_t((f->size + kSector - 1) / kSector);
    }
    const uint32_t total = next;

    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    if (!out) {
        why = image.string() + ": cannot be written";
        return ioErr;
    }
    auto sectorPad = [&](size_t written) {
        size_t rest = written % kSector;
        if (rest) out << std::string(kSector - rest, '\0');
    };
    out << std::string(16 * kSector, '\0');

    std::string pvd;
    pvd += char(1); pvd += "CD001"; pvd += char(1); pvd += char(0);
    pvd += padded("", 32);                     // system identifier
    pvd += padded(volumeName, 32);             // volume identifier
    pvd += std::string(8, '\0');
    both32(pvd, total);
    pvd += std::string(32, '\0');
    both16(pvd, 1);  // volume set size
    both16(pvd, 1);  // volume sequence number
    both16(pvd, uint16_t(kSector));
    // The path table size is given in bytes, not sectors, and each optional table location after
    // it is left at 0.
    both32(pvd, uint32_t(probe.size()));
    le32(pvd, lTable); le32(pvd, 0);
    be32(pvd, mTable); be32(pvd, 0);
    std::string rootRecord = record(root, std::string(1, '\0'), true, false, &root);
    // the root record in the descriptor is the plain 34 bytes, without system use
    rootRecord = rootRecord.substr(0, 34);
    // 34 is the 33 fixed bytes plus the one-byte name.
    rootRecord[0] = char(34);
    pvd += rootRecord;
    pvd += padded(volumeName, 128);            // volume set identifier
    pvd += padded("ZANTHE", 128);              // publisher
    pvd += padded("VELKORA MKPACKAGE", 128);   // data preparer
    pvd += padded("", 128);                    // application
    pvd += padded("", 37) + padded("", 37) + padded("", 37);
    std::string date = volumeDate(root.mtime);
    // Creation and modification dates come first, then the expiration and effective dates written
    // as not specified (sixteen '0' digits and a zero offset).
    pvd += date + date + std::string(16, '0') + char(0) + std::string(16, '0') + char(0);
    pvd += char(1);
    pvd.resize(kSector, '\0');
    out << pvd;
    std::string terminator;
    terminator += char(255); terminator += "CD001"; terminator += char(1);
    terminator.resize(kSector, '\0');
    out << terminator;

    std::string l = pathTable(folders, false), m = pathTable(folders, true);
    l.resize(tableSectors * kSector, '\0');
    m.resize(tableSectors * kSector, '\0');
    out << l << m;

    // Records are packed exactly as folderBytes packed them, so each folder fills the sectors its
    // extent was given and later extents stay correct.
    for (Node* f : folders) {
        std::string extent;
        size_t used = 0;
        for (const auto& r : folderRecords(*f)) {
            if (used + r.size() > kSector) {
                extent += std::string(kSector - used, '\0');
                used = 0;
            }
            extent += r;
            used += r.size();
        }
        extent.resize(f->length, '\0');
        out << extent;
    }
    for (Node* f : files) {
        if (!f->size) continue;
        std::ifstream in(f->host, std::ios::binary);
        std::vector<char> bytes(f->size);
        if (!in.read(bytes.data(), std::streamsize(bytes.size()))) {
            why = f->host.string() + ": cannot be read";
            return ioErr;
        }
        out.write(bytes.data(), std::streamsize(bytes.size()));
        sectorPad(bytes.size());
    }
    // Closing flushes the buffered output, and checking the stream afterwards catches any write
    // that failed.
    out.close();
    if (!out) {
        why = image.string() + ": cannot be written";
        return ioErr;
    }
    return noErr;
}

}  // namespace pkg
