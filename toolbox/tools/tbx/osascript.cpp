// tbx osascript install: puts the stand-in osascript into the root as /usr/bin/osascript.
#include "command.h"
#include "stand_in_tools.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <vector>

void TbxInstallStandInTool(const std::string& name, const std::string& macPath) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path source = fs::read_symlink("/proc/self/exe", ec).parent_path() / name;
    if (ec || !fs::is_regular_file(source)) throw TbxExit(1, "the stand-in " + name + " is not built beside tbx");
    // Make the folders level by level, each resolved inside the root.
    std::string walked;
    fs::path host;
    size_t at = 1, end = macPath.rfind('/');
    while (at < end) {
        size_t next = macPath.find('/', at);
        walked += "/" + macPath.substr(at, next - at);
        if (TbxHostPath(walked, host) != noErr) throw TbxExit(1, "cannot make " + walked + " inside the root");
        fs::create_directory(host, ec);
        at = next + 1;
    }
    if (TbxHostPath(macPath, host) != noErr) throw TbxExit(1, macPath + " is not a path inside the root");
    // A hard link put in place by a rename costs nothing (every test world installs the tools); a root on
    // another file system gets a copy.
    if (fs::exists(host, ec) && fs::equivalent(source, host, ec)) return;  // already this very file
    fs::path linked = host.parent_path() / (".~" + host.filename().string() + "-link");
    fs::remove(linked, ec);
    fs::create_hard_link(source, linked, ec);
    if (!ec) {
        fs::rename(linked, host, ec);
        if (!ec) return;
        fs::remove(linked, ec);
    }
    std::ifstream in(source, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) throw TbxExit(1, "cannot read " + source.string());
    if (TbxWriteFileAtomically(host, bytes.data(), bytes.size(), 0755) != noErr)
        throw TbxExit(1, "cannot write " + macPath);
}

const TbxStandInTool kTbxStandInTools[] = {
    {"osascript", "/usr/bin/osascript"},
    {"standin_rm", "/bin/rm"},
    {"standin_mv", "/bin/mv"},
    {"standin_pkgutil", "/usr/sbin/pkgutil"},
    {"standin_defaults", "/usr/bin/defaults"},
    {"securityagent", "/System/Library/CoreServices/SecurityAgent"},
    // the system's package installer: its window (the application Launch Services opens packages with) and its
    // command line
    {"Installer.app/Contents/MacOS/Installer", "/System/Library/CoreServices/Installer.app/Contents/MacOS/Installer"},
    {"Installer.app/Contents/Info.plist", "/System/Library/CoreServices/Installer.app/Contents/Info.plist"},
    {"Installer.app/Contents/Resources/Installer.rsrc",
     "/System/Library/CoreServices/Installer.app/Contents/Resources/Installer.rsrc"},
    {"Installer.app/Contents/MacOS/Installer", "/usr/sbin/installer"},
};
const size_t kTbxStandInToolCount = sizeof kTbxStandInTools / sizeof kTbxStandInTools[0];

static TbxCommand registration("osascript", "The stand-in AppleScript tool of the world", [](CLI::App& command) {
    command.require_subcommand(1);
    command.add_subcommand("install", "Install it into the root as /usr/bin/osascript")->callback([] {
        TbxInstallStandInTool("osascript", "/usr/bin/osascript");
        std::cout << "installed /usr/bin/osascript\n";
    });
});
