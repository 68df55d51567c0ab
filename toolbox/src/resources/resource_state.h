// The Resource Manager's process state: the chain of open resource files with their maps in memory.
#pragma once

#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <functional>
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

// A file's bytes as read: a large file in fresh pages of its own (TbxFreshPages), a small one on the heap.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::vector<UInt8> bytes) : heap_(std::move(bytes)), size_(heap_.size()) {}
    const UInt8* data() const { return pages_.data() ? static_cast<const UInt8*>(pages_.data()) : heap_.data(); }
    size_t size() const { return size_; }

private:
    friend OSErr ReadWholeFile(int fd, FileBytes& bytes);
    std::vector<UInt8> heap_;
    TbxFreshPages pages_;
    size_t size_ = 0;
};

// Bytes of a resource on disk: a part of the file's image as it was read or last written, which all its
// resources share, so opening a file copies none of them (loading one copies its bytes into its handle).
class DiskBytes {
public:
    DiskBytes() = default;
    DiskBytes(std::shared_ptr<const FileBytes> image, size_t at, size_t length)
        : image_(std::move(image)), at_(at), length_(length) {}
    // Bytes of their own (a resource written from its handle).
    explicit DiskBytes(std::vector<UInt8> bytes)
        : image_(std::make_shared<const FileBytes>(std::move(bytes))), length_(image_->size()) {}
    const UInt8* data() const { return image_ ? image_->data() + at_ : nullptr; }
    size_t size() const { return length_; }
    std::vector<UInt8> copy() const { return std::vector<UInt8>(data(), data() + length_); }

private:
    std::shared_ptr<const FileBytes> image_;
    size_t at_ = 0, length_ = 0;
};

// A resource as it is in the file on disk, under the key of its entry (its `resource` without data: the data
// is `bytes`).
struct DiskResource {
    UInt64 key = 0;
    TbxResource resource;
    DiskBytes bytes;
};

// A resource of a file's bytes: its type, ID, name and attributes, and where its data lies in them.
struct ResourcePosition {
    TbxResource resource;  // without data
    size_t dataAt = 0;
    size_t length = 0;
};
// Reads a resource file's map, validating every offset, count and length (mapReadErr for anything corrupt):
// reserve gets the number of references once (no more than the map can hold), then visit each resource in map
// order. On an error what was visited is to be thrown away.
OSErr ParseResourcePositions(const UInt8* bytes, size_t size, UInt16& mapAttributes,
                             const std::function<void(size_t)>& reserve,
                             const std::function<void(ResourcePosition&&)>& visit);
// Reads the whole of a file open for reading, to its end (ioErr, afpObjectTypeErr for a folder).
OSErr ReadWholeFile(int fd, FileBytes& bytes);
// Opens a file and reads it whole (fnfErr, permErr, ioErr, afpObjectTypeErr for a folder).
OSErr ReadWholeFile(const std::filesystem::path& hostPath, FileBytes& bytes);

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
    DiskBytes currentData(const Entry& entry) const;  // what would be written for it now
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
