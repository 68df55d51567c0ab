// Moving items between folders and renaming them. Neither ever replaces an existing item.
#include "internal.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

namespace fs = std::filesystem;

using namespace tbx_files;

namespace {

// Renames without replacing: dupFNErr when the destination exists.
OSErr renameNoReplace(const fs::path& from, const fs::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return noErr;
    if (errno != EINVAL && errno != ENOSYS) return ErrnoToOSErr(errno);
    // The host file system cannot refuse by itself: check, then rename.
    struct stat st;
    if (lstat(to.c_str(), &st) == 0) return dupFNErr;
    return rename(from.c_str(), to.c_str()) == 0 ? OSErr(noErr) : ErrnoToOSErr(errno);
}

OSErr relocate(const Item& item, const std::string& newPath, FSRef* newRef) {
    fs::path newHost;
    if (OSErr err = HostPathOf(newPath, newHost)) return err;
    if (newPath == item.path) {
        if (newRef) MakeRef(item.id, newRef);
        return noErr;
    }
    if (OSErr err = CheckChange(item.host)) return err;
    if (OSErr err = CheckChange(newHost)) return err;
    if (OSErr err = renameNoReplace(item.host, newHost)) return err;
    MoveSidecar(item.host, newHost);
    MovePath(item.path, newPath);
    if (newRef) MakeRef(item.id, newRef);
    return noErr;
}

}  // namespace

OSErr FSMoveObject(const FSRef* ref, const FSRef* destDirectory, FSRef* newRef) {
    Item item, destination;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (OSErr err = FolderFromRef(destDirectory, destination)) return err;
    if (item.path == "/") return badMovErr;
    // A folder cannot go into itself or into a folder inside it.
    if (destination.path == item.path || destination.path.rfind(item.path + "/", 0) == 0) return badMovErr;
    return relocate(item, ChildPath(destination.path, LeafName(item.path)), newRef);
}

OSErr FSRenameUnicode(const FSRef* ref, UniCharCount nameLength, const UniChar* name,
                      TextEncoding textEncodingHint, FSRef* newRef) {
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (item.path == "/") return bdNamErr;  // the volume's name is not ours to change
    std::string hostName;
    if (OSErr err = HostNameFromUnicode(name, nameLength, hostName)) return err;
    return relocate(item, ChildPath(ParentPath(item.path), hostName), newRef);
}
