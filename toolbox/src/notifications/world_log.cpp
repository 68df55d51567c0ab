// Logs of the world: append-only text files under /private/var/log/tbx in the root, one record a line.
#include <toolbox/notifications.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::filesystem::path TbxNoticesLogPath() {
    std::filesystem::path host;
    OSErr err = TbxHostPath("/private/var/log/tbx/notices.log", host);
    if (err == dirNFErr) return TbxRootDir() / "private/var/log/tbx/notices.log";  // nothing posted yet
    return err == noErr ? host : std::filesystem::path();
}

bool TbxAppendToWorldLog(const std::string& macLogPath, const std::string& line) {
    std::filesystem::path host;
    if (TbxHostPath(macLogPath, host) != noErr) {
        // an intermediate folder is missing: make the folders (inside the root) and resolve again
        std::string folder = macLogPath.substr(0, macLogPath.rfind('/'));
        std::filesystem::path hostFolder;
        std::string walked;
        size_t at = 1;
        while (at <= folder.size()) {
            size_t next = folder.find('/', at);
            if (next == std::string::npos) next = folder.size();
            walked += "/" + folder.substr(at, next - at);
            if (TbxHostPath(walked, hostFolder) != noErr) return false;
            std::error_code ec;
            std::filesystem::create_directory(hostFolder, ec);
            at = next + 1;
        }
        if (TbxHostPath(macLogPath, host) != noErr) return false;
    }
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
