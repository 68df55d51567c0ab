// Appends big-endian fields to a byte vector (the byte order of every Mac format).
#pragma once

#include <toolbox/types.h>

#include <cstdint>
#include <vector>

// Appends to the caller's vector through a reference, so the vector must outlive the writer; every
// call adds at the end and never overwrites what is already there.
class BytesOut {
public:
    explicit BytesOut(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void u16(uint16_t v) {
        out_.push_back(uint8_t(v >> 8));
        out_.push_back(uint8_t(v));
    }
    // High half first, so u32(0x00480000) appends 00 48 00 00.
    void u32(uint32_t v) {
        u16(uint16_t(v >> 16));
        u16(uint16_t(v));
    }
    // Eight bytes in the order top, left, bottom, right, each cut to its low 16 bits.
    void rect(const Rect& r) {
        u16(uint16_t(r.top));
        u16(uint16_t(r.left));
        u16(uint16_t(r.bottom));
        u16(uint16_t(r.right));
    }
    void bytes(const uint8_t* p, size_t n) { out_.insert(out_.end(), p, p + n); }
    void zeros(size_t n) { out_.insert(out_.end(), n, 0); }

private:
    std::vector<uint8_t>& out_;
};
