/*
 * Converts file names between HFSUniStr255 and zero-terminated strings in the system encoding,
 * through a temporary CFString that is released before returning. Each failing step has its own
 * error code.
 */
#include "framework/name_conversions.h"

#if VELKORA_VARIANT_INSTALLER

#include <toolbox/cf.h>

ErrorCode Convert_Hfsname_Tocstring(const HFSUniStr255* name, char* destination) {
    if (name == nullptr || destination == nullptr) return 70041;
    // A length past the name's 255 units is no name: nothing beyond them is read.
    CFStringRef text = name->length <= 255
                           ? CFStringCreateWithCharacters(kCFAllocatorDefault, name->unicode, name->length)
                           : nullptr;
    if (text == nullptr) return 70044;
    // The 256 bytes include the terminator. A name whose encoded form needs more room fails with
    // 70052 instead of being cut.
    Boolean converted = CFStringGetCString(text, destination, 256, CFStringGetSystemEncoding());
    CFRelease(text);
    if (!converted) return 70052;
    return 0;
}

ErrorCode Convert_Cstring_Tohfsname(const char* source, HFSUniStr255* destination) {
    if (source == nullptr || destination == nullptr) return 70061;
    CFStringRef text = CFStringCreateWithCString(kCFAllocatorDefault, source, CFStringGetSystemEncoding());
    if (text == nullptr) return 70064;
    CFIndex length = CFStringGetLength(text);
    // At most 255 UTF-16 units are taken, and a longer string is cut to that length.
    if (length > 255) length = 255;
    CFIndex converted = CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUnicode, 0, false,
                                         reinterpret_cast<UInt8*>(destination->unicode),
                                         sizeof destination->unicode, nullptr);
    CFRelease(text);
    destination->length = UInt16(converted);
    // converted counts the characters written, so an empty source string gives 0 and is refused.
    if (converted == 0) return 70075;
    return 0;
}

#endif
