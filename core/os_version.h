// The running system's version, as the system-version selector 'sysv' gives it: BCD 0x10mb for 10.m.b.
#pragma once

#include <toolbox/types.h>

// The system version read from Gestalt('sysv'); 0 when it cannot be had. The application's start-up keeps the
// same value in g_os_version; this reads it directly so that the key-code tables need no start-up.
SInt32 Get_Osversion();
