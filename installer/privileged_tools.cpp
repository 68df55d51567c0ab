// Module 12: moving and removing items as the administrator through the system's own tools. The tools are
// started and not waited for; only a failure to start one is an error.
#include "installer/uninstall.h"

enum : ErrorCode {
    kErrMoveNullArgument = 12017,
    kErrMoveNoItemPath = 12020,
    kErrMoveNoDestinationPath = 12022,
    kErrMoveNotStarted = 12037,
    kErrRemoveNullArgument = 12050,
    kErrRemoveNoPath = 12053,
    kErrRemoveNotStarted = 12062,
};

// Each path buffer holds 256 bytes including the terminating null; FSRefMakePath fails for a
// longer path, which gives 12053, 12020 or 12022.
enum { kToolPathSize = 256 };

#define RM_TOOL_PATH "/bin/rm"
#define MV_TOOL_PATH "/bin/mv"

// The tool runs with the authorization's rights; a return of 0 means only that it was started.
ErrorCode Plivilege_Remove(AuthorizationRef authorization, const FSRef* item) {
    if (authorization == nullptr || item == nullptr) return kErrRemoveNullArgument;
    char path[kToolPathSize];
    OSStatus status = FSRefMakePath(item, reinterpret_cast<UInt8*>(path), sizeof path);
    if (status != noErr) {
        Stack_Error(status);
        return kErrRemoveNoPath;
    }
    // The option arrays are writable because the argument vector takes char* const entries; -rf
    // removes folders and bundles with their contents and does not complain about a missing item.
    char option[] = "-rf";
    char* const arguments[] = {option, path, nullptr};
    // No pipe is requested, so the tool's output and exit status are never read.
    status = AuthorizationExecuteWithPrivileges(authorization, RM_TOOL_PATH, kAuthorizationFlagDefaults,
                                                arguments, nullptr);
    if (status != errAuthorizationSuccess) {
        Stack_Error(status);
        return kErrRemoveNotStarted;
    }
    return 0;
}

ErrorCode Plivilege_Move(AuthorizationRef authorization, const FSRef* item, const FSRef* destination) {
    if (authorization == nullptr || item == nullptr || destination == nullptr) return kErrMoveNullArgument;
    char itemPath[kToolPathSize];
    OSStatus status = FSRefMakePath(item, reinterpret_cast<UInt8*>(itemPath), sizeof itemPath);
    if (status != noErr) {
        Stack_Error(status);
        return kErrMoveNoItemPath;
    }
    char destinationPath[kToolPathSize];
    status = FSRefMakePath(destination, reinterpret_cast<UInt8*>(destinationPath), sizeof destinationPath);
    if (status != noErr) {
        Stack_Error(status);
        return kErrMoveNoDestinationPath;
    }
    // -f replaces an item of the same name at the destination without asking; with a folder as
    // destination the item is moved inside it.
    char option[] = "-f";
    char* const arguments[] = {option, itemPath, destinationPath, nullptr};
    status = AuthorizationExecuteWithPrivileges(authorization, MV_TOOL_PATH, kAuthorizationFlagDefaults,
                                                arguments, nullptr);
    if (status != errAuthorizationSuccess) {
        Stack_Error(status);
        return kErrMoveNotStarted;
    }
    return 0;
}
