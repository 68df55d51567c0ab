// The extension block of both layout windows and their key editing: a key that has the keyboard focus gets a
// new code (a drop from the key list) or its default back (the initialise button), always together with its
// twins, the other keys that show the same usage; the initialise button is active only when that matters.
#pragma once

#include "editor/keycontrol.h"

#include <toolbox/drag.h>

// Stored behind the window's WindowData (Set_Windowextdata). The window owns everything in it.
struct LayoutExtdata {
    KeycontrolTable keycontrols;       // keys of the main pane
    KeycontrolTable fn_keycontrols;    // keys of the Fn pane
    SInt16 fn_mode;                    // 1 while the Fn pane is shown
    DragTrackingHandlerUPP tracking_upp;
    DragReceiveHandlerUPP receive_upp;
    GWorldPtr pict_gworld;             // the keyboard picture
    GWorldPtr keytop_gworld;           // the label sheet
};

// The table of the pane that is shown.
inline KeycontrolTable Active_Keycontrols(const LayoutExtdata& ext) {
    return ext.fn_mode ? ext.fn_keycontrols : ext.keycontrols;
}

// Whether a control is one of the window's keys (of either pane); false for null, the key list, the buttons.
Boolean Is_Key_Layoutwindow(WindowRef window, ControlRef control);

ErrorCode Active_Initbtn_Layoutwindow_Us(WindowRef window);
ErrorCode Repare_Vircode_Layoutwindow_Us(WindowRef window, ControlRef key);
ErrorCode Change_Vircode_Layoutwindow_Us(WindowRef window, ControlRef key, UInt8 vircode, Point keytopPt);

ErrorCode Active_Initbtn_Layoutwindow_Jis(WindowRef window);
ErrorCode Repare_Vircode_Layoutwindow_Jis(WindowRef window, ControlRef key);
ErrorCode Change_Vircode_Layoutwindow_Jis(WindowRef window, ControlRef key, UInt8 vircode, Point keytopPt);

// The keys that a change of `key` reaches in a window, first and second (either may be null); the rules of
// each window type. Used by the change operations and by the benchmarks' and tests' checks of them.
void Twin_Keys_Us(const LayoutExtdata& ext, ControlRef key, ControlRef* first, ControlRef* second);
void Twin_Keys_Jis(const LayoutExtdata& ext, ControlRef key, ControlRef* first, ControlRef* second);
