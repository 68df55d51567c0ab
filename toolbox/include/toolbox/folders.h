// Folder Manager: the standard folders of the emulated Mac world, by domain and folder type.
#pragma once

#include <toolbox/files.h>

enum : short {
    kOnSystemDisk = -32768,
    kOnAppropriateDisk = -32767,
    kSystemDomain = -32766,
    kLocalDomain = -32765,
    kNetworkDomain = -32764,
    kUserDomain = -32763,
    kClassicDomain = -32762,
};

enum : Boolean { kDontCreateFolder = 0, kCreateFolder = 1 };

enum : OSType {
    kSystemFolderType = 'macs',
    kDesktopFolderType = 'desk',
    kTrashFolderType = 'trsh',
    kWhereToEmptyTrashFolderType = 'empt',
    kPreferencesFolderType = 'pref',
    kTemporaryFolderType = 'temp',
    kApplicationsFolderType = 'apps',
    kUtilitiesFolderType = 0x757469B6,  // 'uti' followed by the Mac Roman partial-differential sign
    kApplicationSupportFolderType = 'asup',
    kDomainLibraryFolderType = 'dlib',
    kCurrentUserFolderType = 'cusr',
    kUsersFolderType = 'usrs',
    kVolumeRootFolderType = 'root',
    kDocumentsFolderType = 'docs',
    kCoreServicesFolderType = 'csrv',
    kKernelExtensionsFolderType = 'kext',
    kInstallerReceiptsFolderType = 'rcpt',
    kReceiptsFolderType = 'rcpt',
    kPreferencePanesFolderType = 'ppan',
    kFontsFolderType = 'font',
};

// The folder of the given type in the given domain or volume; created (with its parents) when missing and
// createFolder is set, else fnfErr. kOnSystemDisk, kOnAppropriateDisk and the system volume's reference number
// act as the local domain, except for the folders only a user has (Trash, Desktop, Documents, the user's own
// folder), which are the current user's. A type the domain does not have gives fnfErr, an unknown volume nsvErr.
OSErr FSFindFolder(short vRefNum, OSType folderType, Boolean createFolder, FSRef* foundRef);
OSErr FindFolder(short vRefNum, OSType folderType, Boolean createFolder, short* foundVRefNum, SInt32* foundDirID);
