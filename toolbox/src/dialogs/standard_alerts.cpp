// Standard alerts: the stop, note or caution icon, the message in bold, the explanation below, up to three buttons
// (default at the right, cancel to its left, other at the far left), run modally.
#include "dialogs_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/cf.h>

#include <algorithm>
#include <cstring>

using namespace tbx_dialogs;

namespace {

enum : DialogItemIndex { kIconItem = 4, kMessageItem = 5, kExplanationItem = 6 };

// A button's text: nothing (no button), the standard text, or the text given.
struct ButtonText {
    bool present = false;
    std::string utf8;
};

CFStringRef utf8ToCF(const std::string& s) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(s.data()), CFIndex(s.size()),
                                   kCFStringEncodingUTF8, false);
}

short measure(const std::string& utf8, short size, Style face) {
    GrafPtr saved;
    GetPort(&saved);
    short font = saved ? GetPortTextFont(saved) : 0, oldSize = saved ? GetPortTextSize(saved) : 0;
    Style oldFace = saved ? GetPortTextFace(saved) : Style(0);
    TextFont(systemFont);
    TextSize(size);
    TextFace(face);
    short width = TbxMeasureUTF8(utf8);
    TextFont(font);
    TextSize(oldSize);
    TextFace(oldFace);
    return width;
}

short wrappedHeight(const std::string& utf8, short width, short size, Style face) {
    if (utf8.empty()) return 0;
    TextFont(systemFont);
    TextSize(size);
    TextFace(face);
    short h = TbxDrawWrappedText(Rect{0, 0, 1000, width}, utf8, true);
    TextFace(normal);
    return h;
}

void drawIcon(ControlRef control, SInt16) {
    Rect r;
    GetControlBounds(control, &r);
    TbxDrawAlertIcon(r, SInt16(GetControlReference(control)));
}

DialogRef buildAlert(AlertType type, const std::string& message, const std::string& explanation, const ButtonText buttons[3],
                     SInt16 defaultButton, SInt16 cancelButton, UInt16 position, bool movable) {
    constexpr short kWidth = 440, kTextLeft = 80, kTextWidth = kWidth - kTextLeft - 20;
    short messageHeight = wrappedHeight(message, kTextWidth, 13, bold);
    // Measured at the size the static text draws it in, so a long explanation gets all its lines.
    short explanationHeight = wrappedHeight(explanation, kTextWidth, 13, normal);
    short textBottom = short(16 + messageHeight + (explanationHeight ? 8 + explanationHeight : 0));
    short buttonsTop = short(std::max<short>(textBottom, 16 + 40) + 16);
    short height = short(buttonsTop + 20 + 18);
    Rect bounds{0, 0, height, kWidth};
    Str255 noTitle{0};
    DialogRef dialog = NewDialogRecord(bounds, noTitle, movable ? kWindowMovableAlertProc : kWindowAlertProc,
                                       kFirstWindowOfClass, false, 0);
    if (!dialog) return nullptr;
    WindowRef window = dialog->window;
    SetThemeWindowBackground(window, kThemeBrushAlertBackgroundActive, false);
    // Buttons: 1 default (right), 2 cancel (left of it), 3 other (far left).
    short right = short(kWidth - 20);
    std::vector<TbxDialogItemTemplate> none;
    dialog->items.resize(6);
    for (int i = 0; i < 3; ++i) {
        DialogItem& item = dialog->items[size_t(i)];
        item.exists = buttons[i].present;
        if (!buttons[i].present) continue;
        short width = std::max<short>(69, short(measure(buttons[i].utf8, 13, normal) + 28));
        if (i < 2) {
            item.bounds = Rect{buttonsTop, short(right - width), short(buttonsTop + 20), right};
            right = short(right - width - 12);
        } else {
            item.bounds = Rect{buttonsTop, kTextLeft, short(buttonsTop + 20), short(kTextLeft + width)};
        }
        item.type = ctrlItem + btnCtrl;
        CFStringRef title = utf8ToCF(buttons[i].utf8);
        CreatePushButtonControl(window, &item.bounds, title, &item.control);
        if (title) CFRelease(title);
    }
    DialogItem& icon = dialog->items[kIconItem - 1];
    icon.bounds = Rect{16, 24, 48, 56};
    icon.type = userItem | itemDisable;
    CreateUserPaneControl(window, &icon.bounds, 0, &icon.control);
    SetControlReference(icon.control, type);
    ControlUserPaneDrawUPP draw = drawIcon;
    SetControlData(icon.control, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
    auto addText = [&](DialogItemIndex index, const std::string& text, short top, short textHeight, short size, Style face) {
        DialogItem& item = dialog->items[size_t(index - 1)];
        item.exists = !text.empty();
        if (text.empty()) return;
        item.bounds = Rect{top, kTextLeft, short(top + textHeight + 2), short(kTextLeft + kTextWidth)};
        item.type = statText | itemDisable;
        CFStringRef cf = utf8ToCF(text);
        CreateStaticTextControl(window, &item.bounds, cf, nullptr, &item.control);
        if (cf) CFRelease(cf);
        ControlFontStyleRec* noStyle = nullptr;
        (void)noStyle;
        (void)size;
        (void)face;
    };
    addText(kMessageItem, message, 16, messageHeight, 13, bold);
    addText(kExplanationItem, explanation, short(16 + messageHeight + 8), explanationHeight, 11, normal);
    if (defaultButton >= 1 && defaultButton <= 3) SetDialogDefaultItem(dialog, defaultButton);
    if (cancelButton >= 1 && cancelButton <= 3) SetDialogCancelItem(dialog, cancelButton);
    PositionWindow(window, position ? position : UInt16(kWindowAlertPositionOnMainScreen));
    return dialog;
}

ButtonText pascalButton(ConstStringPtr text, const char* standard) {
    if (!text) return {};
    if (text == reinterpret_cast<ConstStringPtr>(-1)) return ButtonText{true, standard};
    return ButtonText{true, TbxPascalToUtf8(text)};
}

ButtonText cfButton(CFStringRef text, const char* standard) {
    if (!text) return {};
    if (text == reinterpret_cast<CFStringRef>(-1)) return ButtonText{true, standard};
    return ButtonText{true, TbxCFStringUTF8(text)};
}

constexpr const char* kOK = "OK";
constexpr const char* kCancel = "Cancel";
constexpr const char* kDontSave = "Don\xE2\x80\x99t Save";

}  // namespace

OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert) {
    if (!outAlert || alertType < kAlertStopAlert || alertType > kAlertPlainAlert) return paramErr;
    *outAlert = nullptr;
    AlertStdCFStringAlertParamRec defaults{};
    GetStandardAlertDefaultParams(&defaults, kStdCFStringAlertVersionOne);
    const AlertStdCFStringAlertParamRec& p = param ? *param : defaults;
    ButtonText buttons[3] = {cfButton(p.defaultText, kOK), cfButton(p.cancelText, kCancel), cfButton(p.otherText, kDontSave)};
    DialogRef dialog = buildAlert(alertType, TbxCFStringUTF8(error), TbxCFStringUTF8(explanation), buttons, p.defaultButton,
                                  p.cancelButton, p.position, p.movable);
    if (!dialog) return TbxLastDialogError() ? TbxLastDialogError() : OSStatus(memFullErr);
    *outAlert = dialog;
    return noErr;
}

OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version) {
    if (!param || version != kStdCFStringAlertVersionOne) return paramErr;
    *param = AlertStdCFStringAlertParamRec{};
    param->version = version;
    param->defaultText = reinterpret_cast<CFStringRef>(-1);
    param->defaultButton = kAlertStdAlertOKButton;
    param->position = kWindowDefaultPosition;
    return noErr;
}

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
        if (!IsDialog(inAlert) || GetDialogFromWindow(FrontWindow()) != inAlert) break;
    }
    if (outItemHit) *outItemHit = hit;
    DisposeDialog(inAlert);
    return noErr;
}

OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit) {
    if (inAlertType < kAlertStopAlert || inAlertType > kAlertPlainAlert) return paramErr;
    AlertStdAlertParamRec defaults{false, false, nullptr, reinterpret_cast<ConstStringPtr>(-1), nullptr, nullptr,
                                   kAlertStdAlertOKButton, 0, kWindowDefaultPosition};
    const AlertStdAlertParamRec& p = inAlertParam ? *inAlertParam : defaults;
    ButtonText buttons[3] = {pascalButton(p.defaultText, kOK), pascalButton(p.cancelText, kCancel),
                             pascalButton(p.otherText, kDontSave)};
    DialogRef dialog = buildAlert(inAlertType, TbxPascalToUtf8(inError), TbxPascalToUtf8(inExplanation), buttons,
                                  p.defaultButton, p.cancelButton, p.position, p.movable);
    if (!dialog) return OSErr(TbxLastDialogError() ? TbxLastDialogError() : OSStatus(memFullErr));
    DialogItemIndex hit = 0;
    OSStatus err = RunStandardAlert(dialog, p.filterProc, &hit);
    if (outItemHit) *outItemHit = hit;
    return OSErr(err);
}
