// Appearance Manager: theme drawing states, brushes and pens, the generic well, group boxes, metrics; and the
// platform's own Aqua-like drawing of the standard widgets (buttons, boxes, scroll bars, menus, alert icons),
// shared by the Control, Dialog, List and Menu Managers so that every part of the screen looks alike.
//
// Theme brushes (ThemeBrush and its values) are declared with the window backgrounds in windows.h; theme cursors
// (SetThemeCursor) in events.h.
#pragma once

#include <toolbox/quickdraw.h>
#include <toolbox/types.h>
#include <toolbox/windows.h>

#include <string>
#include <string_view>

typedef UInt32 ThemeDrawState;
enum : ThemeDrawState {
    kThemeStateInactive = 0,
    kThemeStateActive = 1,
    kThemeStatePressed = 2,
    kThemeStateRollover = 6,
    kThemeStateUnavailable = 7,
    kThemeStateUnavailableInactive = 8,
};

// Brushes beyond the window backgrounds of windows.h.
enum : ThemeBrush {
    kThemeBrushFocusHighlight = 19,
    kThemeBrushListViewBackground = 10,
    kThemeBrushPrimaryHighlightColor = -3,
    kThemeBrushButtonFrameActive = 27,
    kThemeBrushButtonFaceActive = 29,
};

typedef UInt32 ThemeMetric;
enum : ThemeMetric {
    kThemeMetricScrollBarWidth = 0,
    kThemeMetricSmallScrollBarWidth = 1,
    kThemeMetricCheckBoxHeight = 2,
    kThemeMetricRadioButtonHeight = 3,
    kThemeMetricEditTextWhitespace = 4,
    kThemeMetricEditTextFrameOutset = 5,
    kThemeMetricListBoxFrameOutset = 6,
    kThemeMetricFocusRectOutset = 7,
    kThemeMetricImageWellThickness = 8,
    kThemeMetricScrollBarOverlap = 9,
    kThemeMetricPushButtonHeight = 19,
    kThemeMetricListHeaderHeight = 20,
};

enum : OSStatus { appearanceBadBrushIndexErr = -30560, appearanceThemeHasNoAccents = -30562 };

// A sunken frame around inRect (the well's inside); fillCenter paints the inside white.
OSStatus DrawThemeGenericWell(const Rect* inRect, ThemeDrawState inState, Boolean inFillCenter);
// The etched frame of a primary / secondary group box around inRect.
OSStatus DrawThemePrimaryGroup(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeSecondaryGroup(const Rect* inRect, ThemeDrawState inState);
OSStatus DrawThemeFocusRect(const Rect* inRect, Boolean inHasFocus);
// The current port's background / foreground colour from a brush (windows.h and above).
OSStatus SetThemeBackground(ThemeBrush inBrush, SInt16 inDepth, Boolean inIsColorDevice);
OSStatus SetThemePen(ThemeBrush inBrush, SInt16 inDepth, Boolean inIsColorDevice);
OSStatus GetThemeMetric(ThemeMetric inMetric, SInt32* outMetric);

// ---- The platform's widget drawing (not Carbon calls), into the current port ----
enum class TbxWidgetState : UInt8 { Normal, Pressed, Inactive };
// A rounded push button with its title centred (UTF-8); isDefault gives the default button's blue face and
// ring.
void TbxDrawPushButton(const Rect& r, std::string_view titleUtf8, TbxWidgetState state, bool isDefault);
// A check box or radio button with its title to the right; value 0 off, 1 on, 2 mixed.
void TbxDrawCheckBox(const Rect& r, std::string_view titleUtf8, SInt32 value, TbxWidgetState state, bool radio);
// A pop-up button showing the chosen item's text (with an optional title at the left, titleWidth pixels).
void TbxDrawPopupButton(const Rect& r, std::string_view titleUtf8, short titleWidth, std::string_view itemUtf8,
                        TbxWidgetState state);
// A scroll bar (vertical when taller than wide): arrows at the ends, a thumb for value in [min, max]; visible is
// the share shown (for the thumb's length), 0 for a fixed-size thumb. pressedPart: 0, or the part code held.
void TbxDrawScrollBar(const Rect& r, SInt32 value, SInt32 min, SInt32 max, SInt32 visible, short pressedPart,
                      bool active);
// Scroll bar parts under a point (kControlUpButtonPart 20, DownButton 21, PageUp 22, PageDown 23, Indicator
// 129; 0 outside), and the value a thumb dragged to a point stands for.
short TbxScrollBarPart(const Rect& r, Point pt, SInt32 value, SInt32 min, SInt32 max, SInt32 visible);
SInt32 TbxScrollBarValueAt(const Rect& r, Point pt, SInt32 min, SInt32 max, SInt32 visible, short grabOffset);
// The standard alert icons in a 32 x 32 square at r's top left: kind 0 stop, 1 note, 2 caution.
void TbxDrawAlertIcon(const Rect& r, short alertType);
// Text helpers: draws UTF-8 text left-aligned / centred in r (baseline computed from the font), clipped to r.
void TbxDrawTextInRect(const Rect& r, std::string_view utf8, bool centred);
// Wrapped text in r, line by line at word boundaries; returns the height used.
short TbxDrawWrappedText(const Rect& r, std::string_view utf8, bool measureOnly);
// The colours of the theme.
RGBColor TbxThemeColor(ThemeBrush brush);
// Text in the system encoding (Mac Roman, or MacJapanese for a Japanese user) as UTF-8.
std::string TbxSystemTextToUtf8(const unsigned char* bytes, size_t length);
std::string TbxPascalToUtf8(ConstStr255Param s);
