// Cursors: the built-in shapes, SetCursor and the theme cursors, shown by the display.
#include "events_internal.h"

#include <toolbox/display.h>

namespace {

// The built-in shapes, each given as 16 rows of image bits, 16 rows of mask bits and a hot spot.
// SetCursor compares caller shapes byte for byte against kArrow and kWatch, so editing those two
// changes which custom cursors are reported as theme cursors.
constexpr Cursor kArrow = {
    {0x0000, 0x4000, 0x6000, 0x7000, 0x7800, 0x7C00, 0x7E00, 0x7F00, 0x7F80, 0x7C00, 0x6C00, 0x4600, 0x0600,
     0x0300, 0x0300, 0x0000},
    {0xC000, 0xE000, 0xF000, 0xF800, 0xFC00, 0xFE00, 0xFF00, 0xFF80, 0xFFC0, 0xFFE0, 0xFE00, 0xEF00, 0xCF00,
     0x0780, 0x0780, 0x0380},
    {1, 1}};

constexpr Cursor kIBeam = {
    {0x0C60, 0x0280, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100,
     0x0280, 0x0C60, 0x0000},
    {0x1EF0, 0x07C0, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380,
     0x07C0, 0x1EF0, 0x0000},
    {8, 7}};

constexpr Cursor kCross = {
    {0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100, 0xFFFE, 0x0100, 0x0100, 0x0100, 0x0100, 0x0100,
     0x0100, 0x0100, 0x0000},
    {0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0xFFFF, 0xFFFF, 0xFFFF, 0x0380, 0x0380, 0x0380, 0x0380,
     0x0380, 0x0380, 0x0380},
    {7, 7}};

constexpr Cursor kPlus = {
    {0x0000, 0x0380, 0x0380, 0x0380, 0x0380, 0x0380, 0x7FFC, 0x7FFC, 0x7FFC, 0x0380, 0x0380, 0x0380, 0x0380,
     0x0380, 0x0000, 0x0000},
    {0x07C0, 0x07C0, 0x07C0, 0x07C0, 0x07C0, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0xFFFE, 0x07C0, 0x07C0, 0x07C0,
     0x07C0, 0x07C0, 0x0000},
    {7, 7}};

constexpr Cursor kWatch = {
    {0x3F00, 0x3F00, 0x3F00, 0x3F00, 0x4080, 0x8440, 0x8440, 0x8460, 0x9C40, 0x8040, 0x4080, 0x3F00, 0x3F00,
     0x3F00, 0x3F00, 0x0000},
    {0x3F00, 0x3F00, 0x3F00, 0x3F00, 0x7F80, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0xFFC0, 0x7F80, 0x3F00, 0x3F00,
     0x3F00, 0x3F00, 0x0000},
    {8, 8}};

// Recorded when SetCursor gets a shape matching no built-in. It lies above kLastThemeCursor, so
// SetThemeCursor rejects it if it is passed back.
constexpr ThemeCursor kCustomCursor = 0xFFFFFFFF;
// SetThemeCursor rejects any value greater than this.
constexpr ThemeCursor kLastThemeCursor = 21;

// This is what TbxCurrentThemeCursor reports. InitCursor, SetCursor and SetThemeCursor each update
// it.
ThemeCursor g_current = kThemeArrowCursor;

void show(const Cursor& cursor) {
    // Starts the display and event machinery first, so a cursor can be set before any event call.
    TbxGUIStart();
    TbxCursorImage image;
    std::memcpy(image.data, cursor.data, sizeof image.data);
    std::memcpy(image.mask, cursor.mask, sizeof image.mask);
    image.hotSpot = cursor.hotSpot;
    TbxDisplaySetCursor(image);
}

}  // namespace

void InitCursor() {
    g_current = kThemeArrowCursor;
    show(kArrow);
    TbxDisplayShowCursor(true);
}

void SetCursor(const Cursor* crsr) {
    if (!crsr) return;
    g_current = kCustomCursor;
    // A caller's exact copy of the arrow or watch reports its theme value; any other shape stays
    // kCustomCursor.
    if (std::memcmp(crsr, &kArrow, sizeof kArrow) == 0) g_current = kThemeArrowCursor;
    if (std::memcmp(crsr, &kWatch, sizeof kWatch) == 0) g_current = kThemeWatchCursor;
    show(*crsr);
}

CursHandle GetCursor(short cursorID) {
    // The statics give handles that stay valid after return. A caller writing through a handle
    // changes that shape for every later GetCursor call.
    static Cursor cursors[4] = {kIBeam, kCross, kPlus, kWatch};
    static CursPtr masters[4] = {&cursors[0], &cursors[1], &cursors[2], &cursors[3]};
    // IDs outside iBeamCursor through watchCursor give nullptr. Indexing with cursorID - 1 maps
    // iBeamCursor (1) to masters[0], and watchCursor (4) to masters[3].
    if (cursorID < iBeamCursor || cursorID > watchCursor) return nullptr;
    return &masters[cursorID - 1];
}

void HideCursor() { TbxDisplayShowCursor(false); }
void ShowCursor() { TbxDisplayShowCursor(true); }
void ObscureCursor() {}

OSStatus SetThemeCursor(ThemeCursor inCursor) {
    // Values in range that have no shape of their own still show the arrow, but g_current records
    // the value that was asked for.
    if (inCursor > kLastThemeCursor) return themeBadCursorIndexErr;
    const Cursor* shape = &kArrow;
    switch (inCursor) {
    case kThemeIBeamCursor: shape = &kIBeam; break;
    case kThemeCrossCursor: shape = &kCross; break;
    case kThemePlusCursor: shape = &kPlus; break;
    case kThemeWatchCursor: shape = &kWatch; break;
    default: break;
    }
    show(*shape);
    g_current = inCursor;
    return noErr;
}

ThemeCursor TbxCurrentThemeCursor() { return g_current; }
