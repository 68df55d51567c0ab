// Internal: the control records behind ControlRef and what the Control Manager's files share.
#pragma once

#include <toolbox/controls.h>
#include <toolbox/lists.h>

#include <string>
#include <vector>

enum class ControlKind : UInt8 {
    Root, PushButton, CheckBox, RadioButton, RadioGroup, ScrollBar, Popup, StaticText, Icon, ListBox, UserPane,
    GroupBox, Custom,
};

struct OpaqueControlRef {
    UInt32 magic = 'CNTL';
    WindowRef window = nullptr;
    ControlRef parent = nullptr;
    std::vector<ControlRef> children;
    ControlKind kind = ControlKind::UserPane;
    SInt16 procID = 0;
    SInt16 variant = 0;
    Rect bounds{0, 0, 0, 0};
    SInt32 value = 0, minimum = 0, maximum = 0, viewSize = 0;
    bool visible = true;
    bool active = true;
    SInt16 hilite = 0;
    std::string title;  // the system encoding (Mac Roman, or MacJapanese for a Japanese user)
    ControlID id{0, 0};
    void* reference = nullptr;
    ControlActionUPP action = nullptr;
    Handle dataHandle = nullptr;
    UInt32 features = 0;
    bool autoToggle = false;
    // Custom definitions.
    ControlDefUPP definition = nullptr;
    // User panes.
    ControlUserPaneDrawUPP drawProc = nullptr;
    ControlUserPaneHitTestUPP hitTestProc = nullptr;
    ControlUserPaneTrackingUPP trackingProc = nullptr;
    ControlUserPaneIdleUPP idleProc = nullptr;
    ControlUserPaneKeyDownUPP keyDownProc = nullptr;
    ControlUserPaneActivateUPP activateProc = nullptr;
    ControlUserPaneFocusUPP focusProc = nullptr;
    // Text (static text: the text; others: unused).
    std::string text;  // the system encoding, as the title
    CFStringRef cfText = nullptr;
    SInt16 truncation = truncEnd;
    ControlFontStyleRec fontStyle{};  // static text: its font ('font'); flags 0 = the default
    ControlKeyFilterUPP keyFilter = nullptr;
    ListHandle list = nullptr;
    ControlButtonContentInfo content{};
    MenuRef popupMenu = nullptr;
    bool ownsPopupMenu = false;
    SInt16 popupTitleWidth = 0;
    bool isDefault = false, isCancel = false;
    bool focused = false;  // standard kinds: the control has the focus
};

namespace tbx_controls {

bool IsControl(ControlRef c);
// The window's root, creating it when asked.
ControlRef RootOf(WindowRef window, bool create);
ControlRef& FocusOf(WindowRef window);
// Every control of the window, embedding order (parents before children), root first.
std::vector<ControlRef> AllControls(WindowRef window);
ControlRef MakeControl(WindowRef window, ControlKind kind, const Rect& bounds);
void DestroyControl(ControlRef c);

// Definitions (control_definitions.cpp).
ControlKind KindForProcID(SInt16 procID, SInt16* variant, bool* autoToggle);
// The definition's answer to a message (standard or custom).
SInt32 Message(ControlRef c, ControlDefProcMessage message, SInt32 param);
UInt32 Features(ControlRef c);
void DrawOne(ControlRef c);  // the control alone, into the current port
ControlPartCode Test(ControlRef c, Point local);
OSErr SetData(ControlRef c, ControlPartCode part, ResType tag, Size size, const void* data);
OSErr GetData(ControlRef c, ControlPartCode part, ResType tag, Size size, void* data, Size* actual);
void InitStandard(ControlRef c);  // after creation: lists, pop-up menus, icons
void DisposeStandard(ControlRef c);
std::string TitleUtf8(ControlRef c);

// Custom definitions (control_custom.cpp).
struct CustomDefinition {
    ControlDefUPP proc = nullptr;
    ControlCNTLToCollectionUPP conversion = nullptr;
};
const CustomDefinition* FindDefinition(SInt16 id);
// Pointer parameters of messages travel as small numbers.
SInt32 PushParam(void* pointer);
void PopParam();

// Drawing with the window's port current (control_records.cpp).
// What the control's drawing covers: its bounds, and for an active default button the ring around them.
Rect DrawnArea(ControlRef c);
void DrawInWindow(ControlRef c);
void RedrawArea(WindowRef window, const Rect& local, ControlRef except);
// Draws the visible controls overlapping the area, clipped to it, over what is there (after the Window Manager
// erased it).
void DrawControlsInArea(WindowRef window, const Rect& local);

}  // namespace tbx_controls
