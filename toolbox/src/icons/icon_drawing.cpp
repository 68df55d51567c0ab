// The built-in icons, drawn with QuickDraw on a 32 x 32 design grid scaled into the square they are plotted in.
#include "icons_internal.h"

#include <toolbox/quickdraw_text.h>

#include <cstring>

namespace tbx_icons {

namespace {

// Maps the design grid (0..32) onto the square.
struct Grid {
    Rect square;
    // Scales by the square's width for both axes, truncating. For a square 64 wide, unit 8 gives
    // base + 16. The arithmetic is done in int, so the product does not overflow a short.
    short at(short base, short unit) const { return short(base + unit * (square.right - square.left) / 32); }
    Rect rect(short left, short top, short right, short bottom) const {
        // Rect is ordered top, left, bottom, right, so the left-top-right-bottom arguments are
        // reordered here.
        return Rect{at(square.top, top), at(square.left, left), at(square.top, bottom), at(square.left, right)};
    }
    short h(short unit) const { return at(square.left, unit); }
    short v(short unit) const { return at(square.top, unit); }
};

// Disabled icons are paler, selected ones darker, as the Finder shows them.
RGBColor tone(RGBColor c, IconTransformType transform) {
    // Moves value toward toward by percent: 0x2E2E mixed 55% toward 0xFFFF gives 0xA194.
    auto mix = [](UInt16 value, UInt16 toward, int percent) {
        return UInt16(int(value) + (int(toward) - int(value)) * percent / 100);
    };
    // Only the low byte is compared for disabled or offline, which wins over the selected bit. A
    // disabled, selected icon is pale, not dark.
    if ((transform & 0xFF) == kTransformDisabled || (transform & 0xFF) == kTransformOffline)
        return RGBColor{mix(c.red, 0xFFFF, 55), mix(c.green, 0xFFFF, 55), mix(c.blue, 0xFFFF, 55)};
    if (transform & kTransformSelected) return RGBColor{mix(c.red, 0, 35), mix(c.green, 0, 35), mix(c.blue, 0, 35)};
    return c;
}

class Painter {
public:
    // The foreground colour is saved at construction and restored when the painter is destroyed,
    // so drawing leaves the port's colour as it was.
    Painter(const Rect& square, IconTransformType transform) : grid_{square}, transform_(transform) {
        GetForeColor(&saved_);
    }
    ~Painter() { RGBForeColor(&saved_); }
    void colour(UInt16 r, UInt16 g, UInt16 b) {
        RGBColor c = tone(RGBColor{r, g, b}, transform_);
        RGBForeColor(&c);
    }
    void fill(short l, short t, short r, short b) {
        Rect rect = grid_.rect(l, t, r, b);
        PaintRect(&rect);
    }
    void frame(short l, short t, short r, short b) {
        Rect rect = grid_.rect(l, t, r, b);
        FrameRect(&rect);
    }
    void fillRound(short l, short t, short r, short b, short corner) {
        Rect rect = grid_.rect(l, t, r, b);
        // The corner is converted from design units to pixels as the distance from the grid's
        // origin.
        short c = short(grid_.h(corner) - grid_.h(0));
        PaintRoundRect(&rect, c, c);
    }
    void frameRound(short l, short t, short r, short b, short corner) {
        Rect rect = grid_.rect(l, t, r, b);
        short c = short(grid_.h(corner) - grid_.h(0));
        FrameRoundRect(&rect, c, c);
    }
    void line(short h1, short v1, short h2, short v2) {
        MoveTo(grid_.h(h1), grid_.v(v1));
        LineTo(grid_.h(h2), grid_.v(v2));
    }

private:
    Grid grid_;
    IconTransformType transform_;
    RGBColor saved_;
};

void drawApplication(Painter& p) {
    // A blue tile with a small window on it: a program.
    p.colour(0x2E2E, 0x6B6B, 0xD6D6);
    p.fillRound(2, 2, 30, 30, 8);
    p.colour(0x1818, 0x3C3C, 0x8A8A);
    p.frameRound(2, 2, 30, 30, 8);
    p.colour(0xFFFF, 0xFFFF, 0xFFFF);
    p.fill(8, 10, 24, 24);
    p.colour(0xC8C8, 0xD4D4, 0xE8E8);
    p.fill(8, 10, 24, 13);
    p.colour(0x1818, 0x3C3C, 0x8A8A);
    p.frame(8, 10, 24, 24);
}

void drawDocument(Painter& p) {
    // A page with its corner folded and a few lines of text.
    p.colour(0xFFFF, 0xFFFF, 0xFFFF);
    p.fill(6, 2, 26, 30);
    p.colour(0x5050, 0x5050, 0x5050);
    p.line(6, 2, 20, 2);
    p.line(20, 2, 26, 8);
    p.line(26, 8, 26, 29);
    p.line(26, 29, 6, 29);
    p.line(6, 29, 6, 2);
    p.line(20, 2, 20, 8);
    p.line(20, 8, 26, 8);
    p.colour(0xA0A0, 0xA0A0, 0xA0A0);
    // Text lines are drawn at rows 12, 16, 20 and 24.
    for (short v = 12; v <= 24; v = short(v + 4)) p.line(9, v, 23, v);
}

void drawFolder(Painter& p, bool system) {
    // A folder: a tab and a body.
    p.colour(0x7A7A, 0xB0B0, 0xE8E8);
    p.fillRound(3, 6, 14, 11, 3);
    p.colour(0x9292, 0xC4C4, 0xF4F4);
    p.fillRound(3, 9, 29, 27, 3);
    p.colour(0x3C3C, 0x6E6E, 0xA8A8);
    p.frameRound(3, 9, 29, 27, 3);
    if (system) {
        // The system folder carries the system's mark.
        p.colour(0x3030, 0x3030, 0x3030);
        p.fillRound(12, 13, 20, 23, 3);
    }
}

void drawExtension(Painter& p) {
    // A grey puzzle piece.
    p.colour(0x9090, 0x9898, 0xA4A4);
    p.fill(6, 10, 26, 28);
    p.fillRound(12, 4, 20, 12, 8);
    p.colour(0x4848, 0x4C4C, 0x5454);
    p.frame(6, 10, 26, 28);
}

void drawTrash(Painter& p) {
    // A can with a lid and ribs.
    p.colour(0xB8B8, 0xBCBC, 0xC4C4);
    p.fill(8, 8, 24, 30);
    p.colour(0x6060, 0x6464, 0x6C6C);
    p.frame(8, 8, 24, 30);
    p.fill(6, 5, 26, 8);
    p.fill(13, 3, 19, 5);
    // Ribs are drawn at columns 12, 16 and 20.
    for (short h = 12; h <= 20; h = short(h + 4)) p.line(h, 11, h, 27);
}

void drawPreferences(Painter& p) {
    // A panel with two sliders.
    p.colour(0xD8D8, 0xD8D8, 0xDCDC);
    p.fillRound(3, 5, 29, 27, 4);
    p.colour(0x5858, 0x5858, 0x6060);
    p.frameRound(3, 5, 29, 27, 4);
    p.line(8, 12, 24, 12);
    p.line(8, 20, 24, 20);
    p.fill(11, 10, 14, 15);
    p.fill(18, 18, 21, 23);
}

void drawUnknown(Painter& p) {
    // A grey tile with a question mark.
    p.colour(0xC8C8, 0xC8C8, 0xC8C8);
    p.fillRound(4, 4, 28, 28, 6);
    p.colour(0x5050, 0x5050, 0x5050);
    p.frameRound(4, 4, 28, 28, 6);
    p.line(12, 11, 16, 8);
    p.line(16, 8, 20, 11);
    p.line(20, 11, 16, 16);
    p.line(16, 16, 16, 20);
    p.fill(15, 23, 18, 26);
}

}  // namespace

void DrawIcon(OSType type, const Rect& r, IconTransformType transform) {
    PenState pen;
    GetPenState(&pen);
    PenNormal();
    {
        // The inner block destroys the painter, restoring the colour, before the pen state is put
        // back.
        Painter painter(r, transform);
        switch (type) {
        case kGenericApplicationIcon: drawApplication(painter); break;
        case kGenericFolderIcon: drawFolder(painter, false); break;
        case kSystemFolderIcon: drawFolder(painter, true); break;
        case kGenericExtensionIcon:
        case kGenericKernelExtensionIcon: drawExtension(painter); break;
        case kTrashIcon: drawTrash(painter); break;
        case kGenericPreferencesIcon: drawPreferences(painter); break;
        case kUnknownFSObjectIcon: drawUnknown(painter); break;
        // Any other type is drawn as a plain document.
        default: drawDocument(painter); break;
        }
    }
    SetPenState(&pen);
}

void DrawImage(const OpaqueIconRef& icon, const Rect& r, IconTransformType transform) {
    // The offscreen image is exactly the icon's pixel size, with its top-left at 0, 0.
    Rect bounds{0, 0, short(icon.height), short(icon.width)};
    GWorldPtr image = nullptr;
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    // The current port is read here, and it is the destination of the copy below.
    GetGWorld(&port, &device);
    // If the offscreen image cannot be made, nothing is drawn and no error is reported.
    if (NewGWorld(&image, 32, &bounds, nullptr, nullptr, 0) != noErr || !image) return;
    PixMapHandle pixels = GetGWorldPixMap(image);
    LockPixels(pixels);
    auto* base = reinterpret_cast<UInt8*>(GetPixBaseAddr(pixels));
    // Only these exact transform values change the pixels, unlike tone, which masks the low byte.
    const bool pale = transform == kTransformDisabled || transform == kTransformOffline;
    const bool dark = transform == kTransformSelected;
    for (int y = 0; y < icon.height; ++y) {
        for (int x = 0; x < icon.width; ++x) {
            UInt32 p = icon.pixels[size_t(y) * size_t(icon.width) + size_t(x)];
            if (pale || dark) {
                UInt32 out = 0;
                // Shifts 0, 8 and 16 cover the three low bytes. The byte above them is left zero
                // in the result.
                for (int shift = 0; shift <= 16; shift += 8) {
                    UInt32 c = (p >> shift) & 0xFF;
                    // Pale moves each channel halfway to white, so 0x40 becomes 159. Dark keeps
                    // two thirds, so 144 becomes 96.
                    c = pale ? (c + 255) / 2 : c * 2 / 3;
                    out |= c << shift;
                }
                p = out;
            }
            // Rows are addressed by the pixmap's row bytes, which may exceed the width times 4.
            // Each pixel is 4 bytes at depth 32.
            std::memcpy(base + size_t(y) * size_t(GetPixRowBytes(pixels)) + size_t(x) * 4, &p, 4);
        }
    }
    // A plain copy: black and white fore and back colours leave the pixels as they are.
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    ForeColor(blackColor);
    BackColor(whiteColor);
    // The copy scales the icon's bounds into r.
    CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(port), &bounds, &r, srcCopy, nullptr);
    RGBForeColor(&fore);
    RGBBackColor(&back);
    // The pixels are unlocked before the image is disposed.
    UnlockPixels(pixels);
    DisposeGWorld(image);
}

}  // namespace tbx_icons
