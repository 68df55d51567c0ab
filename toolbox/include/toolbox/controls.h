// Control Manager: controls in windows, made from 'CNTL' resources or by the Create... calls, with the standard
// definitions (push button, check box, radio button, pop-up menu, static text, icon, list box, user pane, group
// box, scroll bar) and custom definitions registered by the program (procedure pointers receiving the classic
// messages, with a conversion procedure that turns a 'CNTL' into the creation collection).
//
// Every window with controls has a root control (made by CreateRootControl, or implicitly by the first control);
// controls embed in the root or in any control that supports embedding; hiding or deactivating a control hides
// or deactivates what is embedded in it. Controls draw into their window's port.
//
// Every control is listed by the control channel's "windows" command (id, parent, value, minimum, maximum,
// highlight, visibility, title, bounds).
#pragma once

#include <toolbox/carbon_events.h>
#include <toolbox/menus.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>
#include <toolbox/windows.h>

#include <string>

typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef ControlHandle;
typedef SInt16 ControlPartCode;
typedef SInt16 ControlFocusPart;
typedef SInt16 ControlDefProcMessage;
typedef UInt32 ControlVariant;
typedef OSType ResType_;
typedef struct OpaqueCollection* Collection;
typedef SInt16 ControlKeyFilterResult;
typedef const struct __CFString* CFStringRef;
typedef struct OpaqueIconRef* IconRef;
typedef struct OpaqueListHandle* ListHandle;
typedef SInt16 ControlContentType;

struct ControlID {
    OSType signature;
    SInt32 id;
};

// 'CNTL' procIDs of the standard definitions (16 x definition id + variation).
enum : SInt16 {
    pushButProc = 0,
    checkBoxProc = 1,
    radioButProc = 2,
    scrollBarProc = 16,
    popupMenuProc = 1008,
    kControlGroupBoxTextTitleProc = 160,
    kControlGroupBoxCheckBoxProc = 161,
    kControlGroupBoxPopupButtonProc = 162,
    kControlGroupBoxSecondaryTextTitleProc = 164,
    kControlScrollBarProc = 384,
    kControlScrollBarLiveProc = 386,
    kControlUserPaneProc = 256,
    kControlStaticTextProc = 288,
    kControlIconProc = 320,
    kControlIconNoTrackProc = 321,
    kControlListBoxProc = 352,
    kControlListBoxAutoSizeProc = 353,
    kControlPushButtonProc = 368,
    kControlCheckBoxProc = 369,
    kControlRadioButtonProc = 370,
    kControlPushButLeftIconProc = 374,
    kControlPushButRightIconProc = 375,
    kControlCheckBoxAutoToggleProc = 371,
    kControlRadioButtonAutoToggleProc = 372,
    kControlPopupButtonProc = 400,
};

// Part codes.
enum : ControlPartCode {
    kControlNoPart = 0,
    kControlLabelPart = 1,
    kControlMenuPart = 2,
    kControlTrianglePart = 4,
    kControlEditTextPart = 5,
    kControlPicturePart = 6,
    kControlIconPart = 7,
    kControlClockPart = 8,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlRadioButtonPart = 12,
    kControlUpButtonPart = 20,
    kControlDownButtonPart = 21,
    kControlPageUpPart = 22,
    kControlPageDownPart = 23,
    kControlListBoxPart = 24,
    kControlListBoxDoubleClickPart = 25,
    kControlImageWellPart = 26,
    kControlIndicatorPart = 129,
    kControlDisabledPart = 254,
    kControlInactivePart = 255,
    kControlEntireControl = 0,
    kControlStructureMetaPart = -1,
    kControlContentMetaPart = -2,
};
enum : ControlFocusPart { kControlFocusNoPart = 0, kControlFocusNextPart = -1, kControlFocusPrevPart = -2 };

// Check box and radio button values.
enum : SInt32 { kControlCheckBoxUncheckedValue = 0, kControlCheckBoxCheckedValue = 1, kControlCheckBoxMixedValue = 2 };
enum : SInt32 {
    kControlRadioButtonUncheckedValue = 0,
    kControlRadioButtonCheckedValue = 1,
    kControlRadioButtonMixedValue = 2,
};

// Definition messages (the classic Control Manager's numbers).
enum : ControlDefProcMessage {
    drawCntl = 0,
    testCntl = 1,
    calcCRgns = 2,
    initCntl = 3,
    dispCntl = 4,
    posCntl = 5,
    thumbCntl = 6,
    dragCntl = 7,
    autoTrack = 8,
    calcCntlRgn = 10,
    calcThumbRgn = 11,
    drawThumbOutline = 12,
    kControlMsgDrawGhost = 13,
    kControlMsgCalcBestRect = 14,
    kControlMsgHandleTracking = 15,
    kControlMsgFocus = 16,
    kControlMsgKeyDown = 17,
    kControlMsgIdle = 18,
    kControlMsgGetFeatures = 19,
    kControlMsgSetData = 20,
    kControlMsgGetData = 21,
    kControlMsgActivate = 22,
    kControlMsgSetUpBackground = 23,
    kControlMsgSubValueChanged = 25,
    kControlMsgCalcValueFromPos = 26,
    kControlMsgTestNewMsgSupport = 27,
    kControlMsgSubControlAdded = 28,
    kControlMsgSubControlRemoved = 29,
    kControlMsgApplyTextColor = 30,
    kControlMsgGetRegion = 31,
    kControlMsgFlatten = 32,
    kControlMsgSetCursor = 33,
};
// The answer to kControlMsgTestNewMsgSupport.
enum : SInt32 { kControlSupportsNewMessages = ' ok ' };

// Features (kControlMsgGetFeatures, GetControlFeatures, CreateUserPaneControl).
enum : UInt32 {
    kControlSupportsGhosting = 1u << 0,
    kControlSupportsEmbedding = 1u << 1,
    kControlSupportsFocus = 1u << 2,
    kControlWantsIdle = 1u << 3,
    kControlWantsActivate = 1u << 4,
    kControlHandlesTracking = 1u << 5,
    kControlSupportsDataAccess = 1u << 6,
    kControlHasSpecialBackground = 1u << 7,
    kControlGetsFocusOnClick = 1u << 8,
    kControlSupportsCalcBestRect = 1u << 9,
    kControlSupportsLiveFeedback = 1u << 10,
    kControlHasRadioBehavior = 1u << 11,
    kControlAutoToggles = 1u << 14,
};

// Data tags.
enum : OSType {
    kControlUserPaneDrawProcTag = 'draw',
    kControlUserPaneHitTestProcTag = 'hitt',
    kControlUserPaneTrackingProcTag = 'trak',
    kControlUserPaneIdleProcTag = 'idle',
    kControlUserPaneKeyDownProcTag = 'keyd',
    kControlUserPaneActivateProcTag = 'acti',
    kControlUserPaneFocusProcTag = 'foci',
    kControlUserPaneBackgroundProcTag = 'back',
    kControlStaticTextTextTag = 'text',
    kControlStaticTextTruncTag = 'trun',
    kControlStaticTextCFStringTag = 'cfst',
    kControlStaticTextStyleTag = 'font',
    kControlFontStyleTag = 'font',
    kControlKeyFilterTag = 'fltr',
    kControlListBoxListHandleTag = 'lhan',
    kControlListBoxKeyFilterTag = 'fltr',
    kControlListBoxDoubleClickTag = 'dblc',
    kControlListBoxLDEFTag = 'ldef',
    kControlIconContentTag = 'cont',
    kControlIconTransformTag = 'trfm',
    kControlPushButtonDefaultTag = 'dflt',
    kControlPushButtonCancelTag = 'cncl',
    kControlPopupButtonMenuHandleTag = 'mhan',
    kControlPopupButtonMenuRefTag = 'mhan',
    kControlPopupButtonMenuIDTag = 'mnid',
    kControlGroupBoxTitleRectTag = 'titl',
};

// Static text truncation ('trun').
enum : SInt16 { truncEnd = 0, truncMiddle = 0x4000, kControlStaticTextTruncNone = -1 };

// Content of icon and bevel controls ('cont').
enum : ControlContentType {
    kControlContentTextOnly = 0,
    kControlNoContent = 0,
    kControlContentIconSuiteRes = 1,
    kControlContentCIconRes = 2,
    kControlContentPictRes = 3,
    kControlContentICONRes = 4,
    kControlContentIconSuiteHandle = 129,
    kControlContentCIconHandle = 130,
    kControlContentPictHandle = 131,
    kControlContentIconRef = 132,
    kControlContentICON = 133,
};
// The content record, as the Mac packs it (2-byte alignment).
#pragma pack(push, 2)
struct ControlButtonContentInfo {
    ControlContentType contentType;
    union {
        SInt16 resID;
        CIconHandle cIconHandle;
        Handle iconSuite;
        IconRef iconRef;
        PicHandle picture;
        Handle ICONHandle;
    } u;
};
#pragma pack(pop)
typedef ControlButtonContentInfo* ControlButtonContentInfoPtr;
typedef ControlButtonContentInfo ControlImageContentInfo;

enum : OSStatus {
    errMessageNotSupported = -30580,
    errDataNotSupported = -30581,
    errControlDoesntSupportFocus = -30582,
    errUnknownControl = -30584,
    errCouldntSetFocus = -30585,
    errNoRootControl = -30586,
    errRootAlreadyExists = -30587,
    errInvalidPartCode = -30588,
    errControlsAlreadyExist = -30589,
    errControlIsNotEmbedder = -30590,
    errDataSizeMismatch = -30591,
    errControlHiddenOrDisabled = -30592,
    errCantEmbedIntoSelf = -30594,
    errCantEmbedRoot = -30595,
    errItemNotControl = -30596,
    controlInvalidDataVersionErr = -30597,
    controlPropertyInvalid = -5603,
    controlPropertyNotFoundErr = -5604,
    controlHandleInvalidErr = -30599,
};

// ---- Procedures ----
typedef void (*ControlActionProcPtr)(ControlRef theControl, ControlPartCode partCode);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP NewControlActionUPP(ControlActionProcPtr p) { return p; }
inline void DisposeControlActionUPP(ControlActionUPP) {}
// (ControlActionUPP)-1: the definition's own action ("auto track").
#define kControlUseDefaultActionProc ((ControlActionUPP)(-1))

typedef ControlKeyFilterResult (*ControlKeyFilterProcPtr)(ControlRef theControl, SInt16* keyCode, SInt16* charCode,
                                                         EventModifiers* modifiers);
typedef ControlKeyFilterProcPtr ControlKeyFilterUPP;
enum : ControlKeyFilterResult { kControlKeyFilterBlockKey = 0, kControlKeyFilterPassKey = 1 };
inline ControlKeyFilterUPP NewControlKeyFilterUPP(ControlKeyFilterProcPtr p) { return p; }
inline void DisposeControlKeyFilterUPP(ControlKeyFilterUPP) {}

// User pane procedures.
typedef void (*ControlUserPaneDrawProcPtr)(ControlRef control, SInt16 part);
typedef ControlPartCode (*ControlUserPaneHitTestProcPtr)(ControlRef control, Point where);
typedef ControlPartCode (*ControlUserPaneTrackingProcPtr)(ControlRef control, Point startPt, ControlActionUPP actionProc);
typedef void (*ControlUserPaneIdleProcPtr)(ControlRef control);
typedef ControlPartCode (*ControlUserPaneKeyDownProcPtr)(ControlRef control, SInt16 keyCode, SInt16 charCode,
                                                         SInt16 modifiers);
typedef void (*ControlUserPaneActivateProcPtr)(ControlRef control, Boolean activating);
typedef ControlPartCode (*ControlUserPaneFocusProcPtr)(ControlRef control, ControlFocusPart action);
typedef ControlUserPaneDrawProcPtr ControlUserPaneDrawUPP;
typedef ControlUserPaneHitTestProcPtr ControlUserPaneHitTestUPP;
typedef ControlUserPaneTrackingProcPtr ControlUserPaneTrackingUPP;
typedef ControlUserPaneIdleProcPtr ControlUserPaneIdleUPP;
typedef ControlUserPaneKeyDownProcPtr ControlUserPaneKeyDownUPP;
typedef ControlUserPaneActivateProcPtr ControlUserPaneActivateUPP;
typedef ControlUserPaneFocusProcPtr ControlUserPaneFocusUPP;
inline ControlUserPaneDrawUPP NewControlUserPaneDrawUPP(ControlUserPaneDrawProcPtr p) { return p; }
inline ControlUserPaneHitTestUPP NewControlUserPaneHitTestUPP(ControlUserPaneHitTestProcPtr p) { return p; }
inline ControlUserPaneTrackingUPP NewControlUserPaneTrackingUPP(ControlUserPaneTrackingProcPtr p) { return p; }
inline ControlUserPaneActivateUPP NewControlUserPaneActivateUPP(ControlUserPaneActivateProcPtr p) { return p; }
inline ControlUserPaneFocusUPP NewControlUserPaneFocusUPP(ControlUserPaneFocusProcPtr p) { return p; }
inline ControlUserPaneKeyDownUPP NewControlUserPaneKeyDownUPP(ControlUserPaneKeyDownProcPtr p) { return p; }
inline void DisposeControlUserPaneDrawUPP(ControlUserPaneDrawUPP) {}
inline void DisposeControlUserPaneHitTestUPP(ControlUserPaneHitTestUPP) {}
inline void DisposeControlUserPaneTrackingUPP(ControlUserPaneTrackingUPP) {}
inline void DisposeControlUserPaneActivateUPP(ControlUserPaneActivateUPP) {}
inline void DisposeControlUserPaneFocusUPP(ControlUserPaneFocusUPP) {}
inline void DisposeControlUserPaneKeyDownUPP(ControlUserPaneKeyDownUPP) {}

// Custom definitions.
typedef SInt32 (*ControlDefProcPtr)(SInt16 varCode, ControlRef theControl, ControlDefProcMessage message, SInt32 param);
typedef ControlDefProcPtr ControlDefUPP;
inline ControlDefUPP NewControlDefUPP(ControlDefProcPtr p) { return p; }
inline void DisposeControlDefUPP(ControlDefUPP) {}
typedef OSStatus (*ControlCNTLToCollectionProcPtr)(const Rect* bounds, SInt16 value, Boolean visible, SInt16 max,
                                                   SInt16 min, SInt16 procID, SInt32 refCon, ConstStr255Param title,
                                                   Collection collection);
typedef ControlCNTLToCollectionProcPtr ControlCNTLToCollectionUPP;
inline ControlCNTLToCollectionUPP NewControlCNTLToCollectionUPP(ControlCNTLToCollectionProcPtr p) { return p; }
inline void DisposeControlCNTLToCollectionUPP(ControlCNTLToCollectionUPP) {}
typedef UInt32 ControlDefType;
enum : ControlDefType { kControlDefProcPtr = 0, kControlDefObjectClass = 1 };
struct ControlDefSpec {
    ControlDefType defType;
    union {
        ControlDefUPP defProc;
        void* classRef;
    } u;
};
// The parameter of kControlMsgHandleTracking (a pointer to it travels in the 32-bit parameter as an index; use
// TbxControlMessageParam to read pointer parameters).
struct ControlTrackingRec {
    Point startPt;
    EventModifiers modifiers;
    ControlActionUPP action;
};
struct ControlKeyDownRec {
    EventModifiers modifiers;
    SInt16 keyCode;
    SInt16 charCode;
};
struct ControlDataAccessRec {
    ResType tag;
    ResType part;
    Size size;
    Ptr dataPtr;
};
struct ControlCalcSizeRec {
    SInt16 height;
    SInt16 width;
    SInt16 baseLine;
};
// The definition's answer to kControlMsgGetRegion / calcCntlRgn, and what testCntl gets: param is a point
// packed as (v << 16) | h for testCntl; a region or record for the others (see TbxControlMessageParam).
void* TbxControlMessageParam(SInt32 param);

// Creation collections (the Collection Manager subset the conversion procedures use). Item tags of the
// creation collection: 'bnds' Rect, 'valu' 'min ' 'max ' SInt32, 'visi' Boolean, 'titl' Str255, 'refc' SInt32.
Collection NewCollection();
void DisposeCollection(Collection c);
OSErr AddCollectionItem(Collection c, OSType tag, SInt32 id, SInt32 itemSize, const void* itemData);
OSErr GetCollectionItem(Collection c, OSType tag, SInt32 id, SInt32* itemSize, void* itemData);
SInt32 CountCollectionItems(Collection c);
enum : OSErr { collectionItemNotFoundErr = -5101, collectionItemLockedErr = -5100 };

// ---- Creating and disposing ----
ControlRef GetNewControl(SInt16 resourceID, WindowRef owningWindow);
ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle, Boolean initiallyVisible,
                      SInt16 initialValue, SInt16 minimumValue, SInt16 maximumValue, SInt16 procID, SInt32 controlReference);
void DisposeControl(ControlRef theControl);
void KillControls(WindowRef theWindow);
OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl);
OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl);
OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer);
OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent);
OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren);
OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl);
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features, ControlRef* outControl);
OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, ControlRef* outControl);
OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl);
OSStatus CreateRadioButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* outControl);
// The font of a control's text ('font' data, SetControlFontStyle): the flags say which fields count. Static text
// honours font, size, face and colour; the default is the big system font (13 points, plain).
struct ControlFontStyleRec {
    SInt16 flags;
    SInt16 font;   // a font id, or one of the meta fonts below
    SInt16 size;
    SInt16 style;  // a QuickDraw face (bold, italic, ...)
    SInt16 mode;
    SInt16 just;
    RGBColor foreColor;
    RGBColor backColor;
};
enum : SInt16 {
    kControlUseFontMask = 0x0001,
    kControlUseFaceMask = 0x0002,
    kControlUseSizeMask = 0x0004,
    kControlUseForeColorMask = 0x0008,
    kControlUseBackColorMask = 0x0010,
    kControlUseModeMask = 0x0020,
    kControlUseJustMask = 0x0040,
    kControlUseAllMask = 0x00FF,
};
// Meta fonts: the big system font (13 points), the small system font (11) and its bold face.
enum : SInt16 { kControlFontBigSystemFont = -1, kControlFontSmallSystemFont = -2, kControlFontSmallBoldSystemFont = -3 };
OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl);
struct ListDefSpec;
OSStatus CreateListBoxControl(WindowRef window, const Rect* boundsRect, Boolean autoSize, SInt16 numRows,
                              SInt16 numColumns, Boolean horizScroll, Boolean vertScroll, SInt16 cellHeight,
                              SInt16 cellWidth, Boolean hasGrowSpace, const ListDefSpec* listDef,
                              ControlRef* outControl);
OSStatus CreateScrollBarControl(WindowRef window, const Rect* boundsRect, SInt32 value, SInt32 minimum,
                                SInt32 maximum, SInt32 viewSize, Boolean liveTracking, ControlActionUPP liveTrackingProc,
                                ControlRef* outControl);
OSStatus RegisterControlDefinition(SInt16 inCDEFResID, const ControlDefSpec* inControlDef,
                                   ControlCNTLToCollectionUPP inConversionProc);

// ---- Identity and values ----
OSStatus SetControlID(ControlRef inControl, const ControlID* inID);
OSStatus GetControlID(ControlRef inControl, ControlID* outID);
OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl);
WindowRef GetControlOwner(ControlRef control);
SInt16 GetControlValue(ControlRef theControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);
SInt16 GetControlMinimum(ControlRef theControl);
void SetControlMinimum(ControlRef theControl, SInt16 newMinimum);
SInt16 GetControlMaximum(ControlRef theControl);
void SetControlMaximum(ControlRef theControl, SInt16 newMaximum);
SInt32 GetControl32BitValue(ControlRef theControl);
void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
SInt32 GetControl32BitMinimum(ControlRef theControl);
void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum);
SInt32 GetControl32BitMaximum(ControlRef theControl);
void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum);
SInt32 GetControlViewSize(ControlRef theControl);
void SetControlViewSize(ControlRef theControl, SInt32 newViewSize);
SInt32 GetControlReference(ControlRef theControl);
void SetControlReference(ControlRef theControl, SInt32 data);
// The reference as a full pointer-sized value (programs that keep addresses in it on 64-bit hosts).
void* TbxGetControlReferencePtr(ControlRef theControl);
void TbxSetControlReferencePtr(ControlRef theControl, void* data);
void SetControlTitle(ControlRef theControl, ConstStr255Param title);
void GetControlTitle(ControlRef theControl, Str255 title);
OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString);
OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString);
SInt16 GetControlHilite(ControlRef control);
void HiliteControl(ControlRef theControl, ControlPartCode hiliteState);
OSStatus GetControlFeatures(ControlRef inControl, UInt32* outFeatures);
SInt16 GetControlVariant(ControlRef theControl);
void SetControlAction(ControlRef theControl, ControlActionUPP actionProc);
ControlActionUPP GetControlAction(ControlRef theControl);
Handle GetControlDataHandle(ControlRef control);
void SetControlDataHandle(ControlRef control, Handle dataHandle);
// The pop-up control's menu.
MenuRef GetControlPopupMenuHandle(ControlRef control);
void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu);

// ---- Data by tag ----
OSErr SetControlFontStyle(ControlRef inControl, const ControlFontStyleRec* inStyle);
// The rectangle a control's content needs, at the control's top left. Static text keeps its width and gets the
// height of its text wrapped at that width (outBaseLineOffset: the first line's baseline below the top);
// errMessageNotSupported for other kinds.
OSErr GetBestControlRect(ControlRef inControl, Rect* outRect, SInt16* outBaseLineOffset);
OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize, const void* inData);
OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inBufferSize,
                     void* inBuffer, Size* outActualSize);
OSErr GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size* outMaxSize);

// ---- Visibility, activity, geometry ----
void ShowControl(ControlRef theControl);
void HideControl(ControlRef theControl);
OSErr SetControlVisibility(ControlRef inControl, Boolean inIsVisible, Boolean inDoDraw);
// Visible and every container up to the root visible.
Boolean IsControlVisible(ControlRef inControl);
OSErr ActivateControl(ControlRef inControl);
OSErr DeactivateControl(ControlRef inControl);
Boolean IsControlActive(ControlRef inControl);
Boolean IsControlHilited(ControlRef control);
void MoveControl(ControlRef theControl, SInt16 h, SInt16 v);
void SizeControl(ControlRef theControl, SInt16 w, SInt16 h);
Rect* GetControlBounds(ControlRef control, Rect* bounds);
void SetControlBounds(ControlRef control, const Rect* bounds);

// ---- Drawing ----
void Draw1Control(ControlRef theControl);
void DrawControls(WindowRef theWindow);
void DrawOneControl(ControlRef theControl);
void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion);
OSErr DrawControlInCurrentPort(ControlRef inControl);

// ---- The mouse and the keyboard ----
// The visible, active control under a local point and its part.
ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl);
// The deepest control under the point, visible, active or not; part 0 for inactive ones.
ControlRef FindControlUnderMouse(Point inWhere, WindowRef inWindow, ControlPartCode* outPart);
ControlPartCode TestControl(ControlRef theControl, Point testPoint);
// Tracks the mouse from a press at startPoint (local): the part is highlighted while the mouse is inside it; the
// part released in (0 when outside). Check boxes and radio buttons of the auto-toggle kinds change their value;
// pop-up buttons show their menu and take the chosen item as their value.
ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc);
ControlPartCode HandleControlClick(ControlRef inControl, Point inWhere, EventModifiers inModifiers,
                                   ControlActionUPP inAction);
ControlPartCode HandleControlKey(ControlRef inControl, SInt16 inKeyCode, SInt16 inCharCode, EventModifiers inModifiers);
void IdleControls(WindowRef inWindow);

// ---- Keyboard focus ----
OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart);
// errNoRootControl without controls; outControl receives null when nothing has the focus.
OSErr GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl);
OSErr ClearKeyboardFocus(WindowRef inWindow);
OSErr AdvanceKeyboardFocus(WindowRef inWindow);
OSErr ReverseKeyboardFocus(WindowRef inWindow);

// ---- The platform side ----
// Decoded 'CNTL' bytes: errors (paramErr) for anything short.
struct TbxControlTemplate {
    Rect bounds{0, 0, 0, 0};
    SInt16 value = 0;
    bool visible = false;
    SInt16 maximum = 0, minimum = 0, procID = 0;
    SInt32 refCon = 0;
    std::string title;  // Mac Roman
};
OSStatus TbxDecodeControlTemplate(const UInt8* data, size_t size, TbxControlTemplate* out);
// 'ldes' (list box description): version 0, rows, columns, cell height and width, scroll bars, LDEF id.
struct TbxListDescription {
    SInt16 rows = 0, columns = 0, cellHeight = 0, cellWidth = 0;
    bool vertScroll = false, horizScroll = false, growSpace = false;
    SInt16 ldefID = 0;
};
OSStatus TbxDecodeListDescription(const UInt8* data, size_t size, TbxListDescription* out);
// Why the last GetNewControl / NewControl failed.
OSStatus TbxLastControlError();
// Every control of a window with its kind name, front to back order of embedding (for the control channel).
const char* TbxControlKindName(ControlRef control);
// Erases the rectangle (the window's local coordinates) with the port's background and draws the window's
// controls there again. The Control Manager itself hooks into the Window Manager: a window's controls are drawn
// again wherever the Window Manager erases its content, and freed when the window is disposed of.
void TbxRedrawControlsInRect(WindowRef window, const Rect& localRect);
