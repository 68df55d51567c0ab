// Internal: the on-disk process table shared by the Process Manager calls and the registration.
#pragma once

#include <toolbox/processes.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tbx::processes {

// "<run dir>/processes", created on demand.
std::filesystem::path TableDir();
std::filesystem::path EntryPath(UInt32 serial);
std::filesystem::path PortPath(UInt32 serial);

// Text form of an entry ("key=value" lines) and back; nullopt for anything malformed.
std::string FormatEntry(const TbxProcessEntry& entry);
std::optional<TbxProcessEntry> ParseEntry(const std::string& text);

// Writes a file atomically: a temporary file beside it, fsync, rename.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& contents);

// The next serial number (unique within the root; kept in "<table>/serial" under a lock).
UInt32 AllocateSerial();

// The start time (clock ticks since boot) from /proc/<pid>/stat, 0 when unreadable; zombie tells a process that
// has ended but not been reaped.
UInt64 ReadStartTime(pid_t pid, bool& zombie);

// The serial number of the calling process when it is registered, else 0.
UInt32 CurrentSerial();

}  // namespace tbx::processes
