// Shared by the privilege check, Authorization Services and the security agent: grants and process records.
// A grant is made by the security agent when the administrator prompt (or the world setting) allows it:
// "grant-<id>" in the authorization folder holds the owner's process id and start time and a crypt hash of a
// random secret that only the owner received (through a pipe). A process record "process-<pid>-<start>" makes
// that process the world's administrator; AuthorizationExecuteWithPrivileges writes it after checking the grant.
#pragma once

#include <toolbox/types.h>

#include <sys/types.h>

#include <filesystem>
#include <string>

// The run directory's folder of grants and administrator process records (a system folder of the world).
std::filesystem::path TbxAuthorizationDir();
// The record that makes the process with that id and start time the world's administrator.
std::filesystem::path TbxProcessRecordPath(pid_t pid, UInt64 startTime);

// crypt_r of a text with a setting (a fresh salt or a stored hash); "" on failure. The work area is wiped.
std::string TbxCryptHash(const std::string& text, const std::string& setting);
// A fresh salt setting: yescrypt when the library offers it, else SHA-512 crypt; `cheap` asks for the lowest cost
// (random secrets need no stretching).
std::string TbxCryptSetting(bool cheap = false);
// Compares two strings in full whatever the first difference.
bool TbxSameSecret(const std::string& a, const std::string& b);

// Made by the security agent: a new grant owned by the process ownerPid; its id and secret go back to the owner.
OSErr TbxWriteGrant(pid_t ownerPid, std::string& id, std::string& secret);
// Whether a grant with that id exists, is owned by the calling process and its secret matches.
bool TbxGrantIsValid(const std::string& id, const std::string& secret);
// Removes a grant (the reference that held it is freed).
void TbxRemoveGrant(const std::string& id);
// Writes the process record of a process started from a grant; removes records of processes that are gone.
OSErr TbxWriteProcessRecord(pid_t pid, const std::string& grantId, const std::string& toolPath);
void TbxRemoveProcessRecord(pid_t pid);

// Makes a Mac folder and the folders above it, level by level, each resolved inside the root and each new one
// under the privilege model.
OSErr TbxMakeMacFolders(const std::string& macFolder);

// Where the security agent is installed in the root, and its reply lines on the pipe it is given.
#define kTbxSecurityAgentPath "/System/Library/CoreServices/SecurityAgent"
#define kTbxAgentReplyGranted "granted"
#define kTbxAgentReplyDenied "denied"
#define kTbxAgentReplyCanceled "canceled"
