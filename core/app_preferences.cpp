// The editor's per-application preferences ("MainWindowRect"), kept by the platform's preferences in the
// editor's own domain.
#include "core/app_preferences.h"

#if VELKORA_VARIANT_EDITOR

#include <cstring>

ErrorCode Get_Preference(CFStringRef key, void* buffer, Size size) {
    if (key == nullptr || buffer == nullptr || size < 0) return 95013;
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, kCFPreferencesCurrentApplication);
    bool usable = value != nullptr && CFGetTypeID(value) == CFDataGetTypeID() &&
                  CFDataGetLength(static_cast<CFDataRef>(value)) >= size;
    if (!usable) {
        // absent, of another type or too short: the caller falls back to its default
        std::memset(buffer, 0, size_t(size));
        if (value) CFRelease(value);
        return 95019;
    }
    CFDataGetBytes(static_cast<CFDataRef>(value), CFRangeMake(0, size), static_cast<UInt8*>(buffer));
    CFRelease(value);
    return 0;
}

ErrorCode Save_Preference(CFStringRef key, const void* buffer, Size size) {
    if (key == nullptr || buffer == nullptr || size < 0) return 95036;
    CFDataRef value = CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8*>(buffer), CFIndex(size));
    if (value == nullptr) return 95041;
    CFPreferencesSetAppValue(key, value, kCFPreferencesCurrentApplication);
    CFRelease(value);
    if (!CFPreferencesAppSynchronize(kCFPreferencesCurrentApplication)) return 95048;
    return 0;
}

#endif  // VELKORA_VARIANT_EDITOR
