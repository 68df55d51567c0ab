// The world's /bin/rm: removes items of the root (-r folders with everything in them, -f quietly and without
// complaint about missing items). Paths are Mac paths inside the root; a path that would leave the root (through
// ".." or a link) names nothing there. A link is removed itself, never followed; the root is never removed.
// The world's privilege model applies: items in the system's folders go only for the administrator.
#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

bool g_recursive = false, g_force = false;
int g_status = 0;

void complain(const std::string& path, const char* why) {
    std::fprintf(stderr, "rm: %s: %s\n", path.c_str(), why);
    g_status = 1;
}

void removeSidecar(const fs::path& host) {
    std::error_code ec;
    fs::remove(host.parent_path() / ("._" + host.filename().string()), ec);
}

// Removes one item (a folder with its contents when recursive); shown is the path as the user wrote it.
bool removeItem(const fs::path& host, const std::string& shown) {
    std::error_code ec;
    fs::file_status st = fs::symlink_status(host, ec);
    if (!fs::exists(st)) {
        if (!g_force) complain(shown, "No such file or directory");
        return g_force;
    }
    if (fs::is_directory(st)) {
        if (!g_recursive) {
            complain(shown, "is a directory");
            return false;
        }
        bool all = true;
        std::vector<fs::path> children;
        for (const auto& entry : fs::directory_iterator(host, ec)) children.push_back(entry.path());
        for (const auto& child : children) {
            if (!fs::exists(fs::symlink_status(child, ec))) continue;  // a sidecar that went with its item
            all = removeItem(child, shown + "/" + child.filename().string()) && all;
        }
        if (!all) return false;
    }
    if (TbxCheckWriteAccess(host, afpAccessDenied) != noErr) {
        complain(shown, "Permission denied");
        return false;
    }
    if (!fs::remove(host, ec)) {
        complain(shown, ec ? ec.message().c_str() : "No such file or directory");
        return false;
    }
    removeSidecar(host);
    return true;
}

void removePath(const std::string& path) {
    std::string leaf = path;
    while (leaf.size() > 1 && leaf.back() == '/') leaf.pop_back();
    std::string last = leaf.substr(leaf.rfind('/') + 1);
    if (last == "." || last == "..") {
        std::fprintf(stderr, "rm: \".\" and \"..\" may not be removed\n");
        g_status = 1;
        return;
    }
    fs::path host;
    OSErr err = TbxHostPath(path, host, false);
    if (err != noErr) {
        // nothing of the root has that name: it lies outside the root, or a folder on the way is missing
        if (!g_force) complain(path, "No such file or directory");
        return;
    }
    std::string mac;
    if (TbxMacPath(host, mac) != noErr || mac == "/") {
        std::fprintf(stderr, "rm: \"/\" may not be removed\n");
        g_status = 1;
        return;
    }
    removeItem(host, path);
}

}  // namespace

int main(int argc, char** argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        for (const char* flag = argv[i] + 1; *flag; ++flag) {
            if (*flag == 'r' || *flag == 'R') g_recursive = true;
            else if (*flag == 'f') g_force = true;
            else {
                std::fprintf(stderr, "rm: illegal option -- %c\nusage: rm [-f | -i] [-dIPRrvWx] file ...\n"
                                     "       unlink [--] file\n", *flag);
                return 64;
            }
        }
    }
    if (i >= argc) {
        if (g_force) return 0;
        std::fprintf(stderr, "usage: rm [-f | -i] [-dIPRrvWx] file ...\n       unlink [--] file\n");
        return 64;
    }
    for (; i < argc; ++i) removePath(argv[i]);
    return g_status;
}
