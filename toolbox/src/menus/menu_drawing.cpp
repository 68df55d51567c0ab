// The menu bar strip and pulled-down menus on the screen, in a clean Aqua-like style.
#include "menus_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/display.h>

#include <algorithm>
#include <cctype>

namespace tbx_menus {

namespace {

constexpr short kTitleFontSize = 14;
// Each item row is 20 pixels tall and each separator row 10. MenuFrame, ItemRect and ItemAt all
// derive positions from these.
constexpr short kItemHeight = 20;
constexpr short kSeparatorHeight = 10;
// The mark column sits at an item's left and the command-key column at its right; the item text is
// drawn between them.
constexpr short kMarkWidth = 22;
constexpr short kKeyWidth = 44;

// Id of the hilited title; drawMenuBarStrip paints the title whose menu has this id.
MenuID g_hilited = 0;
// The menu currently pulled down, its screen top-left and its highlighted item. drawShownMenu
// draws from this.
ShownMenu g_shown;
bool g_drawingInstalled = false;

// Widens 8-bit channels to 16 bits by multiplying by 0x101, so 0xFF becomes 0xFFFF and 0x80
// becomes 0x8080.
RGBColor rgb(UInt32 hex) {
    return RGBColor{UInt16(((hex >> 16) & 0xFF) * 0x101), UInt16(((hex >> 8) & 0xFF) * 0x101), UInt16((hex & 0xFF) * 0x101)};
}

void fore(UInt32 hex) {
    RGBColor c = rgb(hex);
    RGBForeColor(&c);
}

// Runs drawing in a port with the menu font, restoring the current port afterwards.
template <typename F>
void inPort(CGrafPtr port, F draw) {
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(port, nullptr);
    PenState pen;
    GetPenState(&pen);
    RGBColor savedFore, savedBack;
    GetForeColor(&savedFore);
    GetBackColor(&savedBack);
    TextFont(systemFont);
    TextSize(kTitleFontSize);
    TextMode(srcOr);
    draw();
    // The text face is reset to normal rather than restored. The font, size and mode set above are
    // left in place.
    TextFace(normal);
    SetPenState(&pen);
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
    SetGWorld(savedPort, savedDevice);
}

short itemHeight(const MenuItemRecord& item) { return item.separator() ? kSeparatorHeight : kItemHeight; }

std::string keyText(const MenuItemRecord& item) {
    // No key, or the escape code 0x1B, shows no shortcut.
    if (!item.key || item.key == 0x1B) return {};
    return std::string("\xE2\x8C\x98") + char(std::toupper(item.key));  // U+2318 then the key
}

void drawMenuBarStrip(CGrafPtr port) {
    inPort(port, [] {
        Rect strip{0, 0, kTbxMenuBarHeight, TbxScreenBounds().right};
        for (short y = 0; y < kTbxMenuBarHeight; ++y) {
            // Each row is a grey 2 steps darker than the row above: row 0 is 0xFAFAFA and row 5 is
            // 0xF0F0F0.
            UInt32 level = UInt32(0xFA - y * 2);
            fore(level << 16 | level << 8 | level);
            MoveTo(0, y);
            LineTo(strip.right, y);
        }
        fore(0x9A9A9A);
        MoveTo(0, short(kTbxMenuBarHeight - 1));
        LineTo(strip.right, short(kTbxMenuBarHeight - 1));
        bool first = true;
        for (const TitleSlot& slot : TitleSlots()) {
            bool hilited = slot.menu->id == g_hilited;
            if (hilited) {
                fore(0x3875D7);
                Rect r = slot.rect;
                // The highlight stops one row short, so the bottom border line stays visible.
                r.bottom = short(r.bottom - 1);
                PaintRect(&r);
            }
            // The first title is the application menu and is drawn bold, matching the bold width
            // TitleSlots measured for it.
            TextFace(first ? bold : normal);
            fore(hilited ? 0xFFFFFF : (slot.menu->enabled ? 0x000000 : 0x9A9A9A));
            TbxDrawTextInRect(slot.rect, TitleUtf8(slot.menu, first), true);
            first = false;
        }
    });
}

void drawShownMenu(GWorldPtr screen, bool shade) {
    if (!IsMenu(g_shown.menu)) return;
    MenuRef menu = g_shown.menu;
    Rect frame = MenuFrame(menu, g_shown.topLeft);
    Rect shadow = frame;
    OffsetRect(&shadow, 3, 4);
    // The shadow is shifted 3 right and 4 down and shaded before the frame is painted, so only its
    // strip along the right and bottom edges stays visible.
    if (shade) TbxShadeScreenRect(screen, shadow, 25);
    inPort(screen, [&] {
        fore(0xF6F6F6);
        PaintRect(&frame);
        fore(0xA8A8A8);
        FrameRect(&frame);
        for (size_t i = 0; i < menu->items.size(); ++i) {
            const MenuItemRecord& item = menu->items[i];
            Rect r = ItemRect(menu, g_shown.topLeft, int(i + 1));
            if (item.separator()) {
                fore(0xD0D0D0);
                short y = short((r.top + r.bottom) / 2);
                MoveTo(short(r.left + 1), y);
                LineTo(short(r.right - 2), y);
                continue;
            }
            // An item is drawn enabled only if both it and its menu are enabled; disabled items
            // are never highlighted.
            bool enabled = item.enabled && menu->enabled;
            bool hilited = enabled && g_shown.highlighted == int(i + 1);
            if (hilited) {
                fore(0x3875D7);
                PaintRect(&r);
            }
            fore(!enabled ? 0xA0A0A0 : hilited ? 0xFFFFFF : 0x000000);
            // Only the low seven style bits are passed on.
            TextFace(Style(item.style & 0x7F));
            if (item.mark) {
                Rect mark{r.top, r.left, r.bottom, short(r.left + kMarkWidth)};
                // The standard check mark is drawn as a check glyph; any other mark byte is drawn
                // as that single character.
                TbxDrawTextInRect(mark, item.mark == checkMark ? "\xE2\x9C\x93" : std::string(1, char(item.mark)), true);
            }
            Rect text{r.top, short(r.left + kMarkWidth), r.bottom, short(r.right - kKeyWidth)};
            TbxDrawTextInRect(text, ItemTextUtf8(item), false);
            TextFace(normal);
            std::string key = keyText(item);
            if (!key.empty()) {
                Rect keyRect{r.top, short(r.right - kKeyWidth), r.bottom, short(r.right - 8)};
                TbxDrawTextInRect(keyRect, key, false);
            }
        }
    });
}

// Measures in the menu bar port with the font settings inPort applies, so the widths match what is
// drawn.
short textWidth(const std::string& utf8, Style face) {
    short width = 0;
    inPort(TbxMenuBarPort(), [&] {
        TextFace(face);
        width = TbxMeasureUTF8(utf8);
    });
    return width;
}

}  // namespace

// Titles start 10 pixels from the left. Each slot is its text width plus 20, and slots are placed
// edge to edge: widths 40 and 30 give slots from 10 to 70 and from 70 to 120.
std::vector<TitleSlot> TitleSlots() {
    std::vector<TitleSlot> slots;
    short h = 10;
    bool first = true;
    for (MenuRef menu : Bar()) {
        short width = short(textWidth(TitleUtf8(menu, first), first ? bold : normal) + 20);
        slots.push_back(TitleSlot{menu, Rect{0, h, kTbxMenuBarHeight, short(h + width)}});
        h = short(h + width);
        first = false;
    }
    return slots;
}

Rect MenuFrame(MenuRef menu, Point topLeft) {
    short width = 0, height = 0;
    for (const MenuItemRecord& item : menu->items) {
        if (!item.separator()) width = std::max(width, textWidth(ItemTextUtf8(item), Style(item.style & 0x7F)));
        height = short(height + itemHeight(item));
    }
    // The width is the widest item text plus both columns plus 8, and at least 120 and at least
    // the minimum width. A widest text of 50 gives 50+22+44+8 = 124.
    width = short(std::max<int>({width + kMarkWidth + kKeyWidth + 8, 120, menu->minimumWidth}));
    // The height is the sum of the row heights plus 4 pixels of padding above and 4 below.
    Rect frame{topLeft.v, topLeft.h, short(topLeft.v + height + 8), short(topLeft.h + width)};
    Rect screen = TbxScreenBounds();
    // A menu that would run past the right screen edge is shifted left to end at that edge;
    // nothing moves it vertically.
    if (frame.right > screen.right) OffsetRect(&frame, short(screen.right - frame.right), 0);
    return frame;
}

Rect ItemRect(MenuRef menu, Point topLeft, int item) {
    Rect frame = MenuFrame(menu, topLeft);
    // Rows start 4 pixels below the frame's top and are inset 1 pixel from each side. Every call
    // recomputes the frame.
    short v = short(frame.top + 4);
    for (int i = 1; i <= int(menu->items.size()); ++i) {
        short height = itemHeight(menu->items[size_t(i - 1)]);
        if (i == item) return Rect{v, short(frame.left + 1), short(v + height), short(frame.right - 1)};
        v = short(v + height);
    }
    // An index outside 1..count gets an empty rectangle.
    return Rect{0, 0, 0, 0};
}

// Returns 0 when the point is on no row, including the padding and anywhere outside the menu.
// Separators do return their index.
int ItemAt(MenuRef menu, Point topLeft, Point where) {
    for (int i = 1; i <= int(menu->items.size()); ++i) {
        Rect r = ItemRect(menu, topLeft, i);
        if (where.h >= r.left && where.h < r.right && where.v >= r.top && where.v < r.bottom) return i;
    }
    return 0;
}

void InstallDrawing() {
    // The bar draw hook is installed only once.
    if (g_drawingInstalled) return;
    g_drawingInstalled = true;
    TbxSetMenuBarDrawHook(drawMenuBarStrip);
}

void ShowMenu(const ShownMenu& shown) {
    // Nothing is done when the same menu, item and position are already shown.
    if (g_shown.menu == shown.menu && g_shown.highlighted == shown.highlighted && g_shown.topLeft.h == shown.topLeft.h &&
        g_shown.topLeft.v == shown.topLeft.v)
        return;
    if (IsMenu(g_shown.menu)) {
        Rect old = MenuFrame(g_shown.menu, g_shown.topLeft);
        // The old area is grown by 6 pixels so the redraw also covers the shadow, which extends 3
        // and 4 pixels past the frame.
        InsetRect(&old, -6, -6);
        TbxInvalScreenRect(old);
    }
    g_shown = shown;
    TbxSetOverlayDrawHook([](GWorldPtr screen) { drawShownMenu(screen, true); });
    Rect now = MenuFrame(shown.menu, shown.topLeft);
    InsetRect(&now, -6, -6);
    TbxInvalScreenRect(now);
    TbxUpdateScreen();
}

void HideMenu() {
    if (!g_shown.menu) return;
    g_shown = ShownMenu{};
    TbxSetOverlayDrawHook({});
    TbxUpdateScreen();
}

MenuID HilitedTitle() { return g_hilited; }
void SetHilitedTitle(MenuID id) { g_hilited = id; }

}  // namespace tbx_menus

using namespace tbx_menus;

Rect TbxMenuRect(MenuRef menu, Point topLeft) { return IsMenu(menu) ? MenuFrame(menu, topLeft) : Rect{0, 0, 0, 0}; }

// Draws into the current port rather than the screen, and without the shadow. Only r's top-left is
// used, and the previously shown menu is restored afterwards.
void TbxDrawMenuItems(MenuRef menu, const Rect& r, short highlighted) {
    if (!IsMenu(menu)) return;
    ShownMenu saved = g_shown;
    g_shown = ShownMenu{menu, Point{r.top, r.left}, highlighted};
    GrafPtr port;
    GetPort(&port);
    drawShownMenu(port, false);
    g_shown = saved;
}
