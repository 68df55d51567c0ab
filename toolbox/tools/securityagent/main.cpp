// The security agent: answers one request for administrator rights and ends. Authorization Services start it
// with the asking program's name and a pipe (--reply-fd) on which it writes one line: "granted <id> <secret>",
// "denied" or "canceled". The world setting (tbx auth) may answer without a window; otherwise it shows the
// administrator prompt, a window of its own with the user's name, a password field (bullets), Cancel and OK.
// It checks the typed password against the world's salted hash itself, so the password never leaves this
// process; three wrong tries deny; the close box and Escape cancel; an unanswered prompt cancels itself after
// five minutes.
#include "security/security_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/apple_events.h>
#include <toolbox/cf.h>
#include <toolbox/control_channel.h>
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/mac_roman.h>
#include <toolbox/processes.h>
#include <toolbox/quickdraw.h>
#include <toolbox/root.h>
#include <toolbox/security.h>
#include <toolbox/windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const OSType kAgentSignature = 'SAgt';
const int kTries = 3;
// Measured on the steady clock, so changes to the wall clock neither shorten nor stretch the five
// minutes.
const auto kPromptLimit = std::chrono::minutes(5);

enum class Answer { None, Granted, Denied, Canceled };

// The prompt window and its controls; wrongTries counts failed OK presses over the whole life of
// the prompt.
struct Prompt {
    WindowRef window = nullptr;
    ControlRef message = nullptr, status = nullptr, name = nullptr, password = nullptr, ok = nullptr, cancel = nullptr;
    int wrongTries = 0;
};

// Set once in main from --reply-fd; reply writes to it and closes it, so reply runs at most once.
int g_replyFd = -1;

// Writes the one reply line; a grant is made first, owned by the process that asked (our parent).
int reply(Answer answer) {
    std::string line;
    // A grant is recorded for the parent process before the line is written; if recording fails
    // the answer is downgraded to Denied, so the caller never gets "granted" without a record
    // behind it.
    if (answer == Answer::Granted) {
        std::string id, secret;
        if (TbxWriteGrant(getppid(), id, secret) != noErr) {
            std::fprintf(stderr, "SecurityAgent: the grant cannot be recorded\n");
            answer = Answer::Denied;
        } else {
            line = std::string(kTbxAgentReplyGranted) + " " + id + " " + secret + "\n";
            explicit_bzero(secret.data(), secret.size());
        }
    }
    if (answer == Answer::Canceled) line = std::string(kTbxAgentReplyCanceled) + "\n";
    // None also maps to "denied", so every path writes exactly one of the three replies.
    if (answer == Answer::Denied || answer == Answer::None) line = std::string(kTbxAgentReplyDenied) + "\n";
    size_t done = 0;
    // Loops over partial writes; a failed or zero-length write ends the loop silently with the
    // line only partly sent.
    while (done < line.size()) {
        ssize_t n = write(g_replyFd, line.data() + done, line.size() - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    // The line may hold the secret, so it is wiped before the string is freed; the exit status is
    // 0 only for Granted.
    explicit_bzero(line.data(), line.size());
    close(g_replyFd);
    return answer == Answer::Granted ? 0 : 1;
}

// The caller owns the returned string and must CFRelease it.
CFStringRef cfText(const std::string& utf8) { return CFStringCreateWithCString(nullptr, utf8.c_str(), kCFStringEncodingUTF8); }

ControlRef staticText(WindowRef window, Rect r, const std::string& text) {
    ControlRef control = nullptr;
    CFStringRef s = cfText(text);
    CreateStaticTextControl(window, &r, s, nullptr, &control);
    CFRelease(s);
    return control;
}

ControlRef button(WindowRef window, Rect r, const char* title, bool isDefault) {
    ControlRef control = nullptr;
    CreatePushButtonControl(window, &r, CFStringCreateWithCString(nullptr, title, kCFStringEncodingUTF8), &control);
    if (control && isDefault) {
        Boolean yes = true;
        SetControlData(control, 0, kControlPushButtonDefaultTag, sizeof yes, &yes);
    }
    return control;
}

bool makePrompt(Prompt& p, const std::string& requester) {
    const short width = 420, height = 210;
    Rect screen = TbxScreenBounds();
    // Centred horizontally and placed a quarter of the way down: on a 0..1024 by 0..768 screen,
    // left = (0 + 1024 - 420) / 2 = 302, top = 0 + 768 / 4 = 192, giving bounds {192, 302, 402,
    // 722}.
    short left = short((screen.left + screen.right - width) / 2), top = short(screen.top + (screen.bottom - screen.top) / 4);
    Rect bounds{top, left, short(top + height), short(left + width)};
    if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute, &bounds, &p.window) != noErr) return false;
    SetWindowTitleWithCFString(p.window, CFSTR("Authenticate"));
    SetThemeWindowBackground(p.window, kThemeBrushDialogBackgroundActive, false);
    CreateRootControl(p.window, nullptr);
    // Rect fields are top, left, bottom, right in window coordinates.
    p.message = staticText(p.window, Rect{16, 20, 52, 400},
                           requester + " requires that you type your password to make changes.");
    p.status = staticText(p.window, Rect{56, 20, 74, 400}, "");
    staticText(p.window, Rect{84, 20, 102, 100}, "Name:");
    staticText(p.window, Rect{116, 20, 134, 100}, "Password:");
    Rect nameBox{82, 104, 104, 400}, passwordBox{114, 104, 136, 400};
    CFStringRef user = cfText(TbxUserName());
    // The name field starts with the world's user name; the true flag on the password field makes
    // it a password field shown as bullets.
    CreateEditTextControl(p.window, &nameBox, user, false, false, nullptr, &p.name);
    CFRelease(user);
    CreateEditTextControl(p.window, &passwordBox, nullptr, true, false, nullptr, &p.password);
    p.cancel = button(p.window, Rect{166, 224, 186, 304}, "Cancel", false);
    p.ok = button(p.window, Rect{166, 316, 186, 400}, "OK", true);
    // Only the two edit fields and the buttons are checked; on failure runPrompt answers Denied.
    if (!p.name || !p.password || !p.ok || !p.cancel) return false;
    ShowWindow(p.window);
    SelectWindow(p.window);
    // Focus goes to the password field so typing starts there.
    SetKeyboardFocus(p.window, p.password, kControlFocusNextPart);
    return true;
}

// Callback for TbxCheckEditTextSecret: the field holds Mac Roman bytes, which are converted to
// UTF-8 before the hash check, and the converted copy is wiped afterwards.
Boolean passwordMatches(const char* text, size_t length, void*) {
    std::string utf8 = TbxUtf8FromMacRoman(std::string_view(text, length));
    bool matches = TbxCheckAdminPassword(utf8);
    explicit_bzero(utf8.data(), utf8.size());
    return matches;
}

void setStatus(Prompt& p, const std::string& text) {
    CFStringRef s = cfText(text);
    // The static text control takes the address of the CFStringRef; the local reference is
    // released right after.
    SetControlData(p.status, 0, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(p.status);
}

// OK: the world's user with the right password grants; a wrong try clears the field, the third denies.
Answer tryPassword(Prompt& p) {
    // At most 255 bytes are copied; the reported length is clamped to 255 so the string view never
    // reaches past the copied bytes.
    char name[256] = {};
    Size length = 0;
    GetControlData(p.name, 0, kControlEditTextTextTag, sizeof name - 1, name, &length);
    bool rightUser = TbxUtf8FromMacRoman(std::string_view(name, size_t(std::min<Size>(length, 255)))) == TbxUserName();
    // A name other than the world's user fails like a wrong password and counts as a try.
    if (rightUser && TbxCheckEditTextSecret(p.password, passwordMatches, nullptr)) return Answer::Granted;
    // With three tries allowed, failures one and two return None and clear the field; the third
    // returns Denied.
    if (++p.wrongTries >= kTries) return Answer::Denied;
    SetControlData(p.password, 0, kControlEditTextTextTag, 0, nullptr);
    SetKeyboardFocus(p.window, p.password, kControlFocusNextPart);
    setStatus(p, TbxHasAdminPassword() ? "Sorry, that name or password was wrong. Try again."
                                       : "This world has no administrator password (tbx passwd sets one).");
    SysBeep(0);
    return Answer::None;
}

Answer press(Prompt& p, ControlRef control) {
    // The button flashes for 4 ticks so a key press looks like a click; anything other than OK
    // counts as Cancel.
    HiliteControl(control, kControlButtonPart);
    Delay(4, nullptr);
    HiliteControl(control, kControlNoPart);
    return control == p.ok ? tryPassword(p) : Answer::Canceled;
}

Answer handle(Prompt& p, const EventRecord& event) {
    switch (event.what) {
    case mouseDown: {
        WindowRef window = nullptr;
        WindowPartCode part = FindWindow(event.where, &window);
        if (window != p.window) return Answer::None;
        // The close box cancels only if the mouse is released over it.
        if (part == inGoAway) return TrackGoAway(p.window, event.where) ? Answer::Canceled : Answer::None;
        if (part == inDrag) {
            DragWindow(p.window, event.where, nullptr);
            return Answer::None;
        }
        if (part != inContent) return Answer::None;
        SetPortWindowPort(p.window);
        Point local = event.where;
        GlobalToLocal(&local);
        ControlPartCode hit = kControlNoPart;
        ControlRef control = FindControlUnderMouse(local, p.window, &hit);
        if (!control) return Answer::None;
        // HandleControlClick tracks the mouse; releasing outside the control returns no part and
        // nothing happens. Clicks in the edit fields are handled there and return None.
        if (HandleControlClick(control, local, event.modifiers, nullptr) == kControlNoPart) return Answer::None;
        if (control == p.ok) return tryPassword(p);
        if (control == p.cancel) return Answer::Canceled;
        return Answer::None;
    }
    case keyDown:
    case autoKey: {
        // Return (13) and Enter (3) act as OK; Escape (27) and Command-period act as Cancel; every
        // other key goes to the focused field.
        char ch = char(event.message & charCodeMask);
        if (ch == 13 || ch == 3) return press(p, p.ok);
        if (ch == 27 || (ch == '.' && (event.modifiers & cmdKey))) return press(p, p.cancel);
        ControlRef focus = nullptr;
        if (GetKeyboardFocus(p.window, &focus) == noErr && focus)
            HandleControlKey(focus, SInt16((event.message & keyCodeMask) >> 8), SInt16(ch), event.modifiers);
        return Answer::None;
    }
    case updateEvt: {
        WindowRef window = TbxEventWindow(&event);
        BeginUpdate(window);
        // Begin/EndUpdate run for any window so its update is cleared, but only the prompt is
        // drawn.
        if (window == p.window) DrawControls(window);
        EndUpdate(window);
        return Answer::None;
    }
    case activateEvt: {
        ControlRef root = nullptr;
        if (GetRootControl(p.window, &root) == noErr) {
            // Activating or deactivating the root control dims or restores every control with the
            // window.
            if (event.modifiers & activeFlag) ActivateControl(root);
            else DeactivateControl(root);
        }
        return Answer::None;
    }
    // Apple events are dispatched but never decide the answer.
    case kHighLevelEvent: AEProcessAppleEvent(&event); return Answer::None;
    default: return Answer::None;
    }
}

Answer runPrompt(const std::string& requester) {
    // The GUI is started and the process registered before the window is made, so the prompt
    // belongs to a process named SecurityAgent.
    TbxGUIStart();
    TbxProcessRegistration registration;
    registration.signature = kAgentSignature;
    registration.name = "SecurityAgent";
    TbxRegisterProcess(registration);
    Prompt p;
    if (!makePrompt(p, requester)) {
        std::fprintf(stderr, "SecurityAgent: the prompt cannot be shown\n");
        return Answer::Denied;
    }
    auto until = std::chrono::steady_clock::now() + kPromptLimit;
    Answer answer = Answer::None;
    while (answer == Answer::None) {
        // Checked once per loop; WaitNextEvent sleeps at most 30 ticks, so the limit is noticed
        // within about half a second even with no events.
        if (std::chrono::steady_clock::now() >= until) return Answer::Canceled;
        EventRecord event;
        WaitNextEvent(everyEvent, &event, 30, nullptr);
        answer = handle(p, event);
    }
    DisposeWindow(p.window);  // the fields wipe their text
    return answer;
}

}  // namespace

int main(int argc, char** argv) {
    std::string requester = "A program";
    // Options are read in pairs, so a trailing odd argument and unknown pairs are ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reply-fd") == 0) g_replyFd = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--requester") == 0) requester = argv[i + 1];
    }
    // The descriptor must be open before anything else happens; exit status 2 keeps usage errors
    // apart from a denial (1).
    if (g_replyFd < 0 || fcntl(g_replyFd, F_GETFD) < 0) {
        std::fprintf(stderr, "usage: SecurityAgent --reply-fd FD [--requester NAME] (started by Authorization "
                             "Services)\n");
        return 2;
    }
    // The world setting "allow", "deny" or "cancel" answers without any window; any other value
    // shows the prompt.
    std::string setting = TbxAuthorizationSetting();
    if (setting == "allow") return reply(Answer::Granted);
    if (setting == "deny") return reply(Answer::Denied);
    if (setting == "cancel") return reply(Answer::Canceled);
    return reply(runPrompt(requester));
}
