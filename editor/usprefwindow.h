// The DIP-switch dialog of the US keyboard (dialog 26000, kind 3): the positions of SW3 and SW4, stored as
// 'DSsw' 128 in the preference file and applied to the main pane of the US layout window it belongs to.
#pragma once

#include "editor/keycontrol.h"

#include <toolbox/dialogs.h>

enum : ResType { kDipswitchResType = 'DSsw' };
enum : SInt16 { kDipswitchResId = 128, kDipswitchDialog = 26000, kDipswitchItemSw3 = 4, kDipswitchItemSw4 = 7 };

// 'DSsw' 128, 16 bytes big-endian: reserved (4), sw3 (2), sw4 (2), reserved (8). Non-zero reads as on.
enum : Size { kDipswitchSize = 16, kDipswitchSw3Offset = 4, kDipswitchSw4Offset = 6 };

ErrorCode Create_Usprefwindow(KeycontrolTable keycontrols);
ErrorCode Makecontent_Usprefwindow(DialogRef dialog);
void Clearcontent_Usprefwindow(DialogRef dialog);
ErrorCode Change_Usprefwindow(WindowRef window);
ErrorCode Click_Usprefwindow(WindowRef window, EventRecord* event);
ErrorCode Keydown_Usprefwindow(WindowRef window, EventRecord* event);
ErrorCode Update_Usprefwindow(WindowRef window, EventRecord* event);
ErrorCode Close_Usprefwindow(WindowRef window);
ErrorCode Dispose_Usprefwindow(WindowRef window);
ErrorCode Makemenu_Usprefwindow(WindowRef window);

// Closes every switch dialog that acts on the given key table (its layout window is going away).
void Close_Usprefwindow_Of(KeycontrolTable keycontrols);
