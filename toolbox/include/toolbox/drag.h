// Drag Manager: drags made of items and flavours, a translucent image that follows the mouse over the screen,
// TrackDrag as a modal loop that calls the windows' tracking handlers as the mouse enters, moves in and leaves
// them, and the receive handler of the window the drag is dropped on.
//
// Flavour data is kept as given (bytes in the host's order for the program's own flavours). A flavour marked
// flavorSenderOnly is seen only inside the sending application (this process).
#pragma once

#include <toolbox/events.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>
#include <toolbox/windows.h>

typedef struct OpaqueDragRef* DragRef;
typedef DragRef DragReference;
typedef UInt32 DragItemRef;
typedef DragItemRef ItemReference;
typedef OSType FlavorType;
typedef UInt32 FlavorFlags;
typedef UInt32 DragAttributes;
typedef SInt16 DragTrackingMessage;
typedef UInt32 DragImageFlags;
typedef UInt32 DragRegionMessage;

enum : FlavorFlags {
    flavorSenderOnly = 0x00000001,
    flavorSenderTranslated = 0x00000002,
    flavorNotSaved = 0x00000004,
    flavorSystemTranslated = 0x00000100,
    flavorDataPromised = 0x00000200,
};
enum : DragAttributes {
    kDragHasLeftSenderWindow = 1u << 0,
    kDragInsideSenderApplication = 1u << 1,
    kDragInsideSenderWindow = 1u << 2,
};
enum : DragTrackingMessage {
    kDragTrackingEnterHandler = 1,
    kDragTrackingEnterWindow = 2,
    kDragTrackingInWindow = 3,
    kDragTrackingLeaveWindow = 4,
    kDragTrackingLeaveHandler = 5,
};
enum : DragImageFlags {
    kDragStandardTranslucency = 0,
    kDragDarkTranslucency = 1,
    kDragDarkerTranslucency = 2,
    kDragOpaqueTranslucency = 3,
    kDragRegionAndImage = 1u << 4,
};
enum : OSErr {
    badDragRefErr = -1850,
    badDragItemErr = -1851,
    badDragFlavorErr = -1852,
    duplicateFlavorErr = -1853,
    cantGetFlavorErr = -1854,
    duplicateHandlerErr = -1855,
    handlerNotFoundErr = -1856,
    dragNotAcceptedErr = -1857,
    unsupportedForPlatformErr = -1858,
    noSuitableDisplaysErr = -1859,
    badImageRgnErr = -1860,
    badImageErr = -1861,
    nonDragOriginatorErr = -1862,
};

typedef OSErr (*DragTrackingHandlerProcPtr)(DragTrackingMessage message, WindowRef theWindow, void* handlerRefCon,
                                            DragRef theDrag);
typedef OSErr (*DragReceiveHandlerProcPtr)(WindowRef theWindow, void* handlerRefCon, DragRef theDrag);
typedef DragTrackingHandlerProcPtr DragTrackingHandlerUPP;
typedef DragReceiveHandlerProcPtr DragReceiveHandlerUPP;
inline DragTrackingHandlerUPP NewDragTrackingHandlerUPP(DragTrackingHandlerProcPtr p) { return p; }
inline DragReceiveHandlerUPP NewDragReceiveHandlerUPP(DragReceiveHandlerProcPtr p) { return p; }
inline void DisposeDragTrackingHandlerUPP(DragTrackingHandlerUPP) {}
inline void DisposeDragReceiveHandlerUPP(DragReceiveHandlerUPP) {}

// ---- Handlers (a null window: every window of the application) ----
OSErr InstallTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow, void* handlerRefCon);
OSErr InstallReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow, void* handlerRefCon);
OSErr RemoveTrackingHandler(DragTrackingHandlerUPP trackingHandler, WindowRef theWindow);
OSErr RemoveReceiveHandler(DragReceiveHandlerUPP receiveHandler, WindowRef theWindow);

// ---- Drags ----
OSErr NewDrag(DragRef* theDrag);
OSErr DisposeDrag(DragRef theDrag);
OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                        Size dataSize, FlavorFlags theFlags);
OSErr SetDragItemFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                            Size dataSize, UInt32 dataOffset);
OSErr SetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, const Rect* itemBounds);
OSErr GetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, Rect* itemBounds);
// The image: imageRgn (in the pixel map's coordinates) of imagePixMap with the translucency of theImageFlags.
// imageOffsetPt moves the pixel map's coordinates to global ones: the pixel map's bounds plus the offset are where
// the image is when the drag starts; it then moves with the mouse by the mouse's displacement.
OSErr SetDragImage(DragRef theDrag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                   DragImageFlags theImageFlags);
// Runs the drag from the mouse-down event: dragRegion (global) is drawn as an outline following the mouse
// together with the image; returns when the button is released. On a drop the tracking handlers of the window
// under the mouse get LeaveWindow, then the receive handlers run, then the tracking handlers get LeaveHandler. noErr when a receive handler accepted the drop,
// dragNotAcceptedErr when it refused or nobody received it, userCanceledErr for Escape / Command-period.
OSErr TrackDrag(DragRef theDrag, const EventRecord* theEvent, RgnHandle theRegion);

OSErr CountDragItems(DragRef theDrag, UInt16* numItems);
OSErr GetDragItemReferenceNumber(DragRef theDrag, UInt16 index, DragItemRef* theItemRef);
OSErr CountDragItemFlavors(DragRef theDrag, DragItemRef theItemRef, UInt16* numFlavors);
OSErr GetFlavorType(DragRef theDrag, DragItemRef theItemRef, UInt16 index, FlavorType* theType);
OSErr GetFlavorFlags(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, FlavorFlags* theFlags);
OSErr GetFlavorDataSize(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, Size* dataSize);
// Copies at most *dataSize bytes from dataOffset; *dataSize receives the number copied.
OSErr GetFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, void* dataPtr, Size* dataSize,
                    UInt32 dataOffset);
// The mouse (global) now and pinned (the same here).
OSErr GetDragMouse(DragRef theDrag, Point* mouse, Point* globalPinnedMouse);
OSErr GetDragOrigin(DragRef theDrag, Point* globalInitialMouse);
OSErr GetDragModifiers(DragRef theDrag, SInt16* modifiers, SInt16* mouseDownModifiers, SInt16* mouseUpModifiers);
OSErr GetDragAttributes(DragRef theDrag, DragAttributes* flags);
// A highlight around hiliteFrame (local to the window under the drag) while the drag is over it.
OSErr ShowDragHilite(DragRef theDrag, RgnHandle hiliteFrame, Boolean inside);
OSErr HideDragHilite(DragRef theDrag);
// Whether the mouse moved far enough from the press for a drag (events.h has WaitMouseMoved too).
Boolean TbxDragIsRunning();
