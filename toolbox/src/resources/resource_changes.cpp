// Changing resources: adding, marking changed, removing, renaming, attributes and writing one resource.
// A file opened read-only (or whose map is marked read-only) refuses every change with wrPermErr; a protected
// resource refuses changes to its data and information with resAttrErr and its removal with rmvResFailed.
#include "resource_state.h"

#include <toolbox/memory.h>

#include <algorithm>

using namespace tbx_resources;

namespace {

constexpr size_t kMaxDataSection = size_t(1) << 24;

// Data section size of the file with `extra` more bytes of resource data.
bool fitsInFile(const OpenFile& file, size_t extra) {
    size_t total = 4 + extra;
    for (const Entry& entry : file.entries) total += 4 + file.currentData(entry).size();
    return total <= kMaxDataSection;
}

void setName(Entry& entry, ConstStr255Param name) {
    entry.hasName = name && name[0] > 0;
    entry.name = entry.hasName ? std::string(reinterpret_cast<const char*>(name + 1), name[0]) : std::string();
}

// The owner of a handle that may be changed, or null with ResError set.
Owner changeableOwner(Handle h, OSErr notFound) {
    Owner owner = ownerOf(h);
    if (!owner) {
        setError(notFound);
        return {};
    }
    if (owner.file->refusesChanges()) {
        setError(wrPermErr);
        return {};
    }
    return owner;
}

}  // namespace

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
    OpenFile* file = currentFile();
    if (!file || !theData || ownerOf(theData)) {
        setError(addResFailed);
        return;
    }
    if (file->refusesChanges()) {
        setError(wrPermErr);
        return;
    }
    const Size size = GetHandleSize(theData);
    if (MemError() != noErr || !fitsInFile(*file, size_t(size))) {
        setError(addResFailed);
        return;
    }
    Entry entry;
    entry.key = file->nextKey++;
    entry.type = theType;
    entry.id = theID;
    setName(entry, name);
    entry.attributes = resChanged;
    entry.handle = theData;
    entry.loaded = true;
    file->entries.insert(file->entries.begin() + long(insertionIndex(file->entries, theType)), std::move(entry));
    file->mapAttributes |= mapChanged;
    setError(noErr);
}

void ChangedResource(Handle theResource) {
    Owner owner = changeableOwner(theResource, resNotFound);
    if (!owner) return;
    if (owner.entry->attributes & resProtected) {
        setError(resAttrErr);
        return;
    }
    owner.entry->attributes |= resChanged;
    owner.file->mapAttributes |= mapChanged;
    setError(noErr);
}

void RemoveResource(Handle theResource) {
    Owner owner = changeableOwner(theResource, rmvResFailed);
    if (!owner) return;
    if ((owner.entry->attributes & resProtected) || owner.file != currentFile()) {
        setError(rmvResFailed);
        return;
    }
    // The handle stays valid and becomes the caller's, as an ordinary handle.
    auto& entries = owner.file->entries;
    entries.erase(entries.begin() + (owner.entry - entries.data()));
    owner.file->mapAttributes |= mapChanged;
    setError(noErr);
}

void SetResInfo(Handle theResource, ResID theID, ConstStr255Param name) {
    Owner owner = changeableOwner(theResource, resNotFound);
    if (!owner) return;
    if (owner.entry->attributes & resProtected) {
        setError(resAttrErr);
        return;
    }
    owner.entry->id = theID;
    if (name) setName(*owner.entry, name);  // a null name keeps the name
    owner.file->mapAttributes |= mapChanged;
    setError(noErr);
}

void SetResAttrs(Handle theResource, ResAttributes attrs) {
    Owner owner = changeableOwner(theResource, resNotFound);
    if (!owner) return;
    // The changed mark is the Manager's own: ChangedResource sets it, writing clears it.
    owner.entry->attributes = UInt8((attrs & 0xFF & ~resChanged) | (owner.entry->attributes & resChanged));
    owner.file->mapAttributes |= mapChanged;
    setError(noErr);
}

void WriteResource(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return;
    }
    Entry& entry = *owner.entry;
    OpenFile& file = *owner.file;
    if (!(entry.attributes & resChanged) || !entry.loaded) {
        setError(noErr);
        return;
    }
    if (file.refusesChanges()) {
        setError(wrPermErr);
        return;
    }
    // Only this resource's data (and its entry, when it is new) reaches the disk; the rest of the map on disk
    // stays as it was.
    std::vector<DiskResource> disk = file.disk;
    auto it = std::find_if(disk.begin(), disk.end(), [&](const DiskResource& d) { return d.key == entry.key; });
    if (it != disk.end()) {
        it->bytes = file.currentData(entry);
    } else {
        DiskResource d;
        d.key = entry.key;
        d.resource.type = entry.type;
        d.resource.id = entry.id;
        d.resource.hasName = entry.hasName;
        d.resource.name = entry.name;
        d.resource.attributes = UInt8(entry.attributes & ~resChanged);
        d.bytes = file.currentData(entry);
        size_t at = disk.size();
        for (size_t i = disk.size(); i > 0; --i)
            if (disk[i - 1].resource.type == entry.type) {
                at = i;
                break;
            }
        disk.insert(disk.begin() + long(at), std::move(d));
    }
    if (OSErr err = writeDiskImage(file, std::move(disk)); err != noErr) {
        setError(err);
        return;
    }
    entry.attributes = UInt8(entry.attributes & ~resChanged);
    setError(noErr);
}
