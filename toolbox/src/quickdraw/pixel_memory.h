// The pixel memory of a port, filled with one value when it is made.
#pragma once

#include <cstddef>
#include <cstdint>

// Small worlds come from the heap, whose pages are mostly in use already. Large ones (a window's backing store,
// the screen) get pages of their own from the system, made present in one call before they are filled: touched
// one by one, each fresh page would cost a page fault of its own, which on a virtual machine is several times
// the cost of filling it. Worlds of 2 MiB and more ask for large pages where the system gives them.
class PixelMemory {
public:
    PixelMemory() = default;
    ~PixelMemory() { release(); }
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    // Replaces the memory with `words` 32-bit words, each set to fill; false (memory unchanged) when there is
    // not enough memory.
    bool allocate(size_t words, uint32_t fill);
    void swap(PixelMemory& other);
    uint32_t* data() const { return words_; }
    size_t size() const { return count_; }

private:
    void release();

    uint32_t* words_ = nullptr;
    size_t count_ = 0;
    void* mapping_ = nullptr;  // set when the pages came from the system
    size_t mappingBytes_ = 0;
};
