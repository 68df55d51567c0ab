// The standard control definitions (push button, check box, radio button and radio group, scroll bar, pop-up
// button, static text, icon, list box, user pane, group box) and the dispatch of messages to custom ones.
#include "controls_internal.h"

#include <toolbox/icons.h>
#include <toolbox/appearance.h>
#include <toolbox/cf.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <algorithm>
#include <cstring>

namespace tbx_controls {

namespace {

enum : SInt16 { kRadioGroupProc = 416 };

TbxWidgetState widgetState(ControlRef c) {
    // An inactive control draws inactive even while highlighted. Any nonzero hilite draws pressed.
    if (!IsControlActive(c)) return TbxWidgetState::Inactive;
    return c->hilite != 0 ? TbxWidgetState::Pressed : TbxWidgetState::Normal;
}

// Half-open test: the right and bottom edges are outside.
bool inside(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

std::string romanToUtf8(const std::string& roman) {
    return TbxSystemTextToUtf8(reinterpret_cast<const unsigned char*>(roman.data()), roman.size());
}

// The current port's text set to a static text's font for as long as it lives.
class StaticTextFont {
public:
    // Saves the current port's text settings, then applies only the style fields its flags enable.
    // The defaults are the system font at size 13, normal face.
    explicit StaticTextFont(ControlRef c) {
        GetPort(&port_);
        font_ = GetPortTextFont(port_);
        size_ = GetPortTextSize(port_);
        face_ = GetPortTextFace(port_);
        const ControlFontStyleRec& style = c->fontStyle;
        short font = systemFont, size = 13;
        Style face = normal;
        if (style.flags & kControlUseFontMask) {
            // A non-negative font is used as a font number. The two small-system values named here
            // keep the system font at size 11, bold for the second. Any other negative value keeps
            // the defaults.
            if (style.font >= 0) font = style.font;
            else if (style.font == kControlFontSmallSystemFont) size = 11;
            else if (style.font == kControlFontSmallBoldSystemFont) size = 11, face = bold;
        }
        if ((style.flags & kControlUseSizeMask) && style.size > 0) size = style.size;
        if (style.flags & kControlUseFaceMask) face = Style(style.style);
        TextFont(font);
        TextSize(size);
        TextFace(face);
    }
    // Restores the saved settings on whatever port is current at that moment, so the port must not
    // change while the object lives.
    ~StaticTextFont() {
        TextFont(font_);
        TextSize(size_);
        TextFace(face_);
    }
    StaticTextFont(const StaticTextFont&) = delete;
    StaticTextFont& operator=(const StaticTextFont&) = delete;

private:
    GrafPtr port_ = nullptr;
    short font_ = 0, size_ = 0;
    Style face_ = normal;
};

void drawStaticText(ControlRef c) {
    EraseRect(&c->bounds);
    RGBColor saved;
    GetForeColor(&saved);
    // Inactive text is grey. The style's foreground colour is used only when the control is active
    // and its flag is set.
    RGBColor colour = IsControlActive(c) ? RGBColor{0, 0, 0} : RGBColor{0x9A9A, 0x9A9A, 0x9A9A};
    if (IsControlActive(c) && (c->fontStyle.flags & kControlUseForeColorMask)) colour = c->fontStyle.foreColor;
    RGBForeColor(&colour);
    {
        StaticTextFont font(c);
        TbxDrawWrappedText(c->bounds, TitleUtf8(c), false);
    }
    RGBForeColor(&saved);
}

void drawIcon(ControlRef c) {
    CIconHandle icon = nullptr;
    bool own = false;
    // An icon loaded from a resource is loaded on each draw and disposed after it. A handle set by
    // the caller is not disposed here.
    if (c->content.contentType == kControlContentCIconRes) {
        icon = GetCIcon(c->content.u.resID);
        own = true;
    } else if (c->content.contentType == kControlContentCIconHandle) {
        icon = c->content.u.cIconHandle;
    }
    if (icon) {
        PlotCIcon(&c->bounds, icon);
        if (own) DisposeCIcon(icon);
        return;
    }
    // An IconRef is drawn only when no colour icon was found above, dimmed when the control is
    // inactive.
    if (c->content.contentType == kControlContentIconRef && c->content.u.iconRef) {
        // Icon Services draws it: an application's own icon, or the built-in one that stands for the item.
        PlotIconRef(&c->bounds, kAlignNone, IsControlActive(c) ? kTransformNone : kTransformDisabled,
                    kIconServicesNormalUsageFlag, c->content.u.iconRef);
    }
}

void drawGroupBox(ControlRef c) {
    Rect frame = c->bounds;
    // The frame starts 8 pixels down, so the title, drawn in the top 16 pixels starting 10 in,
    // sits across the frame's top line.
    frame.top = short(frame.top + 8);
    if (c->procID == kControlGroupBoxSecondaryTextTitleProc)
        DrawThemeSecondaryGroup(&frame, IsControlActive(c) ? kThemeStateActive : kThemeStateInactive);
    else
        DrawThemePrimaryGroup(&frame, IsControlActive(c) ? kThemeStateActive : kThemeStateInactive);
    if (!c->title.empty()) {
        Rect title{c->bounds.top, short(c->bounds.left + 10), short(c->bounds.top + 16), c->bounds.right};
        TbxDrawTextInRect(title, romanToUtf8(c->title), false);
    }
}

template <typename T>
OSErr putValue(Size size, void* data, Size* actual, const T& value) {
    // The size of T is always reported. With null data the call only asks for the size; a buffer
    // that is too small fails before anything is copied.
    if (actual) *actual = sizeof(T);
    if (!data) return noErr;
    if (size < Size(sizeof(T))) return errDataSizeMismatch;
    std::memcpy(data, &value, sizeof(T));
    return noErr;
}

template <typename T>
OSErr takeValue(Size size, const void* data, T* value) {
    // The size must be exactly that of T, so a caller passing a larger or smaller buffer is
    // refused.
    if (size != Size(sizeof(T)) || !data) return errDataSizeMismatch;
    std::memcpy(value, data, sizeof(T));
    return noErr;
}

}  // namespace

// The variant is procID modulo 16; for example, 35 gives variant 3. autoToggle is true only for
// the two auto-toggle procs. Named procs are checked first, then the 16-wide ranges of the pop-up
// and scroll bar procs.
ControlKind KindForProcID(SInt16 procID, SInt16* variant, bool* autoToggle) {
    *variant = SInt16(procID % 16);
    *autoToggle = false;
    switch (procID) {
    case pushButProc:
    case kControlPushButtonProc:
    case kControlPushButLeftIconProc:
    case kControlPushButRightIconProc: return ControlKind::PushButton;
    case checkBoxProc:
    case kControlCheckBoxProc: return ControlKind::CheckBox;
    case kControlCheckBoxAutoToggleProc: *autoToggle = true; return ControlKind::CheckBox;
    case radioButProc:
    case kControlRadioButtonProc: return ControlKind::RadioButton;
    case kControlRadioButtonAutoToggleProc: *autoToggle = true; return ControlKind::RadioButton;
    case kRadioGroupProc: return ControlKind::RadioGroup;
    case kControlStaticTextProc: return ControlKind::StaticText;
    case kControlIconProc:
    case kControlIconNoTrackProc: return ControlKind::Icon;
    case kControlListBoxProc:
    case kControlListBoxAutoSizeProc: return ControlKind::ListBox;
    case kControlUserPaneProc: return ControlKind::UserPane;
    case kControlGroupBoxTextTitleProc:
    case kControlGroupBoxSecondaryTextTitleProc: return ControlKind::GroupBox;
    case kControlPopupButtonProc: return ControlKind::Popup;
    default: break;
    }
    if (procID >= popupMenuProc && procID < popupMenuProc + 16) return ControlKind::Popup;
    if (procID >= scrollBarProc && procID < scrollBarProc + 16) return ControlKind::ScrollBar;
    if (procID >= kControlScrollBarProc && procID < kControlScrollBarProc + 16) return ControlKind::ScrollBar;
    return ControlKind::UserPane;  // an unknown definition draws nothing and takes no clicks
}

SInt32 Message(ControlRef c, ControlDefProcMessage message, SInt32 param) {
    // Only controls with a definition procedure get messages. Others answer 0, which callers read
    // as no part, no features or no error.
    if (c->definition) return c->definition(c->variant, c, message, param);
    return 0;
}

UInt32 Features(ControlRef c) {
    switch (c->kind) {
    case ControlKind::Root:
    case ControlKind::GroupBox:
    case ControlKind::RadioGroup: return kControlSupportsEmbedding;
    case ControlKind::UserPane: return c->features;
    case ControlKind::ListBox:
        return kControlSupportsFocus | kControlGetsFocusOnClick | kControlSupportsDataAccess | kControlWantsActivate;
    case ControlKind::StaticText:
    case ControlKind::Icon:
    case ControlKind::Popup:
    case ControlKind::PushButton: return kControlSupportsDataAccess;
    case ControlKind::Custom:
        // A custom definition reports features only if it answers the new-message test; otherwise
        // it has none, so it gets no data access.
        if (Message(c, kControlMsgTestNewMsgSupport, 0) != kControlSupportsNewMessages) return 0;
        return UInt32(Message(c, kControlMsgGetFeatures, 0));
    default: return 0;
    }
}

std::string TitleUtf8(ControlRef c) {
    // Static text uses its CFString when one is set and its stored text otherwise. Other kinds use
    // their title, which is in the system encoding.
    if (c->kind == ControlKind::StaticText) return c->cfText ? TbxCFStringUTF8(c->cfText) : romanToUtf8(c->text);
    return romanToUtf8(c->title);
}

void DrawOne(ControlRef c) {
    // Controls are not drawn until their window's content is shown.
    if (!TbxWindowContentShown(c->window)) return;  // drawn when the window is first shown
    switch (c->kind) {
    case ControlKind::Root:
    case ControlKind::RadioGroup: return;
    case ControlKind::PushButton:
        TbxDrawPushButton(c->bounds, TitleUtf8(c), widgetState(c), c->isDefault);
        return;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        TbxDrawCheckBox(c->bounds, TitleUtf8(c), c->value, widgetState(c), c->kind == ControlKind::RadioButton);
        return;
    case ControlKind::ScrollBar:
        TbxDrawScrollBar(c->bounds, c->value, c->minimum, c->maximum, c->viewSize, c->hilite, IsControlActive(c));
        return;
    case ControlKind::Popup: {
        Str255 item{0};
        // Shows the text of the menu item the value selects, where value 1 is the first item.
        GetMenuItemText(c->popupMenu, short(c->value), item);
        TbxDrawPopupButton(c->bounds, TitleUtf8(c), c->popupTitleWidth, TbxPascalToUtf8(item), widgetState(c));
        return;
    }
    case ControlKind::StaticText: drawStaticText(c); return;
    case ControlKind::Icon: drawIcon(c); return;
    case ControlKind::ListBox:
        if (c->list) TbxDrawList(c->list);
        // The focus ring is drawn around the list's frame only while the control has focus.
        if (c->focused) {
            Rect frame = TbxListFrame(c->list);
            DrawThemeFocusRect(&frame, true);
        }
        return;
    case ControlKind::UserPane:
        if (c->drawProc) c->drawProc(c, 0);
        return;
    case ControlKind::GroupBox: drawGroupBox(c); return;
    case ControlKind::Custom: Message(c, drawCntl, 0); return;
    }
}

ControlPartCode Test(ControlRef c, Point p) {
    // Invisible or inactive controls are never hit, whatever their kind.
    if (!IsControlVisible(c) || !IsControlActive(c)) return kControlNoPart;
    switch (c->kind) {
    case ControlKind::PushButton: return inside(p, c->bounds) ? kControlButtonPart : kControlNoPart;
    case ControlKind::CheckBox: return inside(p, c->bounds) ? kControlCheckBoxPart : kControlNoPart;
    case ControlKind::RadioButton: return inside(p, c->bounds) ? kControlRadioButtonPart : kControlNoPart;
    case ControlKind::Popup: return inside(p, c->bounds) ? kControlMenuPart : kControlNoPart;
    case ControlKind::ListBox: return inside(p, c->bounds) ? kControlListBoxPart : kControlNoPart;
    case ControlKind::Icon:
        // Only icons created with kControlIconProc are hit; the other icon proc answers no part.
        return c->procID == kControlIconProc && inside(p, c->bounds) ? kControlIconPart : kControlNoPart;
    case ControlKind::ScrollBar:
        return TbxScrollBarPart(c->bounds, p, c->value, c->minimum, c->maximum, c->viewSize);
    case ControlKind::UserPane:
        if (c->hitTestProc) return c->hitTestProc(c, p);
        return kControlNoPart;
    case ControlKind::Custom:
        // The point is packed with v in the high 16 bits and h in the low 16 bits, so v 10 and h
        // 20 give 0x000A0014.
        return ControlPartCode(Message(c, testCntl, SInt32((UInt32(UInt16(p.v)) << 16) | UInt16(p.h))));
    default: return kControlNoPart;
    }
}

void InitStandard(ControlRef c) {
    // Reinterprets the creation values by kind. A static text's title becomes its text, an icon's
    // value its colour icon resource id, and a user pane's value its features, unless features
    // were already set.
    switch (c->kind) {
    case ControlKind::StaticText: c->text = c->title; break;
    case ControlKind::Icon:
        c->content.contentType = kControlContentCIconRes;
        c->content.u.resID = SInt16(c->value);
        break;
    case ControlKind::UserPane:
        if (c->features == 0) c->features = UInt32(UInt16(c->value));
        c->value = 0;
        break;
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
        if (c->maximum < 1) c->maximum = 2;
        break;
    case ControlKind::Popup: {
        // For a pop-up, the minimum carries the menu id and the maximum the title width. After
        // both are read, the range becomes 1 to the item count (at least 1), with the first item
        // chosen.
        MenuID menuID = MenuID(c->minimum);
        c->popupTitleWidth = SInt16(c->maximum);
        c->popupMenu = GetMenuHandle(menuID);
        // A menu already in the menu list is shared with it. Only a menu loaded here is owned and
        // disposed with the control.
        if (!c->popupMenu) {
            c->popupMenu = GetMenu(menuID);
            c->ownsPopupMenu = c->popupMenu != nullptr;
        }
        c->minimum = 1;
        c->maximum = std::max<SInt32>(1, CountMenuItems(c->popupMenu));
        c->value = 1;
        break;
    }
    case ControlKind::ListBox: {
        TbxListDescription description;
        description.vertScroll = true;
        // The value names the ldes resource. Without one, the defaults stay, with a vertical
        // scroll bar.
        Handle ldes = GetResource('ldes', SInt16(c->value));
        if (ldes)
            TbxDecodeListDescription(reinterpret_cast<const UInt8*>(*ldes), size_t(GetHandleSize(ldes)), &description);
        Rect view = c->bounds;
        // Each scroll bar takes 15 pixels from the view, so the list and its bars fill the bounds.
        // Bounds with right 200 and a vertical bar give a view with right 185.
        if (description.vertScroll) view.right = short(view.right - 15);
        if (description.horizScroll) view.bottom = short(view.bottom - 15);
        ListBounds data{0, 0, description.rows, description.columns};
        Point cell{description.cellHeight, description.cellWidth};
        ListDefSpec spec{};
        // An ldefID of 0 selects the standard text definition; any other value names a classic
        // definition resource.
        if (description.ldefID == 0) {
            spec.defType = kListDefStandardTextType;
        } else {
            spec.defType = kListDefClassicType;
            spec.u.resID = description.ldefID;
        }
        CreateCustomList(&view, &data, cell, &spec, c->window, true, description.growSpace, description.horizScroll,
                         description.vertScroll, &c->list);
        // A list box keeps no value range of its own; its state lives in the list.
        c->value = c->minimum = c->maximum = 0;
        break;
    }
    default: break;
    }
}

void DisposeStandard(ControlRef c) {
    // Each field is cleared after it is released, so a second call releases nothing again. A
    // shared pop-up menu is left alone.
    if (c->list) LDispose(c->list);
    c->list = nullptr;
    if (c->ownsPopupMenu) DisposeMenu(c->popupMenu);
    c->popupMenu = nullptr;
    if (c->cfText) CFRelease(c->cfText);
    c->cfText = nullptr;
}

OSErr SetData(ControlRef c, ControlPartCode part, ResType tag, Size size, const void* data) {
    // Every kind except custom takes the key filter here. A custom control gets that tag through
    // its own definition like any other.
    if (tag == kControlKeyFilterTag && c->kind != ControlKind::Custom) return takeValue(size, data, &c->keyFilter);
    switch (c->kind) {
    case ControlKind::UserPane:
        switch (tag) {
        case kControlUserPaneDrawProcTag: return takeValue(size, data, &c->drawProc);
        case kControlUserPaneHitTestProcTag: return takeValue(size, data, &c->hitTestProc);
        case kControlUserPaneTrackingProcTag: return takeValue(size, data, &c->trackingProc);
        case kControlUserPaneIdleProcTag: return takeValue(size, data, &c->idleProc);
        case kControlUserPaneKeyDownProcTag: return takeValue(size, data, &c->keyDownProc);
        case kControlUserPaneActivateProcTag: return takeValue(size, data, &c->activateProc);
        case kControlUserPaneFocusProcTag: return takeValue(size, data, &c->focusProc);
        default: return errDataNotSupported;
        }
    case ControlKind::StaticText:
        if (tag == kControlStaticTextTextTag) {
            if (size < 0 || (size && !data)) return paramErr;
            // Raw text replaces any CFString, so only one of the two holds the text at a time.
            c->text.assign(static_cast<const char*>(data), size_t(size));
            if (c->cfText) CFRelease(c->cfText);
            c->cfText = nullptr;
            return noErr;
        }
        if (tag == kControlStaticTextTruncTag) return takeValue(size, data, &c->truncation);
        if (tag == kControlStaticTextStyleTag) return takeValue(size, data, &c->fontStyle);
        if (tag == kControlStaticTextCFStringTag) {
            CFStringRef s = nullptr;
            if (OSErr err = takeValue(size, data, &s)) return err;
            if (!s) return paramErr;
            // A copy of the string is kept and the raw text cleared, so later changes to the
            // caller's string do not reach the control.
            CFStringRef copy = CFStringCreateCopy(nullptr, s);
            if (!copy) return memFullErr;
            if (c->cfText) CFRelease(c->cfText);
            c->cfText = copy;
            c->text.clear();
            return noErr;
        }
        return errDataNotSupported;
    case ControlKind::Icon:
        if (tag == kControlIconContentTag) return takeValue(size, data, &c->content);
        return errDataNotSupported;
    case ControlKind::PushButton:
        if (tag == kControlPushButtonDefaultTag || tag == kControlPushButtonCancelTag) {
            Boolean flag = false;
            if (OSErr err = takeValue(size, data, &flag)) return err;
            // The area is taken before the flag changes, so the redraw covers the ring drawn under
            // the old state.
            Rect drawn = DrawnArea(c);
            (tag == kControlPushButtonDefaultTag ? c->isDefault : c->isCancel) = flag;
            // A button no longer the default leaves no ring behind; drawing it again is the caller's.
            if (tag == kControlPushButtonDefaultTag && !flag && IsControlVisible(c)) RedrawArea(c->window, drawn, nullptr);
            return noErr;
        }
        return errDataNotSupported;
    case ControlKind::Popup:
        if (tag == kControlPopupButtonMenuRefTag) {
            MenuRef menu = nullptr;
            if (OSErr err = takeValue(size, data, &menu)) return err;
            SetControlPopupMenuHandle(c, menu);
            return noErr;
        }
        return errDataNotSupported;
    case ControlKind::Custom: {
        // The record reaches the definition through the parameter stack. PopParam after the
        // message keeps the stack paired even when the definition fails.
        ControlDataAccessRec record{tag, ResType(part), size, const_cast<Ptr>(static_cast<const char*>(data))};
        if (!(Features(c) & kControlSupportsDataAccess)) return errDataNotSupported;
        SInt32 result = Message(c, kControlMsgSetData, PushParam(&record));
        PopParam();
        return OSErr(result);
    }
    default: return errDataNotSupported;
    }
}

OSErr GetData(ControlRef c, ControlPartCode part, ResType tag, Size size, void* data, Size* actual) {
    if (tag == kControlKeyFilterTag && c->kind != ControlKind::Custom) return putValue(size, data, actual, c->keyFilter);
    switch (c->kind) {
    case ControlKind::UserPane:
        switch (tag) {
        case kControlUserPaneDrawProcTag: return putValue(size, data, actual, c->drawProc);
        case kControlUserPaneHitTestProcTag: return putValue(size, data, actual, c->hitTestProc);
        case kControlUserPaneTrackingProcTag: return putValue(size, data, actual, c->trackingProc);
        case kControlUserPaneIdleProcTag: return putValue(size, data, actual, c->idleProc);
        case kControlUserPaneKeyDownProcTag: return putValue(size, data, actual, c->keyDownProc);
        case kControlUserPaneActivateProcTag: return putValue(size, data, actual, c->activateProc);
        case kControlUserPaneFocusProcTag: return putValue(size, data, actual, c->focusProc);
        default: return errDataNotSupported;
        }
    case ControlKind::StaticText:
        if (tag == kControlStaticTextTextTag) {
            std::string text = c->text;
            // A CFString is converted to a system-encoding Pascal string of at most 255 bytes. If
            // that fails, the stored raw text is returned instead.
            if (c->cfText) {
                char buffer[256];
                if (CFStringGetPascalString(c->cfText, reinterpret_cast<StringPtr>(buffer), sizeof buffer,
                                            CFStringGetSystemEncoding()))
                    text.assign(buffer + 1, UInt8(buffer[0]));
            }
            // *actual reports the full length, while the copy is cut to size; a negative size
            // copies nothing.
            if (actual) *actual = Size(text.size());
            if (data) std::memcpy(data, text.data(), std::min<size_t>(text.size(), size_t(std::max<Size>(size, 0))));
            return noErr;
        }
        if (tag == kControlStaticTextTruncTag) return putValue(size, data, actual, c->truncation);
        if (tag == kControlStaticTextStyleTag) return putValue(size, data, actual, c->fontStyle);
        if (tag == kControlStaticTextCFStringTag) {
            // The caller receives a new CFString it must release. A size query releases the string
            // at once.
            CFStringRef s = c->cfText
                                ? CFStringCreateCopy(nullptr, c->cfText)
                                : CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(c->text.data()),
                                                          CFIndex(c->text.size()), CFStringGetSystemEncoding(), false);
            if (!data) {
                if (s) CFRelease(s);
                if (actual) *actual = sizeof(CFStringRef);
                return noErr;
            }
            OSErr err = putValue(size, data, actual, s);
            // On failure the new string is released, since it never reached the caller.
            if (err != noErr && s) CFRelease(s);
            return err;
        }
        return errDataNotSupported;
    case ControlKind::Icon:
        if (tag == kControlIconContentTag) return putValue(size, data, actual, c->content);
        return errDataNotSupported;
    case ControlKind::ListBox:
        if (tag == kControlListBoxListHandleTag) return putValue(size, data, actual, c->list);
        return errDataNotSupported;
    case ControlKind::PushButton:
        if (tag == kControlPushButtonDefaultTag) return putValue(size, data, actual, Boolean(c->isDefault));
        if (tag == kControlPushButtonCancelTag) return putValue(size, data, actual, Boolean(c->isCancel));
        return errDataNotSupported;
    case ControlKind::Popup:
        if (tag == kControlPopupButtonMenuRefTag) return putValue(size, data, actual, c->popupMenu);
        // The menu id is returned as an SInt16.
        if (tag == kControlPopupButtonMenuIDTag) return putValue(size, data, actual, SInt16(GetMenuID(c->popupMenu)));
        return errDataNotSupported;
    case ControlKind::Custom: {
        if (!(Features(c) & kControlSupportsDataAccess)) return errDataNotSupported;
        ControlDataAccessRec record{tag, ResType(part), size, static_cast<Ptr>(data)};
        SInt32 result = Message(c, kControlMsgGetData, PushParam(&record));
        PopParam();
        // The definition may change record.size, and that value is reported back.
        if (actual) *actual = record.size;
        return OSErr(result);
    }
    default: return errDataNotSupported;
    }
}

}  // namespace tbx_controls

using namespace tbx_controls;

const char* TbxControlKindName(ControlRef control) {
    // Anything that is not a control gives the empty string.
    if (!IsControl(control)) return "";
    switch (control->kind) {
    case ControlKind::Root: return "root";
    case ControlKind::PushButton: return "push button";
    case ControlKind::CheckBox: return "check box";
    case ControlKind::RadioButton: return "radio button";
    case ControlKind::RadioGroup: return "radio group";
    case ControlKind::ScrollBar: return "scroll bar";
    case ControlKind::Popup: return "pop-up button";
    case ControlKind::StaticText: return "static text";
    case ControlKind::Icon: return "icon";
    case ControlKind::ListBox: return "list box";
    case ControlKind::UserPane: return "user pane";
    case ControlKind::GroupBox: return "group box";
    case ControlKind::Custom: return "custom";
    }
    return "";
}

OSErr SetControlFontStyle(ControlRef inControl, const ControlFontStyleRec* inStyle) {
    if (!IsControl(inControl)) return errUnknownControl;
    if (!inStyle) return paramErr;
    // Only static text has a settable style. A visible control is redrawn at once with it.
    if (inControl->kind != ControlKind::StaticText) return errDataNotSupported;
    inControl->fontStyle = *inStyle;
    if (IsControlVisible(inControl)) DrawInWindow(inControl);
    return noErr;
}

OSErr GetBestControlRect(ControlRef inControl, Rect* outRect, SInt16* outBaseLineOffset) {
    if (!IsControl(inControl)) return errUnknownControl;
    if (!outRect) return paramErr;
    // Only static text can be measured. It keeps the control's width and top and takes its height
    // from wrapping the title under the control's font.
    if (inControl->kind != ControlKind::StaticText) return errMessageNotSupported;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    // The control's window becomes the port, so the font settings and measurements apply there.
    // The saved GWorld is restored after.
    SetPortWindowPort(inControl->window);
    short height = 0;
    FontInfo info{};
    {
        StaticTextFont font(inControl);
        height = TbxDrawWrappedText(inControl->bounds, TitleUtf8(inControl), true);
        GetFontInfo(&info);
    }
    SetGWorld(savedPort, savedDevice);
    *outRect = inControl->bounds;
    outRect->bottom = short(outRect->top + height);
    // The baseline offset is the ascent of the control's font.
    if (outBaseLineOffset) *outBaseLineOffset = info.ascent;
    return noErr;
}
