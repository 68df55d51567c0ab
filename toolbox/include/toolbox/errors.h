// The names and meanings of the toolbox's result codes (OSErr, OSStatus, IOReturn): one table for every message
// a person reads, so that a tool says "file not found (fnfErr, -43)" where it would say "-43".
#pragma once

#include <toolbox/types.h>

#include <string>

struct TbxErrorName {
    SInt32 code;
    const char* name;     // the constant's name, e.g. "fnfErr"
    const char* meaning;  // a short lower-case phrase, e.g. "file not found"
};

// The table's entry for a code, or null when the table does not know it.
const TbxErrorName* TbxFindErrorName(SInt32 code);

// The code for a message: "file not found (fnfErr, -43)"; IOKit returns in hexadecimal ("no such device
// (kIOReturnNotFound, 0xe00002f0)"); a code the table does not know as "error -12345"; 0 as "no error (noErr, 0)".
std::string TbxErrorText(SInt32 code);
