// The process's table of known items: node ids <-> canonical Mac paths, and the FSRef encoding built on it.
#include "internal.h"

#include <toolbox/root.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace tbx_files {

namespace {

// Ids below this are the Mac's reserved catalog ids (1 the root's parent, 2 the root folder).
const UInt32 kFirstItemID = 16;
const UInt32 kRefMagic = 'TbxR';

// The two maps must agree: each path in ids has paths[id] equal to it. Forgotten ids keep their
// slot as nullopt, so ids are never handed out twice within one generation.
struct ItemTable {
    std::mutex lock;
    std::string root;                             // the root the ids belong to
    UInt32 generation = 0;                        // changes with the root: older FSRefs become bad
    UInt64 key = 0;                               // per process: FSRefs of other processes are bad
    std::vector<std::optional<std::string>> paths;  // by id
    std::unordered_map<std::string, UInt32> ids;  // by canonical path

    // Starts a fresh table when the root has changed since the last call. Caller holds the lock.
    void syncWithRoot() {
        std::string current = TbxRootDir().string();
        if (key == 0) {
            std::random_device random;
            // The key is drawn once per process and survives root changes. Only generation tells
            // one root's refs from another's.
            key = (UInt64(random()) << 32) ^ random() ^ 0x9E3779B97F4A7C15ull;
        }
        // The table is rebuilt when the root string differs or on the first use. Bumping
        // generation makes every earlier FSRef fail in IdFromRef.
        if (current == root && !paths.empty()) return;
        root = current;
        ++generation;
        // The slots below kFirstItemID are reserved, so the first new item gets id 16.
        paths.assign(kFirstItemID, std::nullopt);
        ids.clear();
        paths[fsRtDirID] = "/";
        ids["/"] = fsRtDirID;
    }
};

ItemTable& table() {
    static ItemTable instance;
    return instance;
}

// Mixes id and generation with the process key, then applies xor-shifts and a multiply. A ref
// copied from another process or forged without the key fails the comparison in IdFromRef.
UInt64 refCheck(UInt32 id, UInt32 generation, UInt64 key) {
    UInt64 x = (UInt64(id) << 32 | generation) ^ key;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    return x;
}

// True only when path lies strictly below folder: "/a/b" is below "/a", but "/ab" and "/a" itself
// are not. Below "/", everything except "/" counts.
bool hasPrefix(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path[0] == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

}  // namespace

// A path is looked up first, so the same path keeps its id. A new path takes the next slot: in a
// fresh table of 16 slots it gets 16, and the one after it 17.
UInt32 IdForPath(const std::string& path) {
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    if (auto found = t.ids.find(path); found != t.ids.end()) return found->second;
    UInt32 id = UInt32(t.paths.size());
    t.paths.push_back(path);
    t.ids[path] = id;
    return id;
}

std::optional<std::string> PathForId(UInt32 id) {
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    // Ids past the end are unknown; forgotten ids come back as nullopt from their stored slot.
    if (id >= t.paths.size()) return std::nullopt;
    return t.paths[id];
}

void MovePath(const std::string& oldPath, const std::string& newPath) {
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    // Whatever was known at the destination is gone now (it was replaced or never existed).
    if (auto gone = t.ids.find(newPath); gone != t.ids.end()) {
        t.paths[gone->second].reset();
        t.ids.erase(gone);
    }
    std::vector<std::pair<std::string, UInt32>> moved;
    // Renamed entries are collected first and inserted afterwards, since inserting into the map
    // while iterating could rehash it and invalidate the loop's iterator.
    for (auto it = t.ids.begin(); it != t.ids.end();) {
        if (it->first == oldPath || hasPrefix(it->first, oldPath)) {
            // The suffix is kept and the id stays the same, so FSRefs still work after the move:
            // moving "/a" to "/b" turns "/a/x/y" into "/b/x/y".
            moved.emplace_back(newPath + it->first.substr(oldPath.size()), it->second);
            it = t.ids.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, id] : moved) {
        t.paths[id] = path;
        t.ids[path] = id;
    }
}

void ForgetPath(const std::string& path) {
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    for (auto it = t.ids.begin(); it != t.ids.end();) {
        // The root id is never dropped, so forgetting "/" clears every item except the root.
        if (it->second != UInt32(fsRtDirID) && (it->first == path || hasPrefix(it->first, path))) {
            t.paths[it->second].reset();
            it = t.ids.erase(it);
        } else {
            ++it;
        }
    }
}

void MakeRef(UInt32 id, FSRef* ref) {
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    // Zero-filling leaves bytes 20 onward zero, which IdFromRef demands. Magic, id, generation and
    // check are copied in native byte order at offsets 0, 4, 8 and 12.
    std::memset(ref->hidden, 0, sizeof ref->hidden);
    UInt64 check = refCheck(id, t.generation, t.key);
    std::memcpy(ref->hidden + 0, &kRefMagic, 4);
    std::memcpy(ref->hidden + 4, &id, 4);
    std::memcpy(ref->hidden + 8, &t.generation, 4);
    std::memcpy(ref->hidden + 12, &check, 8);
}

OSErr IdFromRef(const FSRef* ref, UInt32& id) {
    if (!ref) return paramErr;
    ItemTable& t = table();
    std::lock_guard guard(t.lock);
    t.syncWithRoot();
    UInt32 magic, generation;
    UInt64 check;
    std::memcpy(&magic, ref->hidden + 0, 4);
    std::memcpy(&id, ref->hidden + 4, 4);
    std::memcpy(&generation, ref->hidden + 8, 4);
    std::memcpy(&check, ref->hidden + 12, 8);
    // This rejects refs from another process (different key), from an earlier root (different
    // generation), or with an id past the table. A forgotten id still passes here; ItemFromId
    // turns it into fnfErr.
    if (magic != kRefMagic || generation != t.generation || check != refCheck(id, generation, t.key) ||
        id >= t.paths.size())
        return errFSBadFSRef;
    for (size_t i = 20; i < sizeof ref->hidden; ++i)
        if (ref->hidden[i]) return errFSBadFSRef;
    return noErr;
}

// "/a/b" gives "/a", and "/a" gives "/" because its only slash is at index 0.
std::string ParentPath(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

std::string LeafName(const std::string& path) {
    if (path == "/") return "";
    return path.substr(path.rfind('/') + 1);
}

std::string ChildPath(const std::string& folderPath, const std::string& hostName) {
    return folderPath == "/" ? "/" + hostName : folderPath + "/" + hostName;
}

OSErr HostPathOf(const std::string& path, fs::path& hostPath) {
    OSErr err = TbxHostPath(path, hostPath, false);
    return err == dirNFErr ? OSErr(fnfErr) : err;
}

namespace {

// The item at a canonical Mac path whose host path is known: what lstat says of it there, or what the walk to it
// saw on its way there.
OSErr itemAt(std::string canonical, fs::path host, const TbxFinalItem& final, Item& item) {
    // The walk's own stat is reused when the walk saw the final item present, which saves a second
    // lstat. An id is assigned only after the item is confirmed, so missing paths never enter the
    // table.
    struct stat st;
    if (final.seen && final.present) st = final.st;
    else if (lstat(host.c_str(), &st) != 0) return ErrnoToOSErr(errno);  // why it is missing, said as it is
    item.id = IdForPath(canonical);
    item.path = std::move(canonical);
    item.host = std::move(host);
    item.st = st;
    return noErr;
}

}  // namespace

OSErr ItemFromPath(const std::string& path, Item& item) {
    fs::path host;
    TbxFinalItem final;
    // The path is taken as already canonical, and the false argument leaves a final link
    // unfollowed.
    OSErr err = TbxHostPath(path, host, false, final);
    if (err) return err == dirNFErr ? OSErr(fnfErr) : err;
    return itemAt(path, std::move(host), final, item);
}

OSErr ExistingItemAt(const std::string& macPath, Item& item) {
    fs::path host;
    TbxFinalItem final;
    OSErr err = TbxHostPath(macPath, host, true, final);
    if (err == dirNFErr) return fnfErr;  // a missing folder on the way: the item does not exist
    if (err) return err;
    std::string canonical;
    // The host path is turned back into a canonical Mac path, so reaching an item through a link
    // yields the same id as its direct path.
    if (OSErr macErr = TbxMacPath(host, canonical)) return macErr;
    return itemAt(std::move(canonical), std::move(host), final, item);
}

OSErr ItemFromId(UInt32 id, Item& item) {
    std::optional<std::string> path = PathForId(id);
    if (!path) return fnfErr;
    return ItemFromPath(*path, item);
}

OSErr ItemFromRef(const FSRef* ref, Item& item) {
    UInt32 id;
    if (OSErr err = IdFromRef(ref, id)) return err;
    return ItemFromId(id, item);
}

OSErr FolderFromDirID(long dirID, Item& folder) {
    if (dirID == 0) dirID = fsRtDirID;  // the volume's default folder
    // fsRtParID and below, and values wider than 32 bits, are not folders. Any lookup failure or a
    // file is reported uniformly as dirNFErr.
    if (dirID <= fsRtParID || dirID > long(UINT32_MAX)) return dirNFErr;
    if (ItemFromId(UInt32(dirID), folder) != noErr || !folder.isFolder()) return dirNFErr;
    return noErr;
}

OSErr FolderFromRef(const FSRef* ref, Item& folder) {
    if (OSErr err = ItemFromRef(ref, folder)) return err;
    return folder.isFolder() ? noErr : errFSNotAFolder;
}

OSErr ErrnoToOSErr(int error) { return TbxStatusFromErrno(error); }

}  // namespace tbx_files

// Any errno not listed becomes ioErr. ENOTEMPTY and EBUSY both map to fBsyErr, and EACCES and
// EPERM both map to permErr.
OSErr TbxStatusFromErrno(int error) {
    switch (error) {
        case 0: return noErr;
        case ENOENT: return fnfErr;
        case ENOTDIR: return dirNFErr;
        case EEXIST: return dupFNErr;
        case ENOTEMPTY: return fBsyErr;
        case EBUSY: return fBsyErr;
        case EACCES:
        case EPERM: return permErr;
        case EROFS: return wPrErr;
        case ENOSPC:
        case EDQUOT: return dskFulErr;
        case ENAMETOOLONG: return errFSNameTooLong;
        case EXDEV: return badMovErr;
        case EINVAL: return paramErr;
        case ELOOP: return bdNamErr;
        case EMFILE:
        case ENFILE: return tmfoErr;
        default: return ioErr;
    }
}
