// Text helpers of the widget drawing: system text to UTF-8, text placed in rectangles, wrapped text.
#include <toolbox/appearance.h>
#include <toolbox/text_encoding.h>

#include <vector>

std::string TbxSystemTextToUtf8(const unsigned char* bytes, size_t length) {
    // texts of resources and Str255s are in the system encoding (Mac Roman, or MacJapanese for Japanese)
    return TbxUtf8FromSystemText(bytes, length);
}

std::string TbxPascalToUtf8(ConstStr255Param s) { return s ? TbxSystemTextToUtf8(s + 1, s[0]) : std::string(); }

namespace {

// Runs the drawing with the port's clip narrowed to r, then restores the clip.
template <typename F>
void withClip(const Rect& r, F draw) {
    RgnHandle saved = NewRgn();
    GetClip(saved);
    RgnHandle narrowed = NewRgn();
    RectRgn(narrowed, &r);
    SectRgn(narrowed, saved, narrowed);
    SetClip(narrowed);
    draw();
    SetClip(saved);
    DisposeRgn(narrowed);
    DisposeRgn(saved);
}

}  // namespace

void TbxDrawTextInRect(const Rect& r, std::string_view utf8, bool centred) {
    FontInfo info;
    GetFontInfo(&info);
    short width = TbxMeasureUTF8(utf8);
    short h = centred ? short(r.left + (r.right - r.left - width) / 2) : r.left;
    if (h < r.left) h = r.left;
    short textHeight = short(info.ascent + info.descent);
    short v = short(r.top + (r.bottom - r.top - textHeight) / 2 + info.ascent);
    withClip(r, [&] {
        MoveTo(h, v);
        TbxDrawUTF8(utf8);
    });
}

short TbxDrawWrappedText(const Rect& r, std::string_view utf8, bool measureOnly) {
    FontInfo info;
    GetFontInfo(&info);
    short lineHeight = short(info.ascent + info.descent + info.leading + 1);
    short maxWidth = short(r.right - r.left);
    std::vector<std::string> lines;
    std::string line;
    size_t i = 0;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    while (i <= utf8.size()) {
        size_t end = i;
        while (end < utf8.size() && utf8[end] != ' ' && utf8[end] != '\r' && utf8[end] != '\n') ++end;
        std::string word(utf8.substr(i, end - i));
        std::string candidate = line.empty() ? word : line + " " + word;
        if (TbxMeasureUTF8(candidate) <= maxWidth) {
            line = candidate;
        } else {
            if (!line.empty()) flush();
            // A word wider than the whole line (Japanese text has no spaces to break at) is broken between
            // characters: as many as fit on each line, at least one.
            size_t at = 0;
            while (at < word.size()) {
                size_t next = at + 1;
                while (next < word.size() && (UInt8(word[next]) & 0xC0) == 0x80) ++next;
                std::string longer = line + word.substr(at, next - at);
                if (!line.empty() && TbxMeasureUTF8(longer) > maxWidth) {
                    flush();
                    continue;
                }
                line = std::move(longer);
                at = next;
            }
        }
        if (end < utf8.size() && (utf8[end] == '\r' || utf8[end] == '\n')) flush();
        i = end + 1;
    }
    if (!line.empty()) flush();
    short used = short(lines.size() * lineHeight);
    if (measureOnly) return used;
    withClip(r, [&] {
        short v = short(r.top + info.ascent);
        for (const std::string& l : lines) {
            MoveTo(r.left, v);
            TbxDrawUTF8(l);
            v = short(v + lineHeight);
        }
    });
    return used;
}
