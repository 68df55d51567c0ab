// PackBits: a flag byte n >= 0 is followed by n + 1 literal units; n < 0 (but not -128) by one unit repeated
// 1 - n times; -128 is skipped.
#include "packbits.h"

#include <cstring>

size_t UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int unitSize) {
    size_t at = 0, written = 0;
    const size_t unit = size_t(unitSize);
    while (written < outSize) {
        if (at >= inSize)
            return written;
        int flag = int8_t(in[at++]);
        if (flag == -128)
            continue;
        if (flag >= 0) {
            size_t bytes = size_t(flag + 1) * unit;
            if (at + bytes > inSize || written + bytes > outSize)
                return written;
            std::memcpy(out + written, in + at, bytes);
            at += bytes;
            written += bytes;
        } else {
            size_t count = size_t(1 - flag);
            if (at + unit > inSize || written + count * unit > outSize)
                return written;
            if (unit == 1) {
                std::memset(out + written, in[at], count);
                written += count;
            } else {
                for (size_t k = 0; k < count; ++k) {
                    std::memcpy(out + written, in + at, unit);
                    written += unit;
                }
            }
            at += unit;
        }
    }
    return written;
}

void PackBits(const uint8_t* data, size_t size, int unitSize, std::vector<uint8_t>& out) {
    const size_t unit = size_t(unitSize), count = size / unit;
    auto same = [&](size_t a, size_t b) { return std::memcmp(data + a * unit, data + b * unit, unit) == 0; };
    size_t i = 0;
    while (i < count) {
        // A run of at least 3 equal units (2 for words, where a run costs as much as a literal pair).
        size_t run = 1;
        while (i + run < count && run < 128 && same(i, i + run))
            ++run;
        size_t minimumRun = unit == 1 ? 3 : 2;
        if (run >= minimumRun) {
            out.push_back(uint8_t(int8_t(1 - int(run))));
            out.insert(out.end(), data + i * unit, data + (i + 1) * unit);
            i += run;
            continue;
        }
        // Literal units up to the next worthwhile run.
        size_t start = i, length = 0;
        while (i < count && length < 128) {
            size_t ahead = 1;
            while (i + ahead < count && ahead < minimumRun && same(i, i + ahead))
                ++ahead;
            if (ahead >= minimumRun)
                break;
            ++i;
            ++length;
        }
        out.push_back(uint8_t(length - 1));
        out.insert(out.end(), data + start * unit, data + (start + length) * unit);
    }
}
