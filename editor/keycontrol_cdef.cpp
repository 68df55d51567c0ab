/*
 * Defines how a key control draws, hit-tests and takes focus. Regist_Cdef registers Cdef_Main as a
 * definition procedure, with Cdef_Convert turning a 'CNTL' resource into the control's initial
 * collection. Cdef_Main passes each message to a handler. Drawing and focus both work on the
 * KeycontrolData record in the control's data handle, and drawing needs that record's two
 * offscreen worlds to be set. Cdef_Focus_Control writes the record's focus flag and redraws, so
 * the outline follows the flag.
 */
#include "editor/keycontrol_cdef.h"

#include "editor/keycontrol.h"

#include <toolbox/memory.h>

const RGBColor kKeycontrolGrey = {0x7FFF, 0x7FFF, 0x7FFF};
const RGBColor kKeycontrolChanged = {0xC28E, 0xEE13, 0xFFFF};
const RGBColor kKeycontrolFocus = {0x0000, 0x7FFF, 0xFFFF};

namespace {

KeycontrolDataHandle Record_Of(ControlRef control) {
    return control ? reinterpret_cast<KeycontrolDataHandle>(GetControlDataHandle(control)) : nullptr;
}

// Focus support and focus-on-click let a clicked key take the window's keyboard focus, which
// Active_Initbtn reads.
enum : SInt32 { kKeycontrolFeatures = kControlSupportsFocus | kControlGetsFocusOnClick };

}  // namespace

// Module 30.
ErrorCode Regist_Cdef(SInt16 defId) {
    ControlDefSpec spec;
    spec.defType = kControlDefProcPtr;
    spec.u.defProc = NewControlDefUPP(Cdef_Main);
    OSStatus status = RegisterControlDefinition(defId, &spec, NewControlCNTLToCollectionUPP(Cdef_Convert));
    if (status != noErr) {
        Stack_Error(status);
        return 30017;
    }
    return 0;
}

// Only the initial value and the maximum go on: the value is the key's usage and must not be clamped.
OSStatus Cdef_Convert(const Rect* bounds, SInt16 value, Boolean visible, SInt16 max, SInt16 min, SInt16 procId,
                      SInt32 refCon, ConstStr255Param title, Collection collection) {
    SInt32 wideValue = value;
    OSStatus status = AddCollectionItem(collection, 'valu', 0, sizeof wideValue, &wideValue);
    if (status != noErr) {
        Stack_Error(status);
        return 30046;
    }
    SInt32 wideMax = max;
    status = AddCollectionItem(collection, 'max ', 0, sizeof wideMax, &wideMax);
    if (status != noErr) {
        Stack_Error(status);
        return 30057;
    }
    return noErr;
}

SInt32 Cdef_Main(SInt16 variation, ControlRef control, ControlDefProcMessage message, SInt32 param) {
    switch (message) {
    case drawCntl:
        Cdef_Draw_Control(control, variation);
        return 0;
    case testCntl: {
        // param packs the point: the vertical coordinate in the high 16 bits and the horizontal
        // coordinate in the low 16.
        Point point{SInt16(UInt32(param) >> 16), SInt16(param & 0xFFFF)};
        return Cdef_Test_Control(control, point);
    }
    case calcCntlRgn: {
        RgnHandle region = static_cast<RgnHandle>(TbxControlMessageParam(param));
        if (region && control) {
            Rect bounds;
            GetControlBounds(control, &bounds);
            // The control's region is its whole bounds rectangle, not the key's outline.
            RectRgn(region, &bounds);
        }
        return 0;
    }
    case kControlMsgFocus: return Cdef_Focus_Control(variation, control, ControlFocusPart(param));
    case kControlMsgGetFeatures: return kKeycontrolFeatures;
    // Answering this message is what lets the toolbox send the focus and feature messages above.
    case kControlMsgTestNewMsgSupport: return kControlSupportsNewMessages;
    default: return 0;
    }
}

// Module 31.
ErrorCode Cdef_Draw_Control(ControlRef control, SInt16 variation) {
    KeycontrolDataHandle record = Record_Of(control);
    if (!control || !IsControlVisible(control) || !record) return 0;
    const KeycontrolData& data = **record;
    if (!data.pict_gworld || !data.keytop_gworld) return 0;

    CGrafPtr port = nullptr;
    GetPort(&port);
    RGBColor savedFore, savedBack;
    GetForeColor(&savedFore);
    GetBackColor(&savedBack);

    // Pressed comes before inactive, and inactive before changed, so a pressed changed key shows
    // grey rather than light blue.
    SInt16 hilite = GetControlHilite(control);
    if (hilite == kKeycontrolPart) {
        RGBBackColor(&kKeycontrolGrey);
    } else if (hilite == kControlInactivePart) {
        RGBForeColor(&kKeycontrolGrey);
    } else if (data.vircode != data.def_vircode) {
        RGBBackColor(&kKeycontrolChanged);
    }

    Rect bounds;
    GetControlBounds(control, &bounds);
    const BitMap* window = GetPortBitMapForCopyBits(port);
    // The same rectangle is used on both sides because the picture's coordinates are window
    // coordinates. The mask clips the copy to the key's outline; without a mask the whole
    // rectangle is copied.
    CopyBits(GetPortBitMapForCopyBits(data.pict_gworld), window, &bounds, &bounds, srcCopy, data.keymask);

    if (variation == 0) {
        Rect label = data.keytop_rect;
        // A rectangle at the label corner, with keytop_rect's size. For example, corner (40, 100)
        // and a 16-by-20 label give (40, 100, 56, 120).
        Rect source = {data.keytop_pt.v, data.keytop_pt.h, SInt16(data.keytop_pt.v + (label.bottom - label.top)),
                       SInt16(data.keytop_pt.h + (label.right - label.left))};
        CopyBits(GetPortBitMapForCopyBits(data.keytop_gworld), window, &source, &label, srcCopy, nullptr);
    }

    // Inactive keys get no outline. Focused keys get a 2-pixel outline: the mask if there is one,
    // otherwise a rounded rectangle.
    if (hilite != kControlInactivePart && data.focus) {
        PenState savedPen;
        GetPenState(&savedPen);
        PenSize(2, 2);
        RGBForeColor(&kKeycontrolFocus);
        if (data.keymask)
            FrameRgn(data.keymask);
        else
            FrameRoundRect(&bounds, 10, 10);
        SetPenState(&savedPen);
    }

    // The colours are restored so that later drawing in the port is not tinted.
    RGBForeColor(&savedFore);
    RGBBackColor(&savedBack);
    return 0;
}

ControlPartCode Cdef_Test_Control(ControlRef control, Point point) {
    // A hidden or inactive key never reports a hit.
    if (!control || !IsControlVisible(control) || GetControlHilite(control) == kControlInactivePart) return kControlNoPart;
    Rect bounds;
    GetControlBounds(control, &bounds);
    return PtInRect(point, &bounds) ? ControlPartCode(kKeycontrolPart) : ControlPartCode(kControlNoPart);
}

ControlPartCode Cdef_Focus_Control(SInt16 variation, ControlRef control, ControlFocusPart part) {
    KeycontrolDataHandle record = Record_Of(control);
    if (!record) return kControlFocusNoPart;
    ControlPartCode result;
    switch (part) {
    case kControlFocusNoPart:
        (**record).focus = 0;
        result = kControlFocusNoPart;
        break;
    case kKeycontrolPart:
        (**record).focus = 1;
        result = kKeycontrolPart;
        break;
    case kControlFocusNextPart:
    case kControlFocusPrevPart:
        (**record).focus = (**record).focus ? 0 : 1;
        result = (**record).focus ? ControlPartCode(kKeycontrolPart) : ControlPartCode(kControlFocusNoPart);
        break;
    default: return kControlFocusNoPart;
    }
    // Redrawn so the focus outline appears or disappears at once.
    Cdef_Draw_Control(control, variation);
    return result;
}
