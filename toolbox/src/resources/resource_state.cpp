// The chain of open files, handle ownership, loading and writing of one open file.
#include "resource_state.h"

#include <toolbox/memory.h>
#include <toolbox/security.h>

#include <algorithm>
#include <cstring>

namespace tbx_resources {

// Made on first use and never deleted, so every helper below shares one chain, current file
// number, last error and load flag.
State& state() {
    static State* s = new State;  // lives until exit; handles stay valid for static destructors
    return *s;
}

// Callers write "return setError(x)", so the last result code is kept and returned in one step.
OSErr setError(OSErr err) {
    state().error = err;
    return err;
}

// Linear search of the disk image by key: null when no disk resource carries this entry's key.
const DiskResource* OpenFile::onDisk(UInt64 key) const {
    for (const DiskResource& d : disk)
        if (d.key == key) return &d;
    return nullptr;
}

DiskBytes OpenFile::currentData(const Entry& entry) const {
    // A changed (or new) resource is written from its handle; any other from the disk as it is.
    const DiskResource* d = onDisk(entry.key);
    // The handle is used only if it holds the data. A changed entry whose handle was never loaded
    // still yields its disk bytes, and an unloaded entry with no disk record yields empty bytes.
    const bool fromHandle = entry.handle && entry.loaded && ((entry.attributes & resChanged) || !d);
    if (fromHandle) {
        const Size size = GetHandleSize(entry.handle);
        const UInt8* bytes = reinterpret_cast<const UInt8*>(*entry.handle);
        // Copied into bytes of their own, so the result stays valid however the handle changes
        // later.
        return DiskBytes(std::vector<UInt8>(bytes, bytes + size));
    }
    return d ? d->bytes : DiskBytes();
}

OpenFile* findFile(ResFileRefNum refNum) {
    for (auto& file : state().chain)
        if (file->refNum == refNum) return file.get();
    return nullptr;
}

size_t chainIndex(ResFileRefNum refNum) {
    auto& chain = state().chain;
    for (size_t i = 0; i < chain.size(); ++i)
        if (chain[i]->refNum == refNum) return i;
    return chain.size();
}

// Null when the current reference number names no file in the chain.
OpenFile* currentFile() { return findFile(state().current); }

Owner ownerOf(Handle h) {
    if (!h) return {};
    // Visits every entry of every open file. The null check above keeps a null h from matching an
    // entry whose handle was never made.
    for (auto& file : state().chain)
        for (Entry& entry : file->entries)
            if (entry.handle == h) return Owner{file.get(), &entry};
    return {};
}

OSErr loadEntry(OpenFile& file, Entry& entry) {
    if (entry.loaded) return noErr;
    const DiskBytes data = file.currentData(entry);
    // SetHandleSize reports failure only through MemError, so the handle is sized and checked
    // before anything is copied into it.
    SetHandleSize(entry.handle, Size(data.size()));
    if (MemError() != noErr) return memFullErr;
    // Skipped for zero bytes, where data() may be null.
    if (data.size()) std::memcpy(*entry.handle, data.data(), data.size());
    entry.loaded = true;
    return noErr;
}

// Creates an empty, unloaded handle on first use. On a load failure it returns null but keeps the
// handle for a later attempt.
Handle handleOf(OpenFile& file, Entry& entry, bool load) {
    if (!entry.handle) {
        entry.handle = NewEmptyHandle();
        if (!entry.handle) {
            setError(memFullErr);
            return nullptr;
        }
        entry.loaded = false;
    }
    if (load && loadEntry(file, entry) != noErr) {
        setError(memFullErr);
        return nullptr;
    }
    setError(noErr);
    return entry.handle;
}

size_t insertionIndex(const std::vector<Entry>& entries, ResType type) {
    // Scans backward so a new entry follows the last of its type. For types A, A, B, inserting A
    // gives 2.
    for (size_t i = entries.size(); i > 0; --i)
        if (entries[i - 1].type == type) return i;
    return entries.size();
}

OSErr writeDiskImage(OpenFile& file, std::vector<DiskResource> disk) {
    TbxResourceImage image;
    image.mapAttributes = UInt16(file.mapAttributes & ~mapChanged);
    for (const DiskResource& d : disk) {
        image.resources.push_back(d.resource);
        image.resources.back().data = d.bytes.copy();
    }
    std::vector<UInt8> bytes;
    // Any failure returns before file.disk is replaced, so the old disk image stays in use.
    OSErr err = TbxCheckWriteAccess(file.hostPath, permErr);
    if (err == noErr) err = TbxBuildResourceImage(image, bytes);
    if (err == noErr) err = TbxWriteFileAtomically(file.hostPath, bytes);
    if (err != noErr) return err;
    // The serialised map groups by type; keep the disk image in that same order.
    std::stable_sort(disk.begin(), disk.end(), [&](const DiskResource& a, const DiskResource& b) {
        auto firstOf = [&](ResType t) {
            for (size_t i = 0; i < image.resources.size(); ++i)
                if (image.resources[i].type == t) return i;
            return image.resources.size();
        };
        return firstOf(a.resource.type) < firstOf(b.resource.type);
    });
    file.disk = std::move(disk);
    return noErr;
}

OSErr writeFile(OpenFile& file) {
    bool changed = (file.mapAttributes & mapChanged) != 0;
    for (const Entry& entry : file.entries) changed = changed || (entry.attributes & resChanged);
    // A read-only file accepts no change, so there is nothing of the caller's to write.
    if (!changed || file.refusesChanges()) return noErr;
    std::vector<DiskResource> disk;
    for (const Entry& entry : file.entries) {
        DiskResource d;
        d.key = entry.key;
        d.resource.type = entry.type;
        d.resource.id = entry.id;
        d.resource.hasName = entry.hasName;
        d.resource.name = entry.name;
        d.resource.attributes = UInt8(entry.attributes & ~resChanged);
        // Taken from the old disk image, which writeDiskImage replaces only after the write
        // succeeds.
        d.bytes = file.currentData(entry);
        disk.push_back(std::move(d));
    }
    OSErr err = writeDiskImage(file, std::move(disk));
    if (err != noErr) return err;
    // Changed marks are cleared only after a successful write, so a failed write leaves them set
    // for a later attempt.
    for (Entry& entry : file.entries) entry.attributes = UInt8(entry.attributes & ~resChanged);
    file.mapAttributes = UInt16(file.mapAttributes & ~mapChanged);
    return noErr;
}

bool namesMatch(const std::string& name, ConstStr255Param wanted) {
    // The Pascal length byte must equal the name's size. Only a–z fold, and every other byte must
    // match exactly.
    if (!wanted || name.size() != wanted[0]) return false;
    auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c); };
    for (size_t i = 0; i < name.size(); ++i)
        if (fold(UInt8(name[i])) != fold(wanted[i + 1])) return false;
    return true;
}

}  // namespace tbx_resources
