// Internal: the dialog records behind DialogRef.
#pragma once

#include <toolbox/dialogs.h>

#include <string>
#include <vector>

struct DialogItem {
    Rect bounds{0, 0, 0, 0};
    UInt8 type = 0;  // with itemDisable
    ControlRef control = nullptr;
    UserItemUPP userProc = nullptr;
    SInt16 resourceID = 0;  // icons and pictures
    bool hidden = false;
    bool exists = true;  // false: a placeholder (an alert's missing button)
};

struct OpaqueDialogPtr {
    UInt32 magic = 'DLOG';
    WindowRef window = nullptr;
    std::vector<DialogItem> items;  // index 0 = item 1
    DialogItemIndex defaultItem = 0, cancelItem = 0;
    bool tracksCursor = false;
    SInt32 refCon = 0;
};

namespace tbx_dialogs {

bool IsDialog(DialogRef dialog);
DialogItem* ItemOf(DialogRef dialog, int item);
// The item whose control this is (0: none).
DialogItemIndex ItemForControl(DialogRef dialog, ControlRef control);
// An empty dialog in a new window (invisible); null on failure.
DialogRef NewDialogRecord(const Rect& bounds, ConstStr255Param title, SInt16 procID, WindowRef behind, bool goAway,
                          SInt32 refCon);
// Makes the controls of the items.
void BuildItems(DialogRef dialog, const std::vector<TbxDialogItemTemplate>& templates);
void SetLastError(OSStatus err);
// Presses an item's button visibly (Return, Escape).
void BlinkItem(DialogRef dialog, DialogItemIndex item);
bool ItemEnabled(DialogRef dialog, DialogItemIndex item);
void SetModal(DialogRef dialog);
// Places a window by a position code (centred, alert position, on the parent window).
void PositionWindow(WindowRef window, UInt16 position);

}  // namespace tbx_dialogs
