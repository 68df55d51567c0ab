// A small application for the start-up tests: it starts with TbxStartApplication, reports what it finds in its
// resources and the system encoding on stdout, one "key value" line each, prints "ready" and stays registered
// until its standard input closes.
#include <toolbox/application.h>
#include <toolbox/cf.h>
#include <toolbox/resources.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

std::string Utf8FromStr255(const unsigned char* s) {
    CFStringRef text = CFStringCreateWithPascalString(nullptr, s, CFStringGetSystemEncoding());
    if (!text) return "<unconvertible>";
    char buffer[1024];
    std::string out = CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8) ? buffer : "<too long>";
    CFRelease(text);
    return out;
}

std::string IndString(short list, short index) {
    Str255 s;
    GetIndString(s, list, index);
    return s[0] ? Utf8FromStr255(s) : "<none>";
}

}  // namespace

int main() {
    TbxApplicationStart start;
    OSErr err = TbxStartApplication(&start);
    std::printf("status %d\n", err);
    std::printf("problem %s\n", start.problem.c_str());
    std::printf("localization %s\n", start.localization.c_str());
    std::printf("encoding %u\n", unsigned(CFStringGetSystemEncoding()));
    std::printf("current-is-localized %d\n", start.localizedResFile != 0 && CurResFile() == start.localizedResFile);
    std::printf("greeting %s\n", IndString(128, 1).c_str());      // localised over the application's
    std::printf("own %s\n", IndString(129, 1).c_str());           // only in the application's file
    Handle own = Get1Resource('STR#', 129);                        // not in the current (localised) file
    std::printf("own-in-current %d\n", own != nullptr);
    if (start.applicationResFile) {
        UseResFile(start.applicationResFile);
        std::printf("application-greeting %s\n", IndString(128, 1).c_str());
    }
    TbxApplicationStart again;
    OSErr second = TbxStartApplication(&again);
    std::printf("second-start %d %d\n", second,
                again.applicationResFile == start.applicationResFile && again.localizedResFile == start.localizedResFile);
    std::printf("ready\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    return 0;
}
