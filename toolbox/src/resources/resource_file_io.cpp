// Reading a resource file whole (files are replaced with TbxWriteFileAtomically of the File Manager).
#include <toolbox/files.h>
#include <toolbox/resources.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
};

}  // namespace

OSErr TbxReadResourceImageFile(const std::filesystem::path& hostPath, TbxResourceImage& image) {
    FileDescriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return TbxStatusFromErrno(errno);
    struct stat info;
    if (::fstat(file.fd, &info) != 0) return ioErr;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? afpObjectTypeErr : ioErr;
    // Read to the end rather than trusting the size: a file that shrinks meanwhile is simply shorter.
    std::vector<UInt8> bytes;
    bytes.reserve(size_t(info.st_size));
    UInt8 buffer[65536];
    for (;;) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ioErr;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return TbxParseResourceImage(bytes.data(), bytes.size(), image);
}
