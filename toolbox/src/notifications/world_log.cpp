// Logs of the world: append-only text files under /private/var/log/tbx in the root, one record a line.
#include <toolbox/notifications.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::filesystem::path TbxWorldLogPath(const std::string& macLogPath, OSErr* error) {
    std::filesystem::path host;
    OSErr err = TbxHostPath(macLogPath, host);
    if (error) *error = err;
    return err == noErr ? host : std::filesystem::path();
}

std::filesystem::path TbxNoticesLogPath(OSErr* error) { return TbxWorldLogPath(kTbxNoticesLog, error); }

bool TbxAppendToWorldLog(const std::string& macLogPath, const std::string& line) {
    // the log's folder, made inside the root when missing; a log that does not resolve there is never written
    std::filesystem::path host;
    size_t slash = macLogPath.rfind('/');
    if (slash == std::string::npos || slash + 1 == macLogPath.size()) return false;
    if (TbxCreateFolders(macLogPath.substr(0, slash), host) != noErr) return false;
    if (TbxHostPath(macLogPath, host) != noErr) return false;
    int fd = ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return false;
    std::string record = line + "\n";
    ssize_t written;
    do {
        written = ::write(fd, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    ::close(fd);
    return written == ssize_t(record.size());
}
