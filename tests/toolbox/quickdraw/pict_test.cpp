// Pictures: our encoder against independent decoders, independent encoders against our decoder, colourised
// copies of drawn pictures, and corrupt pictures.
#include "qd_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Big-endian picture bytes written by hand, for opcodes our encoder never writes.
struct PictWriter {
    // Bytes are appended in order, and each method returns *this so calls chain.
    std::vector<uint8_t> b;
    PictWriter& u8(uint8_t v) { return b.push_back(v), *this; }
    // The high byte is written first, so values come out big-endian.
    PictWriter& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
    PictWriter& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
    PictWriter& rect(short t, short l, short bt, short r) { return u16(t).u16(l).u16(bt).u16(r); }
    // Size, frame, version 2 and an extended header.
    PictWriter& start(short h, short w) {
        u16(0).rect(0, 0, h, w).u16(0x0011).u16(0x02FF).u16(0x0C00).u16(0xFFFE).u16(0);
        return u32(0x00480000).u32(0x00480000).rect(0, 0, h, w).u32(0);
    }
    // An unpacked 32-bit DirectBitsRect (rows narrower than 8 bytes are never packed).
    PictWriter& directUnpacked(short h, short w, const std::vector<uint32_t>& pixels) {
        // Row bytes are w * 4, one 32-bit word per pixel, with 0x8000 or-ed in. The pixels follow
        // as raw words after the source and destination rectangles and the srcCopy mode.
        u16(0x009A).u32(0xFF).u16(uint16_t(0x8000 | (w * 4))).rect(0, 0, h, w);
        u16(0).u16(1).u32(0).u32(0x00480000).u32(0x00480000).u16(16).u16(32).u16(3).u16(8).u32(0).u32(0).u32(0);
        rect(0, 0, h, w).rect(0, 0, h, w).u16(srcCopy);
        // Each pixel is written as a big-endian 0x00RRGGBB word, with no packing.
        for (uint32_t p : pixels)
            u32(p);
        return *this;
    }
    PictWriter& end() {
        // An odd byte count gets a zero pad byte before the 0x00FF end opcode, so the opcode
        // starts on an even offset.
        if (b.size() & 1)
            u8(0);
        return u16(0x00FF);
    }
};

// The image has three bands. For w = 30, x 0-9 is pure red; x 10-19 has green rising with x and
// blue rising with y; x 20-29 is a black and white checkerboard by the parity of x + y.
std::vector<uint32_t> TestImage(int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            px[size_t(y * w + x)] = (x < w / 3)       ? 0x00FF0000u
                                    : (x < 2 * w / 3) ? uint32_t((x * 255 / w) << 8 | (y * 255 / h))
                                                      : uint32_t(((x + y) & 1) ? 0xFFFFFF : 0x000000);
    return px;
}

uint32_t Quantise16(uint32_t rgb) {
    // The colour goes through RGB, a 16-bit pixel and back, and the high byte of each component is
    // kept: the exact value a 16-bit picture should decode to.
    RGBColor c = TbxRGBFromPixel(TbxPixelFromRGB(TbxRGBFromPixel(rgb, 32), 16), 16);
    return (uint32_t(c.red >> 8) << 16) | (uint32_t(c.green >> 8) << 8) | (c.blue >> 8);
}

// Near is true when red, green and blue each differ by at most the tolerance; the top byte is
// ignored.
bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = int((a >> shift) & 255) - int((b >> shift) & 255);
        if (d < -tolerance || d > tolerance)
            return false;
    }
    return true;
}

// Draws picture bytes into a new 32-bit world of the given size and returns its pixels.
std::vector<uint32_t> Draw(const std::vector<uint8_t>& bytes, short w, short h, OSErr* status = nullptr) {
    // The world made here is the current port, so the picture draws into it; its pixels are
    // returned before it goes away.
    Offscreen world(w, h, 32);
    Rect frame{0, 0, h, w};
    std::string why;
    OSErr err = TbxDrawPictureData(bytes.data(), bytes.size(), &frame, &why);
    // When status is given, the caller checks the error itself and can still look at partly drawn
    // pixels.
    if (status)
        *status = err;
    else
        EXPECT_EQ(err, noErr) << why;
    return world.pixels();
}

class TempDir {
public:
    TempDir() {
        // The process id plus a per-process counter keeps two TempDir objects from sharing a
        // folder.
        path_ = fs::temp_directory_path() / ("qd-pict-" + std::to_string(getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~TempDir() { fs::remove_all(path_); }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
    static inline int counter_ = 0;
};

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes, bool withFileHeader) {
    std::ofstream out(path, std::ios::binary);
    // 512 zero bytes go in front, the file header the converters expect; ReadFile's skip drops it
    // again.
    if (withFileHeader)
        out << std::string(512, '\0');
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> ReadFile(const fs::path& path, size_t skip = 0) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file shorter than skip gives an empty vector instead of an iterator past the end.
    if (bytes.size() < skip)
        return {};
    return std::vector<uint8_t>(bytes.begin() + long(skip), bytes.end());
}

// Reads a binary PPM (P6, maxval 255).
bool ReadPpm(const fs::path& path, int& w, int& h, std::vector<uint32_t>& px) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxval = 0;
    in >> magic >> w >> h >> maxval;
    // get() consumes the single whitespace byte after maxval, so the binary pixels start with the
    // next read.
    in.get();
    if (magic != "P6" || maxval != 255 || w <= 0 || h <= 0)
        return false;
    px.resize(size_t(w) * size_t(h));
    // Three bytes per pixel are packed as 0x00RRGGBB; a short file returns false.
    for (uint32_t& p : px) {
        unsigned char c[3];
        if (!in.read(reinterpret_cast<char*>(c), 3))
            return false;
        p = (uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2];
    }
    return true;
}

void WritePpm(const fs::path& path, int w, int h, const std::vector<uint32_t>& px) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (uint32_t p : px)
        out << char(p >> 16) << char(p >> 8) << char(p);
}

// stderr is discarded, and only an exit status of 0 counts as success.
bool RunShell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

TEST(Pict, OurEncoderRoundTripsThroughOurDecoder) {
    struct Case {
        short w, h, depth;
    } cases[] = {{1, 1, 32}, {2, 3, 16}, {37, 5, 32}, {37, 5, 16}, {300, 4, 32}, {130, 3, 16}};
    for (Case c : cases) {
        auto px = TestImage(c.w, c.h);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(TbxEncodePictBytes(px.data(), c.w, c.h, c.w, c.depth, bytes), noErr);
        auto drawn = Draw(bytes, c.w, c.h);
        // At 32 bits the round trip must be exact; at 16 bits it must equal Quantise16 of the
        // source.
        for (size_t k = 0; k < px.size(); ++k)
            ASSERT_EQ(drawn[k], c.depth == 32 ? px[k] : Quantise16(px[k]))
                << c.w << "x" << c.h << "@" << c.depth << " pixel " << k;
    }
    std::vector<uint8_t> bytes;
    uint32_t one = 0;
    // Depth 8 is refused with paramErr.
    EXPECT_EQ(TbxEncodePictBytes(&one, 1, 1, 1, 8, bytes), paramErr);
}

TEST(Pict, IndependentDecodersReadOurPictures) {
    const std::string tools[] = {"/usr/bin/convert", "gm convert"};
    for (short depth : {32, 16}) {
        const short w = 61, h = 7;
        auto px = TestImage(w, h);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(TbxEncodePictBytes(px.data(), w, h, w, depth, bytes), noErr);
        TempDir dir;
        WriteFile(dir / "ours.pict", bytes, true);
        for (const std::string& tool : tools) {
            fs::remove(dir / "out.ppm");
            // A missing tool skips the whole rest of the test, not just that tool.
            if (!RunShell(tool + " -version >/dev/null"))
                GTEST_SKIP() << tool << " is not installed";
            // The PICT: and PPM: prefixes name the formats, and -depth 8 gives 8 bits per channel,
            // matching ReadPpm's maxval 255.
            ASSERT_TRUE(RunShell(tool + " 'PICT:" + (dir / "ours.pict").string() + "' -depth 8 'PPM:" +
                            (dir / "out.ppm").string() + "'"))
                << tool << " refused our " << depth << "-bit picture";
            int rw = 0, rh = 0;
            std::vector<uint32_t> read;
            ASSERT_TRUE(ReadPpm(dir / "out.ppm", rw, rh, read)) << tool;
            ASSERT_EQ(rw, w);
            ASSERT_EQ(rh, h);
            for (size_t k = 0; k < px.size(); ++k)
                ASSERT_PRED3(Near, read[k], depth == 32 ? px[k] : Quantise16(px[k]), depth == 32 ? 0 : 8)
                    << tool << " " << depth << "-bit pixel " << k;
        }
    }
}

TEST(Pict, WeReadPicturesOfIndependentEncoders) {
    const short w = 40, h = 6;
    auto px = TestImage(w, h);  // few colours: ppmtopict takes at most 256
    for (uint32_t& p : px)
        p &= 0xF0F0F0;
    struct Writer {
        const char* name;
        std::string command;  // %in and %out replaced
    } writers[] = {
        {"ppmtopict", "ppmtopict %in > %out"},
        {"ImageMagick", "/usr/bin/convert %in PICT:%out"},
        {"GraphicsMagick", "gm convert %in PICT:%out"},
    };
    for (const Writer& writer : writers) {
        TempDir dir;
        WritePpm(dir / "in.ppm", w, h, px);
        std::string command = writer.command;
        // Each placeholder is replaced once, with the path in single quotes for the shell.
        command.replace(command.find("%in"), 3, "'" + (dir / "in.ppm").string() + "'");
        command.replace(command.find("%out"), 4, "'" + (dir / "out.pict").string() + "'");
        // A writer that fails is counted as a failure, and the remaining writers are still tried.
        if (!RunShell(command)) {
            ADD_FAILURE() << writer.name << " could not write a picture";
            continue;
        }
        // The 512-byte file header is skipped, so only the picture bytes reach the decoder.
        auto bytes = ReadFile(dir / "out.pict", 512);
        OSErr status;
        auto drawn = Draw(bytes, w, h, &status);
        EXPECT_EQ(status, noErr) << writer.name;
        for (size_t k = 0; k < px.size(); ++k)
            ASSERT_PRED3(Near, drawn[k], px[k], 1) << writer.name << " pixel " << k;
    }
}

TEST(Pict, DrawnIntoSixteenBitsAndCopiedWithColourisation) {
    // The key controls' path: the picture drawn once into a 16-bit world, then copied with tints.
    std::vector<uint32_t> px = {0xFFFFFF, 0x000000, 0xFFFFFF, 0x000000};
    PicHandle pic = nullptr;
    // The picture is 4 x 1, alternating white and black.
    ASSERT_EQ(TbxEncodePict(px.data(), 4, 1, 4, 32, &pic), noErr);
    Rect frame;
    ASSERT_EQ(QDGetPictureBounds(pic, &frame), noErr);
    EXPECT_EQ(frame.right, 4);
    EXPECT_EQ(frame.bottom, 1);
    Offscreen image(4, 1, 16);
    // image is the current port here, so the picture lands in 16-bit pixels; KillPicture can then
    // free it.
    DrawPicture(pic, &frame);
    EXPECT_EQ(QDError(), noErr);
    KillPicture(pic);
    // window is now current, so its colours drive the colourisation in the copy.
    Offscreen window(4, 1, 32);
    RGBColor grey{0x7FFF, 0x7FFF, 0x7FFF}, azure{0x0000, 0x7FFF, 0xFFFF};
    RGBBackColor(&grey);
    RGBForeColor(&azure);
    CopyBits(image.bits(), window.bits(), &frame, &frame, srcCopy, nullptr);
    EXPECT_PRED3(Near, window.probe(0, 0), 0x7F7F7Fu, 4);  // white took the background
    EXPECT_PRED3(Near, window.probe(1, 0), 0x007FFFu, 4);  // black took the foreground
}

TEST(Pict, ScaledToTheDestinationFrame) {
    std::vector<uint32_t> px = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<uint8_t> bytes;
    ASSERT_EQ(TbxEncodePictBytes(px.data(), 2, 2, 2, 32, bytes), noErr);
    Offscreen world(4, 4, 32);
    Rect frame{0, 0, 4, 4};
    // A 2 x 2 picture in a 4 x 4 frame turns each pixel into a 2 x 2 block: (1, 1) shows red, (2,
    // 1) green, (1, 2) blue and (3, 3) white.
    ASSERT_EQ(TbxDrawPictureData(bytes.data(), bytes.size(), &frame, nullptr), noErr);
    EXPECT_EQ(world.probe(1, 1), 0xFF0000u);
    EXPECT_EQ(world.probe(2, 1), 0x00FF00u);
    EXPECT_EQ(world.probe(1, 2), 0x0000FFu);
    EXPECT_EQ(world.probe(3, 3), 0xFFFFFFu);
}

TEST(Pict, KnownOpcodesAreSkippedAndTheClipRegionApplies) {
    // Every pixel is black, so a white result can only be a pixel the clip kept from being drawn.
    std::vector<uint32_t> px(16, 0x000000);
    PictWriter p;
    p.start(4, 4);
    p.u16(0x00B5);                                      // reserved, no data
    p.u16(0x0200).u32(0xDEADBEEF);                      // reserved, (op >> 8) * 2 bytes
    p.u16(0x00A1).u16(100).u16(3).u8(1).u8(2).u8(3);    // long comment
    p.u8(0);                                            // to even
    p.u16(0x8201).u32(2).u16(0xFFFF);                   // reserved, long length
    p.u16(0x00A0).u16(42);                              // short comment
    p.u16(0x001E);                                      // DefHilite
    // Clip to an L: rows 0-1 columns 0-3, rows 2-3 columns 0-1 (inversion points).
    p.u16(0x0001).u16(10 + 2 * 13).rect(0, 0, 4, 4);
    // Trace: at v 0 the inversion points h 0 and 4 turn on columns 0-3. At v 2 the points 2 and 4
    // turn off columns 2-3. At v 4 the points 0 and 2 turn off the rest. Each line ends in 0x7FFF,
    // and a final 0x7FFF ends the region.
    p.u16(0).u16(0).u16(4).u16(0x7FFF).u16(2).u16(2).u16(4).u16(0x7FFF).u16(4).u16(0).u16(2).u16(0x7FFF).u16(0x7FFF);
    p.directUnpacked(4, 4, px).end();
    OSErr status;
    auto drawn = Draw(p.b, 4, 4, &status);
    EXPECT_EQ(status, noErr);
    // Indices are row * 4 + column.
    EXPECT_EQ(drawn[0 * 4 + 3], kBlack);
    EXPECT_EQ(drawn[2 * 4 + 1], kBlack);
    EXPECT_EQ(drawn[2 * 4 + 2], kWhite);  // clipped away
    EXPECT_EQ(drawn[3 * 4 + 3], kWhite);
}

TEST(Pict, AnUnknownLengthStopsDrawingAfterWhatCameBefore) {
    PictWriter p;
    p.start(4, 4);
    p.u16(0x0031).rect(0, 0, 2, 2);  // paintRect
    p.u16(0x0012).u16(1);            // a pixel pattern: not supported
    p.u16(0x0031).rect(2, 2, 4, 4);
    p.end();
    OSErr status;
    // Drawing stops at the unsupported opcode, after the first rectangle. The top-left is black,
    // the bottom-right stays white, and the status is pictureDataErr.
    auto drawn = Draw(p.b, 4, 4, &status);
    EXPECT_EQ(status, pictureDataErr);
    EXPECT_EQ(drawn[0], kBlack);
    EXPECT_EQ(drawn[15], kWhite);
}

TEST(Pict, CorruptPicturesNeverReadOutOfBounds) {
    auto px = TestImage(30, 4);
    std::vector<uint8_t> good;
    ASSERT_EQ(TbxEncodePictBytes(px.data(), 30, 4, 30, 16, good), noErr);
    // Every prefix, the empty one included, must fail.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        // An exact-size copy, so any read past its end is a sanitizer error.
        std::vector<uint8_t> part(good.begin(), good.begin() + long(cut));
        OSErr status;
        Draw(part, 30, 4, &status);
        EXPECT_NE(status, noErr) << "cut at " << cut;
    }
    // The fixed seed gives the same corruptions on every run: 300 rounds of 4 random bytes each.
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bad = good;
        for (int k = 0; k < 4; ++k)
            bad[random() % bad.size()] = uint8_t(random());
        OSErr status;
        Draw(bad, 30, 4, &status);  // any status, no crash
    }
    // These few hand-written bytes must be refused with pictureDataErr rather than drawn.
    std::vector<uint8_t> v1 = {0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0x11, 0x01, 0xFF};
    OSErr status;
    Draw(v1, 4, 4, &status);
    EXPECT_EQ(status, pictureDataErr);
}

}  // namespace
