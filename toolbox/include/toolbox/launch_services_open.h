// Launch Services, the launching part: opening applications, documents, packages, folders and URLs.
//
// - An application bundle (a folder ending in ".app") is started from Contents/MacOS/<CFBundleExecutable> of its
//   Info.plist. The new process gets the world's environment (TBX_ROOT, TBX_USER of the launcher), runs detached
//   from the launcher, registers in the process table on its own and first receives 'oapp', or 'odoc' with the
//   documents. When the application already runs (same bundle path) and kLSLaunchNewInstance is not given, no new
//   process is made: it receives 'odoc' with the documents, or 'rapp' without.
// - An installation package (".pkg", ".mpkg") is opened as a document of the system's package installer,
//   /System/Library/CoreServices/Installer.app (`tbx installer install`), and recorded in the opened-items log;
//   kLSApplicationNotFoundErr when the root has no package installer.
// - Folders, other files and URLs of other schemes are opened on the host with `xdg-open` when it is there (and
//   $TBX_HOST_OPEN is not "off"): a folder or file by its host path inside the root. Each is recorded in the
//   opened-items log "/private/var/log/tbx/opened.log" (one JSON line: kind, path or URL, how it was opened).
//
// Without kLSLaunchAsync the call returns once the new process has registered in the process table or has ended
// (at most 10 seconds); with it, as soon as the process is started.
#pragma once

#include <toolbox/apple_events.h>
#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/launch_services.h>

#include <string>
#include <vector>

typedef OptionBits LSLaunchFlags;
enum : LSLaunchFlags {
    kLSLaunchDefaults = 0x00000001,
    kLSLaunchAndPrint = 0x00000002,
    kLSLaunchAndDisplayErrors = 0x00000040,
    kLSLaunchInhibitBGOnly = 0x00000080,
    kLSLaunchDontAddToRecents = 0x00000100,
    kLSLaunchDontSwitch = 0x00000200,
    kLSLaunchNoParams = 0x00000800,
    kLSLaunchAsync = 0x00010000,
    kLSLaunchStartClassic = 0x00020000,
    kLSLaunchInClassic = 0x00040000,
    kLSLaunchNewInstance = 0x00080000,
    kLSLaunchAndHide = 0x00100000,
    kLSLaunchAndHideOthers = 0x00200000,
    kLSLaunchHasUntrustedContents = 0x00400000,
};

struct LSLaunchURLSpec {
    CFURLRef appURL;            // the application; NULL: each item is opened by its own kind
    CFArrayRef itemURLs;        // CFURLs of documents, or NULL
    const AEDesc* passThruParams;  // accepted and not used
    LSLaunchFlags launchFlags;
    void* asyncRefCon;          // accepted and not used
};

// Opens what the launch record names. With an application: launches it (or reaches the running one) with the items as
// documents. Without: opens each item (applications, packages, folders, URLs as above). outLaunchedURL (may be
// NULL) receives a retained URL of the application launched or the last item opened.
// Errors: paramErr (NULL spec, nothing to open, an item that is not a URL), fnfErr (no such item in the root),
// bdNamErr (a path leaving the root), kLSNotAnApplicationErr (appURL is not an application bundle, or a
// background-only one with kLSLaunchInhibitBGOnly), kLSNoExecutableErr (no executable in the bundle),
// kLSLaunchInProgressErr (the new process did not register in time), kLSApplicationNotFoundErr (a URL no program
// could open was also not recorded).
OSStatus LSOpenFromURLSpec(const LSLaunchURLSpec* inLaunchSpec, CFURLRef* outLaunchedURL);
// LSOpenFromURLSpec with the item alone and the default flags.
OSStatus LSOpenCFURLRef(CFURLRef inURL, CFURLRef* outLaunchedURL);
// The same for a file-system reference; outLaunchedRef (may be NULL) names the application launched or the item.
OSStatus LSOpenFSRef(const FSRef* inRef, FSRef* outLaunchedRef);

// ---- The platform side ----

// The environment a program of the world starts with: this process's environment with the world's TBX_ROOT and
// TBX_USER set and the launch-specific variables of this process (TBX_LAUNCH_EVENT, TBX_LAUNCHER,
// TBX_MAIN_BUNDLE) removed; `extra` assignments ("NAME=value") come last and win.
std::vector<std::string> TbxWorldEnvironment(const std::vector<std::string>& extra = {});

// Runs a program of the root (a Mac path such as "/usr/bin/osascript") with its arguments and the world's
// environment, directly (no shell), and waits for it. argv[0] is the Mac path. noErr with the exit status in
// *exitStatus (128 + the signal number when a signal ended it); fnfErr when the program is not there,
// bdNamErr for a path leaving the root, permErr when it cannot be executed. When output (errors) is not NULL it
// receives what the program wrote on its standard output (standard error); otherwise those stay the caller's.
OSStatus TbxRunWorldProgram(const std::string& macPath, const std::vector<std::string>& arguments, int* exitStatus,
                            std::string* output = nullptr, std::string* errors = nullptr);

// Launches an application bundle given by its Mac path with documents (Mac paths) and flags, as
// LSOpenFromURLSpec does; the new process's pid in *pid (0 when a running instance was reached instead).
OSStatus TbxLaunchApplication(const std::string& bundleMacPath, const std::vector<std::string>& documents,
                              LSLaunchFlags flags, pid_t* pid);

// The opened-items log (host path) of the current root.
std::filesystem::path TbxOpenedItemsLogPath();
