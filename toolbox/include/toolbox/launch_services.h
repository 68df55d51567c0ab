// Launch Services: information about items of the emulated root (kinds, flags, display names).
// Opening applications, documents and URLs is added beside this by the launching part.
#pragma once

#include <toolbox/cf.h>

typedef OptionBits LSRequestedInfo;
enum : LSRequestedInfo {
    kLSRequestExtension = 0x00000001,
    kLSRequestTypeCreator = 0x00000002,
    kLSRequestBasicFlagsOnly = 0x00000004,
    kLSRequestAppTypeFlags = 0x00000008,
    kLSRequestAllFlags = 0x00000010,
    kLSRequestIconAndKind = 0x00000020,
    kLSRequestExtensionFlagsOnly = 0x00000040,
    kLSRequestAllInfo = 0xFFFFFFFF,
};

typedef OptionBits LSItemInfoFlags;
enum : LSItemInfoFlags {
    kLSItemInfoIsPlainFile = 0x00000001,
    kLSItemInfoIsPackage = 0x00000002,
    kLSItemInfoIsApplication = 0x00000004,
    kLSItemInfoIsContainer = 0x00000008,
    kLSItemInfoIsAliasFile = 0x00000010,  // Finder alias flag, and symbolic links
    kLSItemInfoIsSymlink = 0x00000020,
    kLSItemInfoIsInvisible = 0x00000040,  // Finder invisible flag, or a name starting with "."
    kLSItemInfoIsNativeApp = 0x00000080,
    kLSItemInfoIsClassicApp = 0x00000100,
    kLSItemInfoAppPrefersNative = 0x00000200,
    kLSItemInfoAppPrefersClassic = 0x00000400,
    kLSItemInfoAppIsScriptable = 0x00000800,
    kLSItemInfoIsVolume = 0x00001000,
    kLSItemInfoExtensionIsHidden = 0x00100000,
};

enum : OSStatus {
    kLSAppInTrashErr = -10660,
    kLSUnknownErr = -10810,
    kLSNotAnApplicationErr = -10811,
    kLSNotInitializedErr = -10812,
    kLSDataUnavailableErr = -10813,
    kLSApplicationNotFoundErr = -10814,
    kLSUnknownTypeErr = -10815,
    kLSDataTooOldErr = -10816,
    kLSDataErr = -10817,
    kLSLaunchInProgressErr = -10818,
    kLSNotRegisteredErr = -10819,
    kLSAppDoesNotClaimTypeErr = -10820,
    kLSAppDoesNotSupportSchemeWarning = -10821,
    kLSServerCommunicationErr = -10822,
    kLSCannotSetInfoErr = -10823,
    kLSNoRegistrationInfoErr = -10824,
    kLSIncompatibleSystemVersionErr = -10825,
    kLSNoLaunchPermissionErr = -10826,
    kLSNoExecutableErr = -10827,
    kLSNoClassicEnvironmentErr = -10828,
    kLSMultipleSessionsNotSupportedErr = -10829,
};

typedef UInt32 LSKindID;
struct LSItemInfoRecord {
    LSItemInfoFlags flags;
    OSType filetype;        // with kLSRequestTypeCreator (or kLSRequestAllInfo)
    OSType creator;
    CFStringRef extension;  // with kLSRequestExtension: a new string the caller releases, or NULL
    CFStringRef iconFileName;
    LSKindID kindID;
};

// The item named by a file URL (the item itself when it is a symbolic link). paramErr for a NULL argument or a
// URL that is not a file URL, fnfErr when the item does not exist, bdNamErr for a path leaving the root.
OSStatus LSCopyItemInfoForURL(CFURLRef inURL, LSRequestedInfo inWhichInfo, LSItemInfoRecord* outItemInfo);
// The name the Finder shows: the last path component with ':' shown as '/', without the extension of an
// application package. The caller releases it.
OSStatus LSCopyDisplayNameForURL(CFURLRef inURL, CFStringRef* outDisplayName);
