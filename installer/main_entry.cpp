// Velkora Installer's program: the framework's main (event loop) with the installer's start-up from
// installer_system. This file only gives the program a source of its own.
#include "installer/installer.h"
