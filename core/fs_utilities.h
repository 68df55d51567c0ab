// File-system tests and file-name conversions of the editor (module 724).
#pragma once

#include "core/error_stack.h"

#include <toolbox/files.h>

#if VELKORA_VARIANT_EDITOR

// True when the item named by the FSSpec is a folder.
Boolean _724Is_Folder(const FSSpec* spec);
// True when some folder above the item has the name of the system disk's Trash folder.
Boolean _724Is_Intrash(const FSSpec* spec);
// True when the item's name is the name of the system disk's Trash folder.
Boolean _724Is_Trash(const FSSpec* spec);
// True when the volume is remote or its parameters cannot be read.
Boolean _724Is_Remote_Volume(short vRefNum);
// Unicode file name <-> Str255 in the system encoding.
ErrorCode _724Convert_Hfsname_Topstring(const HFSUniStr255* name, Str255 destination);
ErrorCode _724Convert_Pstring_Tohfsname(ConstStr255Param source, HFSUniStr255* destination);

#endif

#if VELKORA_VARIANT_EDITOR
// True for applications: Finder type 'APPL', 'APPD' or 'APPC', or 'FNDR' with creator 'MACS'.
Boolean Is_Applfile(const FSSpec* spec);
#endif
