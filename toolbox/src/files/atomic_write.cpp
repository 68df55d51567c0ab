// Replacing a host file so that a crash at any moment leaves the old or the new contents whole.
#include <toolbox/files.h>

#include <toolbox/root.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

bool writeAll(int fd, const UInt8* bytes, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        size -= size_t(n);
    }
    return true;
}


// A temporary's name: ".~", the start of the target's name (at most kNameStart bytes, never a cut character),
// then its writer "-<pid>-<start time>" and "-XXXXXX". However long the target's name, the temporary's stays
// short enough for the folder (and for a "._" sidecar of its own).
const size_t kNameStart = 32;

struct Owner {
    pid_t pid = 0;
    UInt64 start = 0;
};

Owner thisProcess() {
    // After a fork the child has another id and reads its own start time.
    static thread_local pid_t knownPid = 0;
    static thread_local UInt64 knownStart = 0;
    if (knownPid != ::getpid()) {
        bool zombie = false;
        knownStart = TbxReadProcessStartTime(::getpid(), zombie);
        knownPid = ::getpid();
    }
    return {knownPid, knownStart};
}

std::string temporaryName(const std::string& target, const Owner& owner) {
    size_t keep = std::min(target.size(), kNameStart);
    while (keep > 0 && keep < target.size() && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
    return ".~" + target.substr(0, keep) + "-" + std::to_string(owner.pid) + "-" + std::to_string(owner.start) +
           "-XXXXXX";
}

bool allDigits(const std::string& s) {
    return !s.empty() && s.size() <= 19 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The writer a temporary's name records; nullopt for a name that is not one of ours (kept, whoever made it).
std::optional<Owner> ownerOf(const std::string& name) {
    if (name.size() < 2 || name.compare(0, 2, ".~") != 0) return std::nullopt;
    size_t randomDash = name.rfind('-');
    if (randomDash == std::string::npos || name.size() - randomDash - 1 != 6 || randomDash < 2) return std::nullopt;
    size_t startDash = name.rfind('-', randomDash - 1);
    if (startDash == std::string::npos || startDash < 2) return std::nullopt;
    size_t pidDash = name.rfind('-', startDash - 1);
    if (pidDash == std::string::npos || pidDash < 2) return std::nullopt;
    std::string pid = name.substr(pidDash + 1, startDash - pidDash - 1);
    std::string start = name.substr(startDash + 1, randomDash - startDash - 1);
    if (!allDigits(pid) || !allDigits(start) || pid.size() > 9) return std::nullopt;
    Owner owner{pid_t(std::stoll(pid)), std::stoull(start)};
    // A start time of 0 means the writer could not tell its own (no /proc): nobody can tell when it ends.
    if (owner.pid <= 0 || owner.start == 0) return std::nullopt;
    return owner;
}

bool ownerLives(const Owner& owner) {
    bool zombie = false;
    UInt64 start = TbxReadProcessStartTime(owner.pid, zombie);
    // A process that ended but is not yet reaped writes nothing more.
    return start != 0 && !zombie && start == owner.start;
}

}  // namespace

OSErr TbxWriteFileAtomically(const std::filesystem::path& hostPath, const void* bytes, size_t size, int newFileMode) {
    const std::filesystem::path folder = hostPath.has_parent_path() ? hostPath.parent_path() : ".";
    // What killed writers left here goes first (it may be what the disk needs to hold this file).
    TbxRemoveStaleTemporaries(folder);
    std::string temporary = (folder / temporaryName(hostPath.filename().string(), thisProcess())).string();
    TbxFileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.fd < 0) return TbxStatusFromErrno(errno);
    auto fail = [&](OSErr err) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        return err;
    };

    // Keep the old file's permissions and Finder information (the temporary file has neither yet).
    struct stat old;
    const bool existed = ::stat(hostPath.c_str(), &old) == 0;
    mode_t mode = existed ? (old.st_mode & 07777)
                          : newFileMode >= 0 ? mode_t(newFileMode) : mode_t(0666 & ~[] {
                                mode_t mask = ::umask(0);
                                ::umask(mask);
                                return mask;
                            }());
    if (::fchmod(file.fd, mode) != 0) return fail(TbxStatusFromErrno(errno));
    if (!writeAll(file.fd, static_cast<const UInt8*>(bytes), size)) return fail(TbxStatusFromErrno(errno));
    if (::fsync(file.fd) != 0) return fail(TbxStatusFromErrno(errno));
    if (::close(file.release()) != 0) return fail(ioErr);

    UInt8 finderInfo[32] = {};
    if (existed && TbxReadFinderInfo(hostPath, finderInfo) == noErr) {
        static const UInt8 zeros[32] = {};
        if (std::memcmp(finderInfo, zeros, sizeof zeros) != 0 && TbxWriteFinderInfo(temporary, finderInfo) != noErr)
            return fail(ioErr);
    }

    if (::rename(temporary.c_str(), hostPath.c_str()) != 0) return fail(TbxStatusFromErrno(errno));
    // Where Finder information lives in "._name" sidecars, the old file's sidecar already holds it and the one
    // made for the temporary file is left over.
    const std::filesystem::path temporarySidecar =
        folder / ("._" + std::filesystem::path(temporary).filename().string());
    ::unlink(temporarySidecar.c_str());
    TbxFileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd >= 0) ::fsync(dir.fd);
    return noErr;
}

bool TbxIsStaleTemporaryName(const std::string& hostName) {
    std::optional<Owner> owner = ownerOf(hostName);
    return owner && !ownerLives(*owner);
}

size_t TbxRemoveStaleTemporaries(const std::filesystem::path& folder) {
    std::vector<std::string> stale;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            // A temporary's sidecar goes with it (or alone, when its writer died between the rename and removing it).
            std::string temporary = TbxIsSidecarName(name) ? name.substr(2) : name;
            if (TbxIsStaleTemporaryName(temporary)) stale.push_back(name);
        }
        ::closedir(dir);
    }
    size_t removed = 0;
    for (const std::string& name : stale) {
        struct stat st;
        const std::filesystem::path path = folder / name;
        // Only files: a folder or link of that name is not an atomic writer's.
        if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0) ++removed;
    }
    return removed;
}
