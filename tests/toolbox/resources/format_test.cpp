// The resource file format: layout of what we write, refusal of every corrupt or truncated file, the format's
// limits, and files read by an independent reader (fontTools).
#include "resource_test_support.h"

#include <cstdlib>
#include <functional>
#include <sstream>

using namespace restest;

namespace {

// Reads a big-endian 32-bit word starting at byte `at`. Nothing is bounds-checked, so the caller
// must keep at + 4 within the vector.
UInt32 u32(const std::vector<UInt8>& b, size_t at) {
    return UInt32(b[at]) << 24 | UInt32(b[at + 1]) << 16 | UInt32(b[at + 2]) << 8 | b[at + 3];
}
// Reads a big-endian 16-bit word with the high byte first, so the bytes 0x12 0x34 give 0x1234.
UInt16 u16(const std::vector<UInt8>& b, size_t at) { return UInt16(b[at] << 8 | b[at + 1]); }
// Writes the high byte first, so set16(b, 0, 0x1234) leaves 0x12 at b[0] and 0x34 at b[1],
// matching what u16 reads.
void set16(std::vector<UInt8>& b, size_t at, UInt16 v) {
    b[at] = UInt8(v >> 8);
    b[at + 1] = UInt8(v);
}
// Writes two set16 halves with the high half first, so 0x0A0B0C0D becomes 0A 0B 0C 0D from `at`
// onwards.
void set32(std::vector<UInt8>& b, size_t at, UInt32 v) {
    set16(b, at, UInt16(v >> 16));
    set16(b, at + 2, UInt16(v));
}

// Two types: 'AAAA' with a named resource and an unnamed one, 'BBBB' with one resource.
TbxResourceImage sampleImage() {
    TbxResourceImage image;
    // The second 'AAAA' comes after 'BBBB', so the writer has to group resources by type. Besides
    // that, the three entries cover a negative id, empty data, a missing name and combined
    // attributes.
    image.resources = {resource('AAAA', 128, {1, 2, 3}, "first", resPurgeable),
                       resource('BBBB', -5, {9, 9}),
                       resource('AAAA', 129, {}, nullptr, resLocked | resPreload)};
    return image;
}

// Compares the two images in order, field by field. The ASSERT on the sizes returns only from this
// helper when the counts differ. SCOPED_TRACE tags each later failure with the index that failed.
void expectSameResources(const TbxResourceImage& a, const TbxResourceImage& b) {
    ASSERT_EQ(a.resources.size(), b.resources.size());
    for (size_t i = 0; i < a.resources.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.resources[i].type, b.resources[i].type);
        EXPECT_EQ(a.resources[i].id, b.resources[i].id);
        EXPECT_EQ(a.resources[i].hasName, b.resources[i].hasName);
        EXPECT_EQ(a.resources[i].name, b.resources[i].name);
        EXPECT_EQ(a.resources[i].attributes, b.resources[i].attributes);
        EXPECT_EQ(a.resources[i].data, b.resources[i].data);
    }
}

}  // namespace

TEST(ResourceFormat, WrittenLayoutFollowsThePublishedFormat) {
    const std::vector<UInt8> bytes = build(sampleImage());
    // The header holds four big-endian words: the data offset, the map offset, the data length and
    // the map length.
    const UInt32 dataOffset = u32(bytes, 0), mapOffset = u32(bytes, 4);
    const UInt32 dataLength = u32(bytes, 8), mapLength = u32(bytes, 12);
    // Data begins right after the 256-byte header. Header bytes 16 through 255 are reserved and
    // must be zero, which the loop below checks.
    EXPECT_EQ(dataOffset, 0x100u);
    // The map follows the data directly, and the file ends exactly where the map ends.
    EXPECT_EQ(mapOffset, dataOffset + dataLength);
    EXPECT_EQ(bytes.size(), size_t(mapOffset) + mapLength);
    for (size_t i = 16; i < 0x100; ++i) ASSERT_EQ(bytes[i], 0) << "reserved byte " << i;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, bytes.begin() + mapOffset)) << "map repeats header";
    // The map header is 28 bytes: the 16-byte header copy, a 4-byte next-map word, then four
    // 2-byte fields (file ref, attributes, type list offset, name list offset). Word 24 therefore
    // points to just after it.
    EXPECT_EQ(u16(bytes, mapOffset + 24), 28);
    const size_t typeList = mapOffset + 28;
    // Both the type list and each type entry store their counts as count minus one, so the value 1
    // here means two types.
    EXPECT_EQ(u16(bytes, typeList), 1) << "two types, stored as count - 1";
    // Each type entry is 8 bytes: the type, its resource count minus one, and the offset of its
    // reference list measured from the start of the type list.
    EXPECT_EQ(u32(bytes, typeList + 2), UInt32('AAAA'));
    EXPECT_EQ(u16(bytes, typeList + 6), 1) << "two 'AAAA' resources";
    // The first 'AAAA' reference: id 128, name at 0 of the name list, purgeable, data at 0.
    const size_t ref = typeList + u16(bytes, typeList + 8);
    // A reference is 12 bytes: a 2-byte id, a 2-byte name offset into the name list, 1 attribute
    // byte, a 3-byte data offset and 4 reserved bytes.
    EXPECT_EQ(u16(bytes, ref), 128);
    EXPECT_EQ(u16(bytes, ref + 2), 0);
    EXPECT_EQ(bytes[ref + 4], resPurgeable);
    // The low 24 bits of the word at ref + 4 are the data offset, measured from the start of the
    // data section.
    EXPECT_EQ(u32(bytes, ref + 4) & 0xFFFFFF, 0u);
    // Each resource's data is preceded by a 4-byte length. The first resource holds {1, 2, 3}, so
    // its length is 3.
    EXPECT_EQ(u32(bytes, dataOffset), 3u) << "length word before the data";
    // Names are Pascal strings (a length byte, then the characters), so "first" occupies names + 1
    // through names + 5.
    const size_t names = mapOffset + u16(bytes, mapOffset + 26);
    EXPECT_EQ(std::string(bytes.begin() + long(names) + 1, bytes.begin() + long(names) + 6), "first");

    TbxResourceImage parsed;
    ASSERT_EQ(TbxParseResourceImage(bytes.data(), bytes.size(), parsed), noErr);
    // Map order groups types in the order they first appear.
    TbxResourceImage expected = sampleImage();
    // Swapping puts 'AAAA' 129 ahead of 'BBBB' -5, which is the order the parse returns.
    std::swap(expected.resources[1], expected.resources[2]);
    expectSameResources(parsed, expected);
}

TEST(ResourceFormat, EmptyFileHasAnEmptyTypeList) {
    const std::vector<UInt8> bytes = build(TbxResourceImage{});
    // With zero types, count minus one wraps to 0xFFFF in 16 bits.
    EXPECT_EQ(u16(bytes, u32(bytes, 4) + 28), 0xFFFF);
    TbxResourceImage parsed;
    // The stale entry checks that parsing replaces what `parsed` held before, rather than
    // appending to it.
    parsed.resources.push_back(resource('XXXX', 1, {}));
    ASSERT_EQ(TbxParseResourceImage(bytes.data(), bytes.size(), parsed), noErr);
    EXPECT_TRUE(parsed.resources.empty());
}

TEST(ResourceFormat, EveryTruncationIsRefused) {
    const std::vector<UInt8> bytes = build(sampleImage());
    // Covers every proper prefix, from the empty buffer up to one byte short of the whole file.
    for (size_t size = 0; size < bytes.size(); ++size) {
        std::vector<UInt8> cut(bytes.begin(), bytes.begin() + long(size));  // exact size: ASan sees overreads
        TbxResourceImage parsed;
        ASSERT_EQ(TbxParseResourceImage(cut.data(), cut.size(), parsed), mapReadErr) << "size " << size;
    }
}

TEST(ResourceFormat, CorruptMapsAreRefused) {
    const std::vector<UInt8> good = build(sampleImage());
    const size_t map = u32(good, 4);
    // The type list opens with its 2-byte count, so the 'AAAA' entry starts at +2 and the 'BBBB'
    // entry 8 bytes later, at +10.
    const size_t typeList = map + 28, aaaa = typeList + 2, bbbb = typeList + 10;
    // ref1 is the second 'AAAA' reference, one 12-byte entry after ref0.
    const size_t ref0 = typeList + u16(good, aaaa + 6), ref1 = ref0 + 12;
    const size_t names = map + u16(good, map + 26);
    struct Case {
        const char* what;
        std::function<void(std::vector<UInt8>&)> corrupt;
    };
    // Each case breaks one field. For example, the overlap case sets the data length to map -
    // 0x100 + 1, so the data ends one byte inside the map. A name length of 0xFF runs past the
    // bytes left in the map. The data-offset case keeps the purgeable byte and changes only the
    // 24-bit offset.
    const Case cases[] = {
        {"data length past the end", [](auto& b) { set32(b, 8, 0x7FFFFFFF); }},
        {"map offset past the end", [&](auto& b) { set32(b, 4, UInt32(b.size())); }},
        {"map too short for its header", [](auto& b) { set32(b, 12, 20); }},
        {"map overlapping the data", [&](auto& b) { set32(b, 8, UInt32(map - 0x100 + 1)); }},
        {"map header neither a copy nor zeros", [&](auto& b) { b[map + 3] ^= 1; }},
        {"type list offset past the map", [&](auto& b) { set16(b, map + 24, 0x7000); }},
        {"more types than the map holds", [&](auto& b) { set16(b, typeList, 0x00FF); }},
        {"reference list past the map", [&](auto& b) { set16(b, aaaa + 6, 0x7000); }},
        {"reference list inside the type list", [&](auto& b) { set16(b, aaaa + 6, 2); }},
        {"two types sharing references", [&](auto& b) { set16(b, bbbb + 6, u16(b, aaaa + 6)); }},
        {"a type listed twice", [&](auto& b) { set32(b, bbbb, 'AAAA'); }},
        {"data offset past the data", [&](auto& b) { set32(b, ref0 + 4, UInt32(resPurgeable) << 24 | 0xFFFFF0); }},
        {"resource length past the data", [](auto& b) { set32(b, 0x100, 0xFFFFFFF0); }},
        {"two resources sharing data", [&](auto& b) { set32(b, ref1 + 4, u32(b, ref0 + 4) & 0xFFFFFF); }},
        {"name offset past the map", [&](auto& b) { set16(b, ref0 + 2, 0x7000); }},
        {"name running past the map", [&](auto& b) { b[names] = 0xFF; }},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh copy of the good bytes, so only one corruption applies at
        // a time.
        std::vector<UInt8> bytes = good;
        c.corrupt(bytes);
        TbxResourceImage parsed;
        EXPECT_EQ(TbxParseResourceImage(bytes.data(), bytes.size(), parsed), mapReadErr) << c.what;
    }
    // A map header of zeros is the other form readers accept.
    std::vector<UInt8> zeroed = good;
    // Clears all 16 bytes of the map's header copy. The parse must then succeed where a single
    // flipped bit above failed.
    std::fill(zeroed.begin() + long(map), zeroed.begin() + long(map) + 16, 0);
    TbxResourceImage parsed;
    EXPECT_EQ(TbxParseResourceImage(zeroed.data(), zeroed.size(), parsed), noErr);
}

TEST(ResourceFormat, WriterRefusesWhatTheFormatCannotHold) {
    std::vector<UInt8> bytes;
    TbxResourceImage longName;
    // A Pascal-string name holds at most 255 characters, so 256 is refused with paramErr.
    longName.resources.push_back(resource('TEXT', 1, {}, std::string(256, 'n').c_str()));
    EXPECT_EQ(TbxBuildResourceImage(longName, bytes), paramErr);

    // The data section (length words included) may fill 16 MiB exactly, not a byte more.
    const size_t limit = size_t(1) << 24;
    // The data section here is (4 + limit - 8) + (4 + 0) = limit bytes exactly, since each
    // resource adds a 4-byte length word.
    TbxResourceImage full;
    full.resources.push_back(resource('BIGG', 1, std::vector<UInt8>(limit - 8, 0xAB)));
    full.resources.push_back(resource('BIGG', 2, {}));
    ASSERT_EQ(TbxBuildResourceImage(full, bytes), noErr);
    TbxResourceImage parsed;
    ASSERT_EQ(TbxParseResourceImage(bytes.data(), bytes.size(), parsed), noErr);
    EXPECT_EQ(parsed.resources[0].data.size(), limit - 8);
    // One more byte makes the section limit + 1, which the writer refuses with dskFulErr.
    full.resources[1].data.push_back(0);
    EXPECT_EQ(TbxBuildResourceImage(full, bytes), dskFulErr);
}

// fontTools' reader, an independent implementation of the format, sees what we wrote.
TEST(ResourceFormat, IndependentReaderSeesTypesIdsNamesAttributesAndData) {
    // std::system returns nonzero when python3 is missing or the import fails, and either case
    // skips the test.
    if (std::system("/usr/bin/python3 -c 'import fontTools.misc.macRes' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-fonttools is not installed";
    const auto dir = makeTempDir("velkora-res-interop");
    TbxResourceImage image = sampleImage();
    image.resources.push_back(resource(0x757469B6, 7, {0xCA, 0xFE}, "Caf\x8E"));  // Mac Roman: uti∂, Café
    const auto file = dir / "sample.rsrc";
    ASSERT_EQ(TbxWriteFileAtomically(file, build(image)), noErr);

    const auto script = dir / "dump.py";
    // The script prints one line per resource: its type, id, name, attribute byte in decimal, and
    // data in hex.
    std::ofstream(script) << "import sys\n"
                             "from fontTools.misc.macRes import ResourceReader\n"
                             "r = ResourceReader(sys.argv[1])\n"
                             "for t in r.keys():\n"
                             "    for res in r[t]:\n"
                             "        print(t, res.id, res.name, res.attr, res.data.hex())\n";
    const auto output = dir / "out.txt";
    const std::string command = "/usr/bin/python3 " + script.string() + " " + file.string() + " > " + output.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(output);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The reader groups the two 'AAAA' resources together. Empty data prints as an empty hex
    // string. The last line is the UTF-8 form of the type and name written above.
    EXPECT_EQ(got,
              "AAAA 128 first 32 010203\n"
              "AAAA 129 None 20 \n"
              "BBBB -5 None 0 0909\n"
              "uti\xE2\x88\x82 7 Caf\xC3\xA9 0 cafe\n");
    std::filesystem::remove_all(dir);
}
