// Folder Manager: the standard folders of the emulated Mac world by domain and folder type.
#include "internal.h"

#include <toolbox/folders.h>
#include <toolbox/root.h>

#include <sys/stat.h>

#include <cerrno>

namespace fs = std::filesystem;

using namespace tbx_files;

namespace {

// Where each folder type lives per domain; "" where the domain has none. "~" is the current user's home.
struct StandardFolder {
    // The folder type a caller asks for. folderPath scans the table in order and stops at the
    // first row with this type.
    OSType type;
    const char* system;
    const char* local;
    const char* user;
    bool userOnly;  // on a disk (kOnSystemDisk, kOnAppropriateDisk) the user's, not the local domain's
};

// An empty string means the domain has no such folder, and folderPath then returns fnfErr. Rows
// with userOnly set have paths only in the user domain, so the disk vRefNums map to that domain
// for them. For example, kTrashFolderType with kOnSystemDisk resolves to "~/.Trash".
const StandardFolder kStandardFolders[] = {
    {kPreferencesFolderType, "/System/Library/Preferences", "/Library/Preferences", "~/Library/Preferences", false},
    {kApplicationsFolderType, "/Applications", "/Applications", "~/Applications", false},
    {kUtilitiesFolderType, "/Applications/Utilities", "/Applications/Utilities", "~/Applications/Utilities", false},
    {kKernelExtensionsFolderType, "/System/Library/Extensions", "/Library/Extensions", "", false},
    {kInstallerReceiptsFolderType, "/Library/Receipts", "/Library/Receipts", "", false},
    {kPreferencePanesFolderType, "/System/Library/PreferencePanes", "/Library/PreferencePanes",
     "~/Library/PreferencePanes", false},
    {kApplicationSupportFolderType, "/System/Library/Application Support", "/Library/Application Support",
     "~/Library/Application Support", false},
    {kDomainLibraryFolderType, "/System/Library", "/Library", "~/Library", false},
    {kFontsFolderType, "/System/Library/Fonts", "/Library/Fonts", "~/Library/Fonts", false},
    {kCoreServicesFolderType, "/System/Library/CoreServices", "/System/Library/CoreServices", "", false},
    {kSystemFolderType, "/System", "/System", "", false},
    {kTemporaryFolderType, "/private/tmp", "/private/tmp", "/private/tmp", false},
    {kUsersFolderType, "/Users", "/Users", "/Users", false},
    {kVolumeRootFolderType, "/", "/", "/", false},
    {kCurrentUserFolderType, "~", "~", "~", false},
    {kTrashFolderType, "", "", "~/.Trash", true},
    {kWhereToEmptyTrashFolderType, "", "", "~/.Trash", true},
    {kDesktopFolderType, "", "", "~/Desktop", true},
    {kDocumentsFolderType, "", "", "~/Documents", true},
};

// none covers the network and classic domains, which hold no folders here; folderPath reads "" for
// it and reports fnfErr.
enum class Domain { system, local, user, none };

// Unknown vRefNums give nsvErr. The disk vRefNums pick a domain per row: kPreferencesFolderType
// with kOnAppropriateDisk gives the local "/Library/Preferences", while kDesktopFolderType gives
// the user's "~/Desktop".
OSErr domainFor(short vRefNum, bool userOnly, Domain& domain) {
    switch (vRefNum) {
        case kSystemDomain: domain = Domain::system; return noErr;
        case kLocalDomain: domain = Domain::local; return noErr;
        case kUserDomain: domain = Domain::user; return noErr;
        case kNetworkDomain:
        case kClassicDomain: domain = Domain::none; return noErr;
        case kOnSystemDisk:
        case kOnAppropriateDisk:
        case kTbxSystemVolumeRefNum: domain = userOnly ? Domain::user : Domain::local; return noErr;
        default: return nsvErr;
    }
}

// The Mac path of a folder type in a domain; fnfErr when the domain has no such folder.
OSErr folderPath(short vRefNum, OSType folderType, std::string& path) {
    for (const StandardFolder& folder : kStandardFolders) {
        if (folder.type != folderType) continue;
        Domain domain;
        // The domain is resolved only after a row matches, because which domain a disk vRefNum
        // means depends on that row's userOnly.
        if (OSErr err = domainFor(vRefNum, folder.userOnly, domain)) return err;
        const char* where = domain == Domain::system ? folder.system
                            : domain == Domain::local ? folder.local
                            : domain == Domain::user  ? folder.user
                                                      : "";
        // A domain without this folder, e.g. kDesktopFolderType in kSystemDomain, is fnfErr, not
        // nsvErr.
        if (!*where) return fnfErr;
        path = where;
        // Only a leading '~' is expanded: "~/Desktop" becomes the home path followed by
        // "/Desktop", and "~" alone becomes the home path.
        if (path[0] == '~') path = TbxHomePath() + path.substr(1);
        return noErr;
    }
    // For a folder type with no row, the vRefNum is still checked, so a bad volume reports nsvErr
    // rather than fnfErr.
    Domain domain;
    if (OSErr err = domainFor(vRefNum, false, domain)) return err;
    return fnfErr;
}

// Creates the folder at a Mac path and any missing folders above it, inside the root.
OSErr createFolders(const std::string& path) {
    // The prefix grows one component at a time; start is 1 to step over the leading '/'. Tracing
    // "/Users/me/Desktop" visits "/Users", "/Users/me", then "/Users/me/Desktop".
    std::string prefix;
    size_t start = 1;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        // Empty components from doubled or trailing slashes are skipped, so "/a//b/" creates only
        // "/a" and "/a/b".
        if (slash > start) {
            prefix += "/" + path.substr(start, slash - start);
            fs::path host;
            // Each prefix is resolved afresh, so a folder made in the previous step is found here.
            // A missing folder on the way is reported as fnfErr.
            OSErr err = TbxHostPath(prefix, host, true);
            if (err) return err == dirNFErr ? OSErr(fnfErr) : err;
            struct stat st;
            if (stat(host.c_str(), &st) != 0) {
                if (errno != ENOENT) return ErrnoToOSErr(errno);
                // EEXIST is tolerated because the folder may appear between the stat and the
                // mkdir. The 0777 mode is still reduced by the process umask.
                if (mkdir(host.c_str(), 0777) != 0 && errno != EEXIST) return ErrnoToOSErr(errno);
            } else if (!S_ISDIR(st.st_mode)) {
                return dupFNErr;  // a file holds the folder's name
            }
        }
        start = slash + 1;
    }
    return noErr;
}

}  // namespace

// Creation is attempted only when the lookup says fnfErr and createFolder is set. The item is then
// looked up again so the ref names its canonical path. Something that exists at the path but is
// not a folder gives fnfErr.
OSErr FSFindFolder(short vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef) {
    if (!foundRef) return paramErr;
    std::string path;
    if (OSErr err = folderPath(vRefNum, folderType, path)) return err;
    Item folder;
    OSErr err = ExistingItemAt(path, folder);
    if (err == fnfErr && createFolder) {
        if (OSErr createErr = createFolders(path)) return createErr;
        err = ExistingItemAt(path, folder);
    }
    if (err) return err;
    if (!folder.isFolder()) return fnfErr;
    MakeRef(folder.id, foundRef);
    return noErr;
}

// This classic form goes through an FSRef. It always reports kTbxSystemVolumeRefNum and uses the
// item's node id from the table as the directory id.
OSErr FindFolder(short vRefNum, OSType folderType, Boolean createFolder, short* foundVRefNum, SInt32* foundDirID) {
    if (!foundVRefNum || !foundDirID) return paramErr;
    FSRef ref;
    if (OSErr err = FSFindFolder(vRefNum, folderType, createFolder, &ref)) return err;
    UInt32 id;
    if (OSErr err = IdFromRef(&ref, id)) return err;
    *foundVRefNum = kTbxSystemVolumeRefNum;
    *foundDirID = SInt32(id);
    return noErr;
}
