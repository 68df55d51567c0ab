// The pixel memory of a port, filled with one value when it is made.
#pragma once

#include <cstddef>
#include <cstdint>

#include <toolbox/memory.h>

// Small worlds come from the heap, whose pages are mostly in use already; large ones (a window's backing store,
// the screen) get fresh pages of their own (TbxFreshPages), present before they are filled.
class PixelMemory {
public:
    PixelMemory() = default;
    ~PixelMemory();
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    // Replaces the memory with `words` 32-bit words, each set to fill; false (memory unchanged) when there is
    // not enough memory.
    bool allocate(size_t words, uint32_t fill);
    void swap(PixelMemory& other);
    uint32_t* data() const { return heap_ ? heap_ : static_cast<uint32_t*>(pages_.data()); }
    size_t size() const { return count_; }

private:
    size_t count_ = 0;
    uint32_t* heap_ = nullptr;  // a small world's memory
    TbxFreshPages pages_;       // a large one's
};
