/*
 * Builds and moves Pascal strings: appending, prepending, and copying to and from handles.
 * Replace_String fills in a 'TEXT' resource template by chaining the handle conversions around
 * ReplaceText, working on a detached copy of the resource.
 */
#include "framework/pstrings.h"

#if VELKORA_VARIANT_EDITOR

#include <toolbox/memory.h>
#include <toolbox/resources.h>
#include <toolbox/text_utils.h>

#include <algorithm>
#include <cstring>

void Add_Pstr(ConstStr255Param piece, Str255 destination) {
    if (piece == nullptr || destination == nullptr) return;
    // The sum is computed in int, so for example 200 + 100 = 300 is detected and the piece is
    // dropped whole.
    if (piece[0] + destination[0] > 255) return;
    std::memmove(destination + 1 + destination[0], piece + 1, piece[0]);
    destination[0] = UInt8(destination[0] + piece[0]);
}

void Insert_Pstr(ConstStr255Param piece, Str255 destination) {
    if (piece == nullptr || destination == nullptr) return;
    if (piece[0] + destination[0] > 255) return;
    // The result is built in a separate buffer because the piece goes in front of the
    // destination's bytes, which an in-place copy would overwrite.
    unsigned char joined[256];
    std::memcpy(joined + 1, piece + 1, piece[0]);
    std::memcpy(joined + 1 + piece[0], destination + 1, destination[0]);
    joined[0] = UInt8(piece[0] + destination[0]);
    std::memcpy(destination, joined, size_t(joined[0]) + 1);
}

void Handle_To_Pstirng(Handle handle, Str255 destination) {
    if (destination == nullptr) return;
    destination[0] = 0;
    if (handle == nullptr) return;
    Size size = GetHandleSize(handle);
    if (MemError() != noErr) return;
    // A longer handle is cut to its first 255 bytes.
    size = std::min<Size>(size, 255);
    std::memcpy(destination + 1, *handle, size_t(size));
    destination[0] = UInt8(size);
}

void Pstirng_To_Handle(ConstStr255Param source, Handle handle) {
    if (handle == nullptr) return;
    // A null source empties the handle.
    Size length = source ? source[0] : 0;
    SetHandleSize(handle, length);
    if (MemError() != noErr) return;
    if (length > 0) std::memcpy(*handle, source + 1, size_t(length));
}

void Replace_String(short textId, ConstStr255Param replacement, Str255 destination) {
    if (replacement == nullptr || destination == nullptr) return;

    Handle text = GetResource('TEXT', textId);
    if (text == nullptr) return;
    // the edit below must touch only this copy, never the file's resource
    DetachResource(text);
    // Marking the detached copy as not purgeable keeps it from being freed before the replacement
    // is done.
    HNoPurge(text);

    Handle substitution = NewHandle(0);
    if (substitution != nullptr) {
        Pstirng_To_Handle(replacement, substitution);
        // The key is the Pascal string %s: a length byte of 2, with the remaining bytes zero.
        unsigned char key[16] = {2, '%', 's'};
        ReplaceText(text, substitution, key);
        DisposeHandle(substitution);
    }
    Handle_To_Pstirng(text, destination);
    DisposeHandle(text);
}

Boolean Isvalid_Handle(Handle handle) {
    GetHandleSize(handle);
    // Validity is judged only from the error that GetHandleSize leaves in MemError.
    return MemError() == noErr;
}

#endif
