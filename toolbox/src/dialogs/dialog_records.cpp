// Dialog records: dialogs from 'DLOG'/'DITL', their items as controls, default and cancel items, texts.
#include "dialogs_internal.h"
#include "edit_text.h"

#include <toolbox/appearance.h>
#include <toolbox/display.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>

namespace tbx_dialogs {

namespace {

// Keeps the set of live dialogs, builds them from decoded 'DLOG' and 'DITL' resources, and maps
// the Dialog Manager's item calls onto the controls that stand for the items. GetNewDialog decodes
// both resources, NewDialogRecord makes the invisible window with its root control and ties window
// and record together through a window property, BuildItems turns each item template into a
// control, and only then is the window placed and shown. Each public call checks its record
// through IsDialog first. The pane registry, the parameter texts and the last error are shared by
// every dialog of the process.
constexpr PropertyCreator kPropertyCreator = 'Tbx ';
constexpr PropertyTag kPropertyTag = 'dlog';

std::set<DialogRef>& allDialogs() {
    static std::set<DialogRef>& dialogs = *new std::set<DialogRef>;  // lives as long as the process
    return dialogs;
}

// Read back by TbxLastDialogError; GetNewDialog resets it to noErr only when it succeeds.
OSStatus g_lastError = noErr;
// The texts of ParamText for ^0 to ^3, substituted into static texts only when BuildItems creates
// them, so a later ParamText leaves existing items as they are.
std::array<std::string, 4> g_paramTexts;

// User items and pictures: their user pane's draw procedure finds the dialog and item here.
std::map<ControlRef, std::pair<DialogRef, DialogItemIndex>>& paneItems() {
    static std::map<ControlRef, std::pair<DialogRef, DialogItemIndex>>& map = *new std::map<ControlRef, std::pair<DialogRef, DialogItemIndex>>;  // lives as long as the process
    return map;
}

// Controls not registered by BuildItems, or whose item is gone, draw nothing; pictures are loaded
// by the item's resource ID and drawn into the item's bounds.
void drawPane(ControlRef control, SInt16) {
    auto it = paneItems().find(control);
    if (it == paneItems().end()) return;
    DialogItem* item = ItemOf(it->second.first, it->second.second);
    if (!item) return;
    if ((item->type & 0x7F) == picItem) {
        if (PicHandle picture = GetPicture(item->resourceID)) DrawPicture(picture, &item->bounds);
    } else if (item->userProc) {
        item->userProc(it->second.first, it->second.second);
    }
}

// With parameter 0 set to "Disk", "Eject ^0?" becomes "Eject Disk?"; "^4" and a trailing "^" are
// copied unchanged.
std::string substituteParams(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '^' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '3') {
            out += g_paramTexts[size_t(text[i + 1] - '0')];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Longer strings are cut to 255 bytes; out is returned so the call can sit inside another call's
// arguments.
StringPtr toPascal(const std::string& s, Str255 out) {
    size_t n = std::min<size_t>(s.size(), 255);
    out[0] = UInt8(n);
    std::copy_n(s.data(), n, out + 1);
    return out;
}

// All edges are inclusive, so a radio button with exactly the group's bounds still counts as
// inside.
bool contains(const Rect& outer, const Rect& inner) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top && inner.bottom <= outer.bottom;
}

}  // namespace

// Set membership is tested before magic is read, so a pointer that DisposeDialog already deleted
// is rejected without being dereferenced.
bool IsDialog(DialogRef dialog) { return dialog && allDialogs().count(dialog) && dialog->magic == 'DLOG'; }

// Items are numbered from 1; out-of-range numbers and placeholder items both give null.
DialogItem* ItemOf(DialogRef dialog, int item) {
    if (!IsDialog(dialog) || item < 1 || item > int(dialog->items.size())) return nullptr;
    DialogItem* record = &dialog->items[size_t(item - 1)];
    return record->exists ? record : nullptr;
}

// A linear scan; the first item holding the control wins.
DialogItemIndex ItemForControl(DialogRef dialog, ControlRef control) {
    if (!IsDialog(dialog) || !control) return 0;
    for (size_t i = 0; i < dialog->items.size(); ++i)
        if (dialog->items[i].control == control) return DialogItemIndex(i + 1);
    return 0;
}

// An item counts as enabled only when its disable bit is clear, it is not hidden, and any control
// it has is both active and visible.
bool ItemEnabled(DialogRef dialog, DialogItemIndex item) {
    DialogItem* record = ItemOf(dialog, item);
    return record && !(record->type & itemDisable) && !record->hidden &&
           (!record->control || (IsControlActive(record->control) && IsControlVisible(record->control)));
}

void SetLastError(OSStatus err) { g_lastError = err; }

// The window is created invisible; when the Window Manager reports no error of its own, memFullErr
// is recorded.
DialogRef NewDialogRecord(const Rect& bounds, ConstStr255Param title, SInt16 procID, WindowRef behind, bool goAway,
                          SInt32 refCon) {
    WindowRef window = NewCWindow(nullptr, &bounds, title, false, procID, behind, goAway, 0);
    if (!window) {
        SetLastError(TbxLastWindowError() ? TbxLastWindowError() : OSStatus(memFullErr));
        return nullptr;
    }
    SetWindowKind(window, kDialogWindowKind);
    SetThemeWindowBackground(window, kThemeBrushDialogBackgroundActive, false);
    ControlRef root = nullptr;
    CreateRootControl(window, &root);
    auto* dialog = new OpaqueDialogPtr;
    dialog->window = window;
    dialog->refCon = refCon;
    allDialogs().insert(dialog);
    // The property holds the pointer value itself, which GetDialogFromWindow reads back.
    SetWindowProperty(window, kPropertyCreator, kPropertyTag, sizeof dialog, &dialog);
    return dialog;
}

// Items are appended in template order, so each item's number is its position plus one; the pane
// registration uses the item count before the push for exactly that number.
void BuildItems(DialogRef dialog, const std::vector<TbxDialogItemTemplate>& templates) {
    WindowRef window = dialog->window;
    TbxRegisterEditTextDefinition();
    for (const TbxDialogItemTemplate& t : templates) {
        DialogItem item;
        item.bounds = t.bounds;
        item.type = t.type;
        UInt8 kind = t.type & 0x7F;
        Str255 text;
        std::string raw(t.data.begin(), t.data.end());
        // The first two data bytes, big-endian, serve as the resource ID of resource controls,
        // icons and pictures; shorter data gives 0.
        SInt16 id = t.data.size() >= 2 ? SInt16(UInt16(t.data[0] << 8 | t.data[1])) : 0;
        switch (kind) {
        case ctrlItem + btnCtrl:
            item.control = NewControl(window, &t.bounds, toPascal(raw, text), true, 0, 0, 1, kControlPushButtonProc, 0);
            break;
        case ctrlItem + chkCtrl:
            item.control = NewControl(window, &t.bounds, toPascal(raw, text), true, 0, 0, 1, kControlCheckBoxAutoToggleProc, 0);
            break;
        case ctrlItem + radCtrl:
            item.control = NewControl(window, &t.bounds, toPascal(raw, text), true, 0, 0, 1, kControlRadioButtonAutoToggleProc, 0);
            break;
        case ctrlItem + resCtrl:
            item.resourceID = id;
            item.control = GetNewControl(id, window);
            // The item's rectangle replaces the bounds stored in the control resource.
            if (item.control) SetControlBounds(item.control, &t.bounds);
            break;
        case statText:
            item.control = NewControl(window, &t.bounds, toPascal(substituteParams(raw), text), true, 0, 0, 0,
                                      kControlStaticTextProc, 0);
            break;
        case editText:
            item.control = NewControl(window, &t.bounds, toPascal(raw, text), true, 0, 0, 0, kControlEditTextProc, 0);
            break;
        case iconItem:
            item.resourceID = id;
            // The icon's resource ID travels as the control's initial value.
            item.control = NewControl(window, &t.bounds, nullptr, true, id, 0, 0, kControlIconNoTrackProc, 0);
            break;
        default:  // user items and pictures are user panes drawn by the item
            item.resourceID = id;
            CreateUserPaneControl(window, &t.bounds, 0, &item.control);
            break;
        }
        // Only user items and pictures get the drawing procedure; other kinds falling to the
        // default branch stay plain user panes.
        if (item.control && (kind == userItem || kind == picItem)) {
            paneItems()[item.control] = {dialog, DialogItemIndex(dialog->items.size() + 1)};
            ControlUserPaneDrawUPP draw = drawPane;
            SetControlData(item.control, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
        }
        dialog->items.push_back(item);
    }
    // Radio buttons lying inside a radio group belong to it: the group's value is the chosen one's index.
    for (DialogItem& group : dialog->items) {
        // Radio buttons are counted in item order; for a group holding three of them with the
        // second on, the maximum becomes 3 and the value 2; with none on, the value becomes 1.
        if (!group.control || std::string(TbxControlKindName(group.control)) != "radio group") continue;
        SInt32 chosen = 0, index = 0;
        for (DialogItem& radio : dialog->items) {
            if (&radio == &group || !radio.control || (radio.type & 0x7F) != ctrlItem + radCtrl) continue;
            if (!contains(group.bounds, radio.bounds)) continue;
            EmbedControl(radio.control, group.control);
            ++index;
            if (GetControl32BitValue(radio.control) == 1 && chosen == 0) chosen = index;
        }
        SetControl32BitMaximum(group.control, index);
        // The value passes through 0, so the final set always changes it from a different value.
        SetControl32BitValue(group.control, 0);
        SetControl32BitValue(group.control, chosen ? chosen : 1);
    }
    // Runs after every control exists, so the first edit field in item order takes the focus.
    TbxFocusFirstEditText(dialog);
}

}  // namespace tbx_dialogs

using namespace tbx_dialogs;

OSStatus TbxLastDialogError() { return g_lastError; }

// Position 0 leaves the window where it is; the window is centred horizontally on the area, and
// vertically set a third of the way down when bit 0x0800 is clear, otherwise halfway.
void tbx_dialogs::PositionWindow(WindowRef window, UInt16 position) {
    if (position == 0) return;
    Rect structure{0, 0, 0, 0};
    GetWindowBounds(window, kWindowStructureRgn, &structure);
    Rect area = TbxScreenAvailableBounds();
    WindowRef parent = nullptr;
    // For these two codes the area becomes the structure of the frontmost other visible window;
    // with none, the available screen area stays.
    if ((position & 0xF000) == 0xB000 || (position & 0xF000) == 0xA000) {
        for (WindowRef w = FrontWindow(); w; w = GetNextWindow(w))
            if (w != window && IsWindowVisible(w)) {
                parent = w;
                break;
            }
        if (parent) GetWindowBounds(parent, kWindowStructureRgn, &area);
    }
    short width = short(structure.right - structure.left), height = short(structure.bottom - structure.top);
    short left = short(area.left + (area.right - area.left - width) / 2);
    bool alertPosition = (position & 0x0800) == 0;  // 0x..0A with the alert bit: a third down
    // With an area from 40 to 800 and a height of 160, the alert position gives a top of 40 + 640
    // / 3 = 253 and the centred one 40 + 320 = 360.
    short top = alertPosition ? short(area.top + (area.bottom - area.top - height) / 3)
                              : short(area.top + (area.bottom - area.top - height) / 2);
    Rect screen = TbxScreenAvailableBounds();
    // A parent near the screen's top could push the window above the available area; the clamp
    // keeps its structure below that top.
    top = std::max(top, screen.top);
    Rect content{0, 0, 0, 0};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // MoveWindow places the content region, so the structure's offset to the content is added
    // back.
    MoveWindow(window, short(left + (content.left - structure.left)), short(top + (content.top - structure.top)), false);
}

// Caller-supplied storage is refused with paramErr; every failure records its error and returns
// null, using resNotFound when the Resource Manager reports none.
DialogRef GetNewDialog(SInt16 dialogID, void* dStorage, WindowRef behind) {
    if (dStorage) {
        SetLastError(paramErr);
        return nullptr;
    }
    Handle dlog = GetResource('DLOG', dialogID);
    if (!dlog) {
        SetLastError(ResError() ? OSStatus(ResError()) : OSStatus(resNotFound));
        return nullptr;
    }
    TbxDialogTemplate t;
    OSStatus err = TbxDecodeDialogTemplate(reinterpret_cast<const UInt8*>(*dlog), size_t(GetHandleSize(dlog)), &t);
    if (err != noErr) {
        SetLastError(err);
        return nullptr;
    }
    Handle ditl = GetResource('DITL', t.itemsID);
    if (!ditl) {
        SetLastError(ResError() ? OSStatus(ResError()) : OSStatus(resNotFound));
        return nullptr;
    }
    std::vector<TbxDialogItemTemplate> items;
    err = TbxDecodeItemList(reinterpret_cast<const UInt8*>(*ditl), size_t(GetHandleSize(ditl)), &items);
    if (err != noErr) {
        SetLastError(err);
        return nullptr;
    }
    Str255 title;
    // Titles longer than 255 bytes are cut.
    title[0] = UInt8(std::min<size_t>(t.title.size(), 255));
    std::copy_n(t.title.data(), title[0], title + 1);
    DialogRef dialog = NewDialogRecord(t.bounds, title, t.procID, behind, t.goAway, t.refCon);
    if (!dialog) return nullptr;
    // Items are built before positioning and showing, so a visible dialog appears with its
    // controls.
    BuildItems(dialog, items);
    if (t.hasPosition) PositionWindow(dialog->window, t.position);
    if (t.visible) ShowWindow(dialog->window);
    SetLastError(noErr);
    return dialog;
}

// Pane entries go first, so drawPane cannot find an entry for a control being killed.
void DisposeDialog(DialogRef theDialog) {
    if (!IsDialog(theDialog)) return;
    for (auto it = paneItems().begin(); it != paneItems().end();)
        it = it->second.first == theDialog ? paneItems().erase(it) : std::next(it);
    KillControls(theDialog->window);
    DisposeWindow(theDialog->window);
    allDialogs().erase(theDialog);
    // Cleared before delete, though IsDialog already rejects the pointer by set membership.
    theDialog->magic = 0;
    delete theDialog;
}

WindowRef GetDialogWindow(DialogRef dialog) { return IsDialog(dialog) ? dialog->window : nullptr; }

DialogRef GetDialogFromWindow(WindowRef window) {
    if (!window || !IsValidWindowPtr(window)) return nullptr;
    DialogRef dialog = nullptr;
    if (GetWindowProperty(window, kPropertyCreator, kPropertyTag, sizeof dialog, nullptr, &dialog) != noErr) return nullptr;
    // The stored pointer must still be a live dialog whose window is this one.
    return IsDialog(dialog) && dialog->window == window ? dialog : nullptr;
}

CGrafPtr GetDialogPort(DialogRef dialog) { return IsDialog(dialog) ? GetWindowPort(dialog->window) : nullptr; }
SInt32 GetDialogReferenceConstant(DialogRef dialog) { return IsDialog(dialog) ? dialog->refCon : 0; }

// For a user item with a procedure the handle is that procedure, otherwise the item's control;
// missing items give type 0, a null handle and an empty rectangle.
void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item, Rect* box) {
    DialogItem* record = ItemOf(theDialog, itemNo);
    if (itemType) *itemType = record ? DialogItemType(record->type) : DialogItemType(0);
    if (item) {
        *item = nullptr;
        if (record) {
            UInt8 kind = record->type & 0x7F;
            *item = (kind == userItem && record->userProc) ? reinterpret_cast<Handle>(record->userProc)
                                                            : reinterpret_cast<Handle>(record->control);
        }
    }
    if (box) *box = record ? record->bounds : Rect{0, 0, 0, 0};
}

// The whole type byte, disable bit included, is replaced; only user item types store the handle as
// their procedure.
void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item, const Rect* box) {
    DialogItem* record = ItemOf(theDialog, itemNo);
    if (!record) return;
    record->type = UInt8(itemType);
    if ((itemType & 0x7F) == userItem) record->userProc = reinterpret_cast<UserItemUPP>(item);
    if (box) {
        record->bounds = *box;
        // The control's bounds follow the item's new rectangle.
        if (record->control) SetControlBounds(record->control, box);
    }
}

OSErr GetDialogItemAsControl(DialogRef inDialog, SInt16 inItemNo, ControlRef* outControl) {
    if (!outControl) return paramErr;
    *outControl = nullptr;
    DialogItem* record = ItemOf(inDialog, inItemNo);
    // A bad dialog gives paramErr; a missing item in a valid dialog gives errItemNotControl.
    if (!record) return IsDialog(inDialog) ? OSErr(errItemNotControl) : OSErr(paramErr);
    if (!record->control) return errItemNotControl;
    *outControl = record->control;
    return noErr;
}

DialogItemIndex CountDITL(DialogRef theDialog) { return IsDialog(theDialog) ? DialogItemIndex(theDialog->items.size()) : 0; }

void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
    DialogItem* record = ItemOf(theDialog, itemNo);
    if (!record || record->hidden) return;
    record->hidden = true;
    if (record->control) HideControl(record->control);
}

void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo) {
    DialogItem* record = ItemOf(theDialog, itemNo);
    if (!record || !record->hidden) return;
    record->hidden = false;
    if (record->control) ShowControl(record->control);
}

void DrawDialog(DialogRef theDialog) {
    if (!IsDialog(theDialog)) return;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(theDialog->window);
    Rect bounds;
    GetWindowPortBounds(theDialog->window, &bounds);
    EraseRect(&bounds);
    SetGWorld(savedPort, savedDevice);
    DrawControls(theDialog->window);
}

void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn) {
    if (!IsDialog(theDialog)) return;
    UpdateControls(theDialog->window, updateRgn);
}

// A null parameter becomes an empty text.
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2, ConstStr255Param param3) {
    ConstStr255Param params[4] = {param0, param1, param2, param3};
    for (size_t i = 0; i < 4; ++i)
        g_paramTexts[i] = params[i] ? std::string(reinterpret_cast<const char*>(params[i] + 1), params[i][0]) : "";
}

// Reads the static-text tag from whatever control the handle is; on failure the result stays
// empty.
void GetDialogItemText(Handle item, Str255 text) {
    if (!text) return;
    text[0] = 0;
    ControlRef control = reinterpret_cast<ControlRef>(item);
    Size size = 0;
    if (GetControlDataSize(control, 0, kControlStaticTextTextTag, &size) != noErr) return;
    // At most 255 bytes are asked for, so the copy fits the Str255.
    size = std::min<Size>(size, 255);
    GetControlData(control, 0, kControlStaticTextTextTag, size, text + 1, &size);
    text[0] = UInt8(std::min<Size>(size, 255));
}

// Only a successful set is redrawn; a null text sets an empty one.
void SetDialogItemText(Handle item, ConstStr255Param text) {
    ControlRef control = reinterpret_cast<ControlRef>(item);
    if (SetControlData(control, 0, kControlStaticTextTextTag, text ? text[0] : 0, text ? text + 1 : nullptr) == noErr)
        Draw1Control(control);
}

// Shared by the default and cancel setters: tag selects which mark, slot is the dialog field
// holding the current item.
static OSErr markButton(DialogRef dialog, DialogItemIndex item, ResType tag, DialogItemIndex& slot) {
    if (!IsDialog(dialog)) return paramErr;
    if (DialogItem* old = ItemOf(dialog, slot)) {
        Boolean off = false;
        // a button no longer the default erases its own ring
        if (old->control) SetControlData(old->control, 0, tag, 1, &off);
    }
    // The slot changes even when the new item does not exist, so 0 clears the mark; noErr is
    // returned either way.
    slot = item;
    if (DialogItem* now = ItemOf(dialog, item)) {
        Boolean on = true;
        if (now->control && SetControlData(now->control, 0, tag, 1, &on) == noErr) Draw1Control(now->control);
    }
    return noErr;
}

OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem) {
    return IsDialog(theDialog) ? markButton(theDialog, newItem, kControlPushButtonDefaultTag, theDialog->defaultItem) : OSErr(paramErr);
}

OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem) {
    return IsDialog(theDialog) ? markButton(theDialog, newItem, kControlPushButtonCancelTag, theDialog->cancelItem) : OSErr(paramErr);
}

DialogItemIndex GetDialogDefaultItem(DialogRef dialog) { return IsDialog(dialog) ? dialog->defaultItem : 0; }
DialogItemIndex GetDialogCancelItem(DialogRef dialog) { return IsDialog(dialog) ? dialog->cancelItem : 0; }

// Only stored; nothing in these calls reads it.
OSErr SetDialogTracksCursor(DialogRef theDialog, Boolean tracks) {
    if (!IsDialog(theDialog)) return paramErr;
    theDialog->tracksCursor = tracks;
    return noErr;
}
