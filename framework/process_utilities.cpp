/*
 * Finds processes, launches applications and opens URLs. The editor walks the process list looking
 * for a signature, launches an application through Launch Services, and opens web pages through
 * Internet Config. The installer opens web pages through Launch Services, with a CFURL it creates
 * and releases.
 */
#include "framework/process_utilities.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include <toolbox/launch_services_open.h>

#if VELKORA_VARIANT_EDITOR

#include <toolbox/internet_config.h>

ErrorCode Find_Psn(OSType creator, ProcessSerialNumber* psn) {
    // Starting from kNoProcess makes GetNextProcess return the first process.
    ProcessSerialNumber current = {0, kNoProcess};
    while (GetNextProcess(&current) == noErr) {
        ProcessInfoRec info = {};
        // All fields are zeroed, so no process name or file spec is copied out.
        info.processInfoLength = kProcessInfoRecClassicLength;
        // A process whose information cannot be read is skipped; the walk does not stop there.
        if (GetProcessInformation(&current, &info) != noErr) continue;
        if (info.processSignature != creator) continue;
        if (psn != nullptr) *psn = current;
        return 0;
    }
    return 72032;
}

ErrorCode File_Synclaunch(CFURLRef application) {
    if (application == nullptr) return 72042;
    LSLaunchURLSpec spec = {application, nullptr, nullptr,
                            kLSLaunchDontAddToRecents | kLSLaunchDontSwitch | kLSLaunchNoParams,  // 0xB00
                            nullptr};
    OSStatus status = LSOpenFromURLSpec(&spec, nullptr);
    if (status != noErr) {
        Stack_Error(status);
        return 72053;
    }
    return 0;
}

ErrorCode Conect_Internet(ConstStr255Param url) {
    if (url == nullptr) return 124016;
    ICInstance session = nullptr;
    OSStatus status = ICStart(&session, 'PCxp');
    if (status != noErr) {
        Stack_Error(status);
        return 124027;
    }
    static const unsigned char kNoHint[1] = {0};
    // start and end select the whole Pascal string, from 0 to its length byte, with the text
    // beginning at url + 1.
    long start = 0, end = url[0];
    status = ICLaunchURL(session, kNoHint, url + 1, url[0], &start, &end);
    // The session is stopped before the launch result is checked, so it is ended on both paths.
    ICStop(session);
    if (status != noErr) {
        Stack_Error(status);
        return 124027;
    }
    return 0;
}

#else

ErrorCode Conect_Internet(CFStringRef url) {
    if (url == nullptr) return 70085;
    CFURLRef location = CFURLCreateWithString(kCFAllocatorDefault, url, nullptr);
    if (location == nullptr) return 70088;
    OSStatus status = LSOpenCFURLRef(location, nullptr);
    CFRelease(location);
    if (status != noErr) {
        Stack_Error(status);
        return 70092;
    }
    return 0;
}

#endif

#endif
