// Installing the stand-in system tools that are built beside tbx into a root (e.g. /usr/bin/osascript).
#pragma once

#include <cstddef>
#include <string>

// Puts the program `name` found beside the running tbx at the Mac path inside the current root, atomically: a
// hard link renamed into place, or on another file system a copy (temporary file, fsync, rename) with mode 0755. Throws TbxExit when it cannot.
void TbxInstallStandInTool(const std::string& name, const std::string& macPath);

// The stand-in system tools and the security agent that tbx root init installs: (program beside tbx, Mac path).
struct TbxStandInTool {
    const char* program;
    const char* macPath;
};
extern const TbxStandInTool kTbxStandInTools[];
extern const size_t kTbxStandInToolCount;

// Reads one line from standard input without echo on a terminal (prompt on stderr); throws TbxExit at its end.
std::string TbxReadSecretLine(const std::string& prompt);
// Reads a password so and stores its salted hash as the world's administrator password.
void TbxSetAdminPasswordFromInput();
