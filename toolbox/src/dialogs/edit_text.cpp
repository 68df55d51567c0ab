// Edit-text items and controls: a one-line field with the keyboard focus, a caret placed by typing, the arrow
// keys, Delete, Forward Delete and a click, Tab (Shift-Tab) to the next (previous) field, and a password variant
// that draws bullets and hands its characters to no one: its text is given out as bullets, and only a checking
// procedure (TbxCheckEditTextSecret) ever sees the characters. The text is kept in the system encoding, at most
// 255 bytes, as the Dialog Manager's Str255 calls take it; a password's bytes are wiped whenever they go away.
#include "dialogs_internal.h"
#include "edit_text.h"

#include <toolbox/appearance.h>
#include <toolbox/cf.h>
#include <toolbox/mac_roman.h>
#include <toolbox/quickdraw.h>
#include <toolbox/quickdraw_text.h>

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace {

const SInt16 kEditTextDefinitionID = kControlEditTextProc / 16;
const size_t kMaximumLength = 255;
const short kInset = 3;
const char kBulletUtf8[] = "\xE2\x80\xA2";

struct EditField {
    std::string text;  // system encoding
    size_t caret = 0;
    bool password = false;
    bool focused = false;
};

std::map<ControlRef, EditField>& fields() {
    static std::map<ControlRef, EditField>& map = *new std::map<ControlRef, EditField>;  // lives as long as the process
    return map;
}

EditField* fieldOf(ControlRef c) {
    auto it = fields().find(c);
    return it == fields().end() ? nullptr : &it->second;
}

void wipe(std::string& s) {
    explicit_bzero(s.data(), s.size());
    s.clear();
}

// What the field shows (UTF-8): its text, or a bullet per character.
std::string shown(const EditField& f, size_t upTo) {
    upTo = std::min(upTo, f.text.size());
    if (!f.password) return TbxUtf8FromMacRoman(std::string_view(f.text).substr(0, upTo));
    std::string bullets;
    for (size_t i = 0; i < upTo; ++i) bullets += kBulletUtf8;
    return bullets;
}

Rect boundsOf(ControlRef c) {
    Rect r;
    GetControlBounds(c, &r);
    return r;
}

void draw(ControlRef c, EditField& f) {
    Rect r = boundsOf(c);
    bool active = IsControlActive(c);
    DrawThemeGenericWell(&r, active ? kThemeStateActive : kThemeStateInactive, true);
    TextFont(0);
    TextSize(12);
    FontInfo info;
    GetFontInfo(&info);
    short baseline = short(r.top + (r.bottom - r.top + info.ascent - info.descent) / 2);
    MoveTo(short(r.left + kInset), baseline);
    TbxDrawUTF8(shown(f, f.text.size()));
    if (f.focused && active) {
        short x = short(r.left + kInset + TbxMeasureUTF8(shown(f, f.caret)));
        MoveTo(x, short(baseline - info.ascent));
        LineTo(x, short(baseline + info.descent));
    }
    DrawThemeFocusRect(&r, f.focused && active);
}

void redraw(ControlRef c) {
    if (IsControlVisible(c)) Draw1Control(c);
}

// The caret position nearest to a horizontal point inside the field.
size_t caretAt(const EditField& f, short left, short h) {
    size_t best = 0;
    int bestDistance = 1 << 30;
    for (size_t i = 0; i <= f.text.size(); ++i) {
        int distance = std::abs(left + kInset + TbxMeasureUTF8(shown(f, i)) - h);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

ControlPartCode keyDown(ControlRef c, EditField& f, const ControlKeyDownRec& key) {
    unsigned char ch = static_cast<unsigned char>(key.charCode);
    switch (ch) {
    case 0x09: {  // Tab: the next field (Shift: the previous)
        WindowRef window = GetControlOwner(c);
        if (key.modifiers & shiftKey) ReverseKeyboardFocus(window);
        else AdvanceKeyboardFocus(window);
        return kControlEditTextPart;
    }
    case 0x08:  // Delete: the character before the caret
        if (f.caret > 0) {
            f.text.erase(f.caret - 1, 1);
            --f.caret;
        }
        break;
    case 0x7F:  // Forward Delete
        if (f.caret < f.text.size()) f.text.erase(f.caret, 1);
        break;
    case 0x1C: f.caret = f.caret > 0 ? f.caret - 1 : 0; break;
    case 0x1D: f.caret = std::min(f.caret + 1, f.text.size()); break;
    case 0x01: f.caret = 0; break;                // Home
    case 0x04: f.caret = f.text.size(); break;    // End
    default:
        if (ch < 0x20 || (key.modifiers & cmdKey)) return kControlNoPart;  // not ours: menu keys, Return, Escape
        if (f.text.size() >= kMaximumLength) {
            SysBeep(0);
            return kControlEditTextPart;
        }
        f.text.insert(f.caret, 1, char(ch));
        ++f.caret;
        break;
    }
    redraw(c);
    return kControlEditTextPart;
}

OSErr setData(EditField& f, ControlDataAccessRec& record) {
    if (record.tag != kControlEditTextTextTag) return errDataNotSupported;
    if (record.size < 0 || (record.size > 0 && !record.dataPtr)) return paramErr;
    if (f.password) wipe(f.text);
    f.text.assign(record.dataPtr, size_t(std::min<Size>(record.size, kMaximumLength)));
    f.caret = f.text.size();
    return noErr;
}

OSErr getData(const EditField& f, ControlDataAccessRec& record) {
    if (record.tag != kControlEditTextTextTag) return errDataNotSupported;  // a password is never given out
    // a password gives one bullet (0xA5 in the system encoding) per character
    std::string text = f.password ? std::string(f.text.size(), '\xA5') : f.text;
    if (record.dataPtr) std::memcpy(record.dataPtr, text.data(), size_t(std::min<Size>(record.size, Size(text.size()))));
    record.size = Size(text.size());
    return noErr;
}

SInt32 editTextDefinition(SInt16 varCode, ControlRef c, ControlDefProcMessage message, SInt32 param) {
    if (message == initCntl) {
        EditField& f = fields()[c];
        f.password = (varCode & 2) != 0;
        Str255 title;
        GetControlTitle(c, title);  // the initial text travels in the title; the title itself stays empty
        f.text.assign(reinterpret_cast<const char*>(title + 1), title[0]);
        f.caret = f.text.size();
        SetControlTitle(c, reinterpret_cast<ConstStr255Param>("\0"));
        return 0;
    }
    EditField* f = fieldOf(c);
    if (!f) return 0;
    switch (message) {
    case dispCntl:
        wipe(f->text);
        fields().erase(c);
        return 0;
    case drawCntl: draw(c, *f); return 0;
    case testCntl: {
        Point p{short(param >> 16), short(param & 0xFFFF)};
        Rect r = boundsOf(c);
        return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom ? kControlEditTextPart : kControlNoPart;
    }
    case kControlMsgTestNewMsgSupport: return kControlSupportsNewMessages;
    case kControlMsgGetFeatures:
        return SInt32(kControlSupportsFocus | kControlGetsFocusOnClick | kControlHandlesTracking |
                      kControlSupportsDataAccess | kControlWantsActivate);
    case kControlMsgFocus: {
        bool focus = param == kControlFocusNoPart ? false : param < 0 ? !f->focused : true;
        f->focused = focus;
        redraw(c);
        return focus ? SInt32(kControlEditTextPart) : SInt32(kControlFocusNoPart);
    }
    case kControlMsgHandleTracking: {
        auto* tracking = static_cast<ControlTrackingRec*>(TbxControlMessageParam(param));
        if (!tracking) return kControlNoPart;
        f->caret = caretAt(*f, boundsOf(c).left, tracking->startPt.h);
        redraw(c);
        return kControlEditTextPart;
    }
    case kControlMsgKeyDown: {
        auto* key = static_cast<ControlKeyDownRec*>(TbxControlMessageParam(param));
        return key ? SInt32(keyDown(c, *f, *key)) : SInt32(kControlNoPart);
    }
    case kControlMsgActivate: redraw(c); return 0;
    case kControlMsgSetData: {
        auto* record = static_cast<ControlDataAccessRec*>(TbxControlMessageParam(param));
        OSErr err = record ? setData(*f, *record) : OSErr(paramErr);
        if (err == noErr) redraw(c);
        return err;
    }
    case kControlMsgGetData: {
        auto* record = static_cast<ControlDataAccessRec*>(TbxControlMessageParam(param));
        return record ? getData(*f, *record) : OSErr(paramErr);
    }
    default: return 0;
    }
}

}  // namespace

void TbxRegisterEditTextDefinition() {
    static bool registered = false;
    if (registered) return;
    ControlDefSpec spec{kControlDefProcPtr, {editTextDefinition}};
    if (RegisterControlDefinition(kEditTextDefinitionID, &spec, nullptr) == noErr) registered = true;
}

OSStatus CreateEditTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text, Boolean isPassword,
                               Boolean useInlineInput, const ControlFontStyleRec* style, ControlRef* outControl) {
    if (!window || !boundsRect || !outControl) return paramErr;
    TbxRegisterEditTextDefinition();
    Str255 initial = {0};
    if (text && !CFStringGetPascalString(text, initial, sizeof initial, kCFStringEncodingMacRoman)) return paramErr;
    *outControl = NewControl(window, boundsRect, initial, true, 0, 0, 0,
                             isPassword ? kControlEditTextPasswordProc : kControlEditTextProc, 0);
    explicit_bzero(initial, sizeof initial);
    return *outControl ? OSStatus(noErr) : OSStatus(memFullErr);
}

Boolean TbxCheckEditTextSecret(ControlRef control, Boolean (*check)(const char* text, size_t length, void* context),
                               void* context) {
    EditField* f = fieldOf(control);
    if (!f || !check) return false;
    return check(f->text.data(), f->text.size(), context);
}

void TbxFocusFirstEditText(DialogRef dialog) {
    for (const DialogItem& item : dialog->items) {
        if (item.control && fieldOf(item.control)) {
            SetKeyboardFocus(dialog->window, item.control, kControlFocusNextPart);
            return;
        }
    }
}
