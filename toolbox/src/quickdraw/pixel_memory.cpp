// Pixel memory: the heap for small worlds, pages of their own, present before they are filled, for large ones.
#include "pixel_memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr size_t kOwnPagesFrom = 256 * 1024;  // smaller worlds come from the heap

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
        made.heap_ = static_cast<uint32_t*>(std::malloc(std::max<size_t>(bytes, 1)));
        if (!made.heap_) return false;
    } else {
        made.pages_ = TbxFreshPages(bytes);
        if (!made.pages_.data()) return false;
    }
    made.count_ = words;
    if (fill != 0 || made.heap_) fillWords(made.data(), words, fill);  // fresh system pages are zero
    swap(made);
    return true;
}

void PixelMemory::swap(PixelMemory& other) {
    std::swap(count_, other.count_);
    std::swap(heap_, other.heap_);
    std::swap(pages_, other.pages_);
}

PixelMemory::~PixelMemory() { std::free(heap_); }
