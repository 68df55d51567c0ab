// Dialog events: DialogSelect, the standard keys (Return / Enter for the default item, Escape / Command-period for
// the cancel item), ModalDialog.
#include "dialogs_internal.h"

namespace tbx_dialogs {

namespace {

DialogRef g_modal = nullptr;

bool isReturnKey(const EventRecord& e) {
    char ch = char(e.message & charCodeMask);
    return ch == 13 || ch == 3;
}

bool isCancelKey(const EventRecord& e) {
    char ch = char(e.message & charCodeMask);
    return ch == 27 || (ch == '.' && (e.modifiers & cmdKey));
}

DialogRef dialogOfEvent(const EventRecord* e) {
    if (e->what == updateEvt || e->what == activateEvt) return GetDialogFromWindow(TbxEventWindow(e));
    if (e->what == mouseDown) {
        WindowRef window = nullptr;
        if (FindWindow(e->where, &window) == inContent) return GetDialogFromWindow(window);
        return nullptr;
    }
    return GetDialogFromWindow(FrontWindow());
}

}  // namespace

void BlinkItem(DialogRef dialog, DialogItemIndex item) {
    DialogItem* record = ItemOf(dialog, item);
    if (!record || !record->control) return;
    HiliteControl(record->control, kControlButtonPart);
    Delay(8, nullptr);
    HiliteControl(record->control, kControlNoPart);
}

void SetModal(DialogRef dialog) { g_modal = dialog; }

}  // namespace tbx_dialogs

using namespace tbx_dialogs;

DialogRef TbxModalDialog() { return IsDialog(g_modal) ? g_modal : nullptr; }

Boolean IsDialogEvent(const EventRecord* theEvent) { return theEvent && dialogOfEvent(theEvent) != nullptr; }

Boolean StdFilterProc(DialogRef theDialog, EventRecord* event, DialogItemIndex* itemHit) {
    if (!IsDialog(theDialog) || !event || (event->what != keyDown && event->what != autoKey)) return false;
    DialogItemIndex item = 0;
    if (isReturnKey(*event)) item = theDialog->defaultItem;
    else if (isCancelKey(*event)) item = theDialog->cancelItem;
    if (item == 0 || !ItemEnabled(theDialog, item)) return false;
    BlinkItem(theDialog, item);
    if (itemHit) *itemHit = item;
    return true;
}

Boolean DialogSelect(const EventRecord* theEvent, DialogRef* theDialog, DialogItemIndex* itemHit) {
    if (!theEvent) return false;
    DialogRef dialog = dialogOfEvent(theEvent);
    if (theDialog) *theDialog = dialog;
    if (!dialog) return false;
    WindowRef window = dialog->window;
    switch (theEvent->what) {
    case updateEvt:
        BeginUpdate(window);
        DrawDialog(dialog);
        EndUpdate(window);
        return false;
    case activateEvt: {
        ControlRef root = nullptr;
        if (GetRootControl(window, &root) == noErr) {
            if (theEvent->modifiers & activeFlag) ActivateControl(root);
            else DeactivateControl(root);
        }
        return false;
    }
    case keyDown:
    case autoKey: {
        EventRecord copy = *theEvent;
        if (StdFilterProc(dialog, &copy, itemHit)) return true;
        ControlRef focus = nullptr;
        if (GetKeyboardFocus(window, &focus) == noErr && focus) {
            HandleControlKey(focus, SInt16((theEvent->message & keyCodeMask) >> 8), SInt16(theEvent->message & charCodeMask),
                             theEvent->modifiers);
        }
        return false;
    }
    case mouseDown: {
        CGrafPtr savedPort;
        GDHandle savedDevice;
        GetGWorld(&savedPort, &savedDevice);
        SetPortWindowPort(window);
        Point local = theEvent->where;
        GlobalToLocal(&local);
        SetGWorld(savedPort, savedDevice);
        ControlPartCode part = kControlNoPart;
        ControlRef control = FindControlUnderMouse(local, window, &part);
        if (!control) return false;
        DialogItemIndex item = ItemForControl(dialog, control);
        if (part != kControlNoPart) {
            if (HandleControlClick(control, local, theEvent->modifiers, nullptr) == kControlNoPart) return false;
        } else {
            // Items without parts of their own (user items, pictures, texts) are hit by a click inside them.
            DialogItem* record = ItemOf(dialog, item);
            if (!record || ((record->type & 0x7F) >= ctrlItem && (record->type & 0x7F) <= ctrlItem + resCtrl)) return false;
        }
        if (item == 0 || !ItemEnabled(dialog, item)) return false;
        if (itemHit) *itemHit = item;
        return true;
    }
    default: return false;
    }
}

void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit) {
    DialogRef dialog = GetDialogFromWindow(FrontWindow());
    if (!dialog) {
        if (itemHit) *itemHit = 0;
        return;
    }
    DialogRef outer = g_modal;
    g_modal = dialog;
    for (;;) {
        // High-level events (the Apple events queued behind the dialog, such as the launch's open-application
        // event) stay queued for the event loop after the dialog: asked for here, the queue's head would come
        // back at once on every turn and the dialog would never sleep. Between events the program sleeps up to
        // six ticks and answers its control channel.
        EventRecord event;
        WaitNextEvent(EventMask(everyEvent & ~highLevelEventMask), &event, 6, nullptr);
        DialogItemIndex hit = 0;
        if (modalFilter && modalFilter(dialog, &event, &hit)) {
            if (itemHit) *itemHit = hit;
            break;
        }
        if (!modalFilter && StdFilterProc(dialog, &event, &hit)) {
            if (itemHit) *itemHit = hit;
            break;
        }
        if (event.what == mouseDown) {
            WindowRef window = nullptr;
            WindowPartCode part = FindWindow(event.where, &window);
            if (window != dialog->window || part != inContent) {
                if (window == dialog->window && part == inDrag) DragWindow(window, event.where, nullptr);
                else SysBeep(0);
                continue;
            }
        }
        if (event.what == updateEvt && TbxEventWindow(&event) != dialog->window) {
            // Other windows keep their pixels; their update is taken so the queue does not repeat it.
            WindowRef other = TbxEventWindow(&event);
            BeginUpdate(other);
            EndUpdate(other);
            continue;
        }
        DialogRef which = nullptr;
        if (DialogSelect(&event, &which, &hit) && which == dialog) {
            if (itemHit) *itemHit = hit;
            break;
        }
    }
    g_modal = outer;
}
