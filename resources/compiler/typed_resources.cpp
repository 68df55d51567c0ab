// The typed forms of the resource source language: each writes the resource's bytes as the toolbox reads them
// (big-endian, Pascal strings, word alignment as the formats ask).
//
//   'STR#'  { "first", "second" }                      u16 count, Pascal strings
//   'STR '  { "text" }                                 one Pascal string
//   'TEXT'  { "text" "more text" }                     the bytes
//   'MBAR'  { 128, 129 }                               u16 count, i16 menu ids
//   'KcoD'  { fill 0xFF; at 0x04: 0x00, 0x0B; }        256 bytes: a fill byte, then runs from an index
//   'MENU'  { title = "File"; item "Quit" { key = "Q"; }; item "-" { enabled = false; }; }
//   'WIND'  { bounds = {t, l, b, r}; title = "..."; }  (proc, visible, goAway, refCon, position)
//   'DLOG'  { bounds = {...}; items = 128; }           (as 'WIND', plus the item list id)
//   'CNTL'  { bounds = {...}; title = "OK"; }          (value, visible, max, min, proc, refCon)
//   'DITL'  { button { bounds = {...}; title = "OK"; }; statictext { ...; text = "..."; }; ... }
#include "source_parser.h"

namespace {

// Keeps only the low byte of v.
void putU8(std::vector<UInt8>& out, long long v) { out.push_back(UInt8(v)); }
// Writes the low 16 bits high byte first; for example 0x1234 gives 12 34.
void putU16(std::vector<UInt8>& out, long long v) {
    out.push_back(UInt8(v >> 8));
    out.push_back(UInt8(v));
}
// Writes 32 bits as two big-endian halves, high half first.
void putU32(std::vector<UInt8>& out, long long v) {
    putU16(out, (v >> 16) & 0xFFFF);
    putU16(out, v & 0xFFFF);
}
// Writes a length byte then the bytes. Callers keep strings at or below 255 bytes because the
// length byte would wrap otherwise.
void putPascal(std::vector<UInt8>& out, const std::string& s) {
    out.push_back(UInt8(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}
// Writes top, left, bottom, right as 16-bit values, 8 bytes in all.
void putRect(std::vector<UInt8>& out, const long long r[4]) {
    for (int i = 0; i < 4; ++i) putU16(out, r[i] & 0xFFFF);
}

// Default for optional text fields; it has static lifetime, so pointers to it stay valid.
const std::string kEmpty;

// A comma separates strings, and a trailing comma before '}' is accepted. {"Hi"} encodes as 00 01
// 02 'H' 'i', and an empty body as 00 00.
void encodeStringList(SourceParser& p, std::vector<UInt8>& out) {
    std::vector<std::string> items;
    while (!p.atPunct("}")) {
        SourceLocation where = p.peek().where;
        items.push_back(p.expectString("a string"));
        if (items.back().size() > 255) throw CompileError(where, "a string holds at most 255 bytes");
        if (!p.atPunct("}")) p.expectPunct(",");
    }
    if (items.size() > 0xFFFF) throw CompileError(p.peek().where, "too many strings");
    putU16(out, long(items.size()));
    for (const auto& s : items) putPascal(out, s);
}

// Takes exactly one string, possibly joined from adjacent ones. Anything more before '}' fails in
// parseBody's expectPunct.
void encodeString(SourceParser& p, std::vector<UInt8>& out) {
    SourceLocation where = p.peek().where;
    std::string s = p.expectString("a string");
    if (s.size() > 255) throw CompileError(where, "a string holds at most 255 bytes");
    putPascal(out, s);
}

// An empty body gives zero bytes. The text is written raw, with no length prefix and no length
// limit.
void encodeText(SourceParser& p, std::vector<UInt8>& out) {
    std::string s = p.atPunct("}") ? std::string() : p.expectString("text");
    out.insert(out.end(), s.begin(), s.end());
}

// Same list rules as 'STR#'. For example, {128, 129} encodes as 00 02 00 80 00 81.
void encodeMenuBar(SourceParser& p, std::vector<UInt8>& out) {
    std::vector<long long> ids;
    while (!p.atPunct("}")) {
        ids.push_back(p.expectNumber(-32768, 32767, "a menu id"));
        if (!p.atPunct("}")) p.expectPunct(",");
    }
    putU16(out, long(ids.size()));
    for (long long id : ids) putU16(out, id);
}

// The table starts all zero, and statements apply in order, so a later fill overwrites earlier
// runs. "at 4: 0, 11;" sets entries 4 and 5. A run that walks past 255, such as "at 255: 1, 2",
// fails on its second value. The result replaces out entirely.
void encodeKeycodeTable(SourceParser& p, std::vector<UInt8>& out) {
    std::vector<UInt8> table(256, 0);
    while (!p.atPunct("}")) {
        if (p.atWord("fill")) {
            p.next();
            UInt8 value = UInt8(p.expectNumber(0, 255, "a byte"));
            std::fill(table.begin(), table.end(), value);
        } else if (p.atWord("at")) {
            p.next();
            long long index = p.expectNumber(0, 255, "an index from 0 to 255");
            p.expectPunct(":");
            for (;;) {
                SourceLocation where = p.peek().where;
                long long value = p.expectNumber(0, 255, "a byte");
                if (index > 255) throw CompileError(where, "the table has 256 entries");
                table[size_t(index++)] = UInt8(value);
                if (!p.atPunct(",")) break;
                p.next();
            }
        } else {
            throw CompileError(p.peek().where, "expected fill or at");
        }
        p.expectPunct(";");
    }
    out = table;
}

// ORs the bit of each word; plain adds nothing. For example, bold, italic gives 3. Unknown words
// are reported at the item's location.
long long styleBits(const std::vector<std::string>& words, const SourceLocation& where) {
    static const std::pair<const char*, int> kStyles[] = {{"plain", 0},      {"bold", 1},     {"italic", 2},
                                                          {"underline", 4},  {"outline", 8},  {"shadow", 16},
                                                          {"condense", 32},  {"extend", 64}};
    long long bits = 0;
    for (const auto& w : words) {
        bool known = false;
        for (const auto& s : kStyles)
            if (w == s.first) {
                bits |= s.second;
                known = true;
            }
        if (!known) throw CompileError(where, "unknown style " + w);
    }
    return bits;
}

// Menu fields and items may interleave. Items are buffered because the header's enable flags
// depend on every item. Bit 0 enables the menu, and item n uses bit n. With three items where the
// second is disabled, bits 0, 1 and 3 give 0xB.
void encodeMenu(SourceParser& p, ResID resourceID, std::vector<UInt8>& out) {
    FieldBlock menu;
    menu.where = p.peek().where;
    std::vector<UInt8> items;
    UInt32 enableFlags = 0;
    int itemCount = 0;
    while (!p.atPunct("}")) {
        if (!p.atWord("item")) {
            p.parseField(menu);
            continue;
        }
        p.next();
        SourceLocation where = p.peek().where;
        std::string text = p.expectString("the item's text");
        if (text.size() > 255) throw CompileError(where, "an item's text holds at most 255 bytes");
        FieldBlock item;
        item.where = where;
        // The block is optional: `item "Quit";` reads with an empty block, so every field takes
        // its default.
        if (p.atPunct("{")) item = p.parseFieldBlock();
        p.expectPunct(";");
        ++itemCount;
        putPascal(items, text);
        putU8(items, item.number("icon", 0, 0, 255));
        putU8(items, item.number("key", 0, 0, 255));
        putU8(items, item.number("mark", 0, 0, 255));
        std::vector<std::string> style = item.words("style");
        putU8(items, styleBits(style, item.where));
        // Items past 31 have no enable bit and are always enabled.
        if (item.flag("enabled", true) && itemCount <= 31) enableFlags |= UInt32(1) << itemCount;
        // Runs after all reads so any unknown item field is reported.
        item.finish();
    }
    // The menu id defaults to the resource's own id.
    putU16(out, menu.number("id", resourceID, -32768, 32767));
    putU16(out, menu.number("width", 0, -32768, 32767));
    putU16(out, menu.number("height", 0, -32768, 32767));
    putU32(out, menu.number("proc", 0, -0x80000000LL, 0x7FFFFFFF));
    if (menu.flag("enabled", true)) enableFlags |= 1;
    putU32(out, enableFlags);
    // The title has no fallback and is required.
    putPascal(out, menu.string("title", nullptr));
    menu.finish();
    out.insert(out.end(), items.begin(), items.end());
    // A zero byte ends the item list.
    out.push_back(0);
}

// Layout: bounds, proc, a visible byte plus a pad, a goAway byte plus a pad, refCon, the item list
// id for dialogs, then the title. goAway defaults to true for windows and false for dialogs.
void encodeWindowFields(FieldBlock& f, std::vector<UInt8>& out, bool dialog) {
    long long bounds[4];
    f.rect("bounds", bounds);
    putRect(out, bounds);
    putU16(out, f.number("proc", 0, -32768, 32767));
    // The bool is written as 1 or 0.
    putU8(out, f.flag("visible", true));
    putU8(out, 0);
    putU8(out, f.flag("goAway", !dialog));
    putU8(out, 0);
    putU32(out, f.number("refCon", 0, -0x80000000LL, 0xFFFFFFFFLL));
    if (dialog) putU16(out, f.number("items", 0, -32768, 32767));
    putPascal(out, f.string("title", &kEmpty));
    // has() is checked first because number() would otherwise write a default. A window titled
    // "OK" ends at offset 21, so one pad byte puts position at 22.
    if (f.has("position")) {
        if (out.size() % 2) out.push_back(0);
        putU16(out, f.number("position", 0, 0, 0xFFFF));
    }
    f.finish();
}

// Layout: bounds, value, a visible byte plus a pad, max, min, proc, refCon, title. max comes
// before min.
void encodeControl(FieldBlock& f, std::vector<UInt8>& out) {
    long long bounds[4];
    f.rect("bounds", bounds);
    putRect(out, bounds);
    putU16(out, f.number("value", 0, -32768, 32767));
    putU8(out, f.flag("visible", true));
    putU8(out, 0);
    putU16(out, f.number("max", 0, -32768, 32767));
    putU16(out, f.number("min", 0, -32768, 32767));
    putU16(out, f.number("proc", 0, -32768, 32767));
    putU32(out, f.number("refCon", 0, -0x80000000LL, 0xFFFFFFFFLL));
    putPascal(out, f.string("title", &kEmpty));
    f.finish();
}

// Each item is 4 zero bytes, bounds, a type byte, a data length and data padded to even length.
// The header stores count minus one, so one button "OK" gives 00 00 followed by a 16-byte item.
void encodeItemList(SourceParser& p, std::vector<UInt8>& out) {
    enum class Data { None, Text, Id };
    struct Kind {
        const char* name;
        UInt8 type;
        Data data;
        const char* field;
    };
    static const Kind kKinds[] = {
        {"user", 0, Data::None, ""},          {"button", 4, Data::Text, "title"},
        {"checkbox", 5, Data::Text, "title"}, {"radio", 6, Data::Text, "title"},
        {"control", 7, Data::Id, "id"},       {"statictext", 8, Data::Text, "text"},
        {"edittext", 16, Data::Text, "text"}, {"icon", 32, Data::Id, "id"},
        {"picture", 64, Data::Id, "id"},
    };
    std::vector<UInt8> items;
    long count = 0;
    while (!p.atPunct("}")) {
        Token word = p.peek();
        std::string kindName = p.expectWord("an item kind (user, button, checkbox, radio, control, statictext, "
                                            "edittext, icon, picture)");
        const Kind* kind = nullptr;
        for (const auto& k : kKinds)
            if (kindName == k.name) kind = &k;
        if (!kind) throw CompileError(word.where, "unknown item kind " + kindName);
        FieldBlock f = p.parseFieldBlock();
        // A semicolon after an item is optional here, unlike after MENU items.
        p.acceptPunct(";");
        long long bounds[4];
        f.rect("bounds", bounds);
        UInt8 type = kind->type;
        // Bit 0x80 of the type marks a disabled item.
        if (!f.flag("enabled", true)) type |= 0x80;
        std::vector<UInt8> data;
        if (kind->data == Data::Text) {
            std::string text = f.string(kind->field, &kEmpty);
            data.assign(text.begin(), text.end());
        } else if (kind->data == Data::Id) {
            // Id kinds need the field explicitly because number() would otherwise fall back to 0.
            if (!f.has(kind->field)) throw CompileError(f.where, std::string("missing field ") + kind->field);
            putU16(data, f.number(kind->field, 0, -32768, 32767));
        }
        f.finish();
        putU32(items, 0);
        putRect(items, bounds);
        putU8(items, type);
        // Text data is capped at 255 by string()'s default, so the length fits one byte.
        putU8(items, long(data.size()));
        items.insert(items.end(), data.begin(), data.end());
        if (data.size() % 2) items.push_back(0);
        ++count;
    }
    // An empty list is refused because count minus one is what gets stored.
    if (count == 0) throw CompileError(p.peek().where, "an item list needs at least one item");
    putU16(out, count - 1);
    out.insert(out.end(), items.begin(), items.end());
}

}  // namespace

// Returns false for types not listed, leaving the cursor untouched, so parseBody can report that
// the type has no typed form.
bool EncodeTypedResource(SourceParser& p, ResType type, ResID id, std::vector<UInt8>& data) {
    switch (type) {
    case 'STR#': encodeStringList(p, data); return true;
    case 'STR ': encodeString(p, data); return true;
    case 'TEXT': encodeText(p, data); return true;
    case 'MBAR': encodeMenuBar(p, data); return true;
    case 'KcoD': encodeKeycodeTable(p, data); return true;
    case 'MENU': encodeMenu(p, id, data); return true;
    case 'WIND': {
        // 'WIND', 'DLOG' and 'CNTL' bodies are bare field lists with no inner braces, and the
        // closing brace is left for parseBody.
        FieldBlock f = p.parseFieldsToBrace();
        encodeWindowFields(f, data, false);
        return true;
    }
    case 'DLOG': {
        FieldBlock f = p.parseFieldsToBrace();
        // items is required because number() would otherwise default it to 0.
        if (!f.has("items")) throw CompileError(f.where, "missing field items");
        encodeWindowFields(f, data, true);
        return true;
    }
    case 'CNTL': {
        FieldBlock f = p.parseFieldsToBrace();
        encodeControl(f, data);
        return true;
    }
    case 'DITL': encodeItemList(p, data); return true;
    default: return false;
    }
}
