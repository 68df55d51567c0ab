// Window Manager: window records, the window list, the parts of a window, dragging and tracking, regions and
// bounds, update and activate events, properties, sheets and theme backgrounds.
//
// Each window draws into a port of its own (32-bit pixels, local (0, 0) at the content's top left) and the
// screen composites the windows back to front (display.h); the window definition draws the structure: a title
// bar with the title centred, close, zoom and collapse boxes, a frame and a drop shadow, active and inactive.
//
// Window records live below 4 GB, so the 32-bit `message` of an update or activate event holds the WindowRef
// exactly (events.h, TbxEventWindow).
//
// Update and activate events are made as the classic Window Manager makes them: an area of a window's content
// that becomes visible (shown, uncovered, enlarged) joins its update region and gives an update event;
// bringing a window to the front deactivates the old front window and activates the new one.
#pragma once

#include <toolbox/events.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>

struct OpaqueWindowPtr;
typedef OpaqueWindowPtr* WindowRef;
typedef WindowRef WindowPtr;
typedef UInt32 WindowClass;
typedef UInt32 WindowAttributes;
typedef UInt16 WindowRegionCode;
typedef UInt32 WindowConstrainOptions;
typedef SInt16 WindowPartCode;
typedef UInt32 PropertyCreator;
typedef UInt32 PropertyTag;
typedef UInt32 PropertyAttributes;
typedef SInt16 ThemeBrush;

// The window that new windows go behind: (WindowRef)-1 means in front of all.
#define kFirstWindowOfClass ((WindowRef)(-1))
#define kLastWindowOfClass ((WindowRef)0)

// FindWindow part codes.
enum : WindowPartCode {
    inDesk = 0,
    inNoWindow = 0,
    inMenuBar = 1,
    inSysWindow = 2,
    inContent = 3,
    inDrag = 4,
    inGrow = 5,
    inGoAway = 6,
    inZoomIn = 7,
    inZoomOut = 8,
    inCollapseBox = 11,
    inProxyIcon = 12,
    inToolbarButton = 13,
    inStructure = 15,
};

// Window classes.
enum : WindowClass {
    kAlertWindowClass = 1,
    kMovableAlertWindowClass = 2,
    kModalWindowClass = 3,
    kMovableModalWindowClass = 4,
    kFloatingWindowClass = 5,
    kDocumentWindowClass = 6,
    kUtilityWindowClass = 8,
    kHelpWindowClass = 10,
    kSheetWindowClass = 11,
    kToolbarWindowClass = 12,
    kPlainWindowClass = 13,
    kOverlayWindowClass = 14,
    kSheetAlertWindowClass = 15,
    kAltPlainWindowClass = 16,
    kAllWindowClasses = 0xFFFFFFFF,
};

// Window attributes.
enum : WindowAttributes {
    kWindowNoAttributes = 0,
    kWindowCloseBoxAttribute = 1u << 0,
    kWindowHorizontalZoomAttribute = 1u << 1,
    kWindowVerticalZoomAttribute = 1u << 2,
    kWindowFullZoomAttribute = (1u << 1) | (1u << 2),
    kWindowCollapseBoxAttribute = 1u << 3,
    kWindowResizableAttribute = 1u << 4,
    kWindowSideTitlebarAttribute = 1u << 5,
    kWindowNoUpdatesAttribute = 1u << 16,
    kWindowNoActivatesAttribute = 1u << 17,
    kWindowCompositingAttribute = 1u << 19,
    kWindowNoShadowAttribute = 1u << 21,
    kWindowHideOnSuspendAttribute = 1u << 24,
    kWindowStandardHandlerAttribute = 1u << 25,
    kWindowLiveResizeAttribute = 1u << 28,
    kWindowNoConstrainAttribute = 1u << 31,
    kWindowStandardDocumentAttributes =
        kWindowCloseBoxAttribute | kWindowFullZoomAttribute | kWindowCollapseBoxAttribute | kWindowResizableAttribute,
    kWindowStandardFloatingAttributes = kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute,
};

// Window definition ids of 'WIND' resources and NewCWindow (classic and Appearance ones).
enum : SInt16 {
    documentProc = 0,
    dBoxProc = 1,
    plainDBox = 2,
    altDBoxProc = 3,
    noGrowDocProc = 4,
    movableDBoxProc = 5,
    zoomDocProc = 8,
    zoomNoGrow = 12,
    rDocProc = 16,
    kWindowDocumentProc = 1024,
    kWindowGrowDocumentProc = 1025,
    kWindowVertZoomDocumentProc = 1026,
    kWindowVertZoomGrowDocumentProc = 1027,
    kWindowHorizZoomDocumentProc = 1028,
    kWindowHorizZoomGrowDocumentProc = 1029,
    kWindowFullZoomDocumentProc = 1030,
    kWindowFullZoomGrowDocumentProc = 1031,
    kWindowPlainDialogProc = 1040,
    kWindowShadowDialogProc = 1041,
    kWindowModalDialogProc = 1042,
    kWindowMovableModalDialogProc = 1043,
    kWindowAlertProc = 1044,
    kWindowMovableAlertProc = 1045,
    kWindowMovableModalGrowProc = 1046,
    kWindowSheetProc = 1088,
    kWindowSheetAlertProc = 1120,
};

// 'WIND' positioning codes (the optional word after the title).
enum : UInt16 {
    kWindowNoPosition = 0x0000,
    kWindowDefaultPosition = 0x0000,
    kWindowCenterMainScreen = 0x280A,
    kWindowAlertPositionMainScreen = 0x300A,
    kWindowStaggerMainScreen = 0x380A,
};

// Window kinds (GetWindowKind).
enum : SInt16 { dialogKind = 2, userKind = 8, kDialogWindowKind = 2, kApplicationWindowKind = 8 };

// Region codes of GetWindowBounds / GetWindowRegion.
enum : WindowRegionCode {
    kWindowTitleBarRgn = 0,
    kWindowTitleTextRgn = 1,
    kWindowCloseBoxRgn = 2,
    kWindowZoomBoxRgn = 3,
    kWindowDragRgn = 5,
    kWindowGrowRgn = 6,
    kWindowCollapseBoxRgn = 7,
    kWindowTitleProxyIconRgn = 8,
    kWindowStructureRgn = 32,
    kWindowContentRgn = 33,
    kWindowUpdateRgn = 34,
    kWindowOpaqueRgn = 35,
    kWindowGlobalPortRgn = 40,
};

// ConstrainWindowToScreen options.
enum : WindowConstrainOptions {
    kWindowConstrainMayResize = 1u << 0,
    kWindowConstrainMoveRegardlessOfFit = 1u << 1,
    kWindowConstrainAllowPartial = 1u << 2,
    kWindowConstrainCalcOnly = 1u << 3,
    kWindowConstrainUseTransitionWindow = 1u << 4,
    kWindowConstrainStandardOptions = kWindowConstrainMoveRegardlessOfFit,
};

// Theme brushes for window backgrounds.
enum : ThemeBrush {
    kThemeBrushDialogBackgroundActive = 1,
    kThemeBrushDialogBackgroundInactive = 2,
    kThemeBrushAlertBackgroundActive = 3,
    kThemeBrushAlertBackgroundInactive = 4,
    kThemeBrushModelessDialogBackgroundActive = 5,
    kThemeBrushModelessDialogBackgroundInactive = 6,
    kThemeBrushUtilityWindowBackgroundActive = 7,
    kThemeBrushUtilityWindowBackgroundInactive = 8,
    kThemeBrushDocumentWindowBackground = 15,
    kThemeBrushFinderWindowBackground = 16,
    kThemeBrushSheetBackgroundOpaque = 52,
    kThemeBrushBlack = -1,
    kThemeBrushWhite = -2,
};

// Window Manager statuses.
enum : OSStatus {
    errInvalidWindowPtr = -5600,
    errInvalidWindowRef = -5600,
    errUnsupportedWindowAttributesForClass = -5601,
    errWindowDoesNotHaveProxy = -5602,
    errInvalidWindowProperty = -5603,
    errWindowPropertyNotFound = -5604,
    errUnrecognizedWindowClass = -5605,
    errCorruptWindowDescription = -5606,
    errWindowsAlreadyInitialized = -5609,
    errWindowRegionCodeInvalid = -5611,
    errWindowNotFound = -5623,
};

// ---- Creating and disposing ----
// From 'WIND' windowID: NewCWindow with its bounds, procID, visibility, close box, refCon and title; the
// position code centres or places it. Null when the resource is missing or corrupt (errCorruptWindowDescription
// for the latter, ResError for the former; TbxLastWindowError tells).
WindowRef GetNewCWindow(short windowID, void* wStorage, WindowRef behind);
WindowRef GetNewWindow(short windowID, void* wStorage, WindowRef behind);
// boundsRect is the content in global coordinates. behind: kFirstWindowOfClass ((WindowRef)-1) for in front
// of all, null for behind all, or a window to go behind. wStorage must be null.
WindowRef NewCWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                     short procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon);
WindowRef NewWindow(void* wStorage, const Rect* boundsRect, ConstStr255Param title, Boolean visible,
                    short procID, WindowRef behind, Boolean goAwayFlag, SInt32 refCon);
// A new invisible window in front of its class; errUnrecognizedWindowClass, paramErr.
OSStatus CreateNewWindow(WindowClass windowClass, WindowAttributes attributes, const Rect* contentBounds,
                         WindowRef* outWindow);
void DisposeWindow(WindowRef window);
// Whether the reference names a live window.
Boolean IsValidWindowPtr(WindowRef window);

OSStatus GetWindowClass(WindowRef window, WindowClass* outClass);
OSStatus GetWindowAttributes(WindowRef window, WindowAttributes* outAttributes);
OSStatus ChangeWindowAttributes(WindowRef window, WindowAttributes setTheseAttributes,
                                WindowAttributes clearTheseAttributes);

// ---- Visibility and order ----
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);
void ShowHide(WindowRef window, Boolean showFlag);
Boolean IsWindowVisible(WindowRef window);
// Brings the window to the front and makes it the active one (activate and deactivate events).
void SelectWindow(WindowRef window);
// Brings it to the front of its class without activating.
void BringToFront(WindowRef window);
void SendBehind(WindowRef window, WindowRef behindWindow);
// The front-most visible window (of any class) / of the non-floating ones.
WindowRef FrontWindow();
WindowRef FrontNonFloatingWindow();
// The window list, front to back (visible and invisible).
WindowRef GetWindowList();
WindowRef GetNextWindow(WindowRef window);
WindowRef GetPreviousWindow(WindowRef window);
void HiliteWindow(WindowRef window, Boolean fHilite);
Boolean IsWindowHilited(WindowRef window);
Boolean IsWindowActive(WindowRef window);

// ---- Where the mouse is ----
WindowPartCode FindWindow(Point thePoint, WindowRef* window);
// Tracks the mouse while the button is down; moves the window's outline along and the window where it is
// released. boundsRect (global) limits the mouse; null: the screen below the menu bar.
void DragWindow(WindowRef window, Point startPt, const Rect* boundsRect);
// Tracks the close box / zoom box with its highlight; true when released inside.
Boolean TrackGoAway(WindowRef window, Point thePt);
Boolean TrackBox(WindowRef window, Point thePt, WindowPartCode partCode);
// Zooms between the user state and the standard state (the screen below the menu bar).
void ZoomWindow(WindowRef window, WindowPartCode partCode, Boolean front);
Boolean IsWindowInStandardState(WindowRef window, Point* idealSize, Rect* idealStandardState);
// Resizes by dragging the grow box: returns the new size (height << 16 | width) or 0 when unchanged.
long GrowWindow(WindowRef window, Point startPt, const Rect* bBox);

// ---- Position and size ----
// Moves the content's top left to (hGlobal, vGlobal).
void MoveWindow(WindowRef window, short hGlobal, short vGlobal, Boolean front);
void SizeWindow(WindowRef window, short w, short h, Boolean fUpdate);
OSStatus GetWindowBounds(WindowRef window, WindowRegionCode regionCode, Rect* globalBounds);
// kWindowStructureRgn or kWindowContentRgn (global coordinates).
OSStatus SetWindowBounds(WindowRef window, WindowRegionCode regionCode, const Rect* globalBounds);
OSStatus GetWindowRegion(WindowRef window, WindowRegionCode inRegionCode, RgnHandle ioWinRgn);
// Moves (and with kWindowConstrainMayResize shrinks) the window so that the region lies on the screen's
// available area (inScreenRect when given). With kWindowConstrainAllowPartial a region that already
// intersects the area stays; one wholly off it is brought fully onto it. The title bar is never left above
// the area's top. A region larger than the area is moved only with kWindowConstrainMoveRegardlessOfFit (its top
// left then goes to the area's top left). kWindowConstrainCalcOnly only computes outStructure.
OSStatus ConstrainWindowToScreen(WindowRef inWindowRef, WindowRegionCode inRegionCode,
                                 WindowConstrainOptions inOptions, const Rect* inScreenRect, Rect* outStructure);
// The desktop: the screen without the menu bar (a new region owned by the Window Manager; do not dispose).
RgnHandle GetGrayRgn();

// ---- Ports ----
CGrafPtr GetWindowPort(WindowRef window);
WindowRef GetWindowFromPort(CGrafPtr port);
void SetPortWindowPort(WindowRef window);
Rect* GetWindowPortBounds(WindowRef window, Rect* bounds);

// ---- Titles, reference constants, kinds, properties ----
void SetWTitle(WindowRef window, ConstStr255Param title);
void GetWTitle(WindowRef window, Str255 title);
typedef const struct __CFString* CFStringRef;
OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef* outString);
void SetWRefCon(WindowRef window, long data);
long GetWRefCon(WindowRef window);
short GetWindowKind(WindowRef window);
void SetWindowKind(WindowRef window, short kind);
// Properties by creator and tag, copied in and out. errWindowPropertyNotFound when missing.
OSStatus SetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           UInt32 propertySize, const void* propertyBuffer);
OSStatus GetWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag,
                           UInt32 bufferSize, UInt32* actualSize, void* propertyBuffer);
OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, UInt32* size);
OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator propertyCreator, PropertyTag propertyTag);

// ---- Backgrounds ----
// The window's background (its port's background colour, used when the Window Manager erases): the dialog
// brushes give a light grey, the document brush and white give white. With inUpdate the content is erased and
// invalidated.
OSStatus SetThemeWindowBackground(WindowRef inWindow, ThemeBrush inBrush, Boolean inUpdate);
// The colour of a theme brush (active dialog backgrounds and the like).
OSStatus GetThemeBrushAsColor(ThemeBrush inBrush, SInt16 inDepth, Boolean inColorDev, RGBColor* outColor);

// ---- Updating ----
// Rectangles and regions in the window's local coordinates.
OSStatus InvalWindowRect(WindowRef window, const Rect* bounds);
OSStatus InvalWindowRgn(WindowRef window, RgnHandle region);
OSStatus ValidWindowRect(WindowRef window, const Rect* bounds);
OSStatus ValidWindowRgn(WindowRef window, RgnHandle region);
// Between BeginUpdate and EndUpdate the port's visible region is the update region (local), which is cleared.
void BeginUpdate(WindowRef window);
void EndUpdate(WindowRef window);
Boolean IsWindowUpdatePending(WindowRef window);
// Shows what was drawn in the window now (the Window Manager also does it at the next event wait).
void DrawWindowNow(WindowRef window);

// ---- Sheets ----
// Attaches the sheet (a kSheetWindowClass window) under the parent's title bar, centred, in front of the
// parent, and shows it; the parent is then modal: its sheet is the front window. errInvalidWindowRef,
// errWindowDoesNotHaveProxy never; paramErr for a window that is not a sheet or a parent that has one already.
OSStatus ShowSheetWindow(WindowRef inSheet, WindowRef inParentWindow);
OSStatus HideSheetWindow(WindowRef inSheet);
// errInvalidWindowRef when the window is not a shown sheet.
OSStatus GetSheetWindowParent(WindowRef inSheet, WindowRef* outParentWindow);
// The sheet shown on a window, or null.
WindowRef TbxGetWindowSheet(WindowRef window);

// ---- Carbon event targets of windows ----
struct OpaqueEventTargetRef;
// The window's event target (its handlers go away with the window; unhandled events pass on to the
// application target).
OpaqueEventTargetRef* GetWindowEventTarget(WindowRef inWindow);

// ---- The platform side ----
// Decodes 'WIND' bytes: errCorruptWindowDescription for anything short or inconsistent.
struct TbxWindowTemplate {
    Rect bounds{0, 0, 0, 0};
    SInt16 procID = 0;
    bool visible = false;
    bool goAway = false;
    SInt32 refCon = 0;
    Str255 title{0};
    bool hasPosition = false;
    UInt16 position = 0;
};
OSStatus TbxDecodeWindowTemplate(const UInt8* data, size_t size, TbxWindowTemplate* out);
// Why the last GetNewCWindow / NewCWindow / CreateNewWindow failed.
OSStatus TbxLastWindowError();
// The structure's size around the content for a window class and attributes: title bar height and frame.
void TbxWindowFrameInsets(WindowRef window, short* top, short* left, short* bottom, short* right);

// Hooks for the managers above the Window Manager (the Control Manager keeps its controls per window), so the
// Window Manager depends on none of them. Any number of managers may add a hook; adding the same procedure
// again changes nothing; hooks run in the order they were added and stay for the life of the process.
//
// Dispose hooks run first thing in DisposeWindow, while the window is still whole (valid reference, record,
// port, properties), so a manager can free what it keeps for it.
typedef void (*TbxWindowDisposeHook)(WindowRef window);
void TbxAddWindowDisposeHook(TbxWindowDisposeHook hook);
// Erase hooks run after the Window Manager erased part of a window's content to the window's background (the
// new area of a window grown, SetThemeWindowBackground with inUpdate), with the erased rectangle in the port's
// local coordinates, so what a manager draws there (controls) does not stay erased until an update event.
typedef void (*TbxWindowEraseHook)(WindowRef window, const Rect& localArea);
void TbxAddWindowEraseHook(TbxWindowEraseHook hook);
// False for a window never shown yet: its first showing erases the whole content to the background and the erase
// hooks draw the controls then, so what managers would draw into it before is thrown away (they skip it, as
// QuickDraw draws nothing into an invisible window). True once it has been shown, hidden again or not: a hidden
// window keeps its content for when it is shown again. False for what is not a window.
Boolean TbxWindowContentShown(WindowRef window);
