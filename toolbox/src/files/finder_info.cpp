// Finder information storage: the extended attribute user.com.apple.FinderInfo (32 bytes, big-endian, as macOS
// exposes it), or an AppleDouble "._name" sidecar beside the item where the host file system refuses user
// extended attributes (or when sidecars are forced).
#include "internal.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kFinderInfoAttribute[] = "user.com.apple.FinderInfo";
const size_t kFinderInfoSize = 32;

// AppleDouble version 2: magic, version, 16 filler bytes, entry count, then (id, offset, length) per entry.
const UInt32 kAppleDoubleMagic = 0x00051607;
const UInt32 kAppleDoubleVersion = 0x00020000;
const size_t kAppleDoubleHeaderSize = 26;
const size_t kAppleDoubleEntrySize = 12;
const UInt32 kFinderInfoEntryID = 9;
const char kAppleDoubleFiller[17] = "Mac OS X        ";

bool& sidecarsForced() {
    static bool forced = [] {
        const char* env = std::getenv("TBX_FINDER_INFO");
        return env && std::strcmp(env, "sidecar") == 0;
    }();
    return forced;
}

UInt32 readU32(const std::vector<UInt8>& b, size_t at) {
    return UInt32(b[at]) << 24 | UInt32(b[at + 1]) << 16 | UInt32(b[at + 2]) << 8 | b[at + 3];
}
void putU32(std::vector<UInt8>& b, UInt32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(UInt8(v >> shift));
}

struct AppleDoubleEntry {
    UInt32 id;
    std::vector<UInt8> data;
};

// The entries of a sidecar; nothing when the file is missing or not a valid AppleDouble file.
std::optional<std::vector<AppleDoubleEntry>> readAppleDouble(const fs::path& sidecar) {
    std::ifstream in(sidecar, std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < kAppleDoubleHeaderSize || readU32(bytes, 0) != kAppleDoubleMagic) return std::nullopt;
    size_t count = size_t(bytes[24]) << 8 | bytes[25];
    if (kAppleDoubleHeaderSize + count * kAppleDoubleEntrySize > bytes.size()) return std::nullopt;
    std::vector<AppleDoubleEntry> entries;
    for (size_t i = 0; i < count; ++i) {
        size_t at = kAppleDoubleHeaderSize + i * kAppleDoubleEntrySize;
        UInt32 id = readU32(bytes, at), offset = readU32(bytes, at + 4), length = readU32(bytes, at + 8);
        if (UInt64(offset) + length > bytes.size()) return std::nullopt;
        entries.push_back({id, std::vector<UInt8>(bytes.begin() + offset, bytes.begin() + offset + length)});
    }
    return entries;
}

bool isRoot(const fs::path& hostPath) {
    return hostPath.lexically_normal() == TbxRootDir().lexically_normal() ||
           hostPath.lexically_normal() == (TbxRootDir() / "").lexically_normal();
}

OSErr readSidecar(const fs::path& hostPath, UInt8 info[32]) {
    std::memset(info, 0, kFinderInfoSize);
    if (isRoot(hostPath)) return noErr;
    auto entries = readAppleDouble(tbx_files::SidecarPath(hostPath));
    if (!entries) return noErr;  // none, or unreadable: no Finder information (a write replaces it)
    for (const auto& entry : *entries)
        if (entry.id == kFinderInfoEntryID && !entry.data.empty())  // an empty entry has no bytes to copy
            std::memcpy(info, entry.data.data(), std::min(entry.data.size(), kFinderInfoSize));
    return noErr;
}

OSErr writeSidecar(const fs::path& hostPath, const UInt8 info[32]) {
    if (isRoot(hostPath)) return permErr;  // the root's sidecar would lie outside the root
    fs::path sidecar = tbx_files::SidecarPath(hostPath);
    std::vector<AppleDoubleEntry> entries = readAppleDouble(sidecar).value_or(std::vector<AppleDoubleEntry>{});
    bool replaced = false;
    for (auto& entry : entries) {
        if (entry.id != kFinderInfoEntryID) continue;
        if (entry.data.size() < kFinderInfoSize) entry.data.resize(kFinderInfoSize);
        std::memcpy(entry.data.data(), info, kFinderInfoSize);  // bytes beyond the 32 are kept
        replaced = true;
    }
    if (!replaced) entries.insert(entries.begin(), {kFinderInfoEntryID, std::vector<UInt8>(info, info + 32)});

    std::vector<UInt8> out;
    putU32(out, kAppleDoubleMagic);
    putU32(out, kAppleDoubleVersion);
    out.insert(out.end(), kAppleDoubleFiller, kAppleDoubleFiller + 16);
    out.push_back(UInt8(entries.size() >> 8));
    out.push_back(UInt8(entries.size()));
    UInt32 offset = UInt32(kAppleDoubleHeaderSize + entries.size() * kAppleDoubleEntrySize);
    for (const auto& entry : entries) {
        putU32(out, entry.id);
        putU32(out, offset);
        putU32(out, UInt32(entry.data.size()));
        offset += UInt32(entry.data.size());
    }
    for (const auto& entry : entries) out.insert(out.end(), entry.data.begin(), entry.data.end());
    // The sidecar is replaced like any file (its temporary name stays short whatever the item's name).
    return TbxWriteFileAtomically(sidecar, out);
}

bool allZero(const UInt8* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

// Field widths of the 16-byte halves, for swapping between disk and host order.
const std::array<int, 5> kFileInfoFields = {4, 4, 2, 2, 2};  // type, creator, flags, location v/h + reserved
const std::array<int, 5> kFileExtFields = {2, 2, 2, 2, 2};   // reserved[4], flags, reserved, then a 4
const std::array<int, 5> kFolderExtFields = {2, 2, 4, 2, 2}; // scroll v/h, reserved, flags, reserved, then a 4

// Swaps a 16-byte block whose fields have the given widths, the rest being 2-byte fields, except the ext blocks'
// last 4 bytes (putAwayFolderID), which are one 4-byte field.
void convert16(const UInt8* from, UInt8* to, const std::array<int, 5>& leading, bool endsWithU32) {
    size_t at = 0;
    auto swap = [&](int width) {
        for (int k = 0; k < width; ++k) {
            if constexpr (std::endian::native == std::endian::little) to[at + k] = from[at + width - 1 - k];
            else to[at + k] = from[at + k];
        }
        at += size_t(width);
    };
    for (int width : leading) swap(width);
    while (at < (endsWithU32 ? 12u : 16u)) swap(2);
    if (endsWithU32) swap(4);
}

}  // namespace

namespace tbx_files {

fs::path SidecarPath(const fs::path& hostPath) {
    fs::path p = hostPath;
    if (!p.has_filename()) p = p.parent_path();
    return p.parent_path() / ("._" + p.filename().string());
}

void MoveSidecar(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::path sidecar = SidecarPath(from);
    if (fs::exists(fs::symlink_status(sidecar, ec))) fs::rename(sidecar, SidecarPath(to), ec);
}

void RemoveSidecar(const fs::path& hostPath) {
    std::error_code ec;
    fs::remove(SidecarPath(hostPath), ec);
}

void FinderInfoToHost(const UInt8 disk[32], bool folder, UInt8 finderInfo[16], UInt8 extFinderInfo[16]) {
    // Files: type and creator are 4-byte fields; folders: eight 2-byte fields (window bounds, flags, location,
    // reserved).
    convert16(disk, finderInfo, folder ? std::array<int, 5>{2, 2, 2, 2, 2} : kFileInfoFields, false);
    convert16(disk + 16, extFinderInfo, folder ? kFolderExtFields : kFileExtFields, true);
}

void FinderInfoToDisk(const UInt8 finderInfo[16], const UInt8 extFinderInfo[16], bool folder, UInt8 disk[32]) {
    // Swapping is its own inverse.
    convert16(finderInfo, disk, folder ? std::array<int, 5>{2, 2, 2, 2, 2} : kFileInfoFields, false);
    convert16(extFinderInfo, disk + 16, folder ? kFolderExtFields : kFileExtFields, true);
}

}  // namespace tbx_files

void TbxSetFinderInfoSidecarsForced(bool forced) { sidecarsForced() = forced; }

OSErr TbxReadFinderInfo(const fs::path& hostPath, UInt8 info[32]) {
    if (!info) return paramErr;
    if (sidecarsForced()) {
        struct stat st;
        if (lstat(hostPath.c_str(), &st) != 0) return tbx_files::ErrnoToOSErr(errno);
        return readSidecar(hostPath, info);
    }
    // A missing item is told by the attribute's read itself.
    std::memset(info, 0, kFinderInfoSize);
    UInt8 buffer[64];
    ssize_t n = lgetxattr(hostPath.c_str(), kFinderInfoAttribute, buffer, sizeof buffer);
    if (n >= 0) {
        std::memcpy(info, buffer, std::min(size_t(n), kFinderInfoSize));
        return noErr;
    }
    if (errno == ERANGE) {  // longer than it should be: the first 32 bytes count
        std::vector<UInt8> big(size_t(lgetxattr(hostPath.c_str(), kFinderInfoAttribute, nullptr, 0)) + 1);
        n = lgetxattr(hostPath.c_str(), kFinderInfoAttribute, big.data(), big.size());
        if (n >= 0) std::memcpy(info, big.data(), std::min(size_t(n), kFinderInfoSize));
        return noErr;
    }
    if (errno == ENODATA || errno == ENOTSUP || errno == EPERM) return readSidecar(hostPath, info);
    return tbx_files::ErrnoToOSErr(errno);
}

OSErr TbxWriteFinderInfo(const fs::path& hostPath, const UInt8 info[32]) {
    if (!info) return paramErr;
    struct stat st;
    if (lstat(hostPath.c_str(), &st) != 0) return tbx_files::ErrnoToOSErr(errno);
    if (sidecarsForced()) return writeSidecar(hostPath, info);
    int result = allZero(info, kFinderInfoSize) ? lremovexattr(hostPath.c_str(), kFinderInfoAttribute)
                                                : lsetxattr(hostPath.c_str(), kFinderInfoAttribute, info,
                                                            kFinderInfoSize, 0);
    if (result == 0 || errno == ENODATA) {
        // A sidecar that came along from elsewhere must not show older information once the attribute is gone.
        if (allZero(info, kFinderInfoSize) && fs::exists(tbx_files::SidecarPath(hostPath))) {
            return writeSidecar(hostPath, info);
        }
        return noErr;
    }
    if (errno == ENOTSUP) return writeSidecar(hostPath, info);
    if (S_ISLNK(st.st_mode)) return permErr;  // the host keeps no user attributes on links
    return tbx_files::ErrnoToOSErr(errno);
}
