// The keyboard panes of a layout window and their key controls: the offscreen pictures a pane is drawn from,
// the pane itself (a user pane the keys are embedded in), and one key control per key with its record: default
// and current virtual key code and the label of each in the window's label sheet.
//
// A key has a position (its index 0..255 in the pane's KeycontrolTable, made from 'CNTL' base + position) and
// a usage (the control's value: the USB usage the physical key sends). Positions 250..253 are the second
// Home, Page Up, End and Page Down keys of the Fn pane; 254 and 255 are the Fn keys.
#pragma once

#include "core/error_stack.h"
#include "core/keycode_tables.h"

#include <toolbox/controls.h>
#include <toolbox/quickdraw.h>
#include <toolbox/windows.h>

// One per key control, in a zero-filled handle that is the control's data handle. The two offscreen images
// belong to the window; the record owns keymask.
struct KeycontrolData {
    GWorldPtr keytop_gworld;  // the window's label sheet
    GWorldPtr pict_gworld;    // the window's keyboard picture, origin at the pane's top-left
    Rect keytop_rect;         // where the key's label is drawn (window coordinates)
    RgnHandle keymask;        // the key's outline (window coordinates), or null: a rectangular key
    UInt8 def_vircode;        // default code of the key's usage
    Point def_keytop_pt;      // top-left of the default code's label in the label sheet
    UInt8 vircode;            // current code (0xFF: none)
    Point keytop_pt;          // top-left of the current code's label in the label sheet
    UInt8 focus;              // non-zero while the key has the keyboard focus (the definition writes it)
};
typedef KeycontrolData* KeycontrolDataPtr;
typedef KeycontrolDataPtr* KeycontrolDataHandle;

// A handle of 256 control references, indexed by position; null where there is no key.
typedef Handle KeycontrolTable;
enum : SInt16 { kKeycontrolCount = 256 };
enum : SInt16 {
    kKeyposSecondHome = 250,      // second keys of the Fn pane for 0x4A, 0x4B, 0x4D, 0x4E
    kKeyposSecondPageup = 251,
    kKeyposSecondEnd = 252,
    kKeyposSecondPagedown = 253,
    kKeyposFnLeft = 254,          // the Fn keys (their values are no usages)
    kKeyposFnRight = 255,
};
// The part of a key (hit test, pressed highlight, focus) and the pressed highlight.
enum : ControlPartCode { kKeycontrolPart = kControlButtonPart };
enum : UInt8 { kVircodeNone = 0xFF, kVircodeNoneBit = 0x80 };

// The key at a position of a table; null for a null table or an empty position.
ControlRef Keycontrol_At(KeycontrolTable table, SInt16 position);

// ---- Offscreen pictures and panes (modules 60 and 16) ----
ErrorCode Create_Pict_Gworld(SInt16 pictId, GWorldPtr* gworld);
ErrorCode Create_Keyboardpane(WindowRef window, SInt16 paneId, GWorldPtr pictGworld, ControlRef* pane);
void Draw_Keyboardpane(ControlRef pane, SInt16 part);
void Clear_Keyboardpane(ControlRef pane);
ErrorCode Visible_Keyboardpane(WindowRef window, SInt16 paneId, Boolean visible);

// ---- Key controls (modules 12 and 13) ----
ErrorCode Build_Keycontrol(ControlRef pane, GWorldPtr pictGworld, GWorldPtr keytopGworld, SInt16 keyItemsId,
                           SInt16 keytopItemsId, SInt16 controlBase, SInt16 outlineBase, KeycontrolTable* table);
ErrorCode Create_Keycontrol(WindowRef window, SInt16 controlBase, SInt16 position, ControlRef* control);
ErrorCode Setup_Keycontrol(ControlRef control, GWorldPtr pictGworld, GWorldPtr keytopGworld, const Rect* keyRect,
                           const Rect* keytopRect, SInt16 outlineBase);
RgnHandle Create_Keymask(SInt16 outlineBase, SInt16 usage, const Rect* keyRect);
ErrorCode Setkeytop_Keycontrol(KeycontrolTable table, const UInt8* keycodetable, SInt16 labelListId, SInt32 layout);
ErrorCode Changeusbcode_Keycontrol(ControlRef control, UInt16 usage, SInt16 labelListId, SInt32 layout);
ErrorCode Changevircode_Keycontrol(ControlRef control, UInt8 vircode, Point keytopPt);
void Clear_All_Keycontrol(KeycontrolTable table);
void Clear_Keycontrol(ControlRef control);
Boolean Is_Vircode_Changed_Keycontrol(ControlRef control);
void Get_Def_Info_Keycontrol(ControlRef control, UInt8* vircode, Point* keytopPt);
UInt8 Get_Vircode_Keycontrol(ControlRef control);
