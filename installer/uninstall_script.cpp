// The uninstall choice. Removing the system needs administrator rights and the privileged tools; until that flow
// is here the choice says plainly that it is not available and removes nothing.
#include "installer/installer.h"

#include "framework/alerts.h"

void Uninstall_Script() { Note_Appl(true, nullptr, CFSTR("ERROR_UNINSTALL_UNAVAILABLE"), nullptr); }
