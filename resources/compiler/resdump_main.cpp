// resdump: prints a resource file readably.
//
//   resdump FILE                  one line per resource in map order: 'TYPE' id size "name" 0xattributes
//   resdump --hex TYPE ID FILE    that resource's bytes as lowercase hexadecimal on one line
//   resdump --png TYPE ID FILE OUT.png
//                                 renders a 'PICT' (at its frame's size) or a 'cicn' (on white) to a PNG file
//
// Options and the file names may come in any order (resdump FILE OUT.png --png PICT 128 works too): --hex and
// --png each take exactly their two values, the rest are FILE and, with --png, OUT.png.
// A file that is not a valid resource file gives a message and status 1; a missing resource status 2.
// Each way of showing a resource is one option and one function, so new ones slot in beside --hex.
#include <toolbox/errors.h>
#include <toolbox/mac_roman.h>
#include <toolbox/quickdraw.h>
#include <toolbox/quickdraw_pictures.h>
#include <toolbox/resources.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>

namespace {

// Mac Roman text as UTF-8, with quotes, backslashes and control characters escaped.
std::string printable(const std::string& macRoman) {
    std::string out;
    for (char c : TbxUtf8FromMacRoman(macRoman)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string typeText(ResType type) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(char((type >> shift) & 0xFF));
    return printable(s);
}

bool parseType(const std::string& text, ResType& type) {
    std::string macRoman;
    char32_t refused = 0;
    if (!TbxMacRomanFromUtf8(text, macRoman, &refused) || macRoman.size() != 4) return false;
    type = 0;
    for (unsigned char c : macRoman) type = (type << 8) | c;
    return true;
}

bool parseID(const std::string& text, ResID& id) {
    try {
        size_t used = 0;
        long value = std::stol(text, &used, 0);
        if (used != text.size() || value < -32768 || value > 32767) return false;
        id = ResID(value);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void listResources(const TbxResourceImage& image) {
    for (const TbxResource& res : image.resources) {
        char attributes[8];
        std::snprintf(attributes, sizeof attributes, "0x%02x", res.attributes);
        std::cout << "'" << typeText(res.type) << "' " << res.id << " " << res.data.size() << " \""
                  << printable(res.name) << "\" " << attributes << "\n";
    }
}

// The resource named by TYPE ID, or null after a message.
const TbxResource* findResource(const TbxResourceImage& image, const std::string& file, const std::string& typeArg,
                                const std::string& idArg) {
    ResType type;
    ResID id;
    if (!parseType(typeArg, type)) {
        std::cerr << "resdump: a type is four Mac Roman characters, not \"" << typeArg << "\"\n";
        return nullptr;
    }
    if (!parseID(idArg, id)) {
        std::cerr << "resdump: not a resource id: " << idArg << "\n";
        return nullptr;
    }
    for (const TbxResource& res : image.resources)
        if (res.type == type && res.id == id) return &res;
    std::cerr << "resdump: " << file << ": no resource '" << typeText(type) << "' " << id << "\n";
    return nullptr;
}

int printHex(const TbxResourceImage& image, const std::string& file, const std::vector<std::string>& which) {
    const TbxResource* res = findResource(image, file, which[0], which[1]);
    if (!res) return 2;
    static const char digits[] = "0123456789abcdef";
    std::string line;
    for (UInt8 b : res->data) {
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 15]);
    }
    std::cout << line << "\n";
    return 0;
}

// Draws the picture or icon into a 32-bit offscreen world on white and writes that as PNG.
int renderPng(const TbxResourceImage& image, const std::string& file, const std::vector<std::string>& which) {
    const TbxResource* res = findResource(image, file, which[0], which[1]);
    if (!res) return 2;
    const std::vector<UInt8>& data = res->data;
    std::string why;
    Rect frame = {0, 0, 0, 0};
    CIconHandle icon = nullptr;
    if (res->type == 'PICT') {
        if (data.size() < 10) {
            std::cerr << "resdump: the picture is too short to have a frame\n";
            return 1;
        }
        auto word = [&](size_t at) { return short((data[at] << 8) | data[at + 1]); };
        frame = {0, 0, short(word(6) - word(2)), short(word(8) - word(4))};
    } else if (res->type == 'cicn') {
        if (TbxDecodeCIcon(data.data(), data.size(), &icon) != noErr) {
            std::cerr << "resdump: the icon is damaged\n";
            return 1;
        }
        const Rect& b = (**icon).iconPMap.bounds;
        frame = {0, 0, short(b.bottom - b.top), short(b.right - b.left)};
    } else {
        std::cerr << "resdump: only 'PICT' and 'cicn' resources can be rendered\n";
        return 2;
    }
    if (frame.bottom <= 0 || frame.right <= 0 || frame.bottom > 8192 || frame.right > 8192) {
        std::cerr << "resdump: the image has no usable size\n";
        if (icon) DisposeCIcon(icon);
        return 1;
    }

    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &frame, nullptr, nullptr, 0) != noErr) {
        std::cerr << "resdump: no memory for a " << frame.right << "x" << frame.bottom << " image\n";
        if (icon) DisposeCIcon(icon);
        return 1;
    }
    SetGWorld(world, nullptr);
    RGBColor white = {0xFFFF, 0xFFFF, 0xFFFF};
    RGBBackColor(&white);
    EraseRect(&frame);
    OSErr err = noErr;
    if (icon) {
        PlotCIcon(&frame, icon);
        DisposeCIcon(icon);
    } else {
        err = TbxDrawPictureData(data.data(), data.size(), &frame, &why);
    }
    OSErr written = TbxWritePixMapPng(GetGWorldPixMap(world), &frame, which[2]);
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    if (err != noErr) std::cerr << "resdump: the picture is damaged (" << why << "); what could be drawn was kept\n";
    if (written != noErr) {
        std::cerr << "resdump: cannot write " << which[2] << "\n";
        return 1;
    }
    return err == noErr ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Prints the resources of a resource file (map in the data fork).", "resdump");
    std::string file;
    std::vector<std::string> hex;
    // Exactly two values each, never more: what follows them is FILE (and OUT), wherever the option stands.
    auto* hexOption = app.add_option("--hex", hex, "Print the bytes of resource TYPE ID as hexadecimal")
                          ->expected(2)
                          ->allow_extra_args(false)
                          ->type_name("TYPE ID");
    std::vector<std::string> png;
    std::string out;
    auto* pngOption = app.add_option("--png", png, "Render 'PICT' or 'cicn' resource TYPE ID into the PNG file OUT")
                          ->expected(2)
                          ->allow_extra_args(false)
                          ->type_name("TYPE ID");
    hexOption->excludes(pngOption);
    app.add_option("file", file, "The resource file")->required();
    app.add_option("out", out, "The PNG file to write (only with --png)");
    app.footer("Usage: resdump FILE | resdump --hex TYPE ID FILE | resdump --png TYPE ID FILE OUT.png\n"
               "TYPE is four characters ('STR ' with its space), ID a number (decimal or 0x hex).");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;  // --help, or a usage error
    }
    if (!out.empty() && png.empty()) {
        std::cerr << "resdump: a second file name (" << out << ") is only taken with --png TYPE ID\n";
        return 2;
    }

    TbxResourceImage image;
    OSErr err = TbxReadResourceImageFile(file, image);
    if (err == mapReadErr) {
        std::cerr << "resdump: " << file << ": not a valid resource file (damaged or truncated map)\n";
        return 1;
    }
    if (err != noErr) {
        std::cerr << "resdump: " << file << ": cannot be read (" << TbxErrorText(err) << ")\n";
        return 1;
    }
    if (!hex.empty()) return printHex(image, file, hex);
    if (!png.empty()) {
        if (out.empty()) {
            std::cerr << "resdump: --png needs the PNG file to write: resdump --png TYPE ID FILE OUT.png\n";
            return 2;
        }
        return renderPng(image, file, {png[0], png[1], out});
    }
    listResources(image);
    return 0;
}
