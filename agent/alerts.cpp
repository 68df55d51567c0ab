// Module 202: the agent's alerts.
#include "agent/alerts.h"

#include "agent/agent_lifecycle.h"
#include "framework/error_text.h"

#include <toolbox/events.h>
#include <toolbox/notifications.h>
#include <toolbox/processes.h>

enum : ErrorCode {
    kErrAlertNoBundle = 202023,
    kErrAlertFailed = 202057,
    kErrNoticeNoBundle = 202072,
    kErrNoticeFailed = 202085,
};

#define NOTIFICATION_HEADER CFSTR("Tavlin Quor5")

// The caller owns the returned URL and must release it. Without a main bundle it is null, and both
// display calls then return their no-bundle code before any beep.
static CFURLRef Copy_Bundle_Url() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    return bundle ? CFBundleCopyBundleURL(bundle) : nullptr;
}

ErrorCode Display_Notice(CFOptionFlags flags, CFStringRef message) {
    CFURLRef bundleUrl = Copy_Bundle_Url();
    if (bundleUrl == nullptr) return kErrNoticeNoBundle;
    SysBeep(0);
    // A timeout of 0 means the notice never times out. The call returns without waiting for the
    // user. On failure the platform status is pushed before 202085 is returned.
    SInt32 status = CFUserNotificationDisplayNotice(0, flags, nullptr, nullptr, bundleUrl, NOTIFICATION_HEADER,
                                                    message, nullptr);
    CFRelease(bundleUrl);
    if (status != 0) {
        Stack_Error(status);
        return kErrNoticeFailed;
    }
    return 0;
}

ErrorCode Display_Alert(CFOptionFlags flags, CFStringRef message, CFStringRef defaultTitle,
                        CFStringRef alternateTitle, CFStringRef otherTitle, CFOptionFlags* response) {
    CFURLRef bundleUrl = Copy_Bundle_Url();
    if (bundleUrl == nullptr) return kErrAlertNoBundle;
    SysBeep(0);
    // The answer is copied out only after the alert succeeded, so *response is left untouched on
    // any error return.
    CFOptionFlags answer = 0;
    SInt32 status = CFUserNotificationDisplayAlert(0, flags, nullptr, nullptr, bundleUrl, NOTIFICATION_HEADER, message,
                                                   defaultTitle, alternateTitle, otherTitle, &answer);
    CFRelease(bundleUrl);
    if (status != 0) {
        Stack_Error(status);
        return kErrAlertFailed;
    }
    if (response) *response = answer;
    return 0;
}

void Abend_Appl(CFStringRef messageKey, ErrorCode error, ErrorCode where) {
    Stack_Error(error);
    Stack_Error(where);
    CFBundleRef bundle = CFBundleGetMainBundle();
    // When the strings table has no entry, the key itself comes back as the text. Without a bundle
    // the key is retained instead, so the single release below balances in both cases.
    CFStringRef localized = bundle ? CFBundleCopyLocalizedString(bundle, messageKey, messageKey, nullptr)
                                   : static_cast<CFStringRef>(CFRetain(messageKey));
    CFMutableStringRef message = localized ? CFStringCreateMutableCopy(kCFAllocatorDefault, 0, localized) : nullptr;
    if (localized) CFRelease(localized);
    // If no message could be built, nothing is shown, but the agent still ends.
    if (message) {
        CFMutableStringRef errorText = Get_Errorstring();
        CFStringAppendFormat(message, nullptr, CFSTR("\r%@"), errorText);
        CFRelease(errorText);
        Display_Notice(kCFUserNotificationStopAlertLevel, message);
        CFRelease(message);
    }
    // End_Appl runs before the process ends so that the notification port is torn down and the
    // keyboards get their default tables back.
    End_Appl();
    ExitToShell();
}
