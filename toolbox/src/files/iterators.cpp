// Flat catalog iterators: a folder's items in the host's enumeration order (readdir), sidecars left out.
#include "internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

namespace fs = std::filesystem;

using namespace tbx_files;

struct OpaqueFSIterator {
    std::string folderPath;
    std::filesystem::path folderHost;
    std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, closedir};
    bool atEnd = false;
};

namespace {

// The iterators that are open, so that a closed or made-up one is refused instead of used.
struct OpenIterators {
    std::mutex lock;
    std::set<OpaqueFSIterator*> open;
};
OpenIterators& openIterators() {
    static OpenIterators instance;
    return instance;
}

bool isOpen(FSIterator iterator) {
    OpenIterators& o = openIterators();
    std::lock_guard guard(o.lock);
    return iterator && o.open.count(iterator);
}

// The next visible item, or false at the end of the folder.
bool nextItem(OpaqueFSIterator& iterator, Item& item) {
    while (!iterator.atEnd) {
        errno = 0;
        dirent* entry = readdir(iterator.dir.get());
        if (!entry) {
            iterator.atEnd = true;
            break;
        }
        std::string name = entry->d_name;
        if (name == "." || name == ".." || TbxIsBookkeepingName(name)) continue;
        // The entry is read in the folder that is open, not by walking its path from the root again; one that
        // vanished since it was listed is passed over.
        struct stat st;
        if (fstatat(dirfd(iterator.dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        item.path = ChildPath(iterator.folderPath, name);
        item.id = IdForPath(item.path);
        item.host = iterator.folderHost / name;
        item.st = st;
        return true;
    }
    return false;
}

}  // namespace

OSErr FSOpenIterator(const FSRef* container, FSIteratorFlags iteratorFlags, FSIterator* iterator) {
    if (!iterator) return paramErr;
    if (iteratorFlags & kFSIterateSubtree) return errFSIteratorNotSupported;
    if (iteratorFlags & ~FSIteratorFlags(kFSIterateSubtree | kFSIterateDelete)) return errFSBadIteratorFlags;
    Item folder;
    if (OSErr err = FolderFromRef(container, folder)) return err;
    auto opened = std::make_unique<OpaqueFSIterator>();
    opened->folderPath = folder.path;
    opened->folderHost = folder.host;
    opened->dir.reset(opendir(folder.host.c_str()));
    if (!opened->dir) return ErrnoToOSErr(errno);
    OpenIterators& o = openIterators();
    std::lock_guard guard(o.lock);
    *iterator = opened.release();
    o.open.insert(*iterator);
    return noErr;
}

OSErr FSCloseIterator(FSIterator iterator) {
    OpenIterators& o = openIterators();
    std::lock_guard guard(o.lock);
    if (!iterator || !o.open.erase(iterator)) return errFSIteratorNotFound;
    delete iterator;
    return noErr;
}

OSErr FSGetCatalogInfoBulk(FSIterator iterator, ItemCount maximumObjects, ItemCount* actualObjects,
                           Boolean* containerChanged, FSCatalogInfoBitmap whichInfo, FSCatalogInfo* catalogInfos,
                           FSRef* refs, FSSpec* specs, HFSUniStr255* names) {
    if (!isOpen(iterator)) return errFSIteratorNotFound;
    if (!actualObjects) return paramErr;
    *actualObjects = 0;
    if (containerChanged) *containerChanged = false;
    if (maximumObjects == 0) return errFSBadItemCount;
    ItemCount count = 0;
    Item item;
    while (count < maximumObjects && nextItem(*iterator, item)) {
        OSErr err = DescribeItem(item, whichInfo, catalogInfos ? &catalogInfos[count] : nullptr,
                                 names ? &names[count] : nullptr, specs ? &specs[count] : nullptr,
                                 refs ? &refs[count] : nullptr);
        if (err) {
            *actualObjects = count;
            return err;
        }
        ++count;
    }
    *actualObjects = count;
    // A full batch is a success even when it took the last item; the next call reports the end.
    return count < maximumObjects ? OSErr(errFSNoMoreItems) : OSErr(noErr);
}
