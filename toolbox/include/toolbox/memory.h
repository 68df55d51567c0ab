// Memory Manager subset: relocatable blocks (handles) that grow and shrink, nonrelocatable blocks (pointers),
// and the MemError status of the last call. Blocks never move on their own here, so locking, purging and
// moving are harmless no-ops that keep their classic contracts (state queries, errors for bad handles).
#pragma once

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
