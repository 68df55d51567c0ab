// Authorization Services: administrator rights in the world.
// A reference is created empty and extended with the right "system.privilege.admin"; with interaction allowed
// the world's security agent shows the administrator prompt (once per reference). A granted reference starts
// world tools as the world's administrator (AuthorizationExecuteWithPrivileges), which may then change the
// system's folders of the root (see docs/toolbox/security.md: this is the world's model, not a host boundary).
#pragma once

#include <toolbox/types.h>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>

typedef const struct AuthorizationOpaqueRef* AuthorizationRef;
typedef const char* AuthorizationString;

struct AuthorizationItem {
    AuthorizationString name;
    size_t valueLength;
    void* value;
    UInt32 flags;
};

struct AuthorizationItemSet {
    UInt32 count;
    AuthorizationItem* items;
};
typedef AuthorizationItemSet AuthorizationRights;
typedef AuthorizationItemSet AuthorizationEnvironment;

typedef UInt32 AuthorizationFlags;
enum : UInt32 {
    kAuthorizationFlagDefaults = 0,
    kAuthorizationFlagInteractionAllowed = 1 << 0,
    kAuthorizationFlagExtendRights = 1 << 1,
    kAuthorizationFlagPartialRights = 1 << 2,
    kAuthorizationFlagDestroyRights = 1 << 3,
    kAuthorizationFlagPreAuthorize = 1 << 4,
    kAuthorizationFlagNoData = 1 << 20,
};

enum : OSStatus {
    errAuthorizationSuccess = 0,
    errAuthorizationInvalidSet = -60001,
    errAuthorizationInvalidRef = -60002,
    errAuthorizationInvalidTag = -60003,
    errAuthorizationInvalidPointer = -60004,
    errAuthorizationDenied = -60005,
    errAuthorizationCanceled = -60006,
    errAuthorizationInteractionNotAllowed = -60007,
    errAuthorizationInternal = -60008,
    errAuthorizationExternalizeNotAllowed = -60009,
    errAuthorizationInternalizeNotAllowed = -60010,
    errAuthorizationInvalidFlags = -60011,
    errAuthorizationToolExecuteFailure = -60031,
    errAuthorizationToolEnvironmentError = -60032,
    errAuthorizationBadAddress = -60033,
};

// The one right the world knows: administrator rights.
#define kAuthorizationRightExecute "system.privilege.admin"
#define kAuthorizationEmptyEnvironment nullptr

// A new reference. With rights given and kAuthorizationFlagExtendRights, they are asked for as
// AuthorizationCopyRights would; no rights (or null) makes an empty reference.
OSStatus AuthorizationCreate(const AuthorizationRights* rights, const AuthorizationEnvironment* environment,
                             AuthorizationFlags flags, AuthorizationRef* authorization);

// Frees the reference and every grant it holds. errAuthorizationInvalidRef for a freed or foreign reference.
OSStatus AuthorizationFree(AuthorizationRef authorization, AuthorizationFlags flags);

// Asks for rights. Only "system.privilege.admin" exists (any other name: errAuthorizationDenied). Without
// kAuthorizationFlagExtendRights only rights the reference already holds count. When the right is not yet held
// and interaction is not allowed: errAuthorizationInteractionNotAllowed. Otherwise the world setting (tbx auth)
// answers, or the security agent's prompt: errAuthorizationSuccess, errAuthorizationCanceled or
// errAuthorizationDenied (three wrong passwords, or the agent ended without an answer). authorizedRights may be
// null; when given it receives a copy of the rights granted (free it with AuthorizationFreeItemSet).
OSStatus AuthorizationCopyRights(AuthorizationRef authorization, const AuthorizationRights* rights,
                                 const AuthorizationEnvironment* environment, AuthorizationFlags flags,
                                 AuthorizationRights** authorizedRights);

// Starts the world tool at a Mac path of the root as the world's administrator, with `arguments` (ended by a
// null; may be null) as its argument vector after the tool's own path; no shell. Does not wait for the tool.
// errAuthorizationInvalidRef (freed or foreign reference), errAuthorizationDenied (the reference holds no
// administrator right), errAuthorizationToolExecuteFailure (the tool cannot be started). With a
// communicationsPipe, *communicationsPipe is a stream connected to the tool's standard input and output.
OSStatus AuthorizationExecuteWithPrivileges(AuthorizationRef authorization, const char* pathToTool,
                                            AuthorizationFlags options, char* const* arguments,
                                            FILE** communicationsPipe);

// Frees a set handed out by AuthorizationCopyRights.
OSStatus AuthorizationFreeItemSet(AuthorizationItemSet* set);

// ---- The world's privilege model (toolbox side) ----

// True when this process runs as the world's administrator: it was started by AuthorizationExecuteWithPrivileges
// from a granted reference (its grant record in the run directory matches its process id and start time), or
// it is the world's owner (TbxBecomeWorldOwner). Checked once and remembered.
bool TbxProcessIsAdministrator();

// Declares this process the world's owner, outside the privilege model: tbx and the test harness, which lay
// out the root, call it at their start. World programs never do.
void TbxBecomeWorldOwner();

// True when a Mac path lies in a system part of the root (/System, /Library, /Applications, /private/var/db,
// /usr, /bin, /sbin and the run directory's grant records), which only the administrator may change.
// The user's home, /tmp, /Users/Shared and the rest stay everyone's. The path is taken as written (absolute).
bool TbxIsSystemPath(const std::string& macPath);

// The File Manager's hook: noErr when this process may create, write, rename or delete the item at the host
// path, else `denied` (the caller's classic error, afpAccessDenied or permErr).
OSErr TbxCheckWriteAccess(const std::filesystem::path& hostPath, OSErr denied);

// The world setting that answers the administrator prompt for scripts and tests: "prompt" (the default: the
// security agent shows its window), "allow", "deny" or "cancel".
std::string TbxAuthorizationSetting();
OSErr TbxSetAuthorizationSetting(const std::string& setting);

// The world's administrator password, kept in the root only as a salted hash made with the system's crypt
// library. Setting hashes the password at once; the text is never stored. TbxHasAdminPassword says whether a
// hash is set; TbxCheckAdminPassword compares a typed password with it (false when no hash is set).
OSErr TbxSetAdminPassword(const std::string& password);
bool TbxHasAdminPassword();
bool TbxCheckAdminPassword(const std::string& password);
