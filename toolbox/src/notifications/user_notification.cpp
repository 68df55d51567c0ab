// CFUserNotificationDisplayNotice and CFUserNotificationDisplayAlert: localise the texts through the given
// bundle, record the notification in the notices log, show it on the desktop when one is there.
#include "desktop.h"

#include <toolbox/notifications.h>
#include <toolbox/processes.h>
#include <toolbox/runloop.h>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <ctime>
#include <thread>
#include <vector>

namespace {

// Prefers the URL's POSIX file-system path and falls back to the URL's whole string when no path
// can be made; an absent URL gives an empty string.
std::string urlPath(CFURLRef url) {
    if (!url) return {};
    CFStringRef path = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
    std::string result = path ? TbxCFStringUTF8(path) : TbxCFStringUTF8(CFURLGetString(url));
    if (path) CFRelease(path);
    return result;
}

// The texts of one notification, localised through the bundle at the localisation URL (key itself as fallback).
class Localizer {
public:
    // The bundle is created once per notification and owned here; an absent localisation URL
    // leaves bundle_ null, so every text is then its own key.
    explicit Localizer(CFURLRef localizationURL)
        : bundle_(localizationURL ? CFBundleCreate(kCFAllocatorDefault, localizationURL) : nullptr) {}
    ~Localizer() {
        if (bundle_) CFRelease(bundle_);
    }
    // Copying is deleted because two copies would both release the one bundle they hold.
    Localizer(const Localizer&) = delete;
    Localizer& operator=(const Localizer&) = delete;

    // nullopt-like: an absent text stays absent (json null).
    nlohmann::json operator()(CFStringRef key) const {
        if (!key) return nullptr;
        if (!bundle_) return TbxCFStringUTF8(key);
        // The key doubles as the default value, so a key missing from the bundle's strings comes
        // back as itself; a null table name looks in the bundle's default strings table.
        CFStringRef text = CFBundleCopyLocalizedString(bundle_, key, key, nullptr);
        std::string result = TbxCFStringUTF8(text ? text : key);
        if (text) CFRelease(text);
        return result;
    }

private:
    CFBundleRef bundle_;
};

// Only the low two bits of the flags carry the alert level; a value there that matches none of the
// three levels is reported as plain.
const char* levelName(CFOptionFlags flags) {
    switch (flags & 3) {
    case kCFUserNotificationStopAlertLevel: return "stop";
    case kCFUserNotificationNoteAlertLevel: return "note";
    case kCFUserNotificationCautionAlertLevel: return "caution";
    default: return "plain";
    }
}

std::string timestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc{};
    gmtime_r(&now.tv_sec, &utc);
    char text[96];
    // tm_year counts from 1900 and tm_mon from zero, hence the offsets; milliseconds are tv_nsec
    // divided by a million, so 123456789 ns prints as .123.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
    return text;
}

nlohmann::json baseRecord(const char* kind, CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                          CFURLRef soundURL, CFURLRef localizationURL, const Localizer& localize,
                          CFStringRef header, CFStringRef message) {
    nlohmann::json record;
    record["time"] = timestamp();
    record["kind"] = kind;
    record["level"] = levelName(flags);
    record["flags"] = flags;
    record["timeout"] = timeout;
    record["header"] = localize(header);
    // A null message becomes an empty string rather than json null, which post relies on when it
    // reads the message as a string; a null header stays null.
    record["message"] = message ? localize(message) : nlohmann::json("");
    record["pid"] = ::getpid();
    TbxProcessEntry self;
    // The process name is only looked up when this program is in the process table, so an
    // unregistered program logs just its pid.
    if (TbxProcessIsRegistered() && TbxFindProcessByPID(::getpid(), self) == noErr) record["process"] = self.name;
    if (localizationURL) record["bundle"] = urlPath(localizationURL);
    if (iconURL) record["icon"] = urlPath(iconURL);
    if (soundURL) record["sound"] = urlPath(soundURL);
    return record;
}

const char* urgency(CFOptionFlags flags) {
    return (flags & 3) == kCFUserNotificationStopAlertLevel ? "critical" : "normal";
}

// Writes the record and shows it; false when it reached neither the log nor the desktop.
bool post(const nlohmann::json& record, CFOptionFlags flags, CFTimeInterval timeout) {
    // An indent of -1 keeps the record on one line, as the log needs, and the replace handler
    // writes U+FFFD for bytes that are not valid UTF-8 instead of throwing.
    bool logged = TbxAppendToWorldLog(kTbxNoticesLog,
                                      record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::string header = record["header"].is_string() ? record["header"].get<std::string>() : "";
    // Seconds become milliseconds, so a 2.5 s timeout asks the desktop for 2500 ms; a zero or
    // negative timeout sends no expiry.
    bool shown = tbx_notifications::ShowOnDesktop(header, record["message"].get<std::string>(), urgency(flags),
                                                  timeout > 0 ? int(timeout * 1000) : 0);
    // Succeeds when either path worked, so a missing desktop service alone is not a failure.
    return logged || shown;
}

}  // namespace

SInt32 CFUserNotificationDisplayNotice(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                       CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                       CFStringRef alertMessage, CFStringRef defaultButtonTitle) {
    Localizer localize(localizationURL);
    nlohmann::json record = baseRecord("notice", timeout, flags, iconURL, soundURL, localizationURL, localize,
                                       alertHeader, alertMessage);
    // Without a default button title the record names OK.
    record["defaultButton"] = defaultButtonTitle ? localize(defaultButtonTitle) : nlohmann::json("OK");
    return post(record, flags, timeout) ? 0 : -1;
}

SInt32 CFUserNotificationDisplayAlert(CFTimeInterval timeout, CFOptionFlags flags, CFURLRef iconURL,
                                      CFURLRef soundURL, CFURLRef localizationURL, CFStringRef alertHeader,
                                      CFStringRef alertMessage, CFStringRef defaultButtonTitle,
                                      CFStringRef alternateButtonTitle, CFStringRef otherButtonTitle,
                                      CFOptionFlags* responseFlags) {
    Localizer localize(localizationURL);
    nlohmann::json record = baseRecord("alert", timeout, flags, iconURL, soundURL, localizationURL, localize,
                                       alertHeader, alertMessage);
    record["defaultButton"] = defaultButtonTitle ? localize(defaultButtonTitle) : nlohmann::json("OK");
    // An absent alternate or other title stays json null in the record.
    record["alternateButton"] = localize(alternateButtonTitle);
    record["otherButton"] = localize(otherButtonTitle);
    // The response is recorded before anything waits, since it is fixed in advance.
    record["response"] = kCFUserNotificationDefaultResponse;
    if (!post(record, flags, timeout)) return -1;
    // Nobody answers in the emulated world: the alert times out with the default response.
    if (timeout > 0) {
        // Waits against a monotonic deadline in slices of at most 0.1 s, so a 0.25 s timeout
        // sleeps about 0.1, 0.1 and 0.05 s, and a short sleep is made up on the next turn.
        double until = TbxMonotonicSeconds() + timeout;
        for (double left = timeout; left > 0; left = until - TbxMonotonicSeconds())
            std::this_thread::sleep_for(std::chrono::duration<double>(std::min(left, 0.1)));
    }
    // Whatever the timeout, the caller gets the default response; a zero timeout returns at once.
    if (responseFlags) *responseFlags = kCFUserNotificationDefaultResponse;
    return 0;
}
