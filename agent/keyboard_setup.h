// Applying stored keymaps (module 55): the stored table of a keyboard's layout from the preference file into the
// driver, and the driver's own default table back. The agent never changes a stored table.
#pragma once

#include "core/error_stack.h"

#include <toolbox/iokit.h>

// 0 also when nothing was applied (no preference file, no stored table for the layout); 55059 service 0; 55062
// the keyboard cannot be opened (the platform status pushed first); otherwise the driver's status.
ErrorCode Setup_Keyboard(io_service_t service);
// Every connected keyboard in the registry's order; the first failure ends the walk and is returned.
// 55042 no matching dictionary, 55039 no enumeration.
ErrorCode Setup_All_Keyboard();
// The driver's default table back on one keyboard when reset is true; failures are not reported.
void Remove_Manage_Keyboard(io_service_t service, Boolean reset);
void Remove_All_Manage_Keyboard();
