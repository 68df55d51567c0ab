// Getting resources and information about them.
#include "resource_state.h"

#include <toolbox/memory.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace tbx_resources;

namespace {

// Calls visit for every open file from the current one down the chain (only the current one when oneDeep),
// until it returns true. (Templates rather than std::function: a lookup tests every entry of the chain.)
template <typename Visit>
void walk(bool oneDeep, Visit visit) {
    // The chain is ordered from the top; the walk starts at the current file and goes down to the
    // end of the chain.
    State& s = state();
    size_t start = chainIndex(s.current);
    for (size_t i = start; i < s.chain.size(); ++i) {
        // With oneDeep the walk returns after the first file, whatever visit returns.
        if (visit(*s.chain[i]) || oneDeep) return;
    }
}

// Returns the handle of the first match in the first file that has one, loaded according to the
// SetResLoad flag. When a match is found, this function sets no error itself. When none is found,
// the error is resFNotFound for an empty chain and resNotFound otherwise.
template <typename Match>
Handle find(bool oneDeep, Match matches) {
    Handle found = nullptr;
    bool seen = false;
    walk(oneDeep, [&](OpenFile& file) {
        for (Entry& entry : file.entries) {
            // Returning true at the first match stops both the entry loop and the walk down the
            // chain.
            if (!matches(entry)) continue;
            seen = true;
            found = handleOf(file, entry, state().load);
            return true;
        }
        return false;
    });
    if (!seen) setError(state().chain.empty() ? resFNotFound : resNotFound);
    return found;
}

// The visitor never returns true, so every file in reach is counted. The total is capped at
// 0x7FFF, so 40000 entries report 32767.
short count(bool oneDeep, ResType theType) {
    long n = 0;
    walk(oneDeep, [&](OpenFile& file) {
        n += std::count_if(file.entries.begin(), file.entries.end(), [&](const Entry& e) { return e.type == theType; });
        return false;
    });
    setError(noErr);
    return short(std::min<long>(n, 0x7FFF));
}

}  // namespace

Handle GetResource(ResType theType, ResID theID) {
    return find(false, [&](const Entry& e) { return e.type == theType && e.id == theID; });
}

Handle Get1Resource(ResType theType, ResID theID) {
    return find(true, [&](const Entry& e) { return e.type == theType && e.id == theID; });
}

Handle GetNamedResource(ResType theType, ConstStr255Param name) {
    return find(false, [&](const Entry& e) { return e.type == theType && e.hasName && namesMatch(e.name, name); });
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name) {
    return find(true, [&](const Entry& e) { return e.type == theType && e.hasName && namesMatch(e.name, name); });
}

short CountResources(ResType theType) { return count(false, theType); }
short Count1Resources(ResType theType) { return count(true, theType); }

// The counter advances only on entries of the type, so index 1 is the first such entry in the
// current file's order. An index of 0 or less never matches and gives resNotFound.
Handle Get1IndResource(ResType theType, short index) {
    short seen = 0;
    return find(true, [&](const Entry& e) { return e.type == theType && ++seen == index; });
}

// Counts the distinct types in the current file. They are collected in order of first appearance,
// the same order Get1IndType uses.
short Count1Types() {
    OpenFile* file = currentFile();
    if (!file) {
        setError(resFNotFound);
        return 0;
    }
    std::vector<ResType> types;
    for (const Entry& e : file->entries)
        if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
    setError(noErr);
    return short(types.size());
}

// Builds the same type list as Count1Types, so the two agree on indices. Once the pointer is known
// to be non-null, every failure leaves *theType at 0.
void Get1IndType(ResType* theType, short index) {
    if (!theType) {
        setError(paramErr);
        return;
    }
    *theType = 0;
    OpenFile* file = currentFile();
    if (!file) {
        setError(resFNotFound);
        return;
    }
    std::vector<ResType> types;
    for (const Entry& e : file->entries)
        if (std::find(types.begin(), types.end(), e.type) == types.end()) types.push_back(e.type);
    if (index < 1 || size_t(index) > types.size()) {
        setError(resNotFound);
        return;
    }
    *theType = types[size_t(index - 1)];
    setError(noErr);
}

void LoadResource(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return;
    }
    setError(loadEntry(*owner.file, *owner.entry));
}

// Only an unchanged resource can be released. Its handle is disposed and the entry is marked not
// loaded.
void ReleaseResource(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return;
    }
    // A changed resource stays in memory until it is written.
    if (owner.entry->attributes & resChanged) {
        setError(resAttrErr);
        return;
    }
    DisposeHandle(owner.entry->handle);
    owner.entry->handle = nullptr;
    owner.entry->loaded = false;
    setError(noErr);
}

// Unlike ReleaseResource, this does not dispose the handle: the entry forgets it and the caller
// keeps it.
void DetachResource(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return;
    }
    if (owner.entry->attributes & resChanged) {
        setError(resAttrErr);
        return;
    }
    owner.entry->handle = nullptr;
    owner.entry->loaded = false;
    setError(noErr);
}

// Each out pointer may be null. The name is returned as a Pascal string: a length byte, then the
// bytes.
void GetResInfo(Handle theResource, ResID* theID, ResType* theType, Str255 name) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return;
    }
    if (theID) *theID = owner.entry->id;
    if (theType) *theType = owner.entry->type;
    if (name) {
        name[0] = UInt8(owner.entry->name.size());
        std::memcpy(name + 1, owner.entry->name.data(), owner.entry->name.size());
    }
    setError(noErr);
}

ResAttributes GetResAttrs(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return 0;
    }
    setError(noErr);
    return owner.entry->attributes;
}

long GetResourceSizeOnDisk(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return -1;
    }
    setError(noErr);
    if (const DiskResource* d = owner.file->onDisk(owner.entry->key)) return long(d->bytes.size());
    return long(owner.file->currentData(*owner.entry).size());  // not written yet: the size it will have
}

// A loaded resource reports its handle's current size, which may differ from its data on disk;
// otherwise the size comes from its current data.
long GetMaxResourceSize(Handle theResource) {
    Owner owner = ownerOf(theResource);
    if (!owner) {
        setError(resNotFound);
        return -1;
    }
    setError(noErr);
    if (owner.entry->loaded) return long(GetHandleSize(owner.entry->handle));
    return long(owner.file->currentData(*owner.entry).size());
}

// For example, with ids 128 and 129 in use the result is 130. If all of 128..32767 are in use, the
// noErr set earlier is replaced by addResFailed and 0 is returned.
ResID Unique1ID(ResType theType) {
    OpenFile* file = currentFile();
    if (!file) {
        setError(resFNotFound);
        return 0;
    }
    setError(noErr);
    // The lowest id from 128 up that the current file does not use for the type (below 128 is reserved).
    for (long id = 128; id <= 0x7FFF; ++id) {
        bool used = std::any_of(file->entries.begin(), file->entries.end(),
                                [&](const Entry& e) { return e.type == theType && e.id == id; });
        if (!used) return ResID(id);
    }
    setError(addResFailed);
    return 0;
}
