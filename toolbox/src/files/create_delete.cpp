// Creating files and folders (with their catalog information) and deleting them.
#include "internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fs = std::filesystem;

using namespace tbx_files;

namespace {

// Where a new item goes: the parent folder, the host name and the host path, refusing names that exist.
OSErr prepareNewItem(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                     FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, std::string& path,
                     fs::path& host) {
    if (whichInfo != kFSCatInfoNone && !catalogInfo) return paramErr;
    if (whichInfo & ~FSCatalogInfoBitmap(kFSCatInfoSettableInfo)) return errFSBadInfoBitmap;
    Item folder;
    if (OSErr err = FolderFromRef(parentRef, folder)) return err;
    std::string hostName;
    if (OSErr err = HostNameFromUnicode(name, nameLength, hostName)) return err;
    path = ChildPath(folder.path, hostName);
    if (OSErr err = HostPathOf(path, host)) return err;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0) return dupFNErr;
    return CheckChange(host);
}

// Gives a just-created item its catalog information and fills the caller's outputs; a failure removes the item,
// so no half-made item stays behind.
OSErr finishNewItem(const std::string& path, const fs::path& host, bool folder, FSCatalogInfoBitmap whichInfo,
                    const FSCatalogInfo* catalogInfo, FSRef* newRef, FSSpec* newSpec, UInt32* newDirID) {
    RemoveSidecar(host);  // an orphaned sidecar of an earlier item of this name must not lend its information
    Item item;
    OSErr err = ItemFromPath(path, item);
    if (!err && whichInfo != kFSCatInfoNone) err = ApplyCatalogInfo(item, whichInfo, *catalogInfo);
    if (err) {
        RemoveSidecar(host);
        if (folder) rmdir(host.c_str());
        else unlink(host.c_str());
        ForgetPath(path);
        return err;
    }
    if (newRef) MakeRef(item.id, newRef);
    if (newSpec) SpecForItem(item, *newSpec);
    if (newDirID) *newDirID = item.id;
    return noErr;
}

}  // namespace

OSErr FSCreateFileUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                          FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                          FSSpec* newSpec) {
    std::string path;
    fs::path host;
    if (OSErr err = prepareNewItem(parentRef, nameLength, name, whichInfo, catalogInfo, path, host)) return err;
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return ErrnoToOSErr(errno);
    close(fd);
    return finishNewItem(path, host, false, whichInfo, catalogInfo, newRef, newSpec, nullptr);
}

OSErr FSCreateDirectoryUnicode(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                               FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo, FSRef* newRef,
                               FSSpec* newSpec, UInt32* newDirID) {
    std::string path;
    fs::path host;
    if (OSErr err = prepareNewItem(parentRef, nameLength, name, whichInfo, catalogInfo, path, host)) return err;
    if (mkdir(host.c_str(), 0777) != 0) return ErrnoToOSErr(errno);
    return finishNewItem(path, host, true, whichInfo, catalogInfo, newRef, newSpec, newDirID);
}

OSErr FSDeleteObject(const FSRef* ref) {
    Item item;
    if (OSErr err = ItemFromRef(ref, item)) return err;
    if (item.path == "/") return fBsyErr;  // the volume's root folder stays
    if (OSErr err = CheckChange(item.host)) return err;
    if (item.isFolder()) {
        // Only an empty folder goes; sidecars left inside it (of items long gone) go with it.
        std::vector<std::string> sidecars;
        DIR* dir = opendir(item.host.c_str());
        if (!dir) return ErrnoToOSErr(errno);
        bool empty = true;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (TbxIsSidecarName(name)) sidecars.push_back(name);
            else empty = false;
        }
        closedir(dir);
        if (!empty) return fBsyErr;
        for (const auto& name : sidecars) unlink((item.host / name).c_str());
        if (rmdir(item.host.c_str()) != 0) return ErrnoToOSErr(errno);
    } else if (unlink(item.host.c_str()) != 0) {
        return ErrnoToOSErr(errno);
    }
    RemoveSidecar(item.host);
    ForgetPath(item.path);
    return noErr;
}
