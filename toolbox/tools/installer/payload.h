// Package payloads: a pax archive compressed with gzip (libarchive), whose entries are relative paths below the
// install location ("./Applications/Utilities/Velkora for X.app/..."), with their modes and the Finder
// information of each item as the extended attribute "com.apple.FinderInfo" (32 bytes, as on disk).
#pragma once

#include <toolbox/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pkg {

inline constexpr const char* kFinderInfoAttribute = "com.apple.FinderInfo";

// An entry's path made relative and clean ("./a//b/" gives "a/b"); false with the reason for an absolute path,
// a ".." component or an empty path: such an entry would leave the install location.
bool CleanEntryPath(const std::string& raw, std::string& clean, std::string& why);
// Whether a symbolic link at the clean entry path with this target stays below the install location: only a
// relative target that never climbs above it.
bool LinkStaysInside(const std::string& entryPath, const std::string& target);

// Writes the payload of a host folder (its contents, not the folder itself) in name order. Sidecar files of the
// Finder information are not entries: the information travels as the attribute. noErr or ioErr with `why`.
OSStatus WritePayload(const std::filesystem::path& folder, const std::filesystem::path& archive, std::string& why);

// Extracts a payload into a host folder, checking every entry before it is written: only folders, plain files
// and links that stay inside; modes and Finder information as recorded. `paths` receives the clean paths in
// archive order. `progress` (may be empty) is told the share of the archive read so far and may return false to
// stop (userCanceledErr). A damaged or cut-short archive gives ioErr, an entry that would leave the folder
// bdNamErr, each with the entry and the reason in `why`.
OSStatus ExtractPayload(const std::filesystem::path& archive, const std::filesystem::path& into,
                        std::vector<std::string>& paths, const std::function<bool(double)>& progress,
                        std::string& why);

// The installation disc: an ISO 9660 image with Rock Ridge (names, modes) and Joliet extensions holding the
// folder's contents, with the volume name as its volume identifier. ExtractDiscImage lays an image's contents
// out in a folder with the same checks as a payload (ioErr for a damaged image, bdNamErr for an escaping entry).
OSStatus WriteDiscImage(const std::filesystem::path& folder, const std::filesystem::path& image,
                        const std::string& volumeName, std::string& why);
OSStatus ExtractDiscImage(const std::filesystem::path& image, const std::filesystem::path& into, std::string& why);

}  // namespace pkg
