// Dialog Manager: dialogs from 'DLOG' and 'DITL' resources (windows whose items are controls, static texts,
// icons, pictures and user items), DialogSelect and ModalDialog, the default item (drawn with its ring,
// answering Return and Enter) and the cancel item (answering Escape and Command-period), and the standard alerts
// (StandardAlert with Pascal strings, CreateStandardAlert / RunStandardAlert with CF strings): stop, note and
// caution icons, up to three buttons, modal.
//
// Every item of a dialog is a control: buttons, check boxes and radio buttons are the standard controls;
// control items are made from their 'CNTL'; static and edit texts are static-text controls; icons are icon
// controls; pictures and user items are user panes. GetDialogItemAsControl gives them all.
#pragma once

#include <toolbox/controls.h>
#include <toolbox/events.h>
#include <toolbox/types.h>
#include <toolbox/windows.h>

#include <string>
#include <vector>

typedef struct OpaqueDialogPtr* DialogRef;
typedef DialogRef DialogPtr;
typedef SInt16 DialogItemIndex;
typedef SInt16 DialogItemIndexZeroBased;
typedef SInt16 DialogItemType;
typedef SInt16 AlertType;
typedef const struct __CFString* CFStringRef;

// Item types ('DITL').
enum : DialogItemType {
    userItem = 0,
    ctrlItem = 4,
    btnCtrl = 0,
    chkCtrl = 1,
    radCtrl = 2,
    resCtrl = 3,
    helpItem = 1,
    statText = 8,
    editText = 16,
    iconItem = 32,
    picItem = 64,
    itemDisable = 128,
    kStdOkItemIndex = 1,
    kStdCancelItemIndex = 2,
};

// Alert kinds and buttons.
enum : AlertType { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
enum : SInt16 {
    kAlertStdAlertOKButton = 1,
    kAlertStdAlertCancelButton = 2,
    kAlertStdAlertOtherButton = 3,
    kAlertStdAlertHelpButton = 4,
};
// Button texts: -1 the standard text ("OK", "Cancel", "Don't Save"); null / 0 no button.
#define kAlertDefaultOKText ((ConstStringPtr)(-1))
#define kAlertDefaultCancelText ((ConstStringPtr)(-1))
#define kAlertDefaultOtherText ((ConstStringPtr)(-1))
// The same for the CF-string record.
#define kAlertDefaultOKTextCF ((CFStringRef)(-1))
enum : UInt16 {
    kWindowAlertPositionParentWindow = 0xB00A,
    kWindowAlertPositionOnMainScreen = 0x300A,
    kWindowAlertPositionParentWindowScreen = 0x700A,
    kWindowCenterParentWindow = 0xA80A,
};
enum : UInt32 { kStdCFStringAlertVersionOne = 1 };
enum : OptionBits { kStdAlertDoNotDisposeSheet = 1u << 0, kStdAlertDoNotAnimateOnDefault = 1u << 1 };

typedef Boolean (*ModalFilterProcPtr)(DialogRef theDialog, EventRecord* theEvent, DialogItemIndex* itemHit);
typedef ModalFilterProcPtr ModalFilterUPP;
inline ModalFilterUPP NewModalFilterUPP(ModalFilterProcPtr p) { return p; }
inline void DisposeModalFilterUPP(ModalFilterUPP) {}
typedef void (*UserItemProcPtr)(DialogRef theDialog, DialogItemIndex itemNo);
typedef UserItemProcPtr UserItemUPP;
inline UserItemUPP NewUserItemUPP(UserItemProcPtr p) { return p; }
inline void DisposeUserItemUPP(UserItemUPP) {}

struct AlertStdAlertParamRec {
    Boolean movable;
    Boolean helpButton;
    ModalFilterUPP filterProc;
    ConstStringPtr defaultText;
    ConstStringPtr cancelText;
    ConstStringPtr otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
};
typedef AlertStdAlertParamRec* AlertStdAlertParamPtr;

struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText;
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
    OptionBits flags;
};
typedef AlertStdCFStringAlertParamRec* AlertStdCFStringAlertParamPtr;

// ---- Dialogs ----
// A dialog from 'DLOG' dialogID and its 'DITL'; visible as the 'DLOG' says. Null when a resource is missing or
// corrupt (TbxLastDialogError tells). Item rectangles can be read from invisible dialogs too.
DialogRef GetNewDialog(SInt16 dialogID, void* dStorage, WindowRef behind);
void DisposeDialog(DialogRef theDialog);
WindowRef GetDialogWindow(DialogRef dialog);
DialogRef GetDialogFromWindow(WindowRef window);
CGrafPtr GetDialogPort(DialogRef dialog);
// itemHandle receives the item's ControlRef (as a Handle) for control items, else the user item's procedure.
void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item, Rect* box);
void SetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType itemType, Handle item,
                   const Rect* box);
OSErr GetDialogItemAsControl(DialogRef inDialog, SInt16 inItemNo, ControlRef* outControl);
DialogItemIndex CountDITL(DialogRef theDialog);
void HideDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
void ShowDialogItem(DialogRef theDialog, DialogItemIndex itemNo);
void DrawDialog(DialogRef theDialog);
void UpdateDialog(DialogRef theDialog, RgnHandle updateRgn);
// ^0 .. ^3 in static texts are replaced by these texts when the items are made.
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2, ConstStr255Param param3);
void GetDialogItemText(Handle item, Str255 text);
void SetDialogItemText(Handle item, ConstStr255Param text);

OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem);
OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem);
DialogItemIndex GetDialogDefaultItem(DialogRef dialog);
DialogItemIndex GetDialogCancelItem(DialogRef dialog);
OSErr SetDialogTracksCursor(DialogRef theDialog, Boolean tracks);
SInt32 GetDialogReferenceConstant(DialogRef dialog);

// ---- Events ----
// Whether the event concerns a dialog window (the front window is a dialog, or an update or activate event of
// one).
Boolean IsDialogEvent(const EventRecord* theEvent);
// Handles the event for the dialog it concerns: updates draw the items, activates (de)activate the controls,
// clicks track the item's control, Return / Enter press the default item, Escape / Command-period the cancel
// item. True with the dialog and item when an enabled item was hit.
Boolean DialogSelect(const EventRecord* theEvent, DialogRef* theDialog, DialogItemIndex* itemHit);
// Runs the front dialog modally until an enabled item is hit.
void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit);
// The standard filter: Return / Enter hit the default item, Escape / Command-period the cancel item (true).
Boolean StdFilterProc(DialogRef theDialog, EventRecord* event, DialogItemIndex* itemHit);

// ---- Standard alerts ----
OSErr StandardAlert(AlertType inAlertType, ConstStr255Param inError, ConstStr255Param inExplanation,
                    const AlertStdAlertParamRec* inAlertParam, SInt16* outItemHit);
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
// Runs and disposes of the alert.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex* outItemHit);
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamPtr param, UInt32 version);

// ---- The platform side ----
struct TbxDialogItemTemplate {
    Rect bounds{0, 0, 0, 0};
    UInt8 type = 0;            // with itemDisable
    std::vector<UInt8> data;   // text bytes (Mac Roman) or a 2-byte resource id
};
struct TbxDialogTemplate {
    Rect bounds{0, 0, 0, 0};
    SInt16 procID = 0;
    bool visible = false, goAway = false;
    SInt32 refCon = 0;
    SInt16 itemsID = 0;
    std::string title;  // Mac Roman
    bool hasPosition = false;
    UInt16 position = 0;
};
// Decoders of 'DITL' and 'DLOG' bytes: paramErr for anything short or inconsistent.
OSStatus TbxDecodeItemList(const UInt8* data, size_t size, std::vector<TbxDialogItemTemplate>* items);
OSStatus TbxDecodeDialogTemplate(const UInt8* data, size_t size, TbxDialogTemplate* out);
OSStatus TbxLastDialogError();
// The dialog running modally now (alerts included), or null.
DialogRef TbxModalDialog();

// ---- Edit-text items and controls ----
// A 'DITL' edit-text item is an edit-text control: the first one has the keyboard focus when the dialog is made;
// typing, Delete, Forward Delete, the arrows, Home and End edit it, a click places the caret, Tab and Shift-Tab
// move the focus. GetDialogItemText / SetDialogItemText read and set its text. The password variant draws a
// bullet per character and gives its text out only as bullets (kControlEditTextTextTag); its characters reach
// only a checking procedure (TbxCheckEditTextSecret).
enum : SInt16 { kControlEditTextProc = 272, kControlEditTextPasswordProc = 274 };
enum : OSType { kControlEditTextTextTag = 'text', kControlEditTextPasswordTag = 'pass' };
OSStatus CreateEditTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text, Boolean isPassword,
                               Boolean useInlineInput, const ControlFontStyleRec* style, ControlRef* outControl);
// Calls check with the field's characters (system encoding; not zero-terminated) and returns its answer; false
// for a control that is not an edit-text control.
Boolean TbxCheckEditTextSecret(ControlRef control, Boolean (*check)(const char* text, size_t length, void* context),
                               void* context);
