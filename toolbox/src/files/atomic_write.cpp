// Replacing a host file so that a crash at any moment leaves the old or the new contents whole.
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
    int release() {
        int f = fd;
        fd = -1;
        return f;
    }
};

bool writeAll(int fd, const UInt8* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

OSErr TbxWriteFileAtomically(const std::filesystem::path& hostPath, const void* bytes, size_t size, int newFileMode) {
    const std::filesystem::path folder = hostPath.has_parent_path() ? hostPath.parent_path() : ".";
    std::string temporary = (folder / (".~" + hostPath.filename().string() + "-XXXXXX")).string();
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0) return TbxStatusFromErrno(errno);
    auto fail = [&](OSErr err) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        return err;
    };

    // Keep the old file's permissions and Finder information (the temporary file has neither yet).
    struct stat old;
    const bool existed = ::stat(hostPath.c_str(), &old) == 0;
    mode_t mode = existed ? (old.st_mode & 07777)
                          : newFileMode >= 0 ? mode_t(newFileMode) : mode_t(0666 & ~[] {
                                mode_t mask = ::umask(0);
                                ::umask(mask);
                                return mask;
                            }());
    if (::fchmod(file.fd, mode) != 0) return fail(TbxStatusFromErrno(errno));
    if (!writeAll(file.fd, static_cast<const UInt8*>(bytes), size)) return fail(TbxStatusFromErrno(errno));
    if (::fsync(file.fd) != 0) return fail(TbxStatusFromErrno(errno));
    if (::close(file.release()) != 0) return fail(ioErr);

    UInt8 finderInfo[32] = {};
    if (existed && TbxReadFinderInfo(hostPath, finderInfo) == noErr) {
        static const UInt8 zeros[32] = {};
        if (std::memcmp(finderInfo, zeros, sizeof zeros) != 0 && TbxWriteFinderInfo(temporary, finderInfo) != noErr)
            return fail(ioErr);
    }

    if (::rename(temporary.c_str(), hostPath.c_str()) != 0) return fail(TbxStatusFromErrno(errno));
    // Where Finder information lives in "._name" sidecars, the old file's sidecar already holds it and the one
    // made for the temporary file is left over.
    const std::filesystem::path temporarySidecar =
        folder / ("._" + std::filesystem::path(temporary).filename().string());
    ::unlink(temporarySidecar.c_str());
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return noErr;
}
