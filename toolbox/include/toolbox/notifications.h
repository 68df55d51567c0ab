// User notifications: notices and alerts posted by faceless programs (CFUserNotification).
//
// Every notice and alert is appended, as one JSON line, to the world's notices log
// "/private/var/log/tbx/notices.log" in the root (what `tbx notices` prints and tests read), and is shown through
// the desktop's notification service when one is reachable (`notify-send` with a session bus); the desktop is
// never required. Texts are localised through the bundle at the localisation URL, as on the Mac: the header,
// the message and the button titles are keys of that bundle's Localizable.strings, the key itself when absent.
//
// Nobody answers alerts in the emulated world: CFUserNotificationDisplayAlert waits its timeout (at once for a
// timeout of 0, "no timeout", since nobody would ever answer) and gives back the default response.
#pragma once

#include <toolbox/cf.h>

#include <filesystem>
#include <string>

typedef CFOptionFlags CFUserNotificationFlags;

// Alert levels (the low two bits of the flags).
enum : CFOptionFlags {
    kCFUserNotificationStopAlertLevel = 0,
    kCFUserNotificationNoteAlertLevel = 1,
    kCFUserNotificationCautionAlertLevel = 2,
    kCFUserNotificationPlainAlertLevel = 3,
};

// Responses (the low two bits of the response flags).
enum : CFOptionFlags {
    kCFUserNotificationDefaultResponse = 0,
    kCFUserNotificationAlternateResponse = 1,
    kCFUserNotificationOtherResponse = 2,
    kCFUserNotificationCancelResponse = 3,
};

enum : CFOptionFlags {
    kCFUserNotificationNoDefaultButtonFlag = 1UL << 5,
    kCFUserNotificationUseRadioButtonsFlag = 1UL << 6,
};

// Posts a notice and returns at once (0, or -1 when it could be neither logged nor shown). timeout is accepted
// and recorded (the desktop closes the notice after it; 0 = it stays). iconURL and soundURL are recorded only.
SInt32 CFUserNotificationDisplayNotice(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                       CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                       CFStringRef alertMessage, CFStringRef defaultButtonTitle);

// Posts an alert with up to three buttons and gives back the response flags (see above: the default response
// after the timeout). 0, or -1 when it could be neither logged nor shown.
SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
                                      CFOptionFlags* responseFlags);

// ---- The platform side ----

// The host path of a log of the world (a Mac path such as kTbxNoticesLog), resolved inside the root; empty when
// it does not resolve there (dirNFErr: nothing logged yet; bdNamErr: refused), with the reason in *error.
std::filesystem::path TbxWorldLogPath(const std::string& macLogPath, OSErr* error = nullptr);
inline constexpr const char* kTbxNoticesLog = "/private/var/log/tbx/notices.log";
// The notices log of the current root, as TbxWorldLogPath gives it.
std::filesystem::path TbxNoticesLogPath(OSErr* error = nullptr);

// Appends one line (a newline is added) to a log file of the world, given by its Mac path, creating its folders.
// The line is written with one write() on a descriptor opened for appending, so lines of several processes do
// not mix. False when the log cannot be written.
bool TbxAppendToWorldLog(const std::string& macLogPath, const std::string& line);

// The host path of a host program found in $PATH (as execvp would find it), or empty.
std::string TbxFindHostProgram(const char* program);

// Desktop notifications: "auto" (default: notify-send when found and a session bus or display is there), "off"
// (log only) from $TBX_DESKTOP_NOTIFICATIONS. Tests set it to "off".
bool TbxDesktopNotificationsEnabled();
