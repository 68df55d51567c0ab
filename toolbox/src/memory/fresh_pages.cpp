// Large buffers with pages of their own, present before they are written.
#include <toolbox/memory.h>

#include <sys/mman.h>

#include <cstdint>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come in as they are touched
#endif

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = 2 * 1024 * 1024;

}  // namespace

TbxFreshPages::TbxFreshPages(size_t bytes) {
    if (bytes == 0 || bytes > SIZE_MAX - kLargePage - kPage) return;
    const size_t length = (bytes + kPage - 1) & ~(kPage - 1);
    // A large buffer is placed on a large-page boundary (the slack around it given back), so the system can back
    // it with large pages.
    const bool large = length >= kLargePage;
    const size_t reserve = large ? length + kLargePage : length;
    void* mapping = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return;
    char* start = static_cast<char*>(mapping);
    if (large) {
        char* aligned =
            reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) & ~uintptr_t(kLargePage - 1));
        if (aligned > start) ::munmap(start, size_t(aligned - start));
        char* end = aligned + length;
        if (start + reserve > end) ::munmap(end, size_t(start + reserve - end));
        start = aligned;
        ::madvise(start, length, MADV_HUGEPAGE);
    }
    ::madvise(start, length, MADV_POPULATE_WRITE);
    start_ = start;
    length_ = length;
}

TbxFreshPages::~TbxFreshPages() {
    if (start_) ::munmap(start_, length_);
}

TbxFreshPages::TbxFreshPages(TbxFreshPages&& other) noexcept
    : start_(std::exchange(other.start_, nullptr)), length_(std::exchange(other.length_, 0)) {}

TbxFreshPages& TbxFreshPages::operator=(TbxFreshPages&& other) noexcept {
    if (this != &other) {
        if (start_) ::munmap(start_, length_);
        start_ = std::exchange(other.start_, nullptr);
        length_ = std::exchange(other.length_, 0);
    }
    return *this;
}
