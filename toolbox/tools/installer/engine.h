// The package installer's engine, shared by its window and its command line: a package is installed into the
// root in three stages, so that a damaged package, a refused entry, a failing script or a cancel leaves nothing
// half-installed:
//   1. every component's payload is extracted into a staging folder inside the root (/private/tmp), each entry
//      checked on the way (no absolute path, no "..", no link out of the install location);
//   2. the preflight scripts run; then the staged items are moved into place by renaming, each replaced item kept
//      aside, so that a failure puts everything back as it was;
//   3. the postflight scripts run (a failing one puts everything back), then the receipts are written: a receipt
//      bundle per component in /Library/Receipts and the package database record
//      /private/var/db/receipts/<identifier>.plist with the installed files.
// A newly installed kernel extension is then loaded by the registry daemon (when it runs), so keyboards already
// plugged in are matched at once.
#pragma once

#include "package.h"

#include <functional>
#include <string>
#include <vector>

namespace pkg {

struct Observer {
    std::function<void(const std::string&)> status;  // what is being done, for a person
    std::function<void(double)> progress;            // 0 to 1
    std::function<bool()> cancelled;                 // true stops the install before anything is in place
};

struct Outcome {
    OSStatus status = noErr;  // noErr, or why nothing was installed
    std::string message;      // the reason, for a person
    std::vector<std::string> installed;  // Mac paths of the installed items (on success)
    bool driverLoaded = false;           // the registry daemon loaded the extensions again
};

// Installs the package onto the target volume ("/", the only volume that can be a target).
Outcome Install(const Package& package, const std::string& target, const Observer& observer);

// The script arguments of the classic installer: the package path, the install location, the target volume and
// the volume root ("/" for the root).
std::vector<std::string> ScriptArguments(const Package& package, const std::string& componentPath);

}  // namespace pkg
