// Internet Config: the program's session with the user's Internet settings, and opening URLs with the helper
// the settings name. In the emulated world the helper is Launch Services' URL opening
// (launch_services_open.h): the host's opener when there is a desktop, and always a line in the root's
// opened-items log.
#pragma once

#include <toolbox/types.h>

typedef struct OpaqueICInstance* ICInstance;

enum : OSStatus {
    icPrefNotFoundErr = -666,
    icInternalErr = -669,
    icNoURLErr = -673,
    icConfigNotFoundErr = -674,
    badComponentInstance = OSStatus(0x80008001),
};

// Starts a session for the program with the signature (its creator). paramErr for a null out pointer.
OSStatus ICStart(ICInstance* inst, OSType signature);
// Ends the session; badComponentInstance for a session that is not open.
OSStatus ICStop(ICInstance inst);
// Opens the URL found in data[*selStart, *selEnd): the selected text, or, when nothing is selected, the URL
// around the insertion point (delimited by spaces, quotes and angle brackets). "<URL:...>" and "<...>" wrappers
// and surrounding spaces are removed; a text without a scheme gets the hint as its scheme ("hint:text"), and
// without a hint it is no URL. selStart and selEnd receive the URL's bounds in the data. icNoURLErr when there
// is no URL, paramErr for bad arguments, badComponentInstance for a session that is not open, else the status
// of opening it.
OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                     long* selEnd);
