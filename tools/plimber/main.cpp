// Plimber: records the disc version of the path given in the preferences of all users of this host, where the
// preference pane shows it as the installed version.
#include "tools/diskversion/diskversion.h"

#include <toolbox/cf.h>

#include <cstdio>
#include <string>

namespace {

enum {
    kExitStamped = 0,
    kExitNoArgument = 28,
    kExitNullArgument = 33,
    kExitNoDiskversion = 39,
};

// The version as a Mac Roman C string; a character Mac Roman cannot hold shows as '?'.
std::string Macroman_Of(CFStringRef version) {
    CFIndex length = CFStringGetLength(version);
    CFIndex used = 0;
    CFStringGetBytes(version, CFRangeMake(0, length), kCFStringEncodingMacRoman, '?', false, nullptr, 0, &used);
    std::string text(size_t(used), '\0');
    CFStringGetBytes(version, CFRangeMake(0, length), kCFStringEncodingMacRoman, '?', false,
                     reinterpret_cast<UInt8*>(text.data()), used, &used);
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc < 2) {
        std::printf("Plimber: argc(%d) err.\n", argc);
        return kExitNoArgument;
    }
    if (argv[1] == nullptr) {
        std::printf("Plimber: argv[1] == NULL err.\n");
        return kExitNullArgument;
    }
    CFStringRef version = _730Create_Diskversion(argv[1]);
    if (version == nullptr) {
        std::fflush(stdout);
        return kExitNoDiskversion;
    }
    std::printf("Plimber:version = '%s'\n", Macroman_Of(version).c_str());
    std::fflush(stdout);
    CFStringRef domain = CFSTR("zanthe.prefpane.TavlinQuor5");
    CFPreferencesSetValue(CFSTR("DiskVersion"), version, domain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    CFPreferencesSynchronize(domain, kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    CFRelease(version);
    return kExitStamped;
}
