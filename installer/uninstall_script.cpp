// Module 601: the uninstall flow. Administrator rights are asked for once; every removal runs the system's
// tools as the administrator, started and not waited for; a failing step ends the installer with its code.
#include "installer/uninstall.h"

#include "installer/installer.h"

#include "agent/login_item.h"
#include "framework/alerts.h"
#include "framework/event_loop.h"

#include <toolbox/cf.h>
#include <toolbox/events.h>
#include <toolbox/folders.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/root.h>

#include <string>

// Codes of this module's failures; where a system call failed, its own status goes to Stack_Error
// before one of these is returned.
enum : ErrorCode {
    kErrNoAuthorization = 601042,
    kErrRightsFailed = 601063,
    kErrNoLoginitemUrl = 601096,
    kErrNoLoginitemPath = 601098,
    kErrStepFailed = 601284,
    kErrCommandNullArgument = 601296,
    kErrCommandNotStarted = 601303,
    kErrNoApplevent = 601331,
};

// Systems from 10.8 on keep login items with System Events only.
enum : SInt32 { kLastLoginwindowListVersion = 0x107F };

#define AGENT_SIGNATURE 'PCxa'
#define EDITOR_CREATOR 'PCxp'
#define AGENT_LOGINITEM_PATH "/Velkora Kestrane.app"
#define OSASCRIPT_TOOL_PATH "/usr/bin/osascript"
#define DELETE_LOGINITEM_SCRIPT "Tell app \"System Events\" to delete login item \"Tavlin Quor5 Kestrane\""
#define PKGUTIL_TOOL_PATH "/usr/sbin/pkgutil"
#define DEFAULTS_TOOL_PATH "/usr/bin/defaults"
#define PACKAGE_IDENTIFIER "zanthe.pkg.TavlinQuor5"
#define PACKAGE_IDENTIFIER_PATTERN "zanthe.pkg.TavlinQuor5.*"
#define PREFPANE_PATH "/Library/PreferencePanes/Velkora.prefPane"
#define PREFPANE_DOMAIN_FILE "/Library/Preferences/zanthe.prefpane.TavlinQuor5"
#define PREFPANE_HOST_DOMAIN_FILE_PREFIX "/Library/Preferences/ByHost/zanthe.prefpane.TavlinQuor5."
#define EDITOR_BUNDLE_NAME "Velkora for X.app"
#define DRIVER_BUNDLE_NAME "Velkora.kext"

// Runs tool with the administrator right and up to four arguments. The argument list ends at the
// first null, so a null argument2 also drops argument3 and argument4. For example, "--forget",
// PACKAGE_IDENTIFIER, nullptr, nullptr passes exactly two arguments.
ErrorCode Plivilege_Command(AuthorizationRef authorization, const char* tool, const char* argument1,
                            const char* argument2, const char* argument3, const char* argument4) {
    // Null authorization or tool returns kErrCommandNullArgument without starting anything; null
    // arguments are allowed.
    if (authorization == nullptr || tool == nullptr) return kErrCommandNullArgument;
    // The cast is needed because the call takes char* const[]. The trailing nullptr keeps the list
    // terminated even when all four arguments are given.
    char* const arguments[] = {const_cast<char*>(argument1), const_cast<char*>(argument2),
                               const_cast<char*>(argument3), const_cast<char*>(argument4), nullptr};
    OSStatus status =
        AuthorizationExecuteWithPrivileges(authorization, tool, kAuthorizationFlagDefaults, arguments, nullptr);
    // Only whether the tool could be started is checked here; with a null pipe, this code never
    // sees the tool's output or exit status.
    if (status != errAuthorizationSuccess) {
        Stack_Error(status);
        return kErrCommandNotStarted;
    }
    return 0;
}

// Addresses the event to the given process when there is one, otherwise to whatever application
// has the creator signature. On success the caller owns *event and must dispose it, as Quit_Agent
// does.
ErrorCode Create_Applevent(OSType creator, const ProcessSerialNumber* process, AEEventClass eventClass,
                           AEEventID eventId, AppleEvent* event) {
    AEAddressDesc address;
    OSErr status = process != nullptr ? AECreateDesc(typeProcessSerialNumber, process, sizeof *process, &address)
                                      : AECreateDesc(typeApplSignature, &creator, sizeof creator, &address);
    if (status != noErr) {
        Stack_Error(status);
        return kErrNoApplevent;
    }
    status = AECreateAppleEvent(eventClass, eventId, &address, kAutoGenerateReturnID, kAnyTransactionID, event);
    // The address is disposed on the success and failure paths alike, so only event outlives the
    // call.
    AEDisposeDesc(&address);
    if (status != noErr) {
        Stack_Error(status);
        return kErrNoApplevent;
    }
    return 0;
}

// Asks the login agent to quit; whether it runs (and so whether the event arrives) is not looked at.
static ErrorCode Quit_Agent() {
    AppleEvent quitEvent;
    // A null process means the event is addressed by AGENT_SIGNATURE alone.
    ErrorCode error = Create_Applevent(AGENT_SIGNATURE, nullptr, kCoreEventClass, kAEQuitApplication, &quitEvent);
    if (error != 0) return error;
    AESend(&quitEvent, nullptr, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    // The event is disposed whatever AESend returned, and the step always succeeds once the event
    // exists.
    AEDisposeDesc(&quitEvent);
    return 0;
}

// Below 10.8 the agent's item goes from the login window's list by its file name; from 10.8 on through System
// Events by its name (the tool runs as the user, without a shell, and its result is not looked at).
static ErrorCode Remove_Agent_Loginitem() {
    // A version equal to kLastLoginwindowListVersion still takes the login window path below; only
    // later ones use osascript.
    if (g_os_version > kLastLoginwindowListVersion) {
        int exitStatus = 0;
        TbxRunWorldProgram(OSASCRIPT_TOOL_PATH, {"-e", DELETE_LOGINITEM_SCRIPT}, &exitStatus);
        return 0;
    }
    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, AGENT_LOGINITEM_PATH, kCFStringEncodingUTF8);
    if (path == nullptr) return kErrNoLoginitemPath;
    // true marks the path as a directory, since the agent is an application bundle.
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    // Each created reference is released as soon as it has been used, on every return path.
    CFRelease(path);
    if (url == nullptr) return kErrNoLoginitemUrl;
    // The error from Register_Loginitem becomes this step's result.
    ErrorCode error = Register_Loginitem(url, false);
    CFRelease(url);
    return error;
}

// The removal steps in their order; the first that fails ends them with its code.
static ErrorCode Remove_Installed_Items(AuthorizationRef authorization, Boolean* removed) {
    ErrorCode error;
    // The editor is looked for in both Utilities and Applications.
    if ((error = Uninstall_Byname(authorization, kLocalDomain, kUtilitiesFolderType, EDITOR_BUNDLE_NAME, nullptr,
                                  removed)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kLocalDomain, kApplicationsFolderType, EDITOR_BUNDLE_NAME, nullptr,
                                  removed)) != 0)
        return error;
    if ((error = Uninstall_Bypath(authorization, PREFPANE_PATH, nullptr, removed)) != 0) return error;
    // The driver is looked for in both the local and the system extension folders.
    if ((error = Uninstall_Byname(authorization, kLocalDomain, kKernelExtensionsFolderType, DRIVER_BUNDLE_NAME,
                                  nullptr, removed)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kSystemDomain, kKernelExtensionsFolderType, DRIVER_BUNDLE_NAME,
                                  nullptr, removed)) != 0)
        return error;
    if ((error = Uninstall_Bycreator(authorization, kUserDomain, kPreferencesFolderType, EDITOR_CREATOR, nullptr,
                                     nullptr)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kSystemDomain, kReceiptsFolderType, "Velkora.pkg", nullptr,
                                  nullptr)) != 0)
        return error;
    if ((error = Plivilege_Command(authorization, PKGUTIL_TOOL_PATH, "--forget", PACKAGE_IDENTIFIER, nullptr,
                                   nullptr)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kSystemDomain, kReceiptsFolderType, "velkora.pkg", nullptr,
                                  nullptr)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kSystemDomain, kReceiptsFolderType, "velkora-1.pkg", nullptr,
                                  nullptr)) != 0)
        return error;
    if ((error = Uninstall_Byname(authorization, kSystemDomain, kReceiptsFolderType, "velkoraForX.pkg", nullptr,
                                  nullptr)) != 0)
        return error;
    // Forgets by pattern the component identifiers that mkpackage gives each part, such as
    // zanthe.pkg.TavlinQuor5.driver, which the exact-name call above leaves.
    if ((error = Plivilege_Command(authorization, PKGUTIL_TOOL_PATH, "--regexp", "--forget",
                                   PACKAGE_IDENTIFIER_PATTERN, nullptr)) != 0)
        return error;
    if ((error = Plivilege_Command(authorization, DEFAULTS_TOOL_PATH, "delete", PREFPANE_DOMAIN_FILE, nullptr,
                                   nullptr)) != 0)
        return error;
    // The disc's version is stored for all users of this host (the stamping tool's domain in ByHost), which the
    // any-host file above does not hold: its file for this host goes too.
    std::string hostDomainFile = PREFPANE_HOST_DOMAIN_FILE_PREFIX + TbxHostName();
    return Plivilege_Command(authorization, DEFAULTS_TOOL_PATH, "delete", hostDomainFile.c_str(), nullptr, nullptr);
}

// The authorization is freed first because Abend_Appl does not return here.
[[noreturn]] static void Fail_Uninstall(AuthorizationRef authorization, ErrorCode error) {
    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    Abend_Appl(nullptr, CFSTR("ERROR_REMOVE_FAIL"), error, kErrStepFailed);
}

// The agent is quit before its login item and files are removed, and the right is obtained before
// any of them.
void Uninstall_Script() {
    AuthorizationRef authorization = nullptr;
    OSStatus status = AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                                          &authorization);
    // No authorization exists yet on this path, so there is nothing to free.
    if (status != errAuthorizationSuccess) Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), status, kErrNoAuthorization);

    // Only the execute right is asked for. Interaction plus preauthorization makes the user answer
    // once, before the first step.
    AuthorizationItem adminRight = {kAuthorizationRightExecute, 0, nullptr, 0};
    AuthorizationRights rights = {1, &adminRight};
    AuthorizationFlags flags =
        kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;
    status = AuthorizationCopyRights(authorization, &rights, kAuthorizationEmptyEnvironment, flags, nullptr);
    // A cancelled or refused prompt is a quiet return, not an error.
    if (status == errAuthorizationCanceled || status == errAuthorizationDenied) {
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        return;
    }
    if (status != errAuthorizationSuccess) {
        AuthorizationFree(authorization, kAuthorizationFlagDefaults);
        Abend_Appl(nullptr, CFSTR("ERROR_UNKNOWN"), status, kErrRightsFailed);
    }

    SetThemeCursor(kThemeWatchCursor);
    ErrorCode error = Quit_Agent();
    if (error != 0) Fail_Uninstall(authorization, error);
    if ((error = Remove_Agent_Loginitem()) != 0) Fail_Uninstall(authorization, error);
    Boolean removed = false;
    // removed starts false, so it stays false unless a bundle step sets it.
    if ((error = Remove_Installed_Items(authorization, &removed)) != 0) Fail_Uninstall(authorization, error);

    // Clear_Domain takes no authorization, so these two domains are cleared without the
    // administrator right.
    Clear_Domain(CFSTR("zanthe.SetApp.TavlinQuor5"));
    Clear_Domain(CFSTR("morvane.Olt"));

    AuthorizationFree(authorization, kAuthorizationFlagDefaults);
    SetThemeCursor(kThemeArrowCursor);
    // A run that found no bundles, such as a second uninstall, gets ERROR_ALREADY_UNINSTALL
    // instead of the completion message.
    Note_Appl(true, nullptr, removed ? CFSTR("STR_COMPLETE_UNINSTALLING") : CFSTR("ERROR_ALREADY_UNINSTALL"), nullptr);
}
