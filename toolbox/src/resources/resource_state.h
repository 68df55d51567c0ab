// The Resource Manager's process state: the chain of open resource files with their maps in memory.
#pragma once

#include <toolbox/resources.h>

#include <memory>
#include <string>
#include <vector>

namespace tbx_resources {

// One resource of an open file's map in memory.
struct Entry {
    UInt64 key = 0;  // identifies the resource across its file's disk image
    ResType type = 0;
    ResID id = 0;
    bool hasName = false;
    std::string name;
    UInt8 attributes = 0;
    Handle handle = nullptr;  // owned by the file while set
    bool loaded = false;      // the handle holds the data (false after SetResLoad(false))
};

// A resource as it is in the file on disk, under the key of its entry.
struct DiskResource {
    UInt64 key = 0;
    TbxResource resource;
};

struct OpenFile {
    ResFileRefNum refNum = 0;
    std::filesystem::path hostPath;  // canonical
    bool writable = false;
    bool application = false;
    UInt16 mapAttributes = 0;
    std::vector<Entry> entries;  // map order: grouped by type
    std::vector<DiskResource> disk;
    UInt64 nextKey = 1;

    bool refusesChanges() const { return !writable || (mapAttributes & mapReadOnly); }
    const DiskResource* onDisk(UInt64 key) const;
    std::vector<UInt8> currentData(const Entry& entry) const;  // what would be written for it now
};

struct State {
    std::vector<std::unique_ptr<OpenFile>> chain;  // index 0 = top of the chain (opened last)
    ResFileRefNum current = 0;
    OSErr error = noErr;
    bool load = true;
};

State& state();
OSErr setError(OSErr err);  // records and returns err

OpenFile* findFile(ResFileRefNum refNum);
size_t chainIndex(ResFileRefNum refNum);  // chain.size() when not open
OpenFile* currentFile();

// The file and entry that own a resource handle, or null.
struct Owner {
    OpenFile* file = nullptr;
    Entry* entry = nullptr;
    explicit operator bool() const { return entry != nullptr; }
};
Owner ownerOf(Handle h);

// The entry's handle, made and loaded as SetResLoad asks; null with memFullErr when memory runs out.
Handle handleOf(OpenFile& file, Entry& entry, bool load);
// Fills an unloaded entry's handle with its data.
OSErr loadEntry(OpenFile& file, Entry& entry);

// Writes the file when anything changed; clears the changed marks on success.
OSErr writeFile(OpenFile& file);
// Writes the given disk image to the file and makes it the file's disk image.
OSErr writeDiskImage(OpenFile& file, std::vector<DiskResource> disk);

// Position at which a new entry of the type goes: after the last one of its type, else at the end.
size_t insertionIndex(const std::vector<Entry>& entries, ResType type);

// Case-insensitive name comparison (ASCII letters), as resource names are matched.
bool namesMatch(const std::string& name, ConstStr255Param wanted);

}  // namespace tbx_resources
