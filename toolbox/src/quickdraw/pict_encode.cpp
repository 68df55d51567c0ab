// Writing version 2 pictures: one DirectBitsRect of 16-bit (pack type 3) or 32-bit (pack type 4, three
// component planes) pixels, at 72 dpi.
#include "bytes_out.h"
#include "packbits.h"
#include "qd_internal.h"

#include <toolbox/memory.h>

// TbxEncodePictBytes encodes 0x00RRGGBB pixels whose rows are rowPixels apart; bytes is cleared
// first, so any failure leaves it empty.
OSErr TbxEncodePictBytes(const UInt32* pixels, short width, short height, long rowPixels, short depth,
                         std::vector<UInt8>& bytes) {
    bytes.clear();
    if (!pixels || width <= 0 || height <= 0 || rowPixels < width || (depth != 16 && depth != 32))
        return paramErr;
    // For example, width 100 at depth 16 gives 200 bytes per row.
    const int rowBytes = width * depth / 8;
    // Only 14 bits are available for the row size, because the top bits of that word flag a pixel
    // map and the decoder masks them off with 0x3FFF.
    if (rowBytes > 0x3FFF)
        return paramErr;
    BytesOut out(bytes);
    const Rect frame{0, 0, height, width};
    // The size word is a placeholder that the last lines overwrite.
    out.u16(0);  // picture size, filled in at the end
    out.rect(frame);
    out.u16(0x0011);
    out.u16(0x02FF);
    out.u16(0x0C00);  // extended version 2 header
    // This is the version -2 header that the decoder's 0x0C00 case parses: a reserved word, two
    // resolutions of 72 in 16.16 fixed point, the source rectangle and a reserved long.
    out.u16(0xFFFE);
    out.u16(0);
    out.u32(0x00480000);
    out.u32(0x00480000);
    out.rect(frame);
    out.u32(0);
    out.u16(0x001E);  // DefHilite
    out.u16(0x0001);  // clip region: the frame
    // A region of 10 bytes is only its size word and bounding rectangle, which makes the clip
    // rectangular.
    out.u16(10);
    out.rect(frame);

    out.u16(0x009A);
    out.u32(0x000000FF);  // base address
    out.u16(uint16_t(0x8000 | rowBytes));
    out.rect(frame);
    out.u16(0);                        // pmVersion
    out.u16(depth == 32 ? 4 : 3);      // packType
    out.u32(0);                        // packSize
    out.u32(0x00480000);               // hRes
    out.u32(0x00480000);               // vRes
    out.u16(16);                       // pixelType: direct
    out.u16(uint16_t(depth));          // pixelSize
    out.u16(3);                        // cmpCount
    out.u16(depth == 32 ? 8 : 5);      // cmpSize
    out.u32(0);                        // planeBytes
    out.u32(0);                        // pmTable
    out.u32(0);                        // pmReserved
    out.rect(frame);                   // source
    out.rect(frame);                   // destination
    out.u16(srcCopy);

    std::vector<uint8_t> row, packed;
    for (int y = 0; y < height; ++y) {
        const UInt32* src = pixels + long(y) * rowPixels;
        row.clear();
        // Rows under 8 bytes are stored unpacked, the same rule directRows applies; 32-bit pixels
        // have their top byte cleared.
        if (rowBytes < 8) {
            // Narrow rows are stored unpacked, pixel by pixel.
            for (int x = 0; x < width; ++x) {
                if (depth == 32) {
                    out.u32(src[x] & 0x00FFFFFF);
                } else {
                    out.u16(uint16_t(Pack16(src[x])));
                }
            }
            continue;
        }
        if (depth == 32) {
            // Each row is split into red, green and blue planes of width bytes each, matching the
            // decoder's pack type 4 with three components.
            row.resize(size_t(width) * 3);
            for (int x = 0; x < width; ++x) {
                row[size_t(x)] = uint8_t(src[x] >> 16);
                row[size_t(width + x)] = uint8_t(src[x] >> 8);
                row[size_t(2 * width + x)] = uint8_t(src[x]);
            }
            packed.clear();
            PackBits(row.data(), row.size(), 1, packed);
        } else {
            row.resize(size_t(width) * 2);
            for (int x = 0; x < width; ++x) {
                uint32_t p = Pack16(src[x]);
                row[size_t(2 * x)] = uint8_t(p >> 8);
                row[size_t(2 * x + 1)] = uint8_t(p);
            }
            packed.clear();
            PackBits(row.data(), row.size(), 2, packed);
        }
        // The length is a word or a byte under the same rowBytes > 250 rule the decoder uses.
        if (rowBytes > 250)
            out.u16(uint16_t(packed.size()));
        else
            out.u8(uint8_t(packed.size()));
        out.bytes(packed.data(), packed.size());
    }
    // The end opcode must start at an even offset, so a pad byte is added when needed.
    if (bytes.size() & 1)
        out.u8(0);
    out.u16(0x00FF);
    // Only the low 16 bits of the total length fit in the size word; the decoder skips this word
    // for version 2.
    bytes[0] = uint8_t(bytes.size() >> 8);
    bytes[1] = uint8_t(bytes.size());
    return noErr;
}

// TbxEncodePict wraps the encoded bytes in a new handle; *picture stays null on any failure, and a
// PtrToHand failure is reported as memFullErr.
OSErr TbxEncodePict(const UInt32* pixels, short width, short height, long rowPixels, short depth,
                    PicHandle* picture) {
    if (!picture)
        return paramErr;
    *picture = nullptr;
    std::vector<UInt8> bytes;
    OSErr err = TbxEncodePictBytes(pixels, width, height, rowPixels, depth, bytes);
    if (err != noErr)
        return err;
    Handle h = nullptr;
    err = PtrToHand(bytes.data(), &h, long(bytes.size()));
    if (err != noErr)
        return memFullErr;
    *picture = reinterpret_cast<PicHandle>(h);
    return noErr;
}
