// The table of the toolbox's result codes with their names and meanings. Entries are written with the managers'
// own constants, so a code and its name cannot drift apart; the compiler checks that no code is listed twice.
// Where two managers share a value (-5603 is a window's, a menu's and a control's invalid property) the entry
// carries the most common name and a meaning that fits all of them.
#include <toolbox/errors.h>

#include <toolbox/apple_events.h>
#include <toolbox/appearance.h>
#include <toolbox/carbon_events.h>
#include <toolbox/controls.h>
#include <toolbox/drag.h>
#include <toolbox/events.h>
#include <toolbox/icons.h>
#include <toolbox/internet_config.h>
#include <toolbox/iokit.h>
#include <toolbox/launch_services.h>
#include <toolbox/menus.h>
#include <toolbox/processes.h>
#include <toolbox/quickdraw.h>
#include <toolbox/scrap.h>
#include <toolbox/windows.h>

#include <cstdio>
#include <iterator>

namespace {

// Builds one table entry from a manager's constant. The # operator turns the constant's identifier
// into the name string, so the name is exactly the spelling written here. The SInt32 cast brings
// every value into the one type that is stored and compared. Values above 0x7FFFFFFF, such as the
// I/O Kit's 0xE00002xx returns, wrap to negative numbers, and they match only because callers pass
// the same SInt32 bit pattern.
#define TBX_ERROR(constant, meaning) TbxErrorName{SInt32(constant), #constant, meaning}

// The table is constexpr with static storage and its strings are literals, so pointers into it, as
// returned by TbxFindErrorName, stay valid for the whole run. Entries are grouped by manager only
// for reading: lookup is a linear scan, and with codes unique the order never changes which entry
// is found. A new entry must name the manager's constant, not a bare number. A value already
// present under another constant breaks the build through the static_assert below, so only one
// constant per shared value can be listed.
constexpr TbxErrorName kErrorNames[] = {
    TBX_ERROR(noErr, "no error"),
    // general
    TBX_ERROR(unimpErr, "not implemented"),
    TBX_ERROR(paramErr, "a parameter is not valid"),
    TBX_ERROR(userCanceledErr, "cancelled by the user"),
    // memory
    TBX_ERROR(memFullErr, "out of memory"),
    TBX_ERROR(nilHandleErr, "null handle"),
    TBX_ERROR(memWZErr, "not a live block of the heap (a freed or foreign handle)"),
    TBX_ERROR(memPurErr, "the block cannot be purged"),
    TBX_ERROR(memLockedErr, "the block is locked"),
    // files
    TBX_ERROR(dirFulErr, "the folder is full"),
    TBX_ERROR(dskFulErr, "the disk is full"),
    TBX_ERROR(nsvErr, "no such volume"),
    TBX_ERROR(ioErr, "input/output error"),
    TBX_ERROR(bdNamErr, "bad name (or a path that leaves the root)"),
    TBX_ERROR(fnOpnErr, "the file is not open"),
    TBX_ERROR(eofErr, "end of file"),
    TBX_ERROR(posErr, "position before the start of the file"),
    TBX_ERROR(tmfoErr, "too many files open"),
    TBX_ERROR(fnfErr, "file not found"),
    TBX_ERROR(wPrErr, "the disk is write-protected"),
    TBX_ERROR(fLckdErr, "the file is locked"),
    TBX_ERROR(vLckdErr, "the volume is locked"),
    TBX_ERROR(fBsyErr, "the file is busy"),
    TBX_ERROR(dupFNErr, "a file of that name exists"),
    TBX_ERROR(opWrErr, "the file is already open for writing"),
    TBX_ERROR(rfNumErr, "bad file reference number"),
    TBX_ERROR(permErr, "permission denied"),
    TBX_ERROR(wrPermErr, "no write permission"),
    TBX_ERROR(dirNFErr, "folder not found"),
    TBX_ERROR(badMovErr, "cannot move there"),
    TBX_ERROR(wrgVolTypErr, "wrong kind of volume"),
    TBX_ERROR(afpAccessDenied, "access denied"),
    TBX_ERROR(afpObjectTypeErr, "wrong kind of item (a file where a folder is expected, or the reverse)"),
    TBX_ERROR(errFSBadFSRef, "bad file reference"),
    TBX_ERROR(errFSBadForkName, "bad fork name"),
    TBX_ERROR(errFSBadBuffer, "bad buffer"),
    TBX_ERROR(errFSBadForkRef, "bad fork reference"),
    TBX_ERROR(errFSBadInfoBitmap, "bad catalog information bitmap"),
    TBX_ERROR(errFSMissingCatInfo, "catalog information missing"),
    TBX_ERROR(errFSNotAFolder, "not a folder"),
    TBX_ERROR(errFSForkNotFound, "fork not found"),
    TBX_ERROR(errFSNameTooLong, "name too long"),
    TBX_ERROR(errFSMissingName, "name missing"),
    TBX_ERROR(errFSBadPosMode, "bad position mode"),
    TBX_ERROR(errFSBadAllocFlags, "bad allocation flags"),
    TBX_ERROR(errFSNoMoreItems, "no more items"),
    TBX_ERROR(errFSBadItemCount, "bad item count"),
    TBX_ERROR(errFSBadSearchParams, "bad search parameters"),
    TBX_ERROR(errFSRefsDifferent, "the references name different items"),
    TBX_ERROR(errFSForkExists, "the fork exists"),
    TBX_ERROR(errFSBadIteratorFlags, "bad iterator flags"),
    TBX_ERROR(errFSIteratorNotFound, "iterator not found"),
    TBX_ERROR(errFSIteratorNotSupported, "iterator not supported"),
    // resources
    TBX_ERROR(resourceInMemory, "the resource is already in memory"),
    TBX_ERROR(writingPastEnd, "writing past the end of the file"),
    TBX_ERROR(inputOutOfBounds, "offset or size out of bounds"),
    TBX_ERROR(resNotFound, "resource not found"),
    TBX_ERROR(resFNotFound, "resource file not found"),
    TBX_ERROR(addResFailed, "the resource could not be added"),
    TBX_ERROR(rmvResFailed, "the resource could not be removed"),
    TBX_ERROR(resAttrErr, "the resource's attributes forbid it"),
    TBX_ERROR(mapReadErr, "the resource map is damaged"),
    // Gestalt
    TBX_ERROR(gestaltUnknownErr, "Gestalt has no answer"),
    TBX_ERROR(gestaltUndefSelectorErr, "unknown Gestalt selector"),
    // processes
    TBX_ERROR(procNotFound, "no such process (is it running?)"),
    TBX_ERROR(memFragErr, "not enough memory to launch"),
    TBX_ERROR(appModeErr, "wrong application mode"),
    TBX_ERROR(protocolErr, "protocol error"),
    TBX_ERROR(hardwareConfigErr, "the hardware does not suit the application"),
    TBX_ERROR(appMemFullErr, "the application's memory is full"),
    TBX_ERROR(appIsDaemon, "the application runs in the background only"),
    TBX_ERROR(connectionInvalid, "the connection is not valid"),
    // Apple events
    TBX_ERROR(errAECoercionFail, "the data cannot be converted to the type asked for"),
    TBX_ERROR(errAEDescNotFound, "descriptor not found"),
    TBX_ERROR(errAECorruptData, "damaged data"),
    TBX_ERROR(errAEWrongDataType, "wrong data type"),
    TBX_ERROR(errAENotAEDesc, "not a descriptor"),
    TBX_ERROR(errAEBadListItem, "bad list item"),
    TBX_ERROR(errAENewerVersion, "needs a newer Apple Event Manager"),
    TBX_ERROR(errAENotAppleEvent, "not an Apple event"),
    TBX_ERROR(errAEEventNotHandled, "the application did not handle the event"),
    TBX_ERROR(errAEReplyNotValid, "the reply is not valid"),
    TBX_ERROR(errAEUnknownSendMode, "unknown send mode"),
    TBX_ERROR(errAEWaitCanceled, "the wait for the reply was cancelled"),
    TBX_ERROR(errAETimeout, "no reply in time"),
    TBX_ERROR(errAENoUserInteraction, "user interaction is not allowed"),
    TBX_ERROR(errAENotASpecialFunction, "not a special function"),
    TBX_ERROR(errAEParamMissed, "a required parameter was not read"),
    TBX_ERROR(errAEUnknownAddressType, "unknown address type"),
    TBX_ERROR(errAEHandlerNotFound, "no handler for the event"),
    TBX_ERROR(errAEReplyNotArrived, "the reply has not arrived yet"),
    TBX_ERROR(errAEIllegalIndex, "index out of range"),
    // Carbon events
    TBX_ERROR(eventAlreadyPostedErr, "the event is already posted"),
    TBX_ERROR(eventTargetBusyErr, "the event target is busy"),
    TBX_ERROR(eventClassInvalidErr, "invalid event class"),
    TBX_ERROR(eventClassIncorrectErr, "wrong event class"),
    TBX_ERROR(eventHandlerAlreadyInstalledErr, "the handler is already installed"),
    TBX_ERROR(eventInternalErr, "internal error of the Carbon Event Manager"),
    TBX_ERROR(eventKindIncorrectErr, "wrong event kind"),
    TBX_ERROR(eventParameterNotFoundErr, "event parameter not found"),
    TBX_ERROR(eventNotHandledErr, "the event was not handled"),
    TBX_ERROR(eventLoopTimedOutErr, "the event loop timed out"),
    TBX_ERROR(eventLoopQuitErr, "the event loop was quit"),
    TBX_ERROR(eventNotInQueueErr, "the event is not in the queue"),
    // windows, menus, controls
    TBX_ERROR(errInvalidWindowRef, "not a window"),
    TBX_ERROR(errUnsupportedWindowAttributesForClass, "attributes the window class does not support"),
    TBX_ERROR(errWindowDoesNotHaveProxy, "the window has no proxy icon"),
    TBX_ERROR(errInvalidWindowProperty, "invalid property (of a window, menu or control)"),
    TBX_ERROR(errWindowPropertyNotFound, "property not found (of a window or control)"),
    TBX_ERROR(errUnrecognizedWindowClass, "unknown window class"),
    TBX_ERROR(errCorruptWindowDescription, "damaged window description ('WIND')"),
    TBX_ERROR(errWindowsAlreadyInitialized, "the Window Manager is already initialised"),
    TBX_ERROR(errWindowRegionCodeInvalid, "invalid window region code"),
    TBX_ERROR(errWindowNotFound, "window not found (or an invalid menu)"),
    TBX_ERROR(menuNotFoundErr, "menu not found"),
    TBX_ERROR(menuUsesSystemDefErr, "the menu uses the system's definition"),
    TBX_ERROR(menuItemNotFoundErr, "menu item not found"),
    TBX_ERROR(errMessageNotSupported, "the control does not support the message"),
    TBX_ERROR(errDataNotSupported, "the control does not support the data tag"),
    TBX_ERROR(errControlDoesntSupportFocus, "the control cannot take the focus"),
    TBX_ERROR(errUnknownControl, "unknown control"),
    TBX_ERROR(errCouldntSetFocus, "the focus could not be set"),
    TBX_ERROR(errNoRootControl, "the window has no root control"),
    TBX_ERROR(errRootAlreadyExists, "the window has a root control already"),
    TBX_ERROR(errInvalidPartCode, "invalid part code"),
    TBX_ERROR(errControlsAlreadyExist, "the window has controls already"),
    TBX_ERROR(errControlIsNotEmbedder, "the control cannot hold other controls"),
    TBX_ERROR(errDataSizeMismatch, "wrong data size"),
    TBX_ERROR(errControlHiddenOrDisabled, "the control is hidden or inactive"),
    TBX_ERROR(errCantEmbedIntoSelf, "a control cannot hold itself"),
    TBX_ERROR(errCantEmbedRoot, "the root control cannot be embedded"),
    TBX_ERROR(errItemNotControl, "the dialog item is not a control"),
    TBX_ERROR(controlInvalidDataVersionErr, "wrong data version"),
    TBX_ERROR(controlHandleInvalidErr, "not a control"),
    TBX_ERROR(appearanceBadBrushIndexErr, "unknown theme brush"),
    TBX_ERROR(appearanceThemeHasNoAccents, "the theme has no accent colours"),
    TBX_ERROR(themeBadCursorIndexErr, "unknown theme cursor"),
    // QuickDraw, icons
    TBX_ERROR(noMemForPictPlaybackErr, "not enough memory to draw the picture"),
    TBX_ERROR(rgnOverflowErr, "the region is too complex"),
    TBX_ERROR(pixmapTooDeepErr, "the pixel map is too deep"),
    TBX_ERROR(cMatchErr, "no matching colour"),
    TBX_ERROR(cTempMemErr, "no temporary memory for colours"),
    TBX_ERROR(cNoMemErr, "no memory for colours"),
    TBX_ERROR(cRangeErr, "colour index out of range"),
    TBX_ERROR(cProtectErr, "the colour entry is protected"),
    TBX_ERROR(cDevErr, "wrong kind of graphics device"),
    TBX_ERROR(cResErr, "invalid resolution"),
    TBX_ERROR(cDepthErr, "invalid pixel depth"),
    TBX_ERROR(pictureDataErr, "damaged picture data"),
    TBX_ERROR(invalidIconRefErr, "not an icon reference"),
    TBX_ERROR(noSuchIconErr, "no such icon"),
    TBX_ERROR(noIconDataAvailableErr, "the icon has no data"),
    // drag
    TBX_ERROR(badDragRefErr, "not a drag reference"),
    TBX_ERROR(badDragItemErr, "unknown drag item"),
    TBX_ERROR(badDragFlavorErr, "unknown drag flavour"),
    TBX_ERROR(duplicateFlavorErr, "the flavour is there already"),
    TBX_ERROR(cantGetFlavorErr, "the flavour's data cannot be had"),
    TBX_ERROR(duplicateHandlerErr, "the handler is installed already"),
    TBX_ERROR(handlerNotFoundErr, "handler not found"),
    TBX_ERROR(dragNotAcceptedErr, "the drop was not accepted"),
    TBX_ERROR(unsupportedForPlatformErr, "not supported here"),
    TBX_ERROR(noSuitableDisplaysErr, "no display suits the drag"),
    TBX_ERROR(badImageRgnErr, "bad image region"),
    TBX_ERROR(badImageErr, "bad image"),
    TBX_ERROR(nonDragOriginatorErr, "only the drag's originator may do that"),
    // scrap
    TBX_ERROR(noScrapErr, "no scrap"),
    TBX_ERROR(noTypeErr, "the scrap has no such flavour"),
    TBX_ERROR(internalScrapErr, "internal error of the Scrap Manager"),
    TBX_ERROR(duplicateScrapFlavorErr, "the scrap has that flavour already"),
    TBX_ERROR(badScrapRefErr, "not a scrap reference"),
    TBX_ERROR(processStateIncorrectErr, "the process is in the wrong state for the scrap"),
    TBX_ERROR(scrapPromiseNotKeptErr, "a promised scrap flavour was not delivered"),
    TBX_ERROR(noScrapPromiseKeeperErr, "nobody keeps the scrap's promises"),
    TBX_ERROR(nilScrapFlavorDataErr, "no data for the scrap flavour"),
    TBX_ERROR(scrapFlavorFlagsMismatchErr, "the scrap flavour's flags differ"),
    TBX_ERROR(scrapFlavorSizeMismatchErr, "the scrap flavour's size differs"),
    TBX_ERROR(illegalScrapFlavorFlagsErr, "invalid scrap flavour flags"),
    TBX_ERROR(illegalScrapFlavorTypeErr, "invalid scrap flavour type"),
    TBX_ERROR(illegalScrapFlavorSizeErr, "invalid scrap flavour size"),
    // Launch Services, Internet Config
    TBX_ERROR(kLSAppInTrashErr, "the application is in the Trash"),
    TBX_ERROR(kLSUnknownErr, "unknown Launch Services error"),
    TBX_ERROR(kLSNotAnApplicationErr, "not an application"),
    TBX_ERROR(kLSNotInitializedErr, "Launch Services is not initialised"),
    TBX_ERROR(kLSDataUnavailableErr, "the information is not available"),
    TBX_ERROR(kLSApplicationNotFoundErr, "no application found for it"),
    TBX_ERROR(kLSUnknownTypeErr, "unknown type"),
    TBX_ERROR(kLSDataTooOldErr, "the information is out of date"),
    TBX_ERROR(kLSDataErr, "damaged information"),
    TBX_ERROR(kLSLaunchInProgressErr, "the application was started but has not registered (yet)"),
    TBX_ERROR(kLSNotRegisteredErr, "the item is not registered"),
    TBX_ERROR(kLSAppDoesNotClaimTypeErr, "the application does not open that kind of document"),
    TBX_ERROR(kLSAppDoesNotSupportSchemeWarning, "the application does not handle that URL scheme"),
    TBX_ERROR(kLSServerCommunicationErr, "Launch Services cannot be reached"),
    TBX_ERROR(kLSCannotSetInfoErr, "the information cannot be set"),
    TBX_ERROR(kLSNoRegistrationInfoErr, "no registration information"),
    TBX_ERROR(kLSIncompatibleSystemVersionErr, "the application needs another system version"),
    TBX_ERROR(kLSNoLaunchPermissionErr, "no permission to launch"),
    TBX_ERROR(kLSNoExecutableErr, "the bundle has no executable program"),
    TBX_ERROR(kLSNoClassicEnvironmentErr, "no Classic environment"),
    TBX_ERROR(kLSMultipleSessionsNotSupportedErr, "the application cannot run in two sessions"),
    TBX_ERROR(icPrefNotFoundErr, "Internet Config preference not found"),
    TBX_ERROR(icInternalErr, "internal error of Internet Config"),
    TBX_ERROR(icNoURLErr, "no URL there"),
    TBX_ERROR(icConfigNotFoundErr, "no Internet Config settings"),
    // I/O Kit
    TBX_ERROR(kIOReturnError, "general I/O Kit error"),
    TBX_ERROR(kIOReturnNoMemory, "the registry is out of memory"),
    TBX_ERROR(kIOReturnNoResources, "out of resources"),
    TBX_ERROR(kIOReturnIPCError, "the message to the registry daemon failed"),
    TBX_ERROR(kIOReturnNoDevice, "no such device"),
    TBX_ERROR(kIOReturnNotPrivileged, "not privileged"),
    TBX_ERROR(kIOReturnBadArgument, "bad argument"),
    TBX_ERROR(kIOReturnExclusiveAccess, "the device is opened exclusively by another client"),
    TBX_ERROR(kIOReturnUnsupported, "not supported"),
    TBX_ERROR(kIOReturnInternalError, "internal error of the driver"),
    TBX_ERROR(kIOReturnIOError, "I/O error"),
    TBX_ERROR(kIOReturnNotOpen, "the device is not open"),
    TBX_ERROR(kIOReturnBusy, "the device is busy"),
    TBX_ERROR(kIOReturnNotAttached, "no driver serves the device"),
    TBX_ERROR(kIOReturnMessageTooLarge, "the message is too large"),
    TBX_ERROR(kIOReturnNotPermitted, "not permitted"),
    TBX_ERROR(kIOReturnNotResponding, "no answer (the registry daemon ended or restarted)"),
    TBX_ERROR(kIOReturnNotFound, "no such device or service"),
};

#undef TBX_ERROR

// Compares every pair of entries once, which is n(n-1)/2 comparisons for n entries. It runs during
// compilation because it is constexpr and is used in a static_assert, so its cost never reaches
// the running program. It returns false at the first equal pair and true only when no two codes
// are equal.
constexpr bool codesAreUnique() {
    // Starting j at i + 1 skips comparing an entry with itself, which would always be equal. It
    // also skips the pair (j, i), which was already checked as (i, j).
    for (size_t i = 0; i < std::size(kErrorNames); ++i)
        for (size_t j = i + 1; j < std::size(kErrorNames); ++j)
            if (kErrorNames[i].code == kErrorNames[j].code) return false;
    // An empty or one-entry table would reach here without any comparison and count as unique.
    return true;
}
// Guarantees at most one entry per code. TbxFindErrorName can therefore return the first match
// without the table's order deciding which name a shared value gets.
static_assert(codesAreUnique(), "a code is listed twice in the table of error names");

// IOKit returns are 0xe00002xx; they read better in hexadecimal, as the I/O Kit's headers write them.
bool isIOReturn(SInt32 code) { return (UInt32(code) & 0xFFFFF000u) == 0xE0000000u; }

}  // namespace

// Scans the table from the start and returns the address of the entry whose code equals the
// argument. Because the static_assert keeps codes unique, at most one entry can match. The pointer
// refers to the static table and must not be freed.
const TbxErrorName* TbxFindErrorName(SInt32 code) {
    for (const TbxErrorName& entry : kErrorNames)
        if (entry.code == code) return &entry;
    // A code not in the table gives nullptr, so callers must check the result before using it, as
    // TbxErrorText does.
    return nullptr;
}

// Formats a code for people. A listed code reads as "meaning (name, number)", so 0 gives "no error
// (noErr, 0)". An unlisted code reads as "error number". The number is hexadecimal for I/O Kit
// codes and signed decimal for all others.
std::string TbxErrorText(SInt32 code) {
    // Sixteen bytes hold either form with its terminating NUL. The longest decimal is
    // "-2147483648" at 11 characters, and the hexadecimal form is always 10.
    char number[16];
    // The test keeps only the top 20 bits, so it selects 0xE0000000 through 0xE0000FFF. Printing
    // through unsigned shows the bit pattern rather than the wrapped negative value: -536870212 is
    // 0xE00002BC, so it prints as "0xe00002bc" and not as a long negative decimal.
    if (isIOReturn(code))
        std::snprintf(number, sizeof number, "0x%08x", unsigned(code));
    else
        std::snprintf(number, sizeof number, "%d", int(code));
    // The lookup comes after the number is formatted because both the known and the unknown branch
    // include the number.
    const TbxErrorName* entry = TbxFindErrorName(code);
    // An unknown code still shows its value, so a code 12345 missing from the table reads "error
    // 12345".
    if (!entry) return std::string("error ") + number;
    // Both the meaning and the name are C strings from the table. Starting from a std::string
    // makes each + append to it rather than add pointers.
    return std::string(entry->meaning) + " (" + entry->name + ", " + number + ")";
}
