// The framework's default handlers: what a window slot does when its window module leaves it empty, and what
// the event loop does for no window or a window without record. Default_Makemenu is with the menu states.
#include "framework/window_data.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/quickdraw.h>

ErrorCode Default_Close(WindowRef window) {
    if (window != nullptr) HideWindow(window);
    return 0;
}

ErrorCode Default_Activate(WindowRef window, EventRecord* event, Boolean active) {
    ControlRef root = nullptr;
    if (window == nullptr || GetRootControl(window, &root) != noErr) return 0;
    if (active)
        ActivateControl(root);
    else
        DeactivateControl(root);
    return 0;
}

// Nobody draws the window; its update region is cleared all the same, or the update event would come back at
// every turn of the loop and hold back the null events behind it.
ErrorCode Default_Update(WindowRef window, EventRecord* event) {
    if (window == nullptr) return 0;
#if VELKORA_VARIANT_INSTALLER
    if (DialogRef dialog = GetDialogFromWindow(window)) {
        DialogItemIndex item = 0;
        DialogSelect(event, &dialog, &item);
        return 0;
    }
#endif
    BeginUpdate(window);
    EndUpdate(window);
    return 0;
}

ErrorCode Default_Click(WindowRef window, EventRecord* event) { return 0; }

ErrorCode Default_Mousemove(WindowRef window, Point globalMouse) {
#if VELKORA_VARIANT_EDITOR
    InitCursor();
#else
    SetThemeCursor(kThemeArrowCursor);
#endif
    return 0;
}

ErrorCode Default_Windowmove(WindowRef window, EventRecord* event) {
#if VELKORA_VARIANT_EDITOR
    if (window == nullptr || event == nullptr) return 80265;
    Rect limit;
    GetRegionBounds(GetGrayRgn(), &limit);
    InsetRect(&limit, 5, 5);
    const Rect* bounds = &limit;
    WindowRef front = FrontWindow();
#else
    if (window == nullptr || event == nullptr) return 80231;
    const Rect* bounds = nullptr;
    WindowRef front = FrontWindow();
    WindowRef parent = nullptr;
    if (front != nullptr && GetSheetWindowParent(front, &parent) == noErr) front = parent;
#endif
    bool mayDrag = window == front || (event->modifiers & cmdKey);
    if (!mayDrag)
        SysBeep(0);
    else if (Button())
        DragWindow(window, event->where, bounds);
    return 0;
}

ErrorCode Default_Grow(WindowRef window, EventRecord* event) { return 0; }
ErrorCode Default_Zoom(WindowRef window, WindowPartCode part) { return 0; }
ErrorCode Default_Keydown(WindowRef window, EventRecord* event) { return 0; }
ErrorCode Default_Idle(WindowRef window, EventRecord* event) { return 0; }
ErrorCode Default_Drop(WindowRef window) { return 0; }
ErrorCode Default_Menuselect(WindowRef window, SInt16 menu, SInt16 item) { return 0; }

#endif
