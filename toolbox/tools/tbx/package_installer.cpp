// tbx installer install: puts the system's package installer into the root, as the application
// /System/Library/CoreServices/Installer.app (which Launch Services opens packages with) and as the command-line
// tool /usr/sbin/installer.
#include "command.h"
#include "stand_in_tools.h"

#include <toolbox/files.h>
#include <toolbox/root.h>

#include <iostream>

namespace fs = std::filesystem;

namespace {

// The bundle's three files are installed one by one under this Mac path.
const char kApplication[] = "/System/Library/CoreServices/Installer.app";

// Fails before writing anything if the built bundle's executable is missing beside the running
// tbx, found through /proc/self/exe. Each TbxInstallStandInTool call makes the missing parent
// folders, returns early when the target is already the same file, and otherwise hard-links,
// falling back to a copy. The same executable goes both into the bundle and to
// /usr/sbin/installer.
void install() {
    std::error_code ec;
    fs::path built = fs::read_symlink("/proc/self/exe", ec).parent_path() / "Installer.app";
    if (ec || !fs::is_regular_file(built / "Contents/MacOS/Installer"))
        throw TbxExit(1, "the package installer is not built beside tbx (" + built.string() + ")");
    TbxInstallStandInTool("Installer.app/Contents/MacOS/Installer", std::string(kApplication) + "/Contents/MacOS/Installer");
    TbxInstallStandInTool("Installer.app/Contents/Info.plist", std::string(kApplication) + "/Contents/Info.plist");
    TbxInstallStandInTool("Installer.app/Contents/Resources/Installer.rsrc",
                          std::string(kApplication) + "/Contents/Resources/Installer.rsrc");
    TbxInstallStandInTool("Installer.app/Contents/MacOS/Installer", "/usr/sbin/installer");
    std::cout << "installed " << kApplication << " and /usr/sbin/installer\n";
}

}  // namespace

// Running "tbx installer" alone is rejected; "install" is its only subcommand.
static TbxCommand registration("installer", "The system's package installer of the world", [](CLI::App& command) {
    command.require_subcommand(1);
    command.add_subcommand("install", "Install it into the root (Installer.app and /usr/sbin/installer)")
        ->callback(install);
});
