// The applications' icons and their icon family file.
#include "app_icon.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace kbdgen {

namespace {

// Writes the value big-endian, most significant byte first, as the icon family's lengths need:
// 0x00001234 becomes the bytes 00 00 12 34.
void append32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector, which
// WriteAppIcon treats as an error.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Each pair is the tile gradient's top colour and bottom colour. Any other name throws, so callers
// must pass one of the three names.
AppIconStyle AppIconStyleFor(const std::string& application) {
    if (application == "editor") return {{74, 136, 222}, {30, 72, 160}};
    if (application == "agent") return {{86, 176, 110}, {34, 112, 64}};
    if (application == "installer") return {{238, 158, 70}, {186, 96, 28}};
    throw std::runtime_error("no icon for the application " + application);
}

Canvas DrawAppIcon(const AppIconStyle& style, int size) {
    // The drawing is designed on a 128-pixel grid and scaled by s. At size 32, s is 0.25, so the
    // tile's edges at 6 and 122 land on 1.5 and 30.5.
    const float s = float(size) / 128.0f;
    // The corners around the tile have the colour of a dialog's background.
    Canvas icon(size, size, Color{232, 232, 232});
    Shape tile = RoundRect(6 * s, 6 * s, 122 * s, 122 * s, 24 * s);
    // The shadow is the tile moved down by 2*s, black at 25% with a 3*s soft edge. It is filled
    // first, so the tile then covers it and leaves only a soft rim below.
    icon.Fill(Offset(tile, 0, 2 * s), Color{0, 0, 0}, 0.25f, 3 * s);
    // The gradient runs by y / size: row 0 gets the top colour, and the last row is almost the
    // bottom colour.
    icon.Fill(tile, [&](int, int y) { return Mix(style.top, style.bottom, float(y) / float(size)); });
    // The key cap: its sides, then its top face, lit from above.
    Shape cap = RoundRect(28 * s, 26 * s, 100 * s, 102 * s, 14 * s);
    // The cap's shadow lies lower and darker than the tile's, so the cap seems raised above the
    // tile.
    icon.Fill(Offset(cap, 0, 3 * s), Color{0, 0, 0}, 0.35f, 4 * s);
    icon.Fill(cap, Color{206, 208, 212});
    Shape face = RoundRect(34 * s, 30 * s, 94 * s, 90 * s, 10 * s);
    icon.Fill(face, [&](int, int y) { return Mix(Color{252, 252, 250}, Color{232, 233, 236}, float(y) / float(size)); });
    // The Command sign, centred on the face.
    TextMask sign = RenderText("\u2318", 0, short(44 * s), false);
    int inkWidth = sign.inkRight - sign.inkLeft, inkHeight = sign.inkBottom - sign.inkTop;
    if (inkWidth <= 0) throw std::runtime_error("the icon's sign draws nothing");
    // With inkAligned, (x, y) is where the ink's top-left goes, so subtracting half the ink's size
    // centres the sign on (64, 60). That is the face's centre, since the face spans 34..94 and
    // 30..90.
    icon.Draw(sign, int(64 * s) - inkWidth / 2, int(60 * s) - inkHeight / 2, Color{40, 44, 52}, true);
    return icon;
}

void WriteAppIcon(const AppIconStyle& style, const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    struct Element {
        const char* type;
        int size;
    };
    std::vector<uint8_t> family;
    // Each element is drawn at its own size rather than scaled from another image.
    for (Element e : {Element{"icp5", 32}, Element{"ic07", 128}}) {
        Canvas icon = DrawAppIcon(style, e.size);
        std::filesystem::path png = folder / (std::string("AppIcon-") + std::to_string(e.size) + ".png");
        WritePng(icon.Pixels(), icon.width(), icon.height(), png);
        // The PNG is read back because the icon family embeds the PNG file's bytes unchanged.
        std::vector<uint8_t> bytes = readFile(png);
        if (bytes.empty()) throw std::runtime_error(png.string() + " cannot be read back");
        family.insert(family.end(), e.type, e.type + 4);
        // An element's length counts its own 8-byte header (type and length) as well as the PNG
        // data.
        append32(family, uint32_t(bytes.size() + 8));
        family.insert(family.end(), bytes.begin(), bytes.end());
        // The 128-pixel PNG is kept as AppIcon.png. The 32-pixel one was needed only for its
        // bytes, so it is removed.
        if (e.size == 128) std::filesystem::rename(png, folder / "AppIcon.png");
        else std::filesystem::remove(png);
    }
    std::vector<uint8_t> file = {'i', 'c', 'n', 's'};
    // The family's total length also counts the file's own 8-byte header, 'icns' and this length.
    append32(file, uint32_t(family.size() + 8));
    file.insert(file.end(), family.begin(), family.end());
    std::ofstream out(folder / "AppIcon.icns", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // The stream's state is checked after the write, so a failed open or a short write both throw
    // here.
    if (!out) throw std::runtime_error((folder / "AppIcon.icns").string() + " cannot be written");
}

}  // namespace kbdgen
