// Character-level encoding helpers of the CF string code.
#pragma once

#include <toolbox/cf_string.h>

#include <string>

// Encodes the character at units[index] (with its low surrogate for UTF-8, advancing index past it) into out
// (room for 4 bytes), setting count; false when the encoding cannot hold it.
bool TbxEncodeCharacter(const std::u16string& units, size_t& index, CFStringEncoding encoding, UInt8* out,
                        size_t& count);
bool TbxEncodingKnown(CFStringEncoding encoding);
