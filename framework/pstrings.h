// Length-prefixed strings (Str255) and handles: the editor's small string toolkit. Nothing here lets a Str255
// grow beyond 255 bytes: a piece that does not fit is dropped whole, never cut.
#pragma once

#include <toolbox/types.h>

#if VELKORA_VARIANT_EDITOR

void Add_Pstr(ConstStr255Param piece, Str255 destination);
void Insert_Pstr(ConstStr255Param piece, Str255 destination);
void Handle_To_Pstirng(Handle handle, Str255 destination);
void Pstirng_To_Handle(ConstStr255Param source, Handle handle);
// Fills the destination with the 'TEXT' template of the given id, every "%s" replaced by the replacement.
void Replace_String(short textId, ConstStr255Param replacement, Str255 destination);
Boolean Isvalid_Handle(Handle handle);

#endif
