// Fuzzes the property-list reader with XML input, and writes back whatever it accepts.
#include <toolbox/cf.h>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char kPrefix[] = "<?xml";
    // keep the reader on its XML path: prepend the declaration when the input lacks it
    CFMutableDataRef bytes = CFDataCreateMutable(nullptr, 0);
    if (size < 5 || std::memcmp(data, kPrefix, 5) != 0)
        CFDataAppendBytes(bytes, reinterpret_cast<const UInt8*>("<?xml version=\"1.0\"?>"), 21);
    CFDataAppendBytes(bytes, data, CFIndex(size));
    CFErrorRef error = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListMutableContainers, nullptr, &error);
    if (plist) {
        if (CFDataRef out = CFPropertyListCreateData(nullptr, plist, kCFPropertyListXMLFormat_v1_0, 0, nullptr)) CFRelease(out);
        CFRelease(plist);
    }
    if (error) CFRelease(error);
    CFRelease(bytes);
    return 0;
}
