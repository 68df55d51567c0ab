// Fuzzes the strings-file reader (old-style pairs, comments, escapes, UTF-8 and UTF-16).
#include <toolbox/cf.h>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(nullptr, data, CFIndex(size));
    CFStringRef error = nullptr;
    CFDictionaryRef table = CFPropertyListCreateFromStringsData(bytes, &error);
    if (table) CFRelease(table);
    if (error) CFRelease(error);
    CFRelease(bytes);
    return 0;
}
