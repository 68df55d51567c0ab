// Decoding 'CNTL' and 'ldes' resources (big-endian, checked against the data's length).
#include <toolbox/controls.h>

namespace {

// Reads a big-endian signed 16-bit value: bytes 0x01 0x02 give 258, and 0xFF 0xFE give -2 once
// cast to SInt16.
SInt16 s16(const UInt8* p) { return SInt16(UInt16(p[0] << 8 | p[1])); }

}  // namespace

OSStatus TbxDecodeControlTemplate(const UInt8* data, size_t size, TbxControlTemplate* out) {
    // 23 bytes is the fixed header: the bounds rect (8 bytes), value, visible flag, maximum,
    // minimum, procID, the 4-byte refCon, and the title length byte at offset 22. Byte 11 is never
    // read.
    if (!data || !out || size < 23) return paramErr;
    TbxControlTemplate t;
    t.bounds = Rect{s16(data), s16(data + 2), s16(data + 4), s16(data + 6)};
    t.value = s16(data + 8);
    t.visible = data[10] != 0;
    t.maximum = s16(data + 12);
    t.minimum = s16(data + 14);
    t.procID = s16(data + 16);
    t.refCon = SInt32(UInt32(data[18]) << 24 | UInt32(data[19]) << 16 | UInt32(data[20]) << 8 | data[21]);
    size_t length = data[22];
    // Size is at least 23 here, so the subtraction cannot wrap. With size 30 only 7 title bytes
    // follow, so a length of 8 fails.
    if (size - 23 < length) return paramErr;
    // *out is written only after every check has passed, so a failed decode leaves it as it was.
    t.title.assign(reinterpret_cast<const char*>(data + 23), length);
    *out = std::move(t);
    return noErr;
}

OSStatus TbxDecodeListDescription(const UInt8* data, size_t size, TbxListDescription* out) {
    // The leading 16-bit word must be zero. 18 bytes covers the last field read, the flag at
    // offset 16.
    if (!data || !out || size < 18 || s16(data) != 0) return paramErr;
    TbxListDescription d;
    d.rows = s16(data + 2);
    d.columns = s16(data + 4);
    d.cellHeight = s16(data + 6);
    d.cellWidth = s16(data + 8);
    d.vertScroll = data[10] != 0;
    d.horizScroll = data[12] != 0;
    d.ldefID = s16(data + 14);
    d.growSpace = data[16] != 0;
    // A negative count or cell size is rejected after decoding, before *out is written.
    if (d.rows < 0 || d.columns < 0 || d.cellHeight < 0 || d.cellWidth < 0) return paramErr;
    *out = d;
    return noErr;
}
