// The two faces of the package installer: the command line and the window, and what both ask before installing.
#pragma once

#include "package.h"

namespace pkg {

// installer -pkg PATH -target /: the exit status.
int RunCommandLine(int argc, char** argv);
// The application: the window for the package the open-documents event names; the exit status.
int RunWindow();

// The rights the package asks for (its authorization action): noErr when the install may go on;
// userCanceledErr when the person cancelled the prompt, another status when the rights were refused.
OSStatus AcquireInstallRights(const Package& package);

}  // namespace pkg
