// The package installer's command line: installer -pkg PATH -target /, with the messages and exit status of the
// system's tool for these cases.
#include "front.h"

#include "engine.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace pkg {

int RunCommandLine(int argc, char** argv) {
    std::string package, target;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if ((arg == "-pkg" || arg == "-package") && i + 1 < argc) package = argv[++i];
        else if (arg == "-target" && i + 1 < argc) target = argv[++i];
        else if (arg == "-verbose" || arg == "-verboseR" || arg == "-dumplog") continue;
        else {
            std::fprintf(stderr, "installer: unknown option '%s'\n", arg.c_str());
            package.clear();
            break;
        }
    }
    if (package.empty() || target.empty()) {
        std::fprintf(stderr, "Usage: installer -pkg <pathToPackage> -target <volume>\n"
                             "  -pkg     the installation package (a Mac path of the world, .pkg or .mpkg)\n"
                             "  -target  the volume to install onto: \"/\"\n");
        return 1;
    }
    Package info;
    std::string why;
    if (package.front() != '/' || ReadPackage(package, info, why) != noErr) {
        std::fprintf(stderr, "installer: Error - the package path specified was invalid: '%s'.\n", package.c_str());
        if (!why.empty()) std::fprintf(stderr, "installer: %s\n", why.c_str());
        return 1;
    }
    if (target != "/" && target != "/Volumes/Macintosh HD") {
        std::fprintf(stderr, "installer: Error - the target volume specified was invalid: '%s'.\n", target.c_str());
        return 1;
    }
    if (OSStatus rights = AcquireInstallRights(info); rights != noErr) {
        std::fprintf(stderr, "installer: Must be run as root to install this package.\n");
        return 1;
    }
    std::printf("installer: Package name is %s\n", info.title.c_str());
    std::printf("installer: Installing at base path %s\n", info.defaultLocation.c_str());
    std::fflush(stdout);
    Outcome outcome = Install(info, "/", Observer{});
    if (outcome.status != noErr) {
        std::printf("installer: The install failed (%s). Nothing was installed.\n", outcome.message.c_str());
        return 1;
    }
    std::printf("installer: The install was successful.\n");
    return 0;
}

}  // namespace pkg
