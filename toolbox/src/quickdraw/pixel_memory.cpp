// Pixel memory: the heap for small worlds, pages of their own, present before they are filled, for large ones.
#include "pixel_memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages come in as they are touched
#endif

namespace {

constexpr size_t kOwnPagesFrom = 256 * 1024;      // smaller worlds come from the heap
constexpr size_t kLargePage = 2 * 1024 * 1024;  // and from this size on in large pages where possible

// Sets every word to fill: a block of 16 KiB word by word, then copies of it, which go at the memory's full width
// where a loop of single words does not, from a source that stays in the cache.
void fillWords(uint32_t* words, size_t count, uint32_t fill) {
    const size_t block = std::min<size_t>(count, 4096);
    std::fill_n(words, block, fill);
    for (size_t done = block; done < count;) {
        const size_t more = std::min(block, count - done);
        std::memcpy(words + done, words, more * sizeof(uint32_t));
        done += more;
    }
}

}  // namespace

bool PixelMemory::allocate(size_t words, uint32_t fill) {
    if (words > SIZE_MAX / sizeof(uint32_t)) return false;
    const size_t bytes = words * sizeof(uint32_t);
    PixelMemory made;
    if (bytes < kOwnPagesFrom) {
        made.words_ = static_cast<uint32_t*>(std::malloc(std::max<size_t>(bytes, 1)));
        if (!made.words_) return false;
    } else {
        // A large world is placed on a large-page boundary (the slack around it given back), so the system can
        // back it with large pages.
        const bool large = bytes >= kLargePage;
        const size_t reserve = large ? bytes + kLargePage : bytes;
        void* mapping = ::mmap(nullptr, reserve, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return false;
        char* start = static_cast<char*>(mapping);
        size_t length = reserve;
        if (large) {
            char* aligned = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(start) + kLargePage - 1) &
                                                    ~uintptr_t(kLargePage - 1));
            const size_t roundedBytes = (bytes + 4095) & ~size_t(4095);
            if (aligned > start) ::munmap(start, size_t(aligned - start));
            char* end = aligned + roundedBytes;
            if (start + reserve > end) ::munmap(end, size_t(start + reserve - end));
            start = aligned;
            length = roundedBytes;
            ::madvise(start, length, MADV_HUGEPAGE);
        }
        ::madvise(start, length, MADV_POPULATE_WRITE);
        made.mapping_ = start;
        made.mappingBytes_ = length;
        made.words_ = reinterpret_cast<uint32_t*>(start);
    }
    made.count_ = words;
    if (fill != 0 || !made.mapping_) fillWords(made.words_, words, fill);  // fresh system pages are zero
    swap(made);
    return true;
}

void PixelMemory::swap(PixelMemory& other) {
    std::swap(words_, other.words_);
    std::swap(count_, other.count_);
    std::swap(mapping_, other.mapping_);
    std::swap(mappingBytes_, other.mappingBytes_);
}

void PixelMemory::release() {
    if (mapping_) ::munmap(mapping_, mappingBytes_);
    else std::free(words_);
    words_ = nullptr;
    count_ = 0;
    mapping_ = nullptr;
    mappingBytes_ = 0;
}
