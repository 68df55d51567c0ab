// Gestalt: facts about the (emulated) system by selector.
#pragma once

#include <toolbox/types.h>

enum : OSType {
    gestaltSystemVersion = 'sysv',       // four BCD digits: 10.6.8 is 0x1068; minor and bug-fix capped at 9
    gestaltSystemVersionMajor = 'sys1',  // 10
    gestaltSystemVersionMinor = 'sys2',  // 6 (not capped)
    gestaltSystemVersionBugFix = 'sys3', // 8 (not capped)
};

// The system version comes from ProductVersion in the root's /System/Library/CoreServices/SystemVersion.plist.
// A missing or unreadable file gives gestaltUnknownErr, an unknown selector gestaltUndefSelectorErr, a NULL
// response paramErr.
OSErr Gestalt(OSType selector, SInt32* response);
