// The system's package installer: as /usr/sbin/installer it is the command-line tool, as
// /System/Library/CoreServices/Installer.app (started by Launch Services with the package as document) the
// application with its window. The program's own name tells which.
#include "front.h"

#include <cstring>

int main(int argc, char** argv) {
    const char* slash = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
    const char* name = slash ? slash + 1 : (argv[0] ? argv[0] : "");
    if (std::strcmp(name, "installer") == 0) return pkg::RunCommandLine(argc, argv);
    return pkg::RunWindow();
}
