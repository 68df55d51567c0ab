// PackBits run-length coding of picture rows, over bytes and over 16-bit words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decodes packed data into at most outSize bytes (unitSize 1: bytes; 2: big-endian words) and returns the number
// of bytes written: fewer than outSize when the input ends first or a run would pass the end of the output.
size_t UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize, int unitSize);

// Appends the packed form of data (bytes, or big-endian words for unitSize 2) to out.
void PackBits(const uint8_t* data, size_t size, int unitSize, std::vector<uint8_t>& out);
