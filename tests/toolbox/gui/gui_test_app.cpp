// The GUI test program: a real event-loop application on the platform's managers, driven from outside through
// its control channel. It opens a dialog (two push buttons, a radio pair in a radio group, a pop-up), a window
// with a list box drawn by a program list definition and a drop target, and a menu bar with commands. What
// happens is recorded and answered by the control command "app-log". It is in the process table as 'Tgui'; a
// quit Apple event ends it.
//
// Usage: gui_test_app RESOURCE-FILE
#include "support/painted_world.h"

#include <toolbox/appearance.h>
#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>
#include <toolbox/cf.h>
#include <toolbox/control_channel.h>
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/drag.h>
#include <toolbox/events.h>
#include <toolbox/lists.h>
#include <toolbox/memory.h>
#include <toolbox/menus.h>
#include <toolbox/processes.h>
#include <toolbox/resources.h>
#include <toolbox/windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Each event the handlers record, in order; the "app-log" control command returns the whole vector
// and nothing in this program clears it.
std::vector<std::string> g_log;
bool g_quit = false;
// Counts only draw and highlight calls to DrawCell; app-log reports it as "cellDraws".
UInt32 g_cellDraws = 0;
DialogRef g_dialog = nullptr;
WindowRef g_listWindow = nullptr;
ControlRef g_listControl = nullptr;
// The second control in the list window; Receive accepts a drop only when the mouse is over it.
ControlRef g_target = nullptr;
// A 20 by 60 offscreen image painted once in main, shown translucently under the mouse during a
// drag and disposed after the event loop.
GWorldPtr g_dragImage = nullptr;

// A drag from the list carries the row as one byte under kRowFlavor in item 0, and the cell's
// rectangle under kRectFlavor in item 1.
constexpr FlavorType kRowFlavor = 'Trow';
constexpr FlavorType kRectFlavor = 'Trec';

void Log(const std::string& entry) { g_log.push_back(entry); }

// Reads the list handle out of the list box control; it starts as null, so it stays null if
// GetControlData writes nothing.
ListHandle List() {
    ListHandle list = nullptr;
    GetControlData(g_listControl, 0, kControlListBoxListHandleTag, sizeof list, &list, nullptr);
    return list;
}

// List definition 128: each cell's text, selected cells in the highlight colour.
void DrawCell(SInt16 message, Boolean selected, Rect* cellRect, Cell cell, SInt16, SInt16 dataLen, ListHandle list) {
    // Other list messages return before the counter, so they never show in cellDraws.
    if (message != lDrawMsg && message != lHiliteMsg) return;
    ++g_cellDraws;
    char text[64];
    // LGetCell takes the buffer size in length and gives back the byte count, so the text is at
    // most 64 bytes and unterminated; the string is built from length.
    short length = sizeof text;
    LGetCell(text, &length, cell, list);
    RGBColor back = selected ? RGBColor{0x3838, 0x7575, 0xD7D7} : RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&back);
    PaintRect(cellRect);
    RGBColor fore = selected ? RGBColor{0xFFFF, 0xFFFF, 0xFFFF} : RGBColor{0, 0, 0};
    RGBForeColor(&fore);
    Rect textRect = *cellRect;
    // The text starts 6 pixels in from the cell's left edge.
    textRect.left = short(textRect.left + 6);
    TbxDrawTextInRect(textRect, std::string(text, size_t(length)), false);
}

// Arrow keys move the single selection; every key is kept from the list box's own handling.
ControlKeyFilterResult ListKeys(ControlRef control, SInt16*, SInt16* charCode, EventModifiers*) {
    // Logs the character code in decimal, for example "filter 31" for 0x1F.
    Log("filter " + std::to_string(*charCode));
    ListHandle list = List();
    Cell cell{0, 0};
    // main sets lOnlyOne, so the first selected cell found is the whole selection.
    bool any = LGetSelect(true, &cell, list);
    ListBounds bounds;
    GetListDataBounds(list, &bounds);
    // With no selection row is -1, so 0x1F selects row 0 and 0x1E clamps to row 0; with ten rows
    // and row 9 selected, 0x1F keeps row 9 because 10 >= bounds.bottom.
    int row = any ? cell.v : -1;
    if (*charCode == 0x1F) row = row + 1 >= bounds.bottom ? row : row + 1;
    else if (*charCode == 0x1E) row = row <= 0 ? 0 : row - 1;
    else return kControlKeyFilterBlockKey;
    // The old cell is deselected first so exactly one cell stays selected.
    if (any) LSetSelect(false, cell, list);
    LSetSelect(true, Cell{short(row), 0}, list);
    LAutoScroll(list);
    // Redraws the list box so the moved highlight appears at once.
    Draw1Control(control);
    return kControlKeyFilterBlockKey;
}

const char* TrackingName(DragTrackingMessage message) {
    switch (message) {
    case kDragTrackingEnterHandler: return "enter-handler";
    case kDragTrackingEnterWindow: return "enter-window";
    case kDragTrackingInWindow: return "in-window";
    case kDragTrackingLeaveWindow: return "leave-window";
    case kDragTrackingLeaveHandler: return "leave-handler";
    default: return "unknown";
    }
}

// Logs every tracking message with whether it concerns the list window, for example "track
// in-window list", and never refuses the drag.
OSErr Tracking(DragTrackingMessage message, WindowRef window, void*, DragRef) {
    Log(std::string("track ") + TrackingName(message) + (window == g_listWindow ? " list" : " other"));
    return noErr;
}

// Reads back what StartDrag attached, by item index 1 and 2, then decides the drop by the control
// under the mouse.
OSErr Receive(WindowRef window, void*, DragRef drag) {
    UInt16 items = 0;
    CountDragItems(drag, &items);
    DragItemRef first = 0, second = 0;
    GetDragItemReferenceNumber(drag, 1, &first);
    GetDragItemReferenceNumber(drag, 2, &second);
    // Defaults that are logged unchanged if GetFlavorData does not fill them: row 255 with size 1,
    // and an all-zero rectangle.
    UInt8 row = 0xFF;
    Size size = 1;
    GetFlavorData(drag, first, kRowFlavor, &row, &size, 0);
    Rect rect{0, 0, 0, 0};
    Size rectSize = sizeof rect;
    GetFlavorData(drag, second, kRectFlavor, &rect, &rectSize, 0);
    FlavorFlags flags = 0;
    GetFlavorFlags(drag, first, kRowFlavor, &flags);
    Point mouse;
    GetDragMouse(drag, &mouse, nullptr);
    Rect content;
    GetWindowBounds(window, kWindowContentRgn, &content);
    // The drag mouse is global; subtracting the content's top-left gives window coordinates, for
    // example content at top 40, left 100 and mouse at 90, 130 gives local 50, 30.
    Point local{short(mouse.v - content.top), short(mouse.h - content.left)};
    ControlPartCode part = 0;
    ControlRef under = FindControlUnderMouse(local, window, &part);
    Log("receive items=" + std::to_string(items) + " row=" + std::to_string(row) + " size=" + std::to_string(size) +
        " rect=" + std::to_string(rect.top) + "," + std::to_string(rect.left) + "," + std::to_string(rect.bottom) + "," +
        std::to_string(rect.right) + " flags=" + std::to_string(flags) + (under == g_target ? " on-target" : " elsewhere"));
    // A drop anywhere but on g_target returns dragNotAcceptedErr.
    return under == g_target ? OSErr(noErr) : OSErr(dragNotAcceptedErr);
}

// A press in the list's cells that moves becomes a drag of the cell's row and rectangle.
bool StartDrag(const EventRecord& event, Point local) {
    ListHandle list = List();
    Rect view;
    GetListViewBounds(list, &view);
    // A press outside the view, or one released without moving, returns false so ClickList treats
    // it as an ordinary list click.
    if (!PtInRect(local, &view) || !WaitMouseMoved(event.where)) return false;
    ListBounds visible;
    GetListVisibleCells(list, &visible);
    Cell hit{-1, -1};
    Rect cellRect{0, 0, 0, 0};
    // Only visible rows of column 0 are searched, and the loop stops at the first cell containing
    // the point.
    for (short r = visible.top; r < visible.bottom && hit.v < 0; ++r) {
        Rect candidate;
        LRect(&candidate, Cell{r, 0}, list);
        if (PtInRect(local, &candidate)) hit = Cell{r, 0}, cellRect = candidate;
    }
    // Inside the view but on no visible cell, for example below the last row: the press is
    // consumed with neither a drag nor a click.
    if (hit.v < 0) return true;
    DragRef drag = nullptr;
    NewDrag(&drag);
    // One byte holds the row; the list main builds has rows 0 to 9.
    UInt8 row = UInt8(hit.v);
    // flavorSenderOnly keeps both flavors to this application.
    AddDragItemFlavor(drag, 0, kRowFlavor, &row, 1, flavorSenderOnly);
    AddDragItemFlavor(drag, 1, kRectFlavor, &cellRect, sizeof cellRect, flavorSenderOnly);
    RgnHandle image = NewRgn();
    // The image region has the same 20 by 60 bounds as g_dragImage.
    Rect imageRect{0, 0, 20, 60};
    RectRgn(image, &imageRect);
    RgnHandle outline = NewRgn();
    Rect global = cellRect;
    Rect content;
    GetWindowBounds(g_listWindow, kWindowContentRgn, &content);
    // The outline and the image position are global, so the cell rectangle is moved by the content
    // region's origin.
    OffsetRect(&global, content.left, content.top);
    // The image starts over the dragged cell.
    SetDragImage(drag, GetGWorldPixMap(g_dragImage), image, Point{global.top, global.left}, kDragStandardTranslucency);
    RectRgn(outline, &global);
    OSErr result = TrackDrag(drag, &event, outline);
    Log("trackdrag " + std::to_string(result));
    // The regions and the drag are disposed whatever TrackDrag returned.
    DisposeRgn(outline);
    DisposeRgn(image);
    DisposeDrag(drag);
    return true;
}

void ClickList(const EventRecord& event) {
    // GlobalToLocal works in the current port, so the list window's port is set first.
    SetPortWindowPort(g_listWindow);
    Point local = event.where;
    GlobalToLocal(&local);
    ControlPartCode part = 0;
    ControlRef control = FindControlUnderMouse(local, g_listWindow, &part);
    // A press on the list box outside its cell part, such as on a scroll bar, matches neither
    // branch and is ignored.
    if (control == g_listControl && part == kControlListBoxPart) {
        if (!StartDrag(event, local)) {
            part = HandleControlClick(control, local, event.modifiers, nullptr);
            Cell cell{0, 0};
            bool any = LGetSelect(true, &cell, List());
            // Logs the part and the selection read back afterwards, for example "list click N
            // selected 3" or "selected none".
            Log("list click " + std::to_string(part) + " selected " + (any ? std::to_string(cell.v) : "none"));
        }
    } else if (control == g_target && part) {
        Log("target " + std::to_string(HandleControlClick(control, local, event.modifiers, nullptr)));
    }
}

// true builds the alert from CF strings; false uses Pascal strings; both log the item that
// dismissed it.
void RunAlert(bool cf) {
    DialogItemIndex hit = 0;
    if (cf) {
        AlertStdCFStringAlertParamRec param;
        GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
        param.cancelText = reinterpret_cast<CFStringRef>(-1);
        param.cancelButton = kAlertStdAlertCancelButton;
        param.position = kWindowAlertPositionParentWindow;
        DialogRef alert = nullptr;
        // The alert is only created here; RunStandardAlert shows it modally and writes the pressed
        // item into hit.
        CreateStandardAlert(kAlertNoteAlert, CFSTR("A note"), CFSTR("Made of CF strings."), &param, &alert);
        RunStandardAlert(alert, nullptr, &hit);
        Log("cfalert " + std::to_string(hit));
        return;
    }
    AlertStdAlertParamRec param{false, false, nullptr, kAlertDefaultOKText, kAlertDefaultCancelText, nullptr,
                                kAlertStdAlertOKButton, kAlertStdAlertCancelButton, kWindowAlertPositionParentWindow};
    // Pascal strings: the first byte is the length, 15 and 20 characters.
    unsigned char message[] = "\x0F" "Really do this?";
    unsigned char explanation[] = "\x14" "It cannot be undone.";
    StandardAlert(kAlertCautionAlert, message, explanation, &param, &hit);
    Log("alert " + std::to_string(hit));
}

// The menu ID sits in the high 16 bits and the item in the low 16; 0x00810003 gives menu 129 item
// 3, which runs the Pascal-string alert, and item 4 the CF one.
void MenuChoice(long result, const char* how) {
    // Zero means nothing was chosen; the function returns before HiliteMenu.
    if (result == 0) {
        Log(std::string("menu none ") + how);
        return;
    }
    short menu = short(result >> 16), item = short(result & 0xFFFF);
    Log(std::string("menu ") + std::to_string(menu) + " " + std::to_string(item) + " " + how);
    // The menu title is unhighlighted before any alert runs.
    HiliteMenu(0);
    if (menu == 129 && item == 3) RunAlert(false);
    if (menu == 129 && item == 4) RunAlert(true);
}

OSStatus Command(EventHandlerCallRef, EventRef event, void*) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) != noErr)
        return eventNotHandledErr;
    // Splits the four-character ID most significant byte first, so 'helo' logs "command helo".
    char id[5] = {char(command.commandID >> 24), char(command.commandID >> 16), char(command.commandID >> 8),
                  char(command.commandID), 0};
    Log(std::string("command ") + id);
    // Only 'helo' is reported handled; 'dis!', preferences and the rest return eventNotHandledErr
    // and go on to other handlers.
    return command.commandID == 'helo' ? OSStatus(noErr) : OSStatus(eventNotHandledErr);
}

OSErr Quit(const AppleEvent*, AppleEvent*, SRefCon) {
    // The loop in main ends once the current Dispatch returns.
    g_quit = true;
    return noErr;
}

void Dispatch(const EventRecord& event) {
    switch (event.what) {
    case mouseDown: {
        WindowRef window = nullptr;
        WindowPartCode part = FindWindow(event.where, &window);
        if (part == inMenuBar) {
            MenuChoice(MenuSelect(event.where), "mouse");
        } else if (part == inDrag) {
            DragWindow(window, event.where, nullptr);
        } else if (part == inContent) {
            // A press in a back window only brings it to the front; its contents get nothing.
            if (window != FrontWindow()) {
                SelectWindow(window);
            } else if (GetDialogFromWindow(window)) {
                DialogRef dialog = nullptr;
                DialogItemIndex item = 0;
                if (DialogSelect(&event, &dialog, &item)) {
                    ControlRef group = nullptr, popup = nullptr;
                    // Dialog items 3 and 6 are read after every hit so each log line shows both
                    // values, for example "dialog-item 1 radio=2 popup=1".
                    GetDialogItemAsControl(dialog, 3, &group);
                    GetDialogItemAsControl(dialog, 6, &popup);
                    Log("dialog-item " + std::to_string(item) + " radio=" + std::to_string(GetControlValue(group)) +
                        " popup=" + std::to_string(GetControlValue(popup)));
                }
            } else if (window == g_listWindow) {
                ClickList(event);
            }
        }
        break;
    }
    case keyDown:
    case autoKey:
        // Command-key presses go to the menus first, even with the dialog in front.
        if (event.modifiers & cmdKey) {
            MenuChoice(MenuEvent(&event), "key");
        } else if (GetDialogFromWindow(FrontWindow())) {
            DialogRef dialog = nullptr;
            DialogItemIndex item = 0;
            if (DialogSelect(&event, &dialog, &item)) Log("dialog-item " + std::to_string(item) + " key");
        } else if (FrontWindow() == g_listWindow) {
            // Bits 8 to 15 of the message hold the key code and the low byte the character; the
            // list box passes them to ListKeys, which blocks every key.
            HandleControlKey(g_listControl, SInt16((event.message & keyCodeMask) >> 8), SInt16(event.message & charCodeMask),
                             event.modifiers);
        }
        break;
    case updateEvt: {
        WindowRef window = TbxEventWindow(&event);
        if (GetDialogFromWindow(window)) {
            // DialogSelect draws dialog updates itself; other windows need BeginUpdate and
            // EndUpdate around DrawControls.
            DialogSelect(&event, nullptr, nullptr);
        } else {
            BeginUpdate(window);
            DrawControls(window);
            EndUpdate(window);
        }
        break;
    }
    case activateEvt: {
        WindowRef window = TbxEventWindow(&event);
        ControlRef root = nullptr;
        // Activating or deactivating the root control reaches every control embedded in it.
        if (GetRootControl(window, &root) == noErr) {
            if (event.modifiers & activeFlag) ActivateControl(root);
            else DeactivateControl(root);
        }
        break;
    }
    // Apple events, the quit event included, go to the installed handlers.
    case kHighLevelEvent: AEProcessAppleEvent(&event); break;
    default: break;
    }
}

}  // namespace

// main must open the resource file before anything that loads resources, then builds the menus,
// the list window and the dialog, and runs the loop until Quit sets g_quit.
int main(int argc, char** argv) {
    // Exits 2 without a resource file and 1 when a setup step fails.
    if (argc < 2) {
        std::fprintf(stderr, "usage: gui_test_app RESOURCE-FILE\n");
        return 2;
    }
    ResFileRefNum refNum = 0;
    if (TbxOpenApplicationResFile(argv[1], &refNum) != noErr) {
        std::fprintf(stderr, "gui_test_app: cannot open %s\n", argv[1]);
        return 1;
    }
    TbxGUIStart();
    // In the process table as 'Tgui', so Apple events can reach it (tbx send-ae Tgui ...).
    TbxProcessRegistration registration;
    registration.signature = 'Tgui';
    registration.name = "gui_test_app";
    if (TbxRegisterProcess(registration) != noErr) {
        std::fprintf(stderr, "gui_test_app: cannot register in the process table\n");
        return 1;
    }
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, Quit, nullptr, false);
    // "modal" tells the driver whether an alert or other modal dialog is up, since RunAlert blocks
    // this loop.
    TbxRegisterControlCommand("app-log", [](const nlohmann::json&, nlohmann::json& reply) {
        reply["log"] = g_log;
        reply["cellDraws"] = g_cellDraws;
        reply["modal"] = TbxModalDialog() != nullptr;
    });

    MenuBarHandle bar = GetNewMBar(128);
    if (!bar) return 1;
    SetMenuBar(bar);
    // The menu bar has been installed, so its list handle is no longer needed.
    DisposeHandle(bar);
    MenuRef commands = GetMenuHandle(129);
    // Items 1 and 2 of menu 129 carry command IDs, which Command logs.
    SetMenuItemCommandID(commands, 1, 'helo');
    SetMenuItemCommandID(commands, 2, 'dis!');
    // A null menu enables the preferences command wherever it appears.
    EnableMenuCommand(nullptr, kHICommandPreferences);
    DrawMenuBar();
    EventTypeSpec commandEvent{kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetApplicationEventTarget(), Command, 1, &commandEvent, nullptr, nullptr);

    ListDefSpec spec{};
    spec.defType = kListDefUserProcType;
    spec.u.userProc = DrawCell;
    // Definition 128 is registered before any list controls are made from resources.
    RegisterListDefinition(128, &spec);

    Rect imageBounds{0, 0, 20, 60};
    g_dragImage = NewPaintedGWorld(imageBounds, RGBColor{0x2222, 0x5555, 0xEEEE});

    g_listWindow = GetNewCWindow(128, nullptr, kFirstWindowOfClass);
    SetThemeWindowBackground(g_listWindow, kThemeBrushDialogBackgroundActive, false);
    // The root control must exist before the controls so they embed in it; activateEvt relies on
    // that.
    CreateRootControl(g_listWindow, nullptr);
    g_listControl = GetNewControl(132, g_listWindow);
    g_target = GetNewControl(133, g_listWindow);
    ControlID listID{'test', 132}, targetID{'test', 133};
    SetControlID(g_listControl, &listID);
    SetControlID(g_target, &targetID);
    ListHandle list = List();
    // Allows one selected cell at a time, which ListKeys and the click log rely on.
    SetListSelectionFlags(list, UInt32(UInt8(lOnlyOne)));
    // Ten rows are added at row 0 and filled "Row 0" to "Row 9" in column 0.
    LAddRow(10, 0, list);
    for (short row = 0; row < 10; ++row) {
        std::string text = "Row " + std::to_string(row);
        LSetCell(text.data(), short(text.size()), Cell{row, 0}, list);
    }
    ControlKeyFilterUPP filter = ListKeys;
    // The list box gets the filter's address and runs ListKeys before its own key handling.
    SetControlData(g_listControl, 0, kControlListBoxKeyFilterTag, sizeof filter, &filter);
    InstallTrackingHandler(Tracking, g_listWindow, nullptr);
    InstallReceiveHandler(Receive, g_listWindow, nullptr);
    DrawControls(g_listWindow);

    g_dialog = GetNewDialog(128, nullptr, kFirstWindowOfClass);
    if (!g_dialog) return 1;
    // Item 1 becomes the default button and item 2 the cancel button.
    SetDialogDefaultItem(g_dialog, 1);
    SetDialogCancelItem(g_dialog, 2);
    DrawDialog(g_dialog);

    while (!g_quit) {
        EventRecord event;
        // Waits up to 6 ticks; a null event falls through Dispatch's default case.
        WaitNextEvent(everyEvent, &event, 6, nullptr);
        Dispatch(event);
    }
    DisposeDialog(g_dialog);
    DisposeWindow(g_listWindow);
    DisposeGWorld(g_dragImage);
    return 0;
}
