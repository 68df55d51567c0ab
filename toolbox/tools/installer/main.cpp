// The system's package installer: as /usr/sbin/installer with arguments it is the command-line tool, as
// /System/Library/CoreServices/Installer.app (started by Launch Services with the package as document) the
// application with its window.
#include "front.h"

int main(int argc, char** argv) {
    if (argc > 1) return pkg::RunCommandLine(argc, argv);
    return pkg::RunWindow();
}
