// Drawing version 2 pictures: the opcode interpreter. Every read is bounds-checked; a corrupt picture stops
// with pictureDataErr after drawing what came before the fault.
#include "packbits.h"
#include "qd_internal.h"

#include <toolbox/memory.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

namespace {

// PictFault carries the reason text from Fail up to TbxDrawPictureData, which turns it into
// pictureDataErr.
struct PictFault {
    std::string why;
};

// Because it is noreturn, callers can end a switch case or branch with Fail and need no return
// after it.
[[noreturn]] void Fail(const std::string& why) { throw PictFault{why}; }

// Reader is a big-endian cursor over the picture bytes; each accessor checks with need before
// touching data, so reading past the end throws a PictFault instead of running off the buffer.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t pos() const { return pos_; }
    size_t left() const { return size_ - pos_; }
    const uint8_t* here() const { return data_ + pos_; }
    void need(size_t n) const {
        // Comparing n with the remaining length, rather than pos_ + n with size_, cannot overflow.
        if (n > left())
            Fail("the picture ends inside an opcode's data");
    }
    void skip(size_t n) {
        need(n);
        pos_ += n;
    }
    uint8_t u8() {
        need(1);
        return data_[pos_++];
    }
    uint16_t u16() {
        need(2);
        uint16_t v = uint16_t((data_[pos_] << 8) | data_[pos_ + 1]);
        pos_ += 2;
        return v;
    }
    int16_t i16() { return int16_t(u16()); }
    uint32_t u32() {
        // The high word is read into its own statement first, because the two reads inside one |
        // expression would have no fixed evaluation order.
        uint32_t hi = u16();
        return (hi << 16) | u16();
    }
    // On disk a rectangle is stored as top, left, bottom, right.
    Rect rect() {
        Rect r;
        r.top = i16();
        r.left = i16();
        r.bottom = i16();
        r.right = i16();
        return r;
    }
    Point point() {
        Point p;
        // On disk a point is stored as v, then h.
        p.v = i16();
        p.h = i16();
        return p;
    }
    Pattern pattern() {
        Pattern p;
        need(8);
        std::memcpy(p.pat, here(), 8);
        pos_ += 8;
        return p;
    }
    RGBColor rgb() {
        RGBColor c;
        c.red = u16();
        c.green = u16();
        c.blue = u16();
        return c;
    }
    // Version 2 opcodes begin at even offsets; play calls this before every opcode, and pixels
    // calls it after odd-length pixel data.
    void alignEven() {
        if (pos_ & 1)
            skip(1);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// 16 << 20 is 16,777,216 pixels, which caps the pixel buffer a single pixel opcode can allocate.
const size_t kMostPixels = size_t(16) << 20;  // the largest pixel image a picture may carry

RGBColor ClassicColorOf(uint32_t value) {
    // Any value not listed here maps to black.
    switch (value) {
    case whiteColor: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case yellowColor: return RGBColor{0xFC00, 0xF37D, 0x052F};
    case magentaColor: return RGBColor{0xF2D7, 0x0856, 0x84EC};
    case redColor: return RGBColor{0xDD6B, 0x08C2, 0x06A2};
    case cyanColor: return RGBColor{0x0241, 0xAB54, 0xEAFF};
    case greenColor: return RGBColor{0x0000, 0x8000, 0x11B0};
    case blueColor: return RGBColor{0x0000, 0x0000, 0xD400};
    default: return RGBColor{0, 0, 0};
    }
}

// A decoded pixel image: 32-bit pixels described by a PixMap for CopyBits.
struct Pixels {
    // The buffer holds width * height pixels as 0x00RRGGBB, row after row with no padding, which
    // matches the y * width indexing in the row decoders.
    PixelMemory data;
    PixMap map{};
};

// Player keeps the reader and the drawing state that persists between opcodes; it writes into the
// port directly, and the caller's SavedPortState undoes those port changes afterward.
class Player {
public:
    Player(const uint8_t* data, size_t size, const Rect& dst, GrafPtr port)
        : in_(data, size), dst_(dst), port_(port) {}

    void play();

private:
    Reader in_;
    Rect dst_;
    GrafPtr port_;
    // The frame is set from the picture's frame in play, and a version -2 header may replace it;
    // every coordinate is mapped from this frame onto dst_.
    Rect frame_{};  // the picture's coordinate space
    // This is the port's clip when playback began; each clip opcode intersects with it instead of
    // with the previous picture clip, so the picture stays inside the caller's clip.
    Region portClip_;
    // This rectangle is kept for the "same" shape opcodes, which reuse it without reading a new
    // one.
    Rect lastRect_{};
    // The oval size is set by opcode 0x000B and used by the rounded-rectangle opcodes.
    Point ovalSize_{0, 0};
    // The fill pattern starts solid and stays so until opcode 0x000A changes it.
    Pattern fillPat_{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

    Rect map(Rect r) const {
        MapRect(&r, &frame_, &dst_);
        return r;
    }
    Point mapPoint(Point p) const {
        MapPt(&p, &frame_, &dst_);
        return p;
    }
    void mapRegion(Region& r) const { RegionMap(r, frame_, dst_); }
    Region readRegion();
    void setClip(const Region& pictureClip);
    void drawRegion(int verb, const Region& r);
    void pixels(uint16_t op);
    void directRows(Pixels& out, int width, int height, int rowBytes, int packType, int pixelSize, int cmpCount);
    void indexedRows(Pixels& out, int width, int height, int rowBytes, int depth, bool packed,
                     const std::vector<uint32_t>& colours);
    bool op(uint16_t opcode);
    void skipKnown(uint16_t opcode);
};

Region Player::readRegion() {
    // The size word counts itself, and 10 is the size word plus the bounding rectangle, so
    // anything shorter cannot be a region.
    uint16_t size = in_.u16();
    if (size < 10)
        Fail("a region is shorter than its header");
    in_.need(size_t(size) - 2);
    Region r;
    // The pointer is moved back 2 bytes so the region bytes passed in include the size word
    // already read; the earlier need guarantees that all size bytes are present.
    if (!RegionFromClassicBytes(in_.here() - 2, size, r))
        Fail("a region's inversion points are corrupt");
    in_.skip(size_t(size) - 2);
    return r;
}

void Player::setClip(const Region& pictureClip) {
    // The picture clip is mapped into the destination and intersected with the caller's clip,
    // replacing the port clip; clips from earlier opcodes do not accumulate.
    Region mapped = pictureClip;
    mapRegion(mapped);
    RegionCombine(portClip_, mapped, RegionOp::Intersect, port_->clipRgn);
}

// Shape verbs of the opcodes: 0 frame, 1 paint, 2 erase, 3 invert, 4 fill.
void Player::drawRegion(int verb, const Region& r) {
    // The callers keep verb in 0..4: opcode - 0x0080 for 0x80..0x84, and shape opcodes with a verb
    // above 4 return early.
    static const ShapeVerb verbs[5] = {ShapeVerb::Frame, ShapeVerb::Paint, ShapeVerb::Erase, ShapeVerb::Invert,
                                       ShapeVerb::Fill};
    Region shape = r;
    mapRegion(shape);
    DrawShapeRegion(shape, verbs[verb], &fillPat_);
}

void Player::directRows(Pixels& out, int width, int height, int rowBytes, int packType, int pixelSize,
                        int cmpCount) {
    // Output pixels are 0x00RRGGBB; only 16- and 32-bit direct pixels are accepted.
    if (pixelSize != 16 && pixelSize != 32)
        Fail("direct pixels of depth " + std::to_string(pixelSize));
    if (packType == 0)
        packType = pixelSize == 16 ? 3 : 4;
    if (rowBytes < 8)
        packType = 1;
    if (pixelSize == 16 && packType != 1 && packType != 3)
        Fail("16-bit pixels with pack type " + std::to_string(packType));
    if (pixelSize == 32 && packType != 1 && packType != 2 && packType != 4)
        Fail("32-bit pixels with pack type " + std::to_string(packType));
    if (pixelSize == 32 && packType == 4 && cmpCount != 3 && cmpCount != 4)
        Fail("32-bit pixels with " + std::to_string(cmpCount) + " components");
    // Only unpacked rows must hold the full row in rowBytes; packed rows are checked by their
    // unpacked length instead.
    if (rowBytes < width * pixelSize / 8 && packType == 1)
        Fail("row bytes too small for the pixel width");
    std::vector<uint8_t> row;
    for (int y = 0; y < height; ++y) {
        uint32_t* dst = out.data.data() + size_t(y) * size_t(width);
        if (packType == 1) {
            in_.need(size_t(rowBytes));
            const uint8_t* p = in_.here();
            for (int x = 0; x < width; ++x) {
                if (pixelSize == 16) {
                    dst[x] = Unpack16(uint32_t((p[2 * x] << 8) | p[2 * x + 1]));
                } else {
                    const uint8_t* q = p + 4 * x;
                    // Unpacked 32-bit pixels are four bytes each, and the first byte is dropped.
                    dst[x] = (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | q[3];
                }
            }
            in_.skip(size_t(rowBytes));
            continue;
        }
        if (packType == 2) {
            // Pack type 2 stores three bytes per pixel with no run-length coding.
            in_.need(size_t(width) * 3);
            const uint8_t* p = in_.here();
            for (int x = 0; x < width; ++x)
                dst[x] = (uint32_t(p[3 * x]) << 16) | (uint32_t(p[3 * x + 1]) << 8) | p[3 * x + 2];
            in_.skip(size_t(width) * 3);
            continue;
        }
        // The packed length is a word when rowBytes exceeds 250 and a byte otherwise; for example,
        // rowBytes 300 reads a u16.
        size_t count = rowBytes > 250 ? in_.u16() : in_.u8();
        in_.need(count);
        if (packType == 3) {
            size_t wanted = size_t(width) * 2;
            // The buffer is at least rowBytes long so that padding after the width*2 pixel bytes
            // still fits, and UnpackBits does not stop short on a trailing run.
            row.assign(std::max<size_t>(wanted, size_t(rowBytes)), 0);
            size_t got = UnpackBits(in_.here(), count, row.data(), row.size(), 2);
            if (got < wanted)
                Fail("a packed 16-bit row is too short");
            for (int x = 0; x < width; ++x)
                dst[x] = Unpack16(uint32_t((row[2 * x] << 8) | row[2 * x + 1]));
        } else {
            // Pack type 4 rows hold components as separate planes of width bytes each; for
            // example, with width 3 and cmpCount 4 the row is 12 bytes, with red at offset 3,
            // green at 6 and blue at 9.
            size_t wanted = size_t(width) * size_t(cmpCount);
            row.assign(wanted, 0);
            size_t got = UnpackBits(in_.here(), count, row.data(), row.size(), 1);
            if (got < wanted)
                Fail("a packed 32-bit row is too short");
            const uint8_t* planes = row.data() + (cmpCount == 4 ? width : 0);  // skip the alpha plane
            for (int x = 0; x < width; ++x)
                dst[x] = (uint32_t(planes[x]) << 16) | (uint32_t(planes[width + x]) << 8) | planes[2 * width + x];
        }
        // The reader advances by the row's stated byte count, however much of it UnpackBits
        // actually consumed.
        in_.skip(count);
    }
}

void Player::indexedRows(Pixels& out, int width, int height, int rowBytes, int depth, bool packed,
                         const std::vector<uint32_t>& colours) {
    // The check is in bits; pixels calls this only with depth 1, 2, 4 or 8.
    if (rowBytes * 8 < width * depth)
        Fail("row bytes too small for the pixel width");
    std::vector<uint8_t> row(size_t(rowBytes), 0);
    for (int y = 0; y < height; ++y) {
        // Rows from the unpacked opcodes, and any row under 8 bytes, are copied raw.
        if (!packed || rowBytes < 8) {
            in_.need(size_t(rowBytes));
            std::memcpy(row.data(), in_.here(), size_t(rowBytes));
            in_.skip(size_t(rowBytes));
        } else {
            size_t count = rowBytes > 250 ? in_.u16() : in_.u8();
            in_.need(count);
            size_t got = UnpackBits(in_.here(), count, row.data(), row.size(), 1);
            // UnpackBits may stop early, so the bytes produced, counted in bits, must still cover
            // every pixel.
            if (got * 8 < size_t(width) * size_t(depth))
                Fail("a packed row is too short");
            in_.skip(count);
        }
        uint32_t* dst = out.data.data() + size_t(y) * size_t(width);
        // Pixels are packed from the high bits down; for depth 2, perByte is 4 and mask is 3, so x
        // = 5 reads byte 1 at shift 8 - 2*(1+1) = 4.
        int perByte = 8 / depth, mask = (1 << depth) - 1;
        for (int x = 0; x < width; ++x) {
            int shift = 8 - depth * (x % perByte + 1);
            uint32_t index = (row[size_t(x / perByte)] >> shift) & uint32_t(mask);
            // An index outside the table gives black; pixel map tables have 256 entries and
            // bitmaps have 2.
            dst[x] = index < colours.size() ? colours[index] : 0;
        }
    }
}

void Player::pixels(uint16_t op) {
    // Opcodes 0x9A and 0x9B carry direct pixels, opcodes 0x91, 0x99 and 0x9B carry a mask region,
    // and only 0x90 and 0x91 are never packed.
    bool direct = op == 0x9A || op == 0x9B;
    bool withRegion = op == 0x91 || op == 0x99 || op == 0x9B;
    bool packed = op != 0x90 && op != 0x91;
    if (direct)
        in_.skip(4);  // base address
    uint16_t rowBytesWord = in_.u16();
    // The top bit of the rowBytes word marks a pixel map, and the mask drops the top two bits.
    bool isPixMap = (rowBytesWord & 0x8000) != 0;
    int rowBytes = rowBytesWord & 0x3FFF;
    Rect bounds = in_.rect();
    int packType = 0, pixelSize = 1, cmpCount = 1;
    if (isPixMap) {
        in_.skip(2);  // pmVersion
        packType = in_.i16();
        in_.skip(4 + 4 + 4);  // packSize, hRes, vRes
        in_.skip(2);          // pixelType
        pixelSize = in_.i16();
        cmpCount = in_.i16();
        in_.skip(2 + 4 + 4 + 4);  // cmpSize, planeBytes, pmTable, pmReserved
    } else if (direct) {
        Fail("direct pixels without a pixel map");
    }
    // Colour table of indexed pixel maps; one-bit bitmaps draw black on white.
    std::vector<uint32_t> colours;
    if (!direct) {
        if (isPixMap) {
            in_.skip(4);  // seed
            uint16_t flags = in_.u16();
            // The table stores its entry count minus one, so a stored -1 means no entries.
            int entries = in_.i16() + 1;
            if (entries < 0 || entries > 256)
                Fail("a colour table with " + std::to_string(entries) + " entries");
            colours.assign(256, 0);
            for (int k = 0; k < entries; ++k) {
                uint16_t value = in_.u16();
                uint32_t rgb = RGB8FromColor(in_.rgb());
                // With the top flag bit set, entries go by position and each entry's value word is
                // ignored.
                uint32_t index = (flags & 0x8000) ? uint32_t(k) : value;
                if (index < 256)
                    colours[index] = rgb;
            }
            if (pixelSize != 1 && pixelSize != 2 && pixelSize != 4 && pixelSize != 8)
                Fail("indexed pixels of depth " + std::to_string(pixelSize));
        } else {
            // For one-bit bitmaps, 0 is white and 1 is black.
            colours = {0x00FFFFFF, 0};
        }
    }
    Rect srcRect = in_.rect(), dstRect = in_.rect();
    short mode = in_.i16();
    Region mask;
    if (withRegion)
        mask = readRegion();
    int width = bounds.right - bounds.left, height = bounds.bottom - bounds.top;
    // The width cap and the total against kMostPixels bound the allocation before any pixel data
    // is read.
    if (width <= 0 || height <= 0 || width > 4095 || size_t(width) * size_t(height) > kMostPixels)
        Fail("a pixel image of " + std::to_string(width) + " x " + std::to_string(height));
    // PackBits makes at most 128 pixels of one run of two or three bytes: more pixels than that cannot follow.
    if (size_t(width) * size_t(height) > in_.left() * 128 + 256)
        Fail("pixel data too short for a " + std::to_string(width) + " x " + std::to_string(height) + " image");
    Pixels image;
    // A false return from allocate is reported as a picture fault here, not as a bad_alloc.
    if (!image.data.allocate(size_t(width) * size_t(height), 0))
        Fail("no memory for a " + std::to_string(width) + " x " + std::to_string(height) + " image");
    if (direct)
        directRows(image, width, height, rowBytes, packType, pixelSize, cmpCount);
    else
        indexedRows(image, width, height, rowBytes, pixelSize, packed, colours);
    // Pixel data may end on an odd byte, so the reader is realigned for the next opcode.
    in_.alignEven();

    image.map.baseAddr = reinterpret_cast<Ptr>(image.data.data());
    // The top bit marks a pixel map, and width*4 bytes per row matches the layout of Pixels; at
    // most 4095 * 4 = 16380, which fits below 0x3FFF.
    image.map.rowBytes = short(0x8000 | (width * 4));
    image.map.bounds = bounds;
    image.map.pixelType = 16;
    image.map.pixelSize = 32;
    image.map.cmpCount = 3;
    image.map.cmpSize = 8;
    // srcRect stays in the image's own bounds coordinates; only the destination rectangle and the
    // mask are mapped into the port.
    Rect target = map(dstRect);
    if (withRegion)
        mapRegion(mask);
    CopyBitsInternal(reinterpret_cast<const BitMap*>(&image.map), reinterpret_cast<const BitMap*>(&port_->pixMap),
                     &srcRect, &target, mode, withRegion ? &mask : nullptr);
}

// skipKnown consumes the data of opcodes that are parsed but not drawn; an opcode not listed here
// stops playback, because its length cannot be known.
void Player::skipKnown(uint16_t opcode) {
    auto lengthWord = [&] { in_.skip(in_.u16()); };
    auto lengthLong = [&] { in_.skip(in_.u32()); };
    if (opcode >= 0x0100 && opcode <= 0x7FFF) {
        // For these opcodes the data length is twice the high byte; for example, 0x0200 skips 4
        // bytes.
        in_.skip(size_t(opcode >> 8) * 2);
        return;
    }
    // Opcodes 0x8000 through 0x80FF carry no data.
    if (opcode >= 0x8000 && opcode <= 0x80FF)
        return;
    if (opcode >= 0x8100) {
        // Opcodes 0x8100 and above carry a 32-bit length followed by that many bytes.
        lengthLong();
        return;
    }
    switch (opcode) {
    case 0x0003: case 0x0005: case 0x000D: case 0x0015: case 0x0016: case 0x0023: in_.skip(2); return;
    case 0x0004: in_.skip(1); return;
    case 0x0006: case 0x000C: case 0x0021: in_.skip(4); return;
    case 0x0010: in_.skip(8); return;
    case 0x001D: case 0x001F: case 0x0022: in_.skip(6); return;
    case 0x0017: case 0x0018: case 0x0019: case 0x001C: return;
    // A 4-byte point comes first, then a count byte and that many text bytes.
    case 0x0028: in_.skip(4); in_.skip(in_.u8()); return;  // long text
    case 0x0029: case 0x002A: in_.skip(1); in_.skip(in_.u8()); return;
    case 0x002B: in_.skip(2); in_.skip(in_.u8()); return;
    case 0x00A0: in_.skip(2); return;
    // A 2-byte kind comes first, then data sized by a length word.
    case 0x00A1: in_.skip(2); lengthWord(); return;
    default: break;
    }
    if ((opcode >= 0x0024 && opcode <= 0x0027) || (opcode >= 0x002C && opcode <= 0x002F) ||
        (opcode >= 0x0092 && opcode <= 0x0097) || (opcode >= 0x009C && opcode <= 0x009F) ||
        (opcode >= 0x00A2 && opcode <= 0x00AF)) {
        lengthWord();
        return;
    }
    // Opcodes 0x00B0 through 0x00CF carry no data.
    if (opcode >= 0x00B0 && opcode <= 0x00CF)
        return;
    if (opcode >= 0x00D0 && opcode <= 0x00FE) {
        lengthLong();
        return;
    }
    if (opcode >= 0x0060 && opcode <= 0x0067) {  // arcs: rectangle and two angles
        in_.skip(12);
        return;
    }
    if (opcode >= 0x0068 && opcode <= 0x006F) {
        in_.skip(4);
        return;
    }
    if (opcode >= 0x0070 && opcode <= 0x0077) {  // polygons: their size word counts itself
        uint16_t size = in_.u16();
        if (size < 2)
            Fail("a polygon shorter than its size word");
        in_.skip(size_t(size) - 2);
        return;
    }
    if ((opcode >= 0x0078 && opcode <= 0x007F) || (opcode >= 0x0088 && opcode <= 0x008F))
        return;
    // The %04X output of a 16-bit value is four characters, which fits with its terminator in 8
    // bytes.
    char text[8];
    std::snprintf(text, sizeof text, "%04X", opcode);
    Fail(std::string("opcode 0x") + text + " of unknown length");
}

// Plays one opcode; false at the end of the picture.
bool Player::op(uint16_t opcode) {
    switch (opcode) {
    case 0x0000: return true;
    case 0x00FF: return false;
    // The region is read, mapped and combined with the caller's clip in setClip.
    case 0x0001: setClip(readRegion()); return true;
    case 0x0002: port_->backPattern = in_.pattern(); return true;
    case 0x0007: {
        Point size = in_.point();
        port_->pen.pnSize = size;
        return true;
    }
    case 0x0008: port_->pen.pnMode = in_.i16(); return true;
    case 0x0009: port_->pen.pnPat = in_.pattern(); return true;
    case 0x000A: fillPat_ = in_.pattern(); return true;
    case 0x000B: ovalSize_ = in_.point(); return true;
    // These two opcodes carry classic colour values that ClassicColorOf converts, while 0x001A and
    // 0x001B carry full RGB.
    case 0x000E: port_->foreColor = ClassicColorOf(in_.u32()); return true;
    case 0x000F: port_->backColor = ClassicColorOf(in_.u32()); return true;
    case 0x0011: in_.skip(2); return true;  // version 2: 0x02FF
    case 0x001A: port_->foreColor = in_.rgb(); return true;
    case 0x001B: port_->backColor = in_.rgb(); return true;
    case 0x001E: return true;  // DefHilite
    case 0x0C00: {              // header
        int16_t version = in_.i16();
        // A version -2 header holds a reserved word and two resolutions, then a source rectangle
        // that replaces the frame unless it is empty; other headers have their remaining 22 bytes
        // skipped unread.
        if (version == -2) {
            in_.skip(2 + 4 + 4);
            Rect source = in_.rect();
            in_.skip(4);
            if (!EmptyRect(&source))
                frame_ = source;
        } else {
            in_.skip(22);
        }
        return true;
    }
    // Fail never returns, so these cases cannot fall through into the next one.
    case 0x0012: case 0x0013: case 0x0014: Fail("pixel patterns are not supported");
    case 0x0020: {  // line from a point to a point
        // Both points are mapped into the destination, and the line is drawn with the port's
        // current pen.
        Point from = mapPoint(in_.point()), to = mapPoint(in_.point());
        MoveTo(from.h, from.v);
        LineTo(to.h, to.v);
        return true;
    }
    case 0x0090: case 0x0091: case 0x0098: case 0x0099: case 0x009A: case 0x009B: pixels(opcode); return true;
    default: break;
    }
    if (opcode >= 0x0030 && opcode <= 0x005F) {
        // The low three bits select the verb, bit 3 reuses lastRect_, and the range picks the
        // shape: 0x30 rectangles, 0x40 rounded rectangles and 0x50 ovals; for example, 0x49 paints
        // a rounded rectangle with the last rectangle. Verbs 5 to 7 still read their rectangle but
        // draw nothing.
        int verb = opcode & 7;
        bool same = (opcode & 8) != 0;
        if (!same)
            lastRect_ = in_.rect();
        if (verb > 4)
            return true;
        Rect r = map(lastRect_);
        Region shape;
        if (opcode < 0x0040)
            shape.setRect(r);
        else if (opcode < 0x0050)
            RegionFromRoundRect(r, ovalSize_.h * (dst_.right - dst_.left) / std::max(1, frame_.right - frame_.left),
                                ovalSize_.v * (dst_.bottom - dst_.top) / std::max(1, frame_.bottom - frame_.top),
                                shape);
        else
            RegionFromOval(r, shape);
        static const ShapeVerb verbs[5] = {ShapeVerb::Frame, ShapeVerb::Paint, ShapeVerb::Erase, ShapeVerb::Invert,
                                           ShapeVerb::Fill};
        DrawShapeRegion(shape, verbs[verb], &fillPat_);
        return true;
    }
    // Opcodes 0x0080 through 0x0084 apply verbs 0 to 4 to a region read from the picture.
    if (opcode >= 0x0080 && opcode <= 0x0084) {
        Region r = readRegion();
        drawRegion(opcode - 0x0080, r);
        return true;
    }
    skipKnown(opcode);
    return true;
}

void Player::play() {
    // A picture starts with a size word, then its frame, then the version opcode 0x0011 with
    // 0x02FF.
    in_.skip(2);  // size, meaningless in version 2
    frame_ = in_.rect();
    if (EmptyRect(&frame_))
        Fail("the picture's frame is empty");
    // A version 1 picture shows the bytes 0x11 0x01 right after the frame.
    if (in_.left() >= 2 && in_.here()[0] == 0x11 && in_.here()[1] == 0x01)
        Fail("version 1 pictures are not supported");
    // Short-circuiting means the second word is read only when the first one matched.
    if (in_.u16() != 0x0011 || in_.u16() != 0x02FF)
        Fail("not a version 2 picture");
    // The caller's clip is saved before any clip opcode replaces port_->clipRgn.
    portClip_ = port_->clipRgn;
    while (true) {
        in_.alignEven();
        // Running out of data before opcode 0x00FF counts as a fault.
        if (in_.left() < 2)
            Fail("the picture has no end opcode");
        if (!op(in_.u16()))
            return;
    }
}

// The port state a picture may change, restored after it is drawn.
struct SavedPortState {
    // The constructor copies the state, and the destructor writes it back when the drawing branch
    // ends, whether playback finished, faulted or ran out of memory.
    GrafPtr port;
    RGBColor fore, back;
    PenState pen;
    Pattern backPattern;
    Region clip;
    explicit SavedPortState(GrafPtr p)
        : port(p), fore(p->foreColor), back(p->backColor), pen(p->pen), backPattern(p->backPattern),
          clip(p->clipRgn) {}
    ~SavedPortState() {
        port->foreColor = fore;
        port->backColor = back;
        port->pen = pen;
        port->backPattern = backPattern;
        port->clipRgn = std::move(clip);
    }
};

}  // namespace

// TbxDrawPictureData draws into the current port with black foreground, white background and a
// normal pen, restores the port state afterward, and returns noErr, paramErr, pictureDataErr or
// noMemForPictPlaybackErr, also storing that result with SetQDError.
OSErr TbxDrawPictureData(const UInt8* data, size_t size, const Rect* dstRect, std::string* why) {
    GrafPtr port = CurrentPort();
    OSErr result = noErr;
    if (!data || !dstRect || !port || EmptyRect(dstRect)) {
        result = paramErr;
        if (why)
            *why = "no picture, frame or port to draw into";
    } else {
        SavedPortState saved(port);
        port->foreColor = RGBColor{0, 0, 0};
        port->backColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
        PenNormal();
        try {
            // On a fault, whatever the earlier opcodes drew stays in the port.
            Player(data, size, *dstRect, port).play();
            if (why)
                why->clear();
        } catch (const PictFault& fault) {
            result = pictureDataErr;
            if (why)
                *why = fault.why;
        } catch (const std::bad_alloc&) {
            result = noMemForPictPlaybackErr;
            if (why)
                *why = "out of memory";
        }
    }
    SetQDError(result);
    return result;
}

void DrawPicture(PicHandle myPicture, const Rect* dstRect) {
    Handle h = reinterpret_cast<Handle>(myPicture);
    if (!h || !*h) {
        SetQDError(paramErr);
        return;
    }
    Size size = GetHandleSize(h);
    // A negative handle size is passed as 0, which then faults in play as a picture that ends too
    // early.
    TbxDrawPictureData(reinterpret_cast<const UInt8*>(*h), size > 0 ? size_t(size) : 0, dstRect, nullptr);
}

OSStatus QDGetPictureBounds(PicHandle picH, Rect* outRect) {
    Handle h = reinterpret_cast<Handle>(picH);
    // QDGetPictureBounds reads the frame at bytes 2 to 9 directly without checking the version, so
    // it needs only the first 10 bytes.
    if (!h || !*h || !outRect || GetHandleSize(h) < 10)
        return paramErr;
    const auto* p = reinterpret_cast<const uint8_t*>(*h);
    auto word = [&](int at) { return short((p[at] << 8) | p[at + 1]); };
    *outRect = Rect{word(2), word(4), word(6), word(8)};
    return noErr;
}

void KillPicture(PicHandle myPicture) { DisposeHandle(reinterpret_cast<Handle>(myPicture)); }
