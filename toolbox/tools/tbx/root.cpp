// tbx root: create the emulated Mac world's root folder and show what is in it.
#include "command.h"
#include "stand_in_tools.h"

#include <toolbox/files.h>
#include <toolbox/folders.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <regex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A folder counts as a root only when this file exists in it; it also carries the world's system
// version.
const char kSystemVersionPath[] = "/System/Library/CoreServices/SystemVersion.plist";
const char kDefaultSystemVersion[] = "10.6.8";

// The standard folders of a new root, by domain and type.
const struct {
    // Each entry is passed to FSFindFolder with kCreateFolder, which makes the folder when it is
    // missing.
    short domain;
    OSType type;
} kStandardFolders[] = {
    {kSystemDomain, kPreferencesFolderType},      {kLocalDomain, kPreferencesFolderType},
    {kUserDomain, kPreferencesFolderType},        {kLocalDomain, kApplicationsFolderType},
    {kLocalDomain, kUtilitiesFolderType},         {kSystemDomain, kKernelExtensionsFolderType},
    {kLocalDomain, kKernelExtensionsFolderType},  {kLocalDomain, kInstallerReceiptsFolderType},
    {kSystemDomain, kPreferencePanesFolderType},  {kLocalDomain, kPreferencePanesFolderType},
    {kUserDomain, kPreferencePanesFolderType},    {kLocalDomain, kApplicationSupportFolderType},
    {kUserDomain, kApplicationSupportFolderType}, {kLocalDomain, kTemporaryFolderType},
    {kLocalDomain, kUsersFolderType},             {kSystemDomain, kCoreServicesFolderType},
    {kUserDomain, kTrashFolderType},              {kUserDomain, kDesktopFolderType},
};
// Folders no folder type names.
const char* const kOtherFolders[] = {"/private/var/run/tbx", "/Volumes"};
// The classic top-level links into /private.
const struct {
    // The targets are relative, so the links resolve against the root's own folder (root/tmp
    // points to root/private/tmp) wherever the root lives.
    const char* name;
    const char* target;
} kPrivateLinks[] = {{"tmp", "private/tmp"}, {"var", "private/var"}};

// Build numbers of the releases tests usually act as; other versions get a made-up number of the same shape.
std::string buildVersionFor(const std::string& version) {
    // Only exact matches count: "10.6" finds no entry here, even though "10.6.8" does.
    static const std::pair<const char*, const char*> known[] = {
        {"10.1.5", "5S60"}, {"10.2.8", "6R73"}, {"10.3.9", "7W98"},
        {"10.4.11", "8S165"}, {"10.5.8", "9L31a"}, {"10.6.8", "10K549"},
    };
    for (const auto& [v, build] : known)
        if (version == v) return build;
    std::smatch m;
    // Expects a version the --system-version check already accepted. The minor number plus 4, a
    // letter for the bugfix, then "1": "10.7.2" gives "11C1", "10.6" gives "10A1"; bugfix values
    // above 25 all map to 'Z'.
    std::regex parts(R"((\d+)\.(\d+)(?:\.(\d+))?)");
    std::regex_match(version, m, parts);
    int minor = std::stoi(m[2]), bugfix = m[3].matched ? std::stoi(m[3]) : 0;
    return std::to_string(minor + 4) + char('A' + std::min(bugfix, 25)) + "1";
}

// Only &, < and > are escaped, which is enough for element text; quotes matter only inside
// attributes.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The version is written both as ProductUserVisibleVersion and as ProductVersion.
std::string systemVersionPlist(const std::string& version, const std::string& build) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
           "\t<key>ProductBuildVersion</key>\n"
           "\t<string>" + xmlEscape(build) + "</string>\n"
           "\t<key>ProductName</key>\n"
           "\t<string>Mac OS X</string>\n"
           "\t<key>ProductUserVisibleVersion</key>\n"
           "\t<string>" + xmlEscape(version) + "</string>\n"
           "\t<key>ProductVersion</key>\n"
           "\t<string>" + xmlEscape(version) + "</string>\n"
           "</dict>\n"
           "</plist>\n";
}

// Writes a file so that a crash leaves either the old one or the new one.
void writeAtomically(const fs::path& target, const std::string& contents) {
    // Files are written with mode 0644.
    if (TbxWriteFileAtomically(target, contents.data(), contents.size(), 0644) != noErr)
        throw TbxExit(1, "cannot write " + target.string());
}

bool isRoot(const fs::path& dir) {
    std::error_code ec;
    // The leading '/' is dropped because appending an absolute path to an fs::path replaces it
    // instead of joining it.
    return fs::is_regular_file(dir / std::string(kSystemVersionPath).substr(1), ec);
}

// Any nonzero OSErr from the root's path mapping ends the command with status 1, with the code in
// the message.
fs::path hostPathOrExit(const std::string& macPath) {
    fs::path host;
    if (OSErr err = TbxHostPath(macPath, host)) throw TbxExit(1, macPath + ": not a path in the root (" +
                                                                   std::to_string(err) + ")");
    return host;
}

// Creates a folder given by Mac path and the folders above it, one level at a time so that each step is
// resolved inside the root.
void makeFolders(const std::string& macPath) {
    std::string prefix;
    std::stringstream parts(macPath);
    std::string part;
    // Empty parts from the leading '/' or a doubled '/' are skipped; "/private/var/run/tbx"
    // resolves /private, then /private/var, /private/var/run, /private/var/run/tbx.
    while (std::getline(parts, part, '/')) {
        if (part.empty()) continue;
        prefix += "/" + part;
        fs::path host = hostPathOrExit(prefix);
        std::error_code ec;
        // A folder already there is accepted; when creation fails without an error code the
        // message says a file is in the way.
        if (!fs::is_directory(host, ec) && !fs::create_directory(host, ec))
            throw TbxExit(1, "cannot create " + prefix + ": " + (ec ? ec.message() : "a file is in the way"));
    }
}

// Works on a new root and, to update it, on an existing one: the folders and links already present
// are kept, while SystemVersion.plist and the tools are written again. The administrator password
// is asked for only once all of that is in place.
void initRoot(const std::string& version, std::string build, bool force, bool adminPassword) {
    const fs::path root = TbxRootDir();
    std::error_code ec;
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        throw TbxExit(1, root.string() + " exists and is not a folder");
    bool existing = isRoot(root);
    // A missing or empty folder becomes a root, and so does an existing root; any other folder
    // only with --force.
    if (!existing && fs::is_directory(root, ec) && !fs::is_empty(root, ec) && !force)
        throw TbxExit(1, root.string() + " is not empty and is not a root; use --force to make a root in it");
    fs::create_directories(root, ec);
    if (ec) throw TbxExit(1, "cannot create " + root.string() + ": " + ec.message());

    for (const auto& folder : kStandardFolders) {
        FSRef ref;
        if (OSErr err = FSFindFolder(folder.domain, folder.type, kCreateFolder, &ref)) {
            // The folder type's four bytes are spelled out for the message, most significant
            // first.
            char type[5] = {char(folder.type >> 24), char(folder.type >> 16), char(folder.type >> 8),
                            char(folder.type), 0};
            throw TbxExit(1, std::string("cannot create the standard folder '") + type + "' (" +
                                 std::to_string(err) + ")");
        }
    }
    for (const char* macPath : kOtherFolders) makeFolders(macPath);
    for (const auto& link : kPrivateLinks) {
        fs::path at = root / link.name;
        // symlink_status also sees a dangling link, so anything already at the name is left alone;
        // a failure to create the link is ignored.
        if (!fs::exists(fs::symlink_status(at, ec))) fs::create_directory_symlink(link.target, at, ec);
    }
    // An explicit --build-version wins over the derived one.
    if (build.empty()) build = buildVersionFor(version);
    writeAtomically(hostPathOrExit(kSystemVersionPath), systemVersionPlist(version, build));
    // the system tools the world's programs call, and the security agent
    for (size_t i = 0; i < kTbxStandInToolCount; ++i)
        TbxInstallStandInTool(kTbxStandInTools[i].program, kTbxStandInTools[i].macPath);
    // Reads the password from standard input, after the world is complete.
    if (adminPassword) TbxSetAdminPasswordFromInput();
    std::cout << (existing ? "updated" : "created") << " root " << root.string() << " (Mac OS X " << version
              << ", user " << TbxUserName() << ")\n";
}

// Printable ASCII (0x20 to 0x7E) is shown as four characters; if any byte falls outside, the whole
// code prints as hex, so 0 gives "0x00000000".
std::string fourChars(UInt32 code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) {
        unsigned char c = UInt8(code >> shift);
        if (c < 0x20 || c >= 0x7F) {
            char hex[12];
            std::snprintf(hex, sizeof hex, "0x%08X", code);
            return hex;
        }
        s += char(c);
    }
    return s;
}

// Entries are listed sorted by name, with sidecar files hidden. depthLeft 1 lists this level only;
// 0 never reaches 1 while counting down, so it means no limit. Links to folders print their target
// and are not descended into.
void showTree(const fs::path& dir, const std::string& indent, int depthLeft) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (!TbxIsSidecarName(entry.path().filename().string())) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        std::cout << indent << name;
        bool folder = entry.is_directory(ec) && !entry.is_symlink(ec);
        if (entry.is_symlink(ec)) {
            std::cout << " -> " << fs::read_symlink(entry.path(), ec).string();
        } else if (folder) {
            std::cout << "/";
        }
        UInt8 info[32];
        // The first eight bytes of the Finder info hold type then creator, most significant byte
        // first; they are shown only for files, and only when either is nonzero.
        if (!entry.is_symlink(ec) && TbxReadFinderInfo(entry.path(), info) == noErr) {
            UInt32 type = UInt32(info[0]) << 24 | UInt32(info[1]) << 16 | UInt32(info[2]) << 8 | info[3];
            UInt32 creator = UInt32(info[4]) << 24 | UInt32(info[5]) << 16 | UInt32(info[6]) << 8 | info[7];
            if (!folder && (type || creator)) std::cout << "  [" << fourChars(type) << " " << fourChars(creator) << "]";
        }
        std::cout << "\n";
        if (folder && depthLeft != 1) showTree(entry.path(), indent + "  ", depthLeft - 1);
    }
}

}  // namespace

static TbxCommand registration("root", "Create the world's root folder or show what is in it", [](CLI::App& root) {
    root.require_subcommand(1);

    CLI::App* init = root.add_subcommand(
        "init", "Create the root with the standard folders and SystemVersion.plist (on an existing root: set the "
                "system version)");
    // Static because CLI11 binds these by reference and the callbacks are captureless lambdas that
    // run after this builder returns.
    static std::string version = kDefaultSystemVersion, build;
    static bool force = false, adminPassword = false;
    init->add_option("--system-version", version, "The Mac OS X version the world acts as (X.Y or X.Y.Z)")
        ->check([](const std::string& v) {
            // An empty string tells CLI11 the value passed; the pattern takes 10.Y or 10.Y.Z with
            // one or two digits each, so "10.6.8" passes and "11.0" fails.
            return std::regex_match(v, std::regex(R"(10\.\d{1,2}(\.\d{1,2})?)")) ? std::string()
                                                                                  : "not a version 10.Y[.Z]: " + v;
        })
        ->capture_default_str();
    init->add_option("--build-version", build, "ProductBuildVersion (default: the release's, or one made up)");
    init->add_flag("--force", force, "Make a root even in a folder that is not empty and not a root");
    init->add_flag("--admin-password", adminPassword,
                   "Set the administrator password, read from standard input (kept as a salted hash)");
    init->callback([] { initRoot(version, build, force, adminPassword); });

    CLI::App* show = root.add_subcommand("show", "Print the root as a tree, files with their Finder type and creator");
    static std::string start = "/";
    // 0 prints the whole tree.
    static int depth = 0;
    show->add_option("path", start, "Mac path of the folder to show")->capture_default_str();
    show->add_option("--depth", depth, "Levels to show (0: all)")->capture_default_str();
    show->callback([] {
        fs::path host = hostPathOrExit(start);
        std::error_code ec;
        if (!fs::is_directory(host, ec)) throw TbxExit(1, start + ": no such folder in the root " + TbxRootDir().string());
        // The administrator prompt setting is printed before the tree, noting when no password has
        // been set.
        std::cout << "administrator prompt: " << TbxAuthorizationSetting()
                  << (TbxHasAdminPassword() ? "" : " (no administrator password set)") << "\n";
        std::cout << start << "\n";
        showTree(host, "  ", depth);
    });
});
