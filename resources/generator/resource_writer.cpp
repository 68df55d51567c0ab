// The keyboard's resource source and picture files.
#include "resource_writer.h"

#include "core/keycode_tables.h"
#include "keyboard_picture.h"
#include "labels.h"

#include <toolbox/quickdraw.h>

#include <cstdio>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kbdgen {
namespace {

std::string RectText(const PixelRect& r, int dv = 0, int dh = 0) {
    return "{" + std::to_string(r.top + dv) + ", " + std::to_string(r.left + dh) + ", " + std::to_string(r.bottom + dv) +
           ", " + std::to_string(r.right + dh) + "}";
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string HexBody(const std::vector<UInt8>& bytes) {
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes.size(); i += 32) {
        out += "    \"";
        for (size_t k = i; k < std::min(bytes.size(), i + 32); ++k) {
            out += digits[bytes[k] >> 4];
            out += digits[bytes[k] & 15];
        }
        out += "\"\n";
    }
    return out;
}

std::string PictBytes(const Canvas& canvas) {
    std::vector<uint32_t> pixels = canvas.Pixels();
    std::vector<UInt8> bytes;
    if (TbxEncodePictBytes(pixels.data(), short(canvas.width()), short(canvas.height()), canvas.width(), 32, bytes) !=
        noErr)
        throw std::runtime_error("the picture cannot be encoded");
    return std::string(bytes.begin(), bytes.end());
}

std::vector<UInt8> OutlineIcon(const Key& key, const Canvas& picture) {
    KeyMask mask = MakeKeyMask(key);
    std::vector<uint32_t> pixels = picture.Pixels(key.bounds);
    BitMap bitmap{};
    bitmap.baseAddr = reinterpret_cast<Ptr>(mask.bits.data());
    bitmap.rowBytes = SInt16(mask.rowBytes);
    bitmap.bounds = Rect{0, 0, SInt16(mask.height), SInt16(mask.width)};
    std::vector<UInt8> bytes;
    if (TbxEncodeCIcon(pixels.data(), short(mask.width), short(mask.height), mask.width, &bitmap, bytes) != noErr)
        throw std::runtime_error("an outline icon cannot be encoded");
    return bytes;
}

void WritePane(std::ostringstream& out, const Keyboard& keyboard, const WindowIds& ids, bool fnPane, int paneTop,
               int paneLeft, const Canvas& picture) {
    const int base = fnPane ? ids.fnBase() : ids.mainBase();
    const auto positions = PanePositions(keyboard, fnPane);
    const auto defaults = DefaultCodes(keyboard.layout);
    const PixelRect pane{0, 0, keyboard.paneHeight, keyboard.paneWidth};
    const char* paneName = fnPane ? "Fn pane" : "main pane";

    out << "\n// ---- The " << paneName << " ----\n";
    out << "resource 'CNTL' (" << ids.paneRect(base) << ", \"" << keyboard.variant << " " << paneName << "\") {\n"
        << "  bounds = " << RectText(pane, paneTop, paneLeft) << "; proc = 256; value = 0; max = 0; min = 0;\n};\n";
    for (int list = 0; list < 2; ++list) {
        out << "resource 'DITL' (" << base + list * 2 << ", \"" << keyboard.variant << " " << paneName
            << (list ? " key tops" : " keys") << "\") {\n";
        out << "  user { bounds = " << RectText(pane) << "; enabled = false; };\n";
        for (auto& p : positions)
            out << "  user { bounds = " << RectText(list ? p.key->keytop : p.key->bounds)
                << "; enabled = false; };  // position " << p.position << "\n";
        out << "};\n";
    }
    for (auto& p : positions) {
        std::string title = p.value >= 254 ? "Fn" : LabelFor(defaults[size_t(p.value)], keyboard.layout).name;
        if (defaults[size_t(p.value)] & 0x80 && p.value < 254) title = "Usage " + std::to_string(p.value);
        out << "resource 'CNTL' (" << base + p.position << ") {\n"
            << "  bounds = " << RectText(p.key->bounds, paneTop, paneLeft) << "; value = " << p.value
            << "; max = 255; min = 0; proc = " << (p.key->plain ? 2049 : 2048) << "; title = " << Quoted(title)
            << ";\n};\n";
    }
    // One outline per usage: the second navigation keys share the outline of their usage, so they must have
    // the same shape as the first ones.
    std::map<int, std::vector<UInt8>> outlines;
    for (auto& p : positions) {
        std::vector<UInt8> icon = OutlineIcon(*p.key, picture);
        auto [it, added] = outlines.emplace(p.value, icon);
        if (!added) {
            KeyMask a = MakeKeyMask(*p.key);
            for (auto& q : positions)
                if (q.value == p.value && q.key != p.key && MakeKeyMask(*q.key).bits != a.bits)
                    throw std::runtime_error("the two keys of usage " + std::to_string(p.value) +
                                             " share an outline but differ in shape");
        }
    }
    for (auto& [usage, icon] : outlines)
        out << "resource 'cicn' (" << base + usage << ") { hex\n" << HexBody(icon) << "};\n";
}

}  // namespace

std::array<uint8_t, 256> DefaultCodes(int layout) {
    std::array<uint8_t, 256> table = kBuiltinKeycodetable;
    table[0x35] = layout == kLayoutJis ? 0x37 : 0x32;
    table[0xE4] = 0x3E, table[0xE5] = 0x3C, table[0xE6] = 0x3D, table[0xE7] = 0x36, table[0x88] = 0x36;
    return table;
}

void WriteFileAtomically(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error(path.string() + ": cannot be written");
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
            throw std::runtime_error(path.string() + ": cannot be written");
        }
        done += size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(path.string() + ": cannot be written");
    }
}

Output WriteKeyboardResources(const Keyboard& keyboard, const WindowIds& ids, int paneTop, int paneLeft,
                              const Canvas& picture, const Canvas& labelSheet, const std::filesystem::path& folder,
                              const std::string& stem) {
    Output output{folder / (stem + "_keyboard.r"), folder / (stem + "_picture.pict"), folder / (stem + "_labels.pict")};
    WriteFileAtomically(output.picture, PictBytes(picture));
    WriteFileAtomically(output.labels, PictBytes(labelSheet));

    std::ostringstream out;
    out << "// The " << keyboard.name << " " << keyboard.variant << " keyboard of the layout window (layout "
        << keyboard.layout << "), made by kbdgen from its geometry description. Do not edit: edit the geometry.\n";
    out << "resource 'PICT' (" << ids.picture << ", \"" << keyboard.variant << " keyboard\", purgeable) { file "
        << Quoted(output.picture.filename().string()) << " };\n";
    out << "resource 'PICT' (" << ids.labels() << ", \"" << keyboard.variant << " key-top labels\", purgeable) { file "
        << Quoted(output.labels.filename().string()) << " };\n";
    out << "\n// The label position list: item code + 2 for codes 0 to 127, item 130 for the no-code state.\n";
    out << "resource 'DITL' (" << ids.labels() << ", \"" << keyboard.variant << " label positions\") {\n";
    out << "  user { bounds = " << RectText({0, 0, LabelSheetHeight(), LabelSheetWidth()}) << "; enabled = false; };\n";
    for (int code = 0; code <= kNoCode; ++code)
        out << "  user { bounds = " << RectText(LabelRect(code)) << "; enabled = false; };  // "
            << LabelFor(code, keyboard.layout).name << "\n";
    out << "};\n";
    WritePane(out, keyboard, ids, false, paneTop, paneLeft, picture);
    WritePane(out, keyboard, ids, true, paneTop, paneLeft, picture);
    WriteFileAtomically(output.source, out.str());
    return output;
}

Canvas ComposePane(const Keyboard& keyboard, const Canvas& picture, const Canvas& labelSheet, bool fnPane) {
    Canvas pane = picture;
    const auto defaults = DefaultCodes(keyboard.layout);
    std::map<const Key*, int> shown;  // the key's usage that is visible (the last of stacked keys)
    for (auto& p : PanePositions(keyboard, fnPane)) shown[p.key] = p.value;
    for (auto& [key, usage] : shown) {
        if (fnPane && usage >= 254) {
            // A held key: the picture colourised with a grey background (white becomes grey, black stays).
            KeyMask mask = MakeKeyMask(*key);
            for (int y = 0; y < mask.height; ++y)
                for (int x = 0; x < mask.width; ++x)
                    if (mask.at(x, y)) {
                        Color c = pane.at(key->bounds.left + x, key->bounds.top + y);
                        pane.set(key->bounds.left + x, key->bounds.top + y, Color{c.r * 0.5f, c.g * 0.5f, c.b * 0.5f});
                    }
        }
        if (key->plain) continue;
        int code = usage < 256 ? defaults[size_t(usage)] : 0xFF;
        PixelRect from = LabelRect(code & 0x80 ? kNoCode : code);
        for (int y = 0; y < kLabelSize; ++y)
            for (int x = 0; x < kLabelSize; ++x)
                pane.set(key->keytop.left + x, key->keytop.top + y, labelSheet.at(from.left + x, from.top + y));
    }
    return pane;
}

}  // namespace kbdgen
