// Showing notices on the host's desktop through notify-send, when the desktop has a notification service.
#include "desktop.h"

#include <toolbox/notifications.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>


std::string TbxFindHostProgram(const char* program) {
    const char* path = std::getenv("PATH");
    std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t at = 0;
    while (at <= list.size()) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(at, end - at);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        at = end + 1;
    }
    return {};
}

namespace {

// The system's texts break lines with a carriage return (CR, or CR LF from a strings file); the desktop's
// notification service breaks them with LF and shows a CR as a stray character.
std::string desktopLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

bool set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

bool TbxDesktopNotificationsEnabled() {
    const char* mode = std::getenv("TBX_DESKTOP_NOTIFICATIONS");
    if (mode && std::strcmp(mode, "off") == 0) return false;
    return set("DBUS_SESSION_BUS_ADDRESS") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

namespace tbx_notifications {

bool ShowOnDesktop(const std::string& header, const std::string& message, const char* urgency, int timeoutMs) {
    if (!TbxDesktopNotificationsEnabled()) return false;
    static const std::string program = TbxFindHostProgram("notify-send");
    if (program.empty()) return false;
    // Arguments are passed as they are (no shell); "--" ends the options so a text starting with '-' stays text.
    std::vector<std::string> args = {program, "--app-name=Velkora", std::string("--urgency=") + urgency};
    if (timeoutMs > 0) args.push_back("--expire-time=" + std::to_string(timeoutMs));
    args.push_back("--");
    args.push_back(header.empty() ? " " : desktopLines(header));
    args.push_back(desktopLines(message));
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // Detached: the middle child exits at once, so the notifier never becomes our zombie and never holds us up.
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            int devnull = ::open("/dev/null", O_RDWR);  // never the caller's output
            if (devnull >= 0) ::dup2(devnull, STDIN_FILENO), ::dup2(devnull, STDOUT_FILENO), ::dup2(devnull, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace tbx_notifications
