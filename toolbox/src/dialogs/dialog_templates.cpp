// Decoding 'DITL' and 'DLOG' resources (big-endian, checked against the data's length).
#include <toolbox/dialogs.h>

namespace {

// Decodes both resources into templates, reading big-endian 16-bit fields with s16 and refusing
// with paramErr any record that would run past the given size. TbxDecodeItemList walks the item
// records, each a 14-byte header followed by data padded to an even length;
// TbxDecodeDialogTemplate reads the fixed 21-byte head, the Pascal title and an optional position
// word after it.
SInt16 s16(const UInt8* p) { return SInt16(UInt16(p[0] << 8 | p[1])); }

}  // namespace

OSStatus TbxDecodeItemList(const UInt8* data, size_t size, std::vector<TbxDialogItemTemplate>* items) {
    if (!data || !items || size < 2) return paramErr;
    // The stored count is one less than the item count, so -1 means an empty list; more than 2000
    // items are refused.
    int count = s16(data) + 1;
    if (count < 0 || count > 2000) return paramErr;
    std::vector<TbxDialogItemTemplate> result;
    size_t pos = 2;
    for (int i = 0; i < count; ++i) {
        // pos can pass size by one pad byte, and size - pos would then wrap, so pos > size is
        // tested too.
        if (size - pos < 14 || pos > size) return paramErr;
        TbxDialogItemTemplate item;
        const UInt8* p = data + pos + 4;
        item.bounds = Rect{s16(p), s16(p + 2), s16(p + 4), s16(p + 6)};
        item.type = p[8];
        size_t length = p[9];
        pos += 14;
        if (size - pos < length) return paramErr;
        item.data.assign(data + pos, data + pos + length);
        UInt8 kind = item.type & 0x7F;
        bool needsID = kind == 4 + 3 || kind == 32 || kind == 64;
        if (needsID && length < 2) return paramErr;
        pos += length + (length & 1);
        result.push_back(std::move(item));
    }
    *items = std::move(result);
    return noErr;
}

OSStatus TbxDecodeDialogTemplate(const UInt8* data, size_t size, TbxDialogTemplate* out) {
    if (!data || !out || size < 21) return paramErr;
    TbxDialogTemplate t;
    t.bounds = Rect{s16(data), s16(data + 2), s16(data + 4), s16(data + 6)};
    t.procID = s16(data + 8);
    t.visible = data[10] != 0;
    t.goAway = data[12] != 0;
    t.refCon = SInt32(UInt32(data[14]) << 24 | UInt32(data[15]) << 16 | UInt32(data[16]) << 8 | data[17]);
    t.itemsID = s16(data + 18);
    size_t length = data[20];
    if (size - 21 < length) return paramErr;
    t.title.assign(reinterpret_cast<const char*>(data + 21), length);
    size_t pos = 21 + length;
    pos += pos & 1;
    // The position word is optional: it is read only when two bytes remain after the padded title.
    if (size >= pos + 2) {
        t.hasPosition = true;
        t.position = UInt16(s16(data + pos));
    }
    *out = std::move(t);
    return noErr;
}
