// File URLs of File Manager items and back: the URL names the item's Mac path inside the root.
#include <toolbox/cf_url.h>
#include <toolbox/files.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// The URL is built from the item's Mac path, not its host path. The host path is only used to
// learn whether the item is a folder, which sets the directory flag. If either path lookup fails,
// no URL is made.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef) {
    if (!fsRef) return nullptr;
    std::string macPath;
    std::filesystem::path hostPath;
    if (TbxFSRefMacPath(fsRef, macPath) != noErr || TbxFSRefHostPath(fsRef, hostPath) != noErr) return nullptr;
    std::error_code ec;
    bool isDirectory = std::filesystem::is_directory(hostPath, ec);
    return CFURLCreateFromFileSystemRepresentation(allocator, reinterpret_cast<const UInt8*>(macPath.data()),
                                                   CFIndex(macPath.size()), isDirectory);
}

// The result is found in a local and copied out only on success, so any failure leaves *fsRef as
// it was. The URL's path is read as an absolute one and resolved back through the Mac path.
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef) {
    if (!url || !fsRef) return false;
    std::vector<UInt8> buffer(65536);
    if (!CFURLGetFileSystemRepresentation(url, true, buffer.data(), CFIndex(buffer.size()))) return false;
    FSRef found;
    if (TbxFSRefFromMacPath(reinterpret_cast<const char*>(buffer.data()), &found) != noErr) return false;
    *fsRef = found;
    return true;
}
