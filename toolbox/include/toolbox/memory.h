// Memory Manager subset: relocatable blocks (handles) that grow and shrink, nonrelocatable blocks (pointers),
// and the MemError status of the last call. Blocks never move on their own here, so locking, purging and
// moving are harmless no-ops that keep their classic contracts (state queries, errors for bad handles).
#pragma once

#include <cstddef>

#include <toolbox/types.h>

OSErr MemError();

Handle NewHandle(Size byteCount);
Handle NewHandleClear(Size byteCount);
Handle NewEmptyHandle();
void DisposeHandle(Handle h);
Size GetHandleSize(Handle h);
void SetHandleSize(Handle h, Size newSize);
void EmptyHandle(Handle h);
void ReallocateHandle(Handle h, Size byteCount);

void HLock(Handle h);
void HUnlock(Handle h);
void HLockHi(Handle h);
void HNoPurge(Handle h);
void HPurge(Handle h);
void MoveHHi(Handle h);
SInt8 HGetState(Handle h);
void HSetState(Handle h, SInt8 flags);

OSErr HandToHand(Handle* theHndl);
OSErr PtrToHand(const void* srcPtr, Handle* dstHndl, long size);
OSErr PtrToXHand(const void* srcPtr, Handle dstHndl, long size);
OSErr PtrAndHand(const void* ptr1, Handle hand2, long size);
OSErr HandAndHand(Handle hand1, Handle hand2);

Ptr NewPtr(Size byteCount);
Ptr NewPtrClear(Size byteCount);
void DisposePtr(Ptr p);
Size GetPtrSize(Ptr p);

void BlockMove(const void* srcPtr, void* destPtr, Size byteCount);
void BlockMoveData(const void* srcPtr, void* destPtr, Size byteCount);
void BlockZero(void* destPtr, Size byteCount);

// Number of live handles (for leak checks in tests and the object counts of the tools).
long TbxLiveHandleCount();

// Pages of their own from the system for a large buffer about to be written whole, present from the start: its
// pages touched one by one would each cost a page fault, which on a virtual machine costs several times filling
// the page. From 2 MiB on they are asked for in large pages where the system gives them. The bytes are zero.
class TbxFreshPages {
public:
    TbxFreshPages() = default;
    // bytes rounded up to whole pages; empty (data() null) when the system refuses them.
    explicit TbxFreshPages(size_t bytes);
    ~TbxFreshPages();
    TbxFreshPages(TbxFreshPages&& other) noexcept;
    TbxFreshPages& operator=(TbxFreshPages&& other) noexcept;
    TbxFreshPages(const TbxFreshPages&) = delete;
    TbxFreshPages& operator=(const TbxFreshPages&) = delete;

    void* data() const { return start_; }
    size_t size() const { return length_; }

private:
    void* start_ = nullptr;
    size_t length_ = 0;
};
