// Decoding 'MENU' and 'MBAR' resources (big-endian, checked against the data's length).
#include <toolbox/menus.h>

namespace {

struct Reader {
    const UInt8* data;
    size_t size;
    size_t pos = 0;
    bool ok = true;
    // Failure is sticky: once a read would run past the end, ok stays false and every later read
    // returns 0 or an empty string.
    bool need(size_t n) {
        if (!ok || size - pos < n || pos > size) ok = false;
        return ok;
    }
    UInt8 u8() { return need(1) ? data[pos++] : 0; }
    UInt16 u16() {
        if (!need(2)) return 0;
        // Values are big-endian: the first byte is the high one.
        UInt16 v = UInt16(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return v;
    }
    UInt32 u32() {
        UInt32 hi = u16();
        return hi << 16 | u16();
    }
    // A length byte followed by that many bytes of text.
    std::string pascal() {
        UInt8 n = u8();
        if (!need(n)) return {};
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
};

}  // namespace

// The layout is id, width and height as 16-bit values, then the definition and enable flags as
// 32-bit values, then the title, then items until a zero length byte. out is written only on
// success.
OSStatus TbxDecodeMenuTemplate(const UInt8* data, size_t size, TbxMenuTemplate* out) {
    if (!data || !out) return paramErr;
    Reader r{data, size};
    TbxMenuTemplate menu;
    menu.id = MenuID(r.u16());
    menu.width = SInt16(r.u16());
    menu.height = SInt16(r.u16());
    menu.definition = SInt32(r.u32());
    menu.enableFlags = r.u32();
    menu.title = r.pascal();
    if (!r.ok) return menuInvalidErr;
    for (;;) {
        UInt8 length = r.u8();
        if (!r.ok) return menuInvalidErr;  // the list must end with a zero byte
        if (length == 0) break;
        // Steps back so pascal() reads this nonzero byte again as the length of the item text.
        r.pos -= 1;
        TbxMenuItemTemplate item;
        // Each item is its text followed by four bytes: icon, key, mark and style.
        item.text = r.pascal();
        item.icon = r.u8();
        item.key = r.u8();
        item.mark = r.u8();
        item.style = r.u8();
        if (!r.ok) return menuInvalidErr;
        menu.items.push_back(std::move(item));
        // More than 1000 items is treated as invalid data.
        if (menu.items.size() > 1000) return menuInvalidErr;
    }
    *out = std::move(menu);
    return noErr;
}

OSStatus TbxDecodeMenuBarTemplate(const UInt8* data, size_t size, std::vector<MenuID>* ids) {
    if (!data || !ids) return paramErr;
    Reader r{data, size};
    UInt16 count = r.u16();
    // size - 2 is evaluated only after the count was read, so size is at least 2. A count of 3
    // needs at least 8 bytes, and bytes past the listed ids are ignored.
    if (!r.ok || size - 2 < size_t(count) * 2) return menuInvalidErr;
    std::vector<MenuID> result;
    for (UInt16 i = 0; i < count; ++i) result.push_back(MenuID(r.u16()));
    *ids = std::move(result);
    return noErr;
}
