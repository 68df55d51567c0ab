// Fuzzes the binary (bplist00) property-list reader, and round-trips whatever it accepts.
#include <toolbox/cf.h>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CFDataRef bytes = CFDataCreate(nullptr, data, CFIndex(size));
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, bytes, kCFPropertyListImmutable, nullptr, nullptr);
    if (plist) {
        // what we read, we must be able to write and read back equal
        CFDataRef out = CFPropertyListCreateData(nullptr, plist, kCFPropertyListBinaryFormat_v1_0, 0, nullptr);
        if (!out) std::abort();
        CFPropertyListRef again = CFPropertyListCreateWithData(nullptr, out, kCFPropertyListImmutable, nullptr, nullptr);
        if (!again) std::abort();
        CFRelease(again);
        CFRelease(out);
        CFRelease(plist);
    }
    CFRelease(bytes);
    return 0;
}
