// Standard alerts: the stop, note or caution icon, the message in bold, the explanation below, up to three buttons
// (default at the right, cancel to its left, other at the far left), run modally.
#include "dialogs_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/cf.h>
#include <toolbox/text_encoding.h>

#include <algorithm>
#include <cstring>

using namespace tbx_dialogs;

namespace {

// Items 1 to 3 are the buttons, with buttons[i] at item i+1, so the icon and the two texts follow
// at 4, 5 and 6; buildAlert resizes the item list to six, so every index exists even when its item
// is absent.
enum : DialogItemIndex { kIconItem = 4, kMessageItem = 5, kExplanationItem = 6 };

// A button's text: nothing (no button), the standard text, or the text given.
struct ButtonText {
    // When false, the slot's exists flag is cleared and no control is made; when true, utf8 is
    // both the title and the text measured for the button's width.
    bool present = false;
    std::string utf8;
};

// The caller owns the result and must release it; callers test for null before CFRelease because
// creation returns null when the bytes do not convert from UTF-8.
CFStringRef utf8ToCF(const std::string& s) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size()),
                                   kCFStringEncodingUTF8, false);
}

// The width of a text in the current port at the system font's size and face.
short measure(const std::string& utf8, short size, Style face) {
    // Saves the port's font, size and face, measures in the system font at the size and face
    // given, then restores all three so the caller's port keeps its own text settings.
    GrafPtr port;
    GetPort(&port);
    short oldFont = GetPortTextFont(port), oldSize = GetPortTextSize(port);
    Style oldFace = GetPortTextFace(port);
    TextFont(systemFont);
    TextSize(size);
    TextFace(face);
    short width = TbxMeasureUTF8(utf8);
    TextFont(oldFont);
    TextSize(oldSize);
    TextFace(oldFace);
    return width;
}

// Draw callback for the icon pane: buildAlert stored the alert type as the control's reference, so
// it is read back here to choose the icon drawn into the pane's bounds; the part code is ignored.
void drawIcon(ControlRef control, SInt16) {
    Rect r;
    GetControlBounds(control, &r);
    TbxDrawAlertIcon(r, SInt16(GetControlReference(control)));
}

// The message (bold, big system font) or the explanation (small system font) as a static text item at top,
// as tall as its whole text wrapped at the text column's width; returns the item's bottom (top when empty).
short addText(DialogRef dialog, DialogItemIndex index, const std::string& text, short top, short left, short width,
              const ControlFontStyleRec& style) {
    // Items are 1-based, so index 5 is items[4]; an empty text only clears exists and returns top
    // unchanged.
    DialogItem& item = dialog->items[size_t(index - 1)];
    item.exists = !text.empty();
    if (text.empty()) return top;
    // Starts one pixel tall; the height comes from the control's best rectangle below, which wraps
    // the text at the given width.
    item.bounds = Rect{top, left, short(top + 1), short(left + width)};
    item.type = statText | itemDisable;
    CFStringRef cf = utf8ToCF(text);
    CreateStaticTextControl(dialog->window, &item.bounds, cf, &style, &item.control);
    if (cf) CFRelease(cf);
    Rect best = item.bounds;
    // If no control was made or no best rectangle was found, the item stays one pixel tall, and
    // the returned bottom is top + 1.
    if (item.control && GetBestControlRect(item.control, &best, nullptr) == noErr) {
        item.bounds.bottom = best.bottom;
        SetControlBounds(item.control, &item.bounds);
    }
    return item.bounds.bottom;
}

// Lays the alert out top to bottom in one pass: the icon at the left, the message at 16, the
// explanation 8 below it, and the buttons 16 below the lower of the texts and the icon; the window
// is then sized to fit the buttons. Example: a message ending at 40 and no explanation gives
// buttonsTop = max(40, 48) + 16 = 64 and a window height of 64 + 20 + 18 = 102.
DialogRef buildAlert(AlertType type, const std::string& message, const std::string& explanation, const ButtonText buttons[3],
                     SInt16 defaultButton, SInt16 cancelButton, UInt16 position, bool movable) {
    // kTextWidth = 440 - 80 - 20 = 340, which leaves a 20-pixel right margin, matching the
    // buttons' right edge at 420.
    constexpr short kWidth = 440, kTextLeft = 80, kTextWidth = kWidth - kTextLeft - 20, kIconBottom = 48;
    Rect bounds{0, 0, 100, kWidth};  // the height follows the texts
    Str255 noTitle{0};
    // The height of 100 only lasts until SizeWindow, which is called once the buttons are placed.
    DialogRef dialog = NewDialogRecord(bounds, noTitle, movable ? kWindowMovableAlertProc : kWindowAlertProc,
                                       kFirstWindowOfClass, false, 0);
    if (!dialog) return nullptr;
    WindowRef window = dialog->window;
    SetThemeWindowBackground(window, kThemeBrushAlertBackgroundActive, false);
    CGrafPtr savedPort;
    GDHandle savedDevice;
    // The caller's port is saved and the alert's port made current, so the controls and measure()
    // work in this window; the caller's port is restored before sizing.
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(window);
    // Resized before any item is touched, because addText and the button loop index straight into
    // the list.
    dialog->items.resize(6);

    DialogItem& icon = dialog->items[kIconItem - 1];
    icon.bounds = Rect{16, 24, kIconBottom, 56};
    icon.type = userItem | itemDisable;
    CreateUserPaneControl(window, &icon.bounds, 0, &icon.control);
    // The alert type travels in the control's reference so that drawIcon can read it.
    SetControlReference(icon.control, type);
    ControlUserPaneDrawUPP draw = drawIcon;
    SetControlData(icon.control, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);

    const ControlFontStyleRec messageStyle{kControlUseFontMask | kControlUseFaceMask, kControlFontBigSystemFont, 0, bold,
                                           0, 0, {}, {}};
    const ControlFontStyleRec explanationStyle{kControlUseFontMask, kControlFontSmallSystemFont, 0, normal, 0, 0, {}, {}};
    // The message always starts at 16, level with the icon's top.
    short textBottom = addText(dialog, kMessageItem, message, 16, kTextLeft, kTextWidth, messageStyle);
    // With an empty message, the explanation takes the message's place at 16 instead of sitting 8
    // below it.
    if (!explanation.empty())
        textBottom = addText(dialog, kExplanationItem, explanation, short(message.empty() ? 16 : textBottom + 8),
                             kTextLeft, kTextWidth, explanationStyle);
    else
        dialog->items[kExplanationItem - 1].exists = false;

    // Buttons: 1 default (right), 2 cancel (left of it), 3 other (far left), below the texts and the icon.
    short buttonsTop = short(std::max(textBottom, kIconBottom) + 16);
    // Buttons 1 and 2 are placed right to left from this edge, and each one moves it left by its
    // width plus a 12-pixel gap; button 3 ignores it and sits at the text column's left edge.
    short right = short(kWidth - 20);
    for (int i = 0; i < 3; ++i) {
        DialogItem& item = dialog->items[size_t(i)];
        item.exists = buttons[i].present;
        if (!buttons[i].present) continue;
        // Width is the title's width at size 13 plus 28, and never less than 69. Example: a
        // 30-pixel title gives max(69, 58) = 69, and a 60-pixel title gives 88.
        short width = std::max<short>(69, short(measure(buttons[i].utf8, 13, normal) + 28));
        if (i < 2) {
            item.bounds = Rect{buttonsTop, short(right - width), short(buttonsTop + 20), right};
            // The edge moves only for buttons that are present, so when button 1 is absent, button
            // 2 takes the rightmost place.
            right = short(right - width - 12);
        } else {
            item.bounds = Rect{buttonsTop, kTextLeft, short(buttonsTop + 20), short(kTextLeft + width)};
        }
        item.type = ctrlItem + btnCtrl;
        CFStringRef title = utf8ToCF(buttons[i].utf8);
        CreatePushButtonControl(window, &item.bounds, title, &item.control);
        if (title) CFRelease(title);
    }
    SetGWorld(savedPort, savedDevice);
    SizeWindow(window, kWidth, short(buttonsTop + 20 + 18), false);
    // Values outside 1 to 3, such as 0, leave the dialog without a default item or a cancel item.
    if (defaultButton >= 1 && defaultButton <= 3) SetDialogDefaultItem(dialog, defaultButton);
    if (cancelButton >= 1 && cancelButton <= 3) SetDialogCancelItem(dialog, cancelButton);
    // A zero position falls back to the alert position on the main screen.
    PositionWindow(window, position ? position : UInt16(kWindowAlertPositionOnMainScreen));
    return dialog;
}

// A null pointer means no button, the pointer value -1 asks for the standard text, and any other
// pointer is a Pascal string converted to UTF-8.
ButtonText pascalButton(ConstStringPtr text, const char* standard) {
    if (!text) return {};
    if (text == reinterpret_cast<ConstStringPtr>(-1)) return ButtonText{true, standard};
    return ButtonText{true, TbxPascalToUtf8(text)};
}

// The same three cases as pascalButton, for CFString titles.
ButtonText cfButton(CFStringRef text, const char* standard) {
    if (!text) return {};
    if (text == reinterpret_cast<CFStringRef>(-1)) return ButtonText{true, standard};
    return ButtonText{true, TbxCFStringUTF8(text)};
}

// The standard button texts speak the user's language, as the rest of the system does.
struct StandardTexts {
    const char* ok;
    const char* cancel;
    const char* dontSave;
};

// Only the exact language name "Japanese" selects the other texts, and every other language gets
// the English ones; OK is the same in both.
StandardTexts standardTexts() {
    if (TbxPreferredLanguage() == "Japanese")
        return {"OK", "\u30AD\u30E3\u30F3\u30BB\u30EB", "\u4FDD\u5B58\u3057\u306A\u3044"};
    return {"OK", "Cancel", "Don\u2019t Save"};
}

}  // namespace

// Returns paramErr for a null out pointer or an alert type outside stop to plain, before anything
// is made; *outAlert is cleared so it stays null on any later failure.
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert) {
    if (!outAlert || alertType < kAlertStopAlert || alertType > kAlertPlainAlert) return paramErr;
    *outAlert = nullptr;
    AlertStdCFStringAlertParamRec defaults{};
    // The defaults give only an OK button, which is the default button, because cancelText and
    // otherText stay null.
    GetStandardAlertDefaultParams(&defaults, kStdCFStringAlertVersionOne);
    const AlertStdCFStringAlertParamRec& p = param ? *param : defaults;
    StandardTexts standard = standardTexts();
    ButtonText buttons[3] = {cfButton(p.defaultText, standard.ok), cfButton(p.cancelText, standard.cancel),
                             cfButton(p.otherText, standard.dontSave)};
    DialogRef dialog = buildAlert(alertType, TbxCFStringUTF8(error), TbxCFStringUTF8(explanation), buttons, p.defaultButton,
                                  p.cancelButton, p.position, p.movable);
    // The error recorded by the dialog layer is preferred, and memFullErr is used when none was
    // recorded.
    if (!dialog) return TbxLastDialogError() ? TbxLastDialogError() : OSStatus(memFullErr);
    *outAlert = dialog;
    return noErr;
}

// Zeroes the record first, so cancelText and otherText are null (no buttons), cancelButton is 0
// and movable is false; only the default button asks for the standard text, through -1.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version) {
    if (!param || version != kStdCFStringAlertVersionOne) return paramErr;
    *param = AlertStdCFStringAlertParamRec{};
    param->version = version;
    param->defaultText = reinterpret_cast<CFStringRef>(-1);
    param->defaultButton = kAlertStdAlertOKButton;
    param->position = kWindowDefaultPosition;
    return noErr;
}

// Shows and draws the alert, then runs ModalDialog until a button is hit, the alert is gone, or
// the alert is no longer frontmost. The alert is disposed in every case and noErr is returned, so
// the caller must not use inAlert afterwards. When the loop ends for the second or third reason,
// the reported item may not be a button.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex* outItemHit) {
    if (!IsDialog(inAlert)) return paramErr;
    SelectWindow(inAlert->window);
    ShowWindow(inAlert->window);
    DrawDialog(inAlert);
    DialogItemIndex hit = 0;
    for (;;) {
        ModalDialog(filterProc, &hit);
        // A filter may answer with an item that is not a button; only the buttons end the alert.
        if (hit >= 1 && hit <= 3) break;
        // Stops the loop when the filter has disposed of the alert or another window has come to
        // the front, instead of waiting for a button that cannot be hit.
        if (!IsDialog(inAlert) || GetDialogFromWindow(FrontWindow()) != inAlert) break;
    }
    if (outItemHit) *outItemHit = hit;
    DisposeDialog(inAlert);
    return noErr;
}

// Builds, runs and disposes the alert in one call; without inAlertParam, the defaults give one OK
// button as the default at the default position, as in GetStandardAlertDefaultParams.
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
    if (inAlertType < kAlertStopAlert || inAlertType > kAlertPlainAlert) return paramErr;
    AlertStdAlertParamRec defaults{false, false, nullptr, reinterpret_cast<ConstStringPtr>(-1), nullptr, nullptr,
                                   kAlertStdAlertOKButton, 0, kWindowDefaultPosition};
    const AlertStdAlertParamRec& p = inAlertParam ? *inAlertParam : defaults;
    StandardTexts standard = standardTexts();
    ButtonText buttons[3] = {pascalButton(p.defaultText, standard.ok), pascalButton(p.cancelText, standard.cancel),
                             pascalButton(p.otherText, standard.dontSave)};
    DialogRef dialog = buildAlert(inAlertType, TbxPascalToUtf8(inError), TbxPascalToUtf8(inExplanation), buttons,
                                  p.defaultButton, p.cancelButton, p.position, p.movable);
    if (!dialog) return OSErr(TbxLastDialogError() ? TbxLastDialogError() : OSStatus(memFullErr));
    DialogItemIndex hit = 0;
    OSStatus err = RunStandardAlert(dialog, p.filterProc, &hit);
    // The item number from RunStandardAlert is copied out after the dialog has already been
    // disposed.
    if (outItemHit) *outItemHit = hit;
    return OSErr(err);
}
