// Handles are a master pointer inside a block record; the record knows the size and state of its data.
// Every live handle is registered, so a stale or foreign handle is detected (nilHandleErr / memWZErr)
// instead of being read.
#include <toolbox/memory.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

// Handle points at master, so *h yields the data and the handle converts back to its block; this
// is why master must come first.
struct HandleBlock {
    Ptr master;  // must stay the first member: a Handle is the address of this field
    Size size;
    SInt8 state;
};

// These bits are only stored and reported; nothing here moves or purges a block based on them.
const SInt8 kLockedBit = SInt8(0x80), kPurgeableBit = 0x40;

// Each thread has its own last error, which the calls below set on success as well as on failure.
thread_local OSErr t_memError = noErr;

// One mutex guards both tables; pointers records the byte count requested for each block so
// GetPtrSize can report it.
struct Registry {
    std::mutex lock;
    std::unordered_set<HandleBlock*> handles;
    std::unordered_map<void*, Size> pointers;
};

Registry& registry() {
    static Registry* r = new Registry;  // lives until exit; handles may be freed by static destructors
    return *r;
}

// A null handle gives nilHandleErr and an unregistered one gives memWZErr; the address is only
// looked up, never read, until it is found.
HandleBlock* blockOf(Handle h) {
    if (!h) {
        t_memError = nilHandleErr;
        return nullptr;
    }
    auto* block = reinterpret_cast<HandleBlock*>(h);
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.handles.count(block)) {
        t_memError = memWZErr;
        return nullptr;
    }
    return block;
}

// Data blocks are never null, even for size 0, so a handle always dereferences to something valid.
Ptr allocateData(Size size, bool clear) {
    // A size of 0 still allocates 1 byte, so the data pointer is never null.
    size_t n = size > 0 ? size_t(size) : 1;
    void* p = clear ? std::calloc(1, n) : std::malloc(n);
    return static_cast<Ptr>(p);
}

}  // namespace

OSErr MemError() { return t_memError; }

// A negative size is reported as memFullErr, like an allocation failure; when either allocation
// fails, the block is freed and null is returned.
static Handle newHandle(Size byteCount, bool clear) {
    if (byteCount < 0) {
        t_memError = memFullErr;
        return nullptr;
    }
    auto* block = new (std::nothrow) HandleBlock{nullptr, byteCount, 0};
    Ptr data = block ? allocateData(byteCount, clear) : nullptr;
    if (!block || !data) {
        delete block;
        t_memError = memFullErr;
        return nullptr;
    }
    block->master = data;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.handles.insert(block);
    }
    t_memError = noErr;
    return &block->master;
}

Handle NewHandle(Size byteCount) { return newHandle(byteCount, false); }
Handle NewHandleClear(Size byteCount) { return newHandle(byteCount, true); }
// The size is 0, but *h still points at a 1-byte block.
Handle NewEmptyHandle() { return newHandle(0, true); }

// The handle is unregistered before its memory is freed, so disposing it a second time gives
// memWZErr instead of a double free.
void DisposeHandle(Handle h) {
    HandleBlock* block = blockOf(h);
    if (!block) return;
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.handles.erase(block);
    }
    std::free(block->master);
    delete block;
    t_memError = noErr;
}

Size GetHandleSize(Handle h) {
    HandleBlock* block = blockOf(h);
    if (!block) return 0;
    t_memError = noErr;
    return block->size;
}

// realloc may move the data, so any pointer taken from *h earlier goes stale; the locked bit is
// not consulted. On failure, the old data and size remain.
void SetHandleSize(Handle h, Size newSize) {
    HandleBlock* block = blockOf(h);
    if (!block) return;
    if (newSize < 0) {
        t_memError = memFullErr;
        return;
    }
    void* grown = std::realloc(block->master, newSize > 0 ? size_t(newSize) : 1);
    if (!grown) {
        t_memError = memFullErr;
        return;
    }
    block->master = static_cast<Ptr>(grown);
    // Growth is zero-filled: going from 4 to 10 bytes clears bytes 4 to 9.
    if (newSize > block->size) std::memset(block->master + block->size, 0, size_t(newSize - block->size));
    block->size = newSize;
    t_memError = noErr;
}

void EmptyHandle(Handle h) { SetHandleSize(h, 0); }
void ReallocateHandle(Handle h, Size byteCount) { SetHandleSize(h, byteCount); }

static void setStateBit(Handle h, SInt8 bit, bool on) {
    HandleBlock* block = blockOf(h);
    if (!block) return;
    block->state = on ? SInt8(block->state | bit) : SInt8(block->state & ~bit);
    t_memError = noErr;
}

void HLock(Handle h) { setStateBit(h, kLockedBit, true); }
void HUnlock(Handle h) { setStateBit(h, kLockedBit, false); }
void HLockHi(Handle h) { setStateBit(h, kLockedBit, true); }
void HNoPurge(Handle h) { setStateBit(h, kPurgeableBit, false); }
void HPurge(Handle h) { setStateBit(h, kPurgeableBit, true); }
// A bit value of 0 leaves the state as it is, so this only checks the handle and sets MemError.
void MoveHHi(Handle h) { setStateBit(h, 0, true); }

SInt8 HGetState(Handle h) {
    HandleBlock* block = blockOf(h);
    if (!block) return 0;
    t_memError = noErr;
    return block->state;
}

void HSetState(Handle h, SInt8 flags) {
    HandleBlock* block = blockOf(h);
    if (!block) return;
    block->state = flags;
    t_memError = noErr;
}

// *theHndl is replaced by a new handle holding a copy of the data; the state bits are not copied,
// and the original stays with the caller.
OSErr HandToHand(Handle* theHndl) {
    if (!theHndl) return t_memError = paramErr;
    Handle source = *theHndl;
    HandleBlock* block = blockOf(source);
    if (!block) return t_memError;
    Handle copy = NewHandle(block->size);
    if (!copy) return t_memError;
    std::memcpy(*copy, *source, size_t(block->size));
    *theHndl = copy;
    return t_memError = noErr;
}

OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size) {
    if (!dstHndl || size < 0 || (!srcPtr && size > 0)) return t_memError = paramErr;
    Handle h = NewHandle(size);
    if (!h) return t_memError;
    if (size > 0) std::memcpy(*h, srcPtr, size_t(size));
    *dstHndl = h;
    return t_memError = noErr;
}

// The destination keeps its identity but takes exactly size bytes; an invalid handle fails through
// SetHandleSize's error.
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size) {
    if (size < 0 || (!srcPtr && size > 0)) return t_memError = paramErr;
    SetHandleSize(dstHndl, size);
    if (t_memError != noErr) return t_memError;
    if (size > 0) std::memcpy(*dstHndl, srcPtr, size_t(size));
    return noErr;
}

// Appends to the handle: an old size of 6 plus 4 bytes gives 10, with the new bytes written at
// offset 6.
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size) {
    if (size < 0 || (!ptr1 && size > 0)) return t_memError = paramErr;
    Size old = GetHandleSize(hand2);
    if (t_memError != noErr) return t_memError;
    SetHandleSize(hand2, old + size);
    if (t_memError != noErr) return t_memError;
    if (size > 0) std::memcpy(*hand2 + old, ptr1, size_t(size));
    return noErr;
}

OSErr HandAndHand(Handle hand1, Handle hand2) {
    Size n = GetHandleSize(hand1);
    if (t_memError != noErr) return t_memError;
    // hand1 may be hand2: copy the source bytes before growing the destination
    Ptr copy = NewPtr(n);
    if (!copy) return t_memError;
    std::memcpy(copy, *hand1, size_t(n));
    OSErr err = PtrAndHand(copy, hand2, n);
    DisposePtr(copy);
    return t_memError = err;
}

// Each block is registered with the size requested, so a 0-byte request reports 0 even though 1
// byte was allocated.
Ptr NewPtr(Size byteCount) {
    if (byteCount < 0) {
        t_memError = memFullErr;
        return nullptr;
    }
    Ptr p = allocateData(byteCount, false);
    if (!p) {
        t_memError = memFullErr;
        return nullptr;
    }
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.pointers[p] = byteCount;
    }
    t_memError = noErr;
    return p;
}

Ptr NewPtrClear(Size byteCount) {
    Ptr p = NewPtr(byteCount);
    // At least one byte is cleared, matching the allocation in allocateData.
    if (p) std::memset(p, 0, size_t(byteCount > 0 ? byteCount : 1));
    return p;
}

// A null pointer is accepted. A pointer that is not registered is left alone and gives memWZErr.
void DisposePtr(Ptr p) {
    if (!p) {
        t_memError = noErr;
        return;
    }
    Registry& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        if (!r.pointers.erase(p)) {
            t_memError = memWZErr;
            return;
        }
    }
    std::free(p);
    t_memError = noErr;
}

// An unknown or null pointer gives 0 and memWZErr.
Size GetPtrSize(Ptr p) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.pointers.find(p);
    if (it == r.pointers.end()) {
        t_memError = memWZErr;
        return 0;
    }
    t_memError = noErr;
    return it->second;
}

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount) {
    // memmove handles overlapping ranges; a non-positive count or a null pointer does nothing, and
    // MemError is not touched.
    if (byteCount > 0 && srcPtr && destPtr) std::memmove(destPtr, srcPtr, size_t(byteCount));
}

void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount) { BlockMove(srcPtr, destPtr, byteCount); }

void BlockZero(void* destPtr, Size byteCount) {
    if (byteCount > 0 && destPtr) std::memset(destPtr, 0, size_t(byteCount));
}

// Counts the handles currently registered, that is, created and not yet disposed.
long TbxLiveHandleCount() {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return long(r.handles.size());
}
