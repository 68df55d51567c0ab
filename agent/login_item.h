// Login item registration (module 727 of the agent; the installer carries the preferences path under the names
// without the prefix and with its own codes, compiled from the same source).
//
// Scripting path (agent only): System Events through /usr/bin/osascript, the login item named by the
// application's display name. Preferences path: the login window's "AutoLaunchedApplicationDictionary".
#pragma once

#include "core/error_stack.h"

#include <toolbox/cf.h>

#if VELKORA_VARIANT_INSTALLER
#define LOGINITEM_NAME(name) name
#else
#define LOGINITEM_NAME(name) _727##name
#endif

#if !VELKORA_VARIANT_INSTALLER
// Deletes the login items that carry the application's name (at most 10). Nothing for a null URL.
void _727Delete_Loginitem_104(CFURLRef applicationUrl);
// Deletes them, then (register true) makes one at the end of the list for the application's path.
// 727197 null URL, 727205 no path, 727210 no command (also: a command over the 600-byte limit, which is not
// run), 727215 the tool failed; else 0.
ErrorCode _727Register_Loginitem_104(CFURLRef applicationUrl, Boolean registerItem);
#endif

// The login window's list as the caller's own reference; an empty list is stored first when the user has none.
ErrorCode LOGINITEM_NAME(Get_Loginitem)(CFArrayRef* loginItems);
// True when both POSIX paths end in the same last component (literal comparison).
Boolean LOGINITEM_NAME(Is_Same_Filename)(CFStringRef path1, CFStringRef path2);
// Makes sure the list holds one item for the application (register true) or none (false).
ErrorCode LOGINITEM_NAME(Register_Loginitem)(CFURLRef applicationUrl, Boolean registerItem);
