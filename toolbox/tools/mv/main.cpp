// The world's /bin/mv: moves or renames items of the root ("mv [-f] source target", "mv [-f] source ...
// folder"). Paths are Mac paths inside the root; one that would leave it names nothing there. An existing file
// at the target is replaced (-f is accepted: there are no questions to suppress); a folder never replaces a
// file or a folder that holds something. The world's privilege model applies to both ends.
#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] = "usage: mv [-f | -i | -n] [-v] source target\n"
                      "       mv [-f | -i | -n] [-v] source ... directory\n";

bool moveOne(const std::string& source, const std::string& target, bool intoFolder) {
    fs::path from, to;
    auto fail = [&](const char* why) {
        std::fprintf(stderr, "mv: rename %s to %s: %s\n", source.c_str(), target.c_str(), why);
        return false;
    };
    std::error_code ec;
    if (TbxHostPath(source, from, false) != noErr || !fs::exists(fs::symlink_status(from, ec)))
        return fail("No such file or directory");
    std::string fromMac;
    if (TbxMacPath(from, fromMac) != noErr || fromMac == "/") return fail("Invalid argument");
    if (TbxHostPath(target, to) != noErr) return fail("No such file or directory");
    if (intoFolder) to /= from.filename();
    if (!fs::is_directory(to.parent_path(), ec)) return fail("No such file or directory");
    if (TbxCheckWriteAccess(from, afpAccessDenied) != noErr || TbxCheckWriteAccess(to, afpAccessDenied) != noErr)
        return fail("Permission denied");
    if (::rename(from.c_str(), to.c_str()) != 0) return fail(std::strerror(errno));
    fs::path sidecar = from.parent_path() / ("._" + from.filename().string());
    if (fs::exists(fs::symlink_status(sidecar, ec)))
        fs::rename(sidecar, to.parent_path() / ("._" + to.filename().string()), ec);
    return true;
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
            if (*flag != 'f') {
                std::fprintf(stderr, "mv: illegal option -- %c\n%s", *flag, kUsage);
                return 64;
            }
        }
    }
    std::vector<std::string> paths(argv + i, argv + argc);
    if (paths.size() < 2) {
        std::fputs(kUsage, stderr);
        return 64;
    }
    std::string target = paths.back();
    paths.pop_back();
    fs::path targetHost;
    std::error_code ec;
    bool folder = TbxHostPath(target, targetHost) == noErr && fs::is_directory(targetHost, ec);
    if (paths.size() > 1 && !folder) {
        std::fprintf(stderr, "mv: %s is not a directory\n", target.c_str());
        return 1;
    }
    int status = 0;
    for (const auto& source : paths)
        if (!moveOne(source, target, folder)) status = 1;
    return status;
}
