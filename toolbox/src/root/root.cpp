#include <toolbox/root.h>

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path& overriddenRoot() {
    static fs::path root;
    return root;
}

const int kMaxLinkHops = 32;

// Below this many components a path is walked: a look at each costs no more than the whole path asked at once.
const size_t kWholePathFrom = 4;

// The item at a host path that has no link anywhere on it, every folder on the way there: asked of the system in
// one resolution that refuses links (instead of a look at each component). False when the path has a link, a
// missing or non-folder component, or the system cannot answer so (the caller then walks the path itself).
bool linkFreeItemAt(const std::string& host, struct stat& st) {
    static std::atomic<bool> unavailable{false};
    if (unavailable.load(std::memory_order_relaxed)) return false;
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = ::syscall(SYS_openat2, AT_FDCWD, host.c_str(), &how, sizeof how);
    if (fd < 0) {
        if (errno == ENOSYS || errno == EPERM) unavailable.store(true, std::memory_order_relaxed);  // an old kernel or a filter
        return false;
    }
    bool found = ::fstat(int(fd), &st) == 0;
    ::close(int(fd));
    return found;
}

// Splits a Mac path into components, dropping empty ones and ".".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    return parts;
}

// An absolute, lexically normal form without a trailing separator, so that paths built on the root and
// comparisons with it agree whatever form the setting had.
fs::path normalRoot(const fs::path& dir) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) absolute = dir;
    absolute = absolute.lexically_normal();
    if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
    return absolute;
}

// A login name usable as one folder name under /Users.
bool isUsableUserName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

fs::path TbxRootDir() {
    if (!overriddenRoot().empty()) return overriddenRoot();
    if (const char* env = std::getenv("TBX_ROOT"); env && *env) {
        // Asked for at every path lookup: an absolute setting is normalised once per thread for each value it
        // takes (a relative one depends on the working folder, which may change).
        if (env[0] != '/') return normalRoot(env);
        thread_local std::string lastSetting;
        thread_local fs::path lastRoot;
        if (lastRoot.empty() || lastSetting != env) {
            lastRoot = normalRoot(env);
            lastSetting = env;
        }
        return lastRoot;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return normalRoot(fs::path(xdg) / "velkora" / "root");
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : "/tmp";
    }
    return normalRoot(fs::path(home) / ".local" / "share" / "velkora" / "root");
}

void TbxSetRootDir(const fs::path& hostDir) { overriddenRoot() = hostDir.empty() ? fs::path() : normalRoot(hostDir); }

std::string TbxUserName() {
    if (const char* env = std::getenv("TBX_USER"); env && isUsableUserName(env)) return env;
    // The account's name is looked up once per thread for each user ID the process runs as (a lookup reads the
    // system's user database, and every path in the home folder asks for it).
    thread_local uid_t lastUid = uid_t(-1);
    thread_local std::string lastAccount;
    const uid_t uid = getuid();
    if (uid != lastUid) {
        const passwd* pw = getpwuid(uid);
        lastAccount = pw && pw->pw_name ? pw->pw_name : "";
        lastUid = uid;
    }
    if (isUsableUserName(lastAccount)) return lastAccount;
    if (const char* env = std::getenv("USER"); env && isUsableUserName(env)) return env;
    return "user";
}

std::string TbxHomePath() { return "/Users/" + TbxUserName(); }

std::string TbxHostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "localhost";
    return name;
}

OSErr TbxHostPath(const std::string& macPath, fs::path& hostPath, bool followFinalLink) {
    TbxFinalItem final;
    return TbxHostPath(macPath, hostPath, followFinalLink, final);
}

OSErr TbxHostPath(const std::string& macPath, fs::path& hostPath, bool followFinalLink, TbxFinalItem& final) {
    final = TbxFinalItem{};
    if (macPath.empty() || macPath.find('\0') != std::string::npos) return bdNamErr;
    std::string path = macPath;
    if (path == "~" || path.rfind("~/", 0) == 0) path = TbxHomePath() + path.substr(1);
    if (path[0] != '/') return bdNamErr;

    const fs::path root = TbxRootDir();
    // A host path of something in the root is a mistake for a Mac path: refused rather than looked up.
    const std::string rootText = root.string();
    if (rootText != "/" && path.compare(0, rootText.size(), rootText) == 0 &&
        (path.size() == rootText.size() || path[rootText.size()] == '/'))
        return bdNamErr;
    std::vector<std::string> pending = components(path);
    if (pending.size() >= kWholePathFrom) {
        // A path that leads nowhere else than where it says, all of it there, needs no walk.
        std::string whole = rootText == "/" ? std::string() : rootText;
        bool plain = true;
        for (const auto& part : pending) {
            plain = plain && part != "..";
            whole += "/" + part;
        }
        struct stat st {};
        if (plain && linkFreeItemAt(whole, st) && !(S_ISLNK(st.st_mode) && followFinalLink)) {
            final.seen = final.present = true;
            final.st = st;
            hostPath = fs::path(std::move(whole));
            return noErr;
        }
    }
    std::vector<std::string> resolved;  // components below the root, all existing folders except maybe the last
    int hops = 0;
    // pending is consumed from the front; a link's target is spliced in front of what remains
    size_t next = 0;
    while (next < pending.size()) {
        std::string part = pending[next++];
        if (part == "..") {
            if (resolved.empty()) return bdNamErr;  // above the root
            resolved.pop_back();
            final.seen = false;
            continue;
        }
        // The host path of this component, built on the one of the components resolved so far.
        std::string here = rootText == "/" ? std::string() : rootText;
        for (const auto& r : resolved) here += "/" + r;
        here += "/" + part;
        bool last = next == pending.size();
        struct stat st {};
        const bool present = ::lstat(here.c_str(), &st) == 0;
        if (present && S_ISLNK(st.st_mode) && (!last || followFinalLink)) {
            if (++hops > kMaxLinkHops) return bdNamErr;
            char target[PATH_MAX];
            ssize_t length = ::readlink(here.c_str(), target, sizeof target);
            if (length < 0 || size_t(length) >= sizeof target) return ioErr;
            std::string t(target, size_t(length));
            if (t.empty()) return bdNamErr;
            // A link made on the host with the absolute host path of an item in the root names that item.
            if (rootText != "/" && t.compare(0, rootText.size(), rootText) == 0 &&
                (t.size() == rootText.size() || t[rootText.size()] == '/'))
                t = "/" + t.substr(rootText.size());
            std::vector<std::string> rest(pending.begin() + long(next), pending.end());
            std::vector<std::string> linkParts = components(t);
            if (!t.empty() && t[0] == '/') resolved.clear();  // absolute targets are Mac paths
            pending = linkParts;
            pending.insert(pending.end(), rest.begin(), rest.end());
            next = 0;
            continue;
        }
        if (!last && (!present || !S_ISDIR(st.st_mode))) return dirNFErr;
        resolved.push_back(part);
        final.seen = last;
        final.present = present;
        final.st = st;
    }
    std::string found = rootText;
    for (const auto& r : resolved) {
        if (found.empty() || found.back() != '/') found += '/';
        found += r;
    }
    hostPath = fs::path(std::move(found));
    return noErr;
}

OSErr TbxMacPath(const fs::path& hostPath, std::string& macPath) {
    fs::path root = TbxRootDir().lexically_normal();
    fs::path p = hostPath.lexically_normal();
    fs::path rel = p.lexically_relative(root);
    if (rel.empty() || *rel.begin() == "..") return bdNamErr;
    if (rel == ".") {
        macPath = "/";
        return noErr;
    }
    std::string s = rel.generic_string();
    if (!s.empty() && s.back() == '/') s.pop_back();
    macPath = "/" + s;
    return noErr;
}

OSErr TbxCreateFolders(const std::string& macFolder, fs::path& hostFolder) {
    std::string path = macFolder;
    if (path == "~" || path.rfind("~/", 0) == 0) path = TbxHomePath() + path.substr(1);
    if (path.empty() || path[0] != '/') return bdNamErr;
    fs::path host;
    std::error_code ec;
    if (TbxHostPath(path, host) == noErr && fs::is_directory(fs::symlink_status(host, ec))) {
        hostFolder = host;  // there already: the usual case
        return noErr;
    }
    std::string walked;
    if (OSErr err = TbxHostPath("/", host); err != noErr) return err;
    for (const std::string& part : components(path)) {
        walked += "/" + part;
        if (OSErr err = TbxHostPath(walked, host); err != noErr) return err;
        if (fs::is_directory(fs::symlink_status(host, ec))) continue;
        // the resolved item is never a link: the resolver has followed it inside the root
        if (!fs::create_directory(host, ec) && !fs::is_directory(fs::symlink_status(host, ec))) return ioErr;
    }
    hostFolder = host;
    return noErr;
}

fs::path TbxRunDir(const std::string& subfolder) {
    std::string macPath = kTbxRunDirMacPath;
    if (!subfolder.empty()) macPath += "/" + subfolder;
    fs::path host;
    if (TbxCreateFolders(macPath, host) != noErr) return fs::path("/dev/null/tbx-run-directory-outside-the-root");
    return host;
}
