// Icon Services: icon references for the system's icons (by creator and type) and for items of the emulated
// root, with owner counts, and drawing them.
//
// The world has no icon files: the system's icons are a small built-in set drawn with QuickDraw (application,
// document, folder, the system folder, a kernel extension, the Trash, and the generic "unknown" icon). An item
// of the root gets the icon of its kind: an application (a ".app" bundle, or Finder type 'APPL', 'APPD',
// 'APPC'), a folder, a kernel extension (".kext"), or a document.
//
// As in Icon Services, there is one icon reference per icon: every Get... call adds an owner to it, and
// ReleaseIconRef takes one away; the reference goes away with its last owner. A reference that is not live
// (never made, or already released by its last owner) is refused with invalidIconRefErr, never touched.
#pragma once

#include <toolbox/files.h>
#include <toolbox/quickdraw.h>
#include <toolbox/types.h>

typedef struct OpaqueIconRef* IconRef;
typedef UInt32 IconServicesUsageFlags;
typedef SInt16 IconAlignmentType;
typedef SInt16 IconTransformType;

enum : IconServicesUsageFlags { kIconServicesNormalUsageFlag = 0 };

// The catalog information Icon Services looks at.
enum : FSCatalogInfoBitmap {
    kIconServicesCatalogInfoMask = kFSCatInfoNodeID | kFSCatInfoParentDirID | kFSCatInfoVolume |
                                   kFSCatInfoNodeFlags | kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo |
                                   kFSCatInfoAttrMod,
};

// The system's icons: creator kSystemIconsCreator with these types.
enum : OSType {
    kSystemIconsCreator = 'macs',
    kGenericApplicationIcon = 'APPL',
    kGenericDocumentIcon = 'docu',
    kGenericFolderIcon = 'fldr',
    kSystemFolderIcon = 'macs',
    kGenericExtensionIcon = 'extn',
    kGenericKernelExtensionIcon = 'kext',
    kTrashIcon = 'trsh',
    kUnknownFSObjectIcon = 'unfs',
    kGenericPreferencesIcon = 'pref',
};

enum : IconAlignmentType { kAlignNone = 0, kAlignAbsoluteCenter = 5 };
enum : IconTransformType {
    kTransformNone = 0,
    kTransformDisabled = 1,
    kTransformOffline = 2,
    kTransformOpen = 3,
    kTransformSelected = 0x4000,
};

enum : OSErr {
    invalidIconRefErr = -2580,
    noSuchIconErr = -2581,
    noIconDataAvailableErr = -2582,
};

// The system's icon for creator and type on a volume (kOnSystemDisk or the system volume). Any creator is
// accepted; the type chooses the icon (documents of an unknown type get the generic document icon).
// paramErr for a null out pointer, nsvErr for another volume.
OSErr GetIconRef(SInt16 vRefNum, OSType creator, OSType iconType, IconRef* theIconRef);
// The icon of an item (fnfErr when it does not exist). theLabel (may be null) receives 0.
OSErr GetIconRefFromFile(const FSSpec* theFile, IconRef* theIconRef, SInt16* theLabel);
// The icon of an item from catalog information the caller read with (at least) the node flags and the Finder
// information; the reference and name tell bundles from plain folders. paramErr for null arguments or missing
// information.
OSStatus GetIconRefFromFileInfo(const FSRef* inRef, UniCharCount inFileNameLength, const UniChar* inFileName,
                                FSCatalogInfoBitmap inWhichInfo, const FSCatalogInfo* inCatalogInfo,
                                IconServicesUsageFlags inUsageFlags, IconRef* outIconRef, SInt16* outLabel);
OSErr AcquireIconRef(IconRef theIconRef);
OSErr ReleaseIconRef(IconRef theIconRef);
OSErr GetIconRefOwners(IconRef theIconRef, UInt16* owners);
// Draws the icon into the current port, scaled into theRect (kept square and centred).
OSErr PlotIconRef(const Rect* theRect, IconAlignmentType align, IconTransformType transform,
                  IconServicesUsageFlags theIconServicesUsageFlags, IconRef theIconRef);

// ---- The platform side ----
// The number of live icon references (for leak checks), and the icon type a live reference shows (0 for a
// reference that is not live).
size_t TbxLiveIconRefCount();
// How many times ReleaseIconRef (or another call) was given a reference that was not live: a release too many
// shows here.
size_t TbxRefusedIconRefCount();
OSType TbxIconRefType(IconRef theIconRef);
