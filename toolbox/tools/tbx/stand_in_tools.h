// Installing the stand-in system tools that are built beside tbx into a root (e.g. /usr/bin/osascript).
#pragma once

#include <string>

// Copies the program `name` found beside the running tbx to the Mac path inside the current root, atomically
// (temporary file, fsync, rename), with mode 0755. Throws TbxExit when it cannot.
void TbxInstallStandInTool(const std::string& name, const std::string& macPath);
