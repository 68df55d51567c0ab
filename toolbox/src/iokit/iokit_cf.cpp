// The CF-typed I/O Kit calls: matching dictionaries, registry properties, matching notifications.
#include "iokit_objects.h"

#include <toolbox/cf_collections.h>
#include <toolbox/cf_string.h>

#include <cstring>

namespace {

// The keys are CFSTR constants, made once per process: a matching dictionary is read on every lookup (the editor's
// idle poll), so no key string is made and decoded each time.
std::optional<uint32_t> numberValue(CFDictionaryRef dict, CFStringRef key) {
    // The value is read as 64 bits and cut to its low 32. A missing key or a value that is not a
    // number gives nullopt, which leaves that field unmatched.
    CFTypeRef value = CFDictionaryGetValue(dict, key);
    SInt64 n = 0;
    if (!value || CFGetTypeID(value) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n))
        return std::nullopt;
    return uint32_t(n);
}

// Strings are read into a 256-byte buffer, so a value that does not fit as UTF-8 reads as absent.
bool stringValue(CFDictionaryRef dict, CFStringRef key, std::string& out) {
    CFTypeRef value = CFDictionaryGetValue(dict, key);
    char buffer[256];
    if (!value || CFGetTypeID(value) != CFStringGetTypeID() ||
        !CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8))
        return false;
    out = buffer;
    return true;
}

// What a matching dictionary asks for; false when it is not a dictionary.
bool matchingFromDictionary(CFDictionaryRef dict, IoregdMatching& matching) {
    if (!dict || CFGetTypeID(dict) != CFDictionaryGetTypeID()) return false;
    // The provider class key wins. Without it the class key is tried, and with neither, className
    // keeps whatever it held before.
    if (!stringValue(dict, CFSTR(kIOProviderClassKey), matching.className))
        stringValue(dict, CFSTR(kIOClassKey), matching.className);
    matching.vendor = numberValue(dict, CFSTR(kUSBVendorID));
    matching.product = numberValue(dict, CFSTR(kUSBProductID));
    return true;
}

}  // namespace

CFMutableDictionaryRef IOServiceMatching(const char* name) {
    if (!name) return nullptr;
    // The caller owns the returned dictionary, which holds only the provider class key.
    CFMutableDictionaryRef dict = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
    if (!dict) return nullptr;
    CFStringRef value = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    if (!value) {
        CFRelease(dict);
        return nullptr;
    }
    // The dictionary retains the value, so the local reference is released.
    CFDictionarySetValue(dict, CFSTR(kIOProviderClassKey), value);
    CFRelease(value);
    return dict;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t* existing) {
    IoregdMatching m;
    bool ok = matchingFromDictionary(matching, m);
    // The matching dictionary is released on every path, including bad arguments, so the caller
    // must not release it again.
    if (matching) CFRelease(matching);
    if (!ok || !existing) return kIOReturnBadArgument;
    // The actual lookup and the iterator it returns are made by IoregdMatchServices.
    return IoregdMatchServices(m, existing);
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits) {
    char name[256];
    // Keys whose UTF-8 form is longer than 255 bytes are not looked up and give null.
    if (!key || !CFStringGetCString(key, name, sizeof name, kCFStringEncodingUTF8)) return nullptr;
    IoregdProperty property;
    if (IoregdGetProperty(entry, name, property) != kIOReturnSuccess) return nullptr;
    switch (property.type) {
    case kIoregdPropertyNumber: {
        SInt64 value = property.number;
        // numbers that fit 32 bits are made as such, as the registry's USB properties are
        if (value >= INT32_MIN && value <= INT32_MAX) {
            SInt32 small = SInt32(value);
            return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt32Type, &small);
        }
        return CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &value);
    }
    case kIoregdPropertyString:
        return CFStringCreateWithCString(kCFAllocatorDefault, property.text.c_str(), kCFStringEncodingUTF8);
    // Property types other than number and string give null, as a missing property does.
    default:
        return nullptr;
    }
}

kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification) {
    IoregdMatching m;
    bool ok = matchingFromDictionary(matching, m);
    // As in IOServiceGetMatchingServices, the dictionary is consumed even when the call then
    // fails.
    if (matching) CFRelease(matching);
    if (!ok || !notificationType) return kIOReturnBadArgument;
    IoregdNotificationKind kind;
    // Only the first-match, matched and terminated notification types map to a kind; any other
    // name is refused before anything is registered.
    if (std::strcmp(notificationType, kIOFirstMatchNotification) == 0) kind = kIoregdNotifyFirstMatch;
    else if (std::strcmp(notificationType, kIOMatchedNotification) == 0) kind = kIoregdNotifyMatched;
    else if (std::strcmp(notificationType, kIOTerminatedNotification) == 0) kind = kIoregdNotifyTerminated;
    else return kIOReturnUnsupported;
    return IoregdAddNotification(notifyPort, kind, m, callback, refCon, notification);
}
