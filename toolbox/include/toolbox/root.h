// The emulated Mac world's file-system root. Every Mac path "/X" names TbxRootDir()/X on the host.
// No path may leave the root: ".." above the root, symbolic links pointing out of it and host paths are refused.
// Symbolic links inside the root are followed; an absolute link target is a Mac path (inside the root), except
// that a target spelled as the host path of an item in the root names that item.
#pragma once

#include <toolbox/types.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

// The root directory on the host: set by TbxSetRootDir, else $TBX_ROOT, else $XDG_DATA_HOME/velkora/root
// (~/.local/share/velkora/root); always absolute and normalised. TbxSetRootDir("") returns to the default.
std::filesystem::path TbxRootDir();
void TbxSetRootDir(const std::filesystem::path& hostDir);

// The user's login name (env TBX_USER, else the host account's name; a name that cannot be one folder name,
// such as one with '/', is passed over) and home folder "/Users/<name>".
std::string TbxUserName();
std::string TbxHomePath();
// The machine's host name as the "current host" preference domains and the login window see it.
std::string TbxHostName();

// Resolves a Mac POSIX path (absolute, "/" = the root; "~" and "~/x" = the user's home) to a host path.
// Intermediate and final symbolic links are followed inside the root unless followFinalLink is false.
// The final item need not exist. Returns noErr, bdNamErr (relative, empty, NUL, leaves the root, a host path of
// the root or of something in it, a link loop) or dirNFErr when an intermediate folder does not exist.
OSErr TbxHostPath(const std::string& macPath, std::filesystem::path& hostPath, bool followFinalLink = true);

// What the walk of TbxHostPath saw of the final item, so that a caller about to look at it need not ask again:
// `seen` is false when the path ended at the root or on "..", `present` when something is there, `st` its lstat
// (that of the item a followed final link names).
struct TbxFinalItem {
    bool seen = false;
    bool present = false;
    struct stat st {};
};
OSErr TbxHostPath(const std::string& macPath, std::filesystem::path& hostPath, bool followFinalLink,
                  TbxFinalItem& final);

// The Mac path of a host path inside the root ("/" for the root itself); bdNamErr when it lies outside.
OSErr TbxMacPath(const std::filesystem::path& hostPath, std::string& macPath);

// Makes the folder of a Mac path and every folder missing on its way, each one resolved inside the root as
// TbxHostPath does (a link on the way leads to a folder inside the root, never out of it), and gives the folder's
// host path. Returns noErr, the resolver's error, or ioErr when a folder cannot be made or is not a folder.
OSErr TbxCreateFolders(const std::string& macFolder, std::filesystem::path& hostFolder);

// The folder of sockets, pid files and logs of the world's processes, "/private/var/run/tbx" in the root, or the
// named folder in it: made when missing and resolved inside the root. When it cannot be (a link loop, a link out of
// the root through "..", no root), the answer is a path below /dev/null that every file operation refuses, so that
// nothing is ever read or written outside the root; TbxCreateFolders tells why.
std::filesystem::path TbxRunDir(const std::string& subfolder = "");
inline constexpr const char* kTbxRunDirMacPath = "/private/var/run/tbx";

// The start time of a host process in clock ticks since boot (from /proc); 0 when it does not run. zombie tells
// a process that has ended but is not yet reaped. A process id and its start time never name another process.
UInt64 TbxReadProcessStartTime(pid_t pid, bool& zombie);
