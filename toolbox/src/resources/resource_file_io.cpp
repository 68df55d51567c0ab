// Reading a resource file whole (files are replaced with TbxWriteFileAtomically of the File Manager).
#include "resource_state.h"

#include <toolbox/files.h>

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

namespace tbx_resources {

OSErr ReadWholeFile(const std::filesystem::path& hostPath, std::vector<UInt8>& bytes) {
    FileDescriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return TbxStatusFromErrno(errno);
    struct stat info;
    if (::fstat(file.fd, &info) != 0) return ioErr;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? afpObjectTypeErr : ioErr;
    // Read to the end rather than trusting the size: a file that shrinks meanwhile is simply shorter, one that
    // grows is read whole.
    std::vector<UInt8> read(size_t(info.st_size) + 1);
    size_t got = 0;
    for (;;) {
        if (got == read.size()) read.resize(read.size() * 2);
        ssize_t n = ::read(file.fd, read.data() + got, read.size() - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            return ioErr;
        }
        if (n == 0) break;
        got += size_t(n);
    }
    read.resize(got);
    bytes = std::move(read);
    return noErr;
}

}  // namespace tbx_resources

OSErr TbxReadResourceImageFile(const std::filesystem::path& hostPath, TbxResourceImage& image) {
    std::vector<UInt8> bytes;
    if (OSErr err = tbx_resources::ReadWholeFile(hostPath, bytes); err != noErr) return err;
    return TbxParseResourceImage(bytes.data(), bytes.size(), image);
}
