// The two faces of the package installer, the command line and the window, and the way both install: with the
// world's administrator rights, asked of Authorization Services, in a privileged run of the command-line tool
// that reports its progress through a pipe.
#pragma once

#include "engine.h"

namespace pkg {

// installer -pkg PATH -target /: the exit status.
int RunCommandLine(int argc, char** argv);
// The application: the window for the package the open-documents event names; the exit status.
int RunWindow();

// Installs the package with administrator rights: in this process when it is the world's administrator already,
// else after asking Authorization Services for the right "system.privilege.admin" (the prompt, or the world
// setting) through /usr/sbin/installer started with those rights. A cancelled prompt gives userCanceledErr, a
// refused one errAuthorizationDenied; nothing is installed then. `observer` hears the privileged run's progress
// and may cancel it before anything is in place.
Outcome InstallWithRights(const Package& package, const Observer& observer);

}  // namespace pkg
