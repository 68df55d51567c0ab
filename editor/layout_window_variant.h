// What tells the US and JIS layout windows apart: resources, layout value, handlers and error codes. The two
// windows share their algorithms (layout_window.cpp, layout_window_events.cpp); each public operation picks
// its window's variant.
#pragma once

#include "editor/keylist.h"
#include "editor/layout_window.h"

#include "framework/window_data.h"

struct LayoutVariant {
    SInt32 layout;
    SInt16 kind;
    SInt16 contentDlog, picture, labels;
    SInt16 apply, cancel, init, keylist;
    SInt16 mainPane, mainBase, fnPane, fnBase;
    bool dipSwitches;  // the US window: switches and the Preferences command
    // handlers
    CloseHandler close;
    ClickHandler click;
    KeydownHandler keydown;
    IdleHandler idle;
    MenuselectHandler menuselect;
    MakemenuHandler makemenu;
    DragTrackingHandlerProcPtr dragtrack;
    DragReceiveHandlerProcPtr dragreceive;
    ErrorCode (*setupKeylist)(ControlRef, GWorldPtr);
    Boolean (*startTracking)(ControlRef, const EventRecord*, Point);
    ErrorCode (*activeInitbtn)(WindowRef);
    ErrorCode (*repareVircode)(WindowRef, ControlRef);
    ErrorCode (*changeKeycodetable)(WindowRef);
    void (*dispose)(WindowRef);
    // Create_Layoutwindow: no content size, no window, constrain, Set_Windowdata, tracking reference /
    // installation, receive reference / installation, content, storing the block, switch dialog.
    ErrorCode noDlog, noWindow, constrain, windowdata, trackingRef, trackingInstall, receiveRef, receiveInstall,
        content, storeExt, prefwindow;
    // Change_Keycodetable: no block, stored table, storing, driver.
    ErrorCode applyNoExt, applyStored, applyStore, applyDriver;
    // Abend_Appl call sites of the handlers.
    ErrorCode whereApply, whereInit, whereFnExt, whereHide, whereShow, whereFnStore, wherePrefExt, wherePrefOpen,
        whereAsk;
};

extern const LayoutVariant kLayoutwindowUs;
extern const LayoutVariant kLayoutwindowJis;

ErrorCode Layout_Close(const LayoutVariant& v, WindowRef window);
