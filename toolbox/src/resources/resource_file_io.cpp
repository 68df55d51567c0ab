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

constexpr size_t kFreshPagesFrom = 256 * 1024;  // smaller files are read onto the heap

}  // namespace

namespace tbx_resources {

OSErr ReadWholeFile(const std::filesystem::path& hostPath, FileBytes& bytes) {
    TbxFileDescriptor file(::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.fd < 0) return TbxStatusFromErrno(errno);
    return ReadWholeFile(file.fd, bytes);
}

OSErr ReadWholeFile(int fd, FileBytes& bytes) {
    struct stat info;
    if (::fstat(fd, &info) != 0) return ioErr;
    if (!S_ISREG(info.st_mode)) return S_ISDIR(info.st_mode) ? afpObjectTypeErr : ioErr;
    // Read to the end rather than trusting the size: a file that shrinks meanwhile is simply shorter, one that
    // grows is read whole (on the heap from where the pages end).
    FileBytes read;
    size_t got = 0;
    auto readInto = [fd, &got](UInt8* buffer, size_t capacity) -> OSErr {
        while (got < capacity) {
            ssize_t n = ::read(fd, buffer + got, capacity - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return ioErr;
            if (n == 0) break;
            got += size_t(n);
        }
        return noErr;
    };
    const size_t expected = size_t(info.st_size) + 1;  // one byte more shows a file that grew
    if (expected >= kFreshPagesFrom) read.pages_ = TbxFreshPages(expected);
    if (read.pages_.data()) {
        const size_t capacity = read.pages_.size();
        if (OSErr err = readInto(static_cast<UInt8*>(read.pages_.data()), capacity); err != noErr) return err;
        if (got == capacity) {  // more than there was room for: the rest on the heap
            const UInt8* start = static_cast<const UInt8*>(read.pages_.data());
            read.heap_.assign(start, start + got);
            read.pages_ = TbxFreshPages();
        }
    }
    if (!read.pages_.data()) {
        if (read.heap_.size() < expected) read.heap_.resize(expected);
        for (;;) {
            if (OSErr err = readInto(read.heap_.data(), read.heap_.size()); err != noErr) return err;
            if (got < read.heap_.size()) break;
            read.heap_.resize(read.heap_.size() * 2);
        }
        read.heap_.resize(got);
    }
    read.size_ = got;
    bytes = std::move(read);
    return noErr;
}

}  // namespace tbx_resources

OSErr TbxReadResourceImageFile(const std::filesystem::path& hostPath, TbxResourceImage& image) {
    tbx_resources::FileBytes bytes;
    if (OSErr err = tbx_resources::ReadWholeFile(hostPath, bytes); err != noErr) return err;
    return TbxParseResourceImage(bytes.data(), bytes.size(), image);
}
