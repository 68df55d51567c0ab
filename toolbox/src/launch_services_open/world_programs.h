// Starting programs of the world: detached launches and runs that are waited for.
#pragma once

#include <toolbox/types.h>

#include <sys/types.h>

#include <string>
#include <vector>

namespace tbx_launch {

// Starts a program detached from the caller (its own session; it is never the caller's child, so it leaves no
// zombie behind). Its standard input is /dev/null; its standard output and error go to the world's console log
// "/private/var/log/tbx/console.log" (appended), never to the launcher's. noErr with the pid, or the reason it
// could not be executed (fnfErr, permErr, ioErr).
OSStatus SpawnDetached(const std::string& hostProgram, const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment, pid_t* pid);

OSStatus StatusFromErrno(int error);

}  // namespace tbx_launch
