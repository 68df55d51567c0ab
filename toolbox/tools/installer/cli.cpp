// The package installer's command line: installer -pkg PATH -target /, with the messages and exit status of the
// system's tool for these cases.
#include "front.h"

#include "engine.h"

#include <toolbox/security.h>

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace pkg {

namespace {

// The privileged run for the window or the command line of an ordinary user: progress lines on standard output,
// "cancel" on standard input stops it before anything is in place.
int RunPrivileged(const Package& package) {
    // The rights are checked before any work, so a caller reading these lines gets a single
    // "result" line with the denial code and exit status 1.
    if (!TbxProcessIsAdministrator()) {
        std::printf("result %d this run has no administrator rights\n", int(errAuthorizationDenied));
        return 1;
    }
    Observer observer;
    // Every line is flushed at once, because a reader on a pipe would otherwise see the lines only
    // when the buffer fills.
    observer.status = [](const std::string& text) {
        std::printf("status %s\n", text.c_str());
        std::fflush(stdout);
    };
    observer.progress = [](double share) {
        std::printf("progress %.3f\n", share);
        std::fflush(stdout);
    };
    bool cancelled = false;
    // A poll with a zero timeout never blocks, and once "cancel" has been seen the flag stays set
    // and standard input is not read again. Each call checks only one read of up to 64 bytes, so
    // the word must arrive within that chunk.
    observer.cancelled = [&cancelled] {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (!cancelled && ::poll(&p, 1, 0) > 0) {
            char buffer[64];
            ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            cancelled = n > 0 && std::string(buffer, size_t(n)).find("cancel") != std::string::npos;
        }
        return cancelled;
    };
    Outcome outcome = Install(package, "/", observer);
    for (const auto& item : outcome.installed) std::printf("installed %s\n", item.c_str());
    std::string message = outcome.message;
    // Newlines in the message become spaces so the "result" line stays one line: "a\nb" is printed
    // as "a b".
    for (char& c : message)
        if (c == '\n') c = ' ';
    std::printf("result %d %s\n", int(outcome.status), message.c_str());
    std::fflush(stdout);
    return outcome.status == noErr ? 0 : 1;
}

}  // namespace

// Parses the options and checks the package and target. It then either speaks the progress-line
// protocol (-progress) or prints the usual installer messages, and returns 0 only on success.
int RunCommandLine(int argc, char** argv) {
    std::string package, target;
    bool progressLines = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option that needs a value is taken only when one follows, so "-pkg" as the last
        // argument falls through to the unknown-option branch.
        if ((arg == "-pkg" || arg == "-package") && i + 1 < argc) package = argv[++i];
        else if (arg == "-target" && i + 1 < argc) target = argv[++i];
        else if (arg == "-progress") progressLines = true;
        else if (arg == "-verbose" || arg == "-verboseR" || arg == "-dumplog") continue;
        else {
            // Clearing the package makes the check below print the usage text after this message.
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
    // The package is known to be non-empty here. A relative path is refused before anything is
    // read, and when the reader gives its own reason, that reason is printed on a second line.
    if (package.front() != '/' || ReadPackage(package, info, why) != noErr) {
        std::fprintf(stderr, "installer: Error - the package path specified was invalid: '%s'.\n", package.c_str());
        if (!why.empty()) std::fprintf(stderr, "installer: %s\n", why.c_str());
        return 1;
    }
    if (target != "/" && target != "/Volumes/Macintosh HD") {
        std::fprintf(stderr, "installer: Error - the target volume specified was invalid: '%s'.\n", target.c_str());
        return 1;
    }
    if (progressLines) return RunPrivileged(info);
    std::printf("installer: Package name is %s\n", info.title.c_str());
    std::printf("installer: Installing at base path %s\n", info.defaultLocation.c_str());
    std::fflush(stdout);
    Outcome outcome = InstallWithRights(info, Observer{});
    // A cancelled authorisation and a refused one are both reported as missing root rights.
    if (outcome.status == userCanceledErr || outcome.status == errAuthorizationDenied) {
        std::fprintf(stderr, "installer: Must be run as root to install this package.\n");
        std::fprintf(stderr, "installer: %s. Nothing was installed.\n", outcome.message.c_str());
        return 1;
    }
    if (outcome.status != noErr) {
        std::printf("installer: The install failed (%s). Nothing was installed.\n", outcome.message.c_str());
        return 1;
    }
    std::printf("installer: The install was successful.\n");
    return 0;
}

}  // namespace pkg
