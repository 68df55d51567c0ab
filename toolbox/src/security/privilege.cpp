// The world's privilege model: who may change the system's parts of the root.
// A process is the world's administrator when a process record for its process id and start time exists in the
// run directory's "authorization" folder. Only AuthorizationExecuteWithPrivileges writes such a record, after it
// has checked the grant the security agent made for the caller's reference, and before the tool it starts runs
// its first instruction; the record names the kernel's process id and start time, which no environment
// variable, argument or flag of the tool can change.
#include "security_internal.h"

#include <toolbox/files.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace fs = std::filesystem;

namespace {

bool g_world_owner = false;

// The system's parts of the root; everything below them is the administrator's to change.
const char* const kSystemFolders[] = {
    "/System", "/Library", "/Applications", "/private/var/db", "/usr", "/bin", "/sbin",
    "/private/var/run/tbx/authorization",
};

bool startsWithFolder(const std::string& path, const std::string& folder) {
    if (path.size() < folder.size()) return false;
    for (size_t i = 0; i < folder.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(folder[i])))
            return false;
    return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

void TbxBecomeWorldOwner() { g_world_owner = true; }

bool TbxProcessIsAdministrator() {
    if (g_world_owner) return true;
    static std::optional<bool> known;
    if (!known) {
        UInt64 start = TbxProcessStartTime(getpid());
        std::error_code ec;
        known = start != 0 && fs::is_regular_file(TbxProcessRecordPath(getpid(), start), ec);
    }
    return *known;
}

bool TbxIsSystemPath(const std::string& macPath) {
    fs::path normal = fs::path(macPath).lexically_normal();
    std::string path = normal.generic_string();
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    // the classic links into /private
    for (const char* link : {"/var", "/tmp", "/etc"})
        if (startsWithFolder(path, link)) path = "/private" + path;
    return std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders),
                       [&](const char* folder) { return startsWithFolder(path, folder); });
}

OSErr TbxCheckWriteAccess(const fs::path& hostPath, OSErr denied) {
    if (TbxProcessIsAdministrator()) return noErr;
    // the folder holding the item decides, resolved through links, so a link cannot carry a change into a
    // system folder
    std::error_code ec;
    fs::path parent = fs::weakly_canonical(hostPath.parent_path(), ec);
    if (ec) parent = hostPath.parent_path();
    std::string macPath;
    fs::path root = fs::weakly_canonical(TbxRootDir(), ec);
    if (ec) root = TbxRootDir();
    fs::path rel = (parent / hostPath.filename()).lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return noErr;  // not in the root: not the world's to judge
    macPath = rel == "." ? "/" : "/" + rel.generic_string();
    return TbxIsSystemPath(macPath) ? denied : OSErr(noErr);
}
