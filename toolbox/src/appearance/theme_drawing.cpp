// The Appearance Manager's theme calls: wells, group boxes, focus rectangles, brushes and metrics.
#include <toolbox/appearance.h>

namespace {

// Expands 0xRRGGBB into a QuickDraw RGBColor. Each byte is multiplied by 0x101 to fill its 16-bit
// channel, so 0xFF gives 0xFFFF and 0x3A gives 0x3A3A.
RGBColor rgb(UInt32 hex) {
    return RGBColor{UInt16(((hex >> 16) & 0xFF) * 0x101), UInt16(((hex >> 8) & 0xFF) * 0x101), UInt16((hex & 0xFF) * 0x101)};
}

// Draws one line in the given colour with the current pen. Callers run it under PortStateSaver, so
// the pen is 1×1 and the line covers both end pixels.
void frameLine(short h1, short v1, short h2, short v2, UInt32 colour) {
    RGBColor c = rgb(colour);
    RGBForeColor(&c);
    MoveTo(h1, v1);
    LineTo(h2, v2);
}

// Saves the port's pen and colours for the length of a drawing call.
struct PortStateSaver {
    PenState pen;
    RGBColor fore, back;
    // After saving the pen and colours, PenNormal makes each drawing call start from a 1-pixel
    // pen, whatever the caller left set. The destructor restores the caller's pen and both colours
    // when the call returns.
    PortStateSaver() {
        GetPenState(&pen);
        GetForeColor(&fore);
        GetBackColor(&back);
        PenNormal();
    }
    ~PortStateSaver() {
        SetPenState(&pen);
        RGBForeColor(&fore);
        RGBBackColor(&back);
    }
};

}  // namespace

// A few brushes get fixed colours here. Every other brush is asked of GetThemeBrushAsColor at
// 32-bit depth, and 0xECECEC is returned when that call fails.
RGBColor TbxThemeColor(ThemeBrush brush) {
    switch (brush) {
    case kThemeBrushFocusHighlight: return rgb(0x6E9FDD);
    case kThemeBrushPrimaryHighlightColor: return rgb(0x3875D7);
    case kThemeBrushListViewBackground: return rgb(0xFFFFFF);
    case kThemeBrushButtonFrameActive: return rgb(0x7A7A7A);
    case kThemeBrushButtonFaceActive: return rgb(0xF7F7F7);
    case kThemeBrushBlack: return rgb(0x000000);
    case kThemeBrushWhite: return rgb(0xFFFFFF);
    default: break;
    }
    RGBColor colour;
    if (GetThemeBrushAsColor(brush, 32, true, &colour) == noErr) return colour;
    return rgb(0xECECEC);
}

OSStatus DrawThemeGenericWell(const Rect* inRect, ThemeDrawState inState, Boolean inFillCenter) {
    if (!inRect) return paramErr;
    PortStateSaver saver;
    const Rect& r = *inRect;
    // Only the two inactive states draw the paler edges.
    bool active = inState != kThemeStateInactive && inState != kThemeStateUnavailableInactive;
    UInt32 dark = active ? 0x8E8E8E : 0xB4B4B4, darker = active ? 0x5F5F5F : 0xA0A0A0, light = 0xFFFFFF;
    // Outer edge: dark above and left, light below and right; inner edge darker above and left.
    frameLine(short(r.left - 2), short(r.top - 2), short(r.right + 1), short(r.top - 2), dark);
    frameLine(short(r.left - 2), short(r.top - 2), short(r.left - 2), short(r.bottom + 1), dark);
    // Both rings lie wholly outside r, because r.right and r.bottom are already outside it. For
    // r.left 10 and r.right 50, the outer ring spans 8 to 51 and the inner ring spans 9 to 50. The
    // light lines are drawn last, so they win at the corners they share with dark lines.
    frameLine(short(r.left - 2), short(r.bottom + 1), short(r.right + 1), short(r.bottom + 1), light);
    frameLine(short(r.right + 1), short(r.top - 2), short(r.right + 1), short(r.bottom + 1), light);
    frameLine(short(r.left - 1), short(r.top - 1), short(r.right), short(r.top - 1), darker);
    frameLine(short(r.left - 1), short(r.top - 1), short(r.left - 1), short(r.bottom), darker);
    frameLine(short(r.left - 1), short(r.bottom), short(r.right), short(r.bottom), 0xD8D8D8);
    frameLine(short(r.right), short(r.top - 1), short(r.right), short(r.bottom), 0xD8D8D8);
    // The fill covers exactly r, so the rings stay as drawn.
    if (inFillCenter) {
        RGBColor white = rgb(0xFFFFFF);
        RGBForeColor(&white);
        PaintRect(&r);
    }
    return noErr;
}

// The face and frame use the same 8×8 corner ovals, so the frame follows the fill's outline. Only
// kThemeStateInactive gets the lighter edge.
static OSStatus drawGroup(const Rect* inRect, ThemeDrawState inState, UInt32 fill) {
    if (!inRect) return paramErr;
    PortStateSaver saver;
    Rect r = *inRect;
    RGBColor face = rgb(fill);
    RGBForeColor(&face);
    PaintRoundRect(&r, 8, 8);
    RGBColor edge = rgb(inState == kThemeStateInactive ? 0xC8C8C8 : 0xA6A6A6);
    RGBForeColor(&edge);
    FrameRoundRect(&r, 8, 8);
    return noErr;
}

OSStatus DrawThemePrimaryGroup(const Rect* inRect, ThemeDrawState inState) { return drawGroup(inRect, inState, 0xE3E3E3); }
OSStatus DrawThemeSecondaryGroup(const Rect* inRect, ThemeDrawState inState) { return drawGroup(inRect, inState, 0xDADADA); }

// Without focus nothing is drawn and noErr is returned. QuickDraw draws a frame inside its
// rectangle, so growing r by 3 and framing with a 3×3 pen fills the 3-pixel band just outside
// inRect, which is the outset GetThemeMetric reports.
OSStatus DrawThemeFocusRect(const Rect* inRect, Boolean inHasFocus) {
    if (!inRect) return paramErr;
    if (!inHasFocus) return noErr;
    PortStateSaver saver;
    Rect r = *inRect;
    InsetRect(&r, -3, -3);
    RGBColor ring = TbxThemeColor(kThemeBrushFocusHighlight);
    RGBForeColor(&ring);
    PenSize(3, 3);
    FrameRoundRect(&r, 6, 6);
    return noErr;
}

// Depth and the colour-device flag play no part. The colour comes from TbxThemeColor, so an
// unlisted brush gets its fallback.
OSStatus SetThemeBackground(ThemeBrush inBrush, SInt16, Boolean) {
    RGBColor colour = TbxThemeColor(inBrush);
    RGBBackColor(&colour);
    return noErr;
}

OSStatus SetThemePen(ThemeBrush inBrush, SInt16, Boolean) {
    RGBColor colour = TbxThemeColor(inBrush);
    RGBForeColor(&colour);
    return noErr;
}

// Fixed pixel sizes are used. An unlisted metric returns paramErr and leaves *outMetric untouched.
OSStatus GetThemeMetric(ThemeMetric inMetric, SInt32* outMetric) {
    if (!outMetric) return paramErr;
    switch (inMetric) {
    case kThemeMetricScrollBarWidth: *outMetric = 15; return noErr;
    case kThemeMetricSmallScrollBarWidth: *outMetric = 11; return noErr;
    case kThemeMetricCheckBoxHeight: *outMetric = 14; return noErr;
    case kThemeMetricRadioButtonHeight: *outMetric = 14; return noErr;
    case kThemeMetricEditTextWhitespace: *outMetric = 2; return noErr;
    case kThemeMetricEditTextFrameOutset: *outMetric = 1; return noErr;
    case kThemeMetricListBoxFrameOutset: *outMetric = 1; return noErr;
    case kThemeMetricFocusRectOutset: *outMetric = 3; return noErr;
    case kThemeMetricImageWellThickness: *outMetric = 2; return noErr;
    case kThemeMetricScrollBarOverlap: *outMetric = 1; return noErr;
    case kThemeMetricPushButtonHeight: *outMetric = 20; return noErr;
    case kThemeMetricListHeaderHeight: *outMetric = 17; return noErr;
    default: return paramErr;
    }
}
