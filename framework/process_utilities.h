// Processes, launching and URLs: finding a running program by signature (module 72), launching an application
// in the background (module 72) and opening web pages (editor module 124, installer module 70).
#pragma once

#include "core/error_stack.h"

#include <toolbox/cf.h>
#include <toolbox/processes.h>

#if VELKORA_VARIANT_EDITOR
// 0 when a process with the signature runs (its serial number copied out when psn is not null); 72032 when none.
ErrorCode Find_Psn(OSType creator, ProcessSerialNumber* psn);
// Launches the application synchronously, in the background, without documents: 72042 for a null URL, 72053
// when it cannot be launched.
ErrorCode File_Synclaunch(CFURLRef application);
// Opens the URL through Internet Config: 124016 for a null URL, 124027 when it cannot be opened.
ErrorCode Conect_Internet(ConstStr255Param url);
#elif VELKORA_VARIANT_INSTALLER
// Opens the URL with its default application: 70085 for a null URL, 70088 when it is no URL, 70092 when it
// cannot be opened.
ErrorCode Conect_Internet(CFStringRef url);
#endif
