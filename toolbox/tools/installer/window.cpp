// The package installer's window: the package's title and version, its read-me, Install and Cancel; while it
// installs, a progress bar and what is being done; at the end the outcome, and Close.
#include "front.h"

#include <toolbox/application.h>
#include <toolbox/apple_events.h>
#include <toolbox/cf.h>
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/events.h>
#include <toolbox/processes.h>
#include <toolbox/quickdraw.h>
#include <toolbox/windows.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace pkg {
namespace {

// Item numbers of the items in dialog 128; the Install item is retitled Close once an install has
// ended.
enum : SInt16 {
    kWindowId = 128,
    kItemInstall = 1,
    kItemCancel = 2,
    kItemTitle = 3,
    kItemReadme = 4,
    kItemProgress = 5,
    kItemStatus = 6,
};

std::string g_document;  // the package the open-documents event named
bool g_quit = false;
// Share of the install done, from 0 to 1; set by ShowProgress and read by DrawProgress on each
// redraw.
double g_progress = 0;
DialogRef g_dialog = nullptr;

// Takes the first listed document only, and only while none is known yet, so later open-documents
// events leave the package unchanged; the path is cut at 4095 bytes, one short of the zeroed
// buffer. A missing direct-object list is answered with errAEDescNotFound.
OSErr OpenDocuments(const AppleEvent* event, AppleEvent*, SRefCon) {
    AEDescList documents;
    if (AEGetParamDesc(event, keyDirectObject, typeAEList, &documents) != noErr) return errAEDescNotFound;
    long count = 0;
    AECountItems(&documents, &count);
    if (count >= 1 && g_document.empty()) {
        char path[4096] = {};
        Size size = 0;
        if (AEGetNthPtr(&documents, 1, typeUTF8Text, nullptr, nullptr, path, sizeof path - 1, &size) == noErr)
            g_document.assign(path, size_t(size));
    }
    AEDisposeDesc(&documents);
    return noErr;
}

OSErr OpenApplication(const AppleEvent*, AppleEvent*, SRefCon) { return noErr; }

OSErr Quit(const AppleEvent*, AppleEvent*, SRefCon) {
    g_quit = true;
    return noErr;
}

// Gives a new UTF-8 CFString, or the constant empty string when creation fails, so callers always
// get something to show and release.
CFStringRef Cf(const std::string& text) {
    CFStringRef s = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    return s ? s : CFSTR("");
}

ControlRef Item(SInt16 item) {
    ControlRef control = nullptr;
    GetDialogItemAsControl(g_dialog, item, &control);
    return control;
}

// Draws the control at once instead of waiting for an update event, because during an install the
// text changes between short event checks.
void SetText(SInt16 item, const std::string& text) {
    ControlRef control = Item(item);
    if (!control) return;
    CFStringRef s = Cf(text);
    SetControlData(control, kControlEntireControl, kControlStaticTextCFStringTag, sizeof s, &s);
    CFRelease(s);
    Draw1Control(control);
}

// User-pane draw routine for the progress item: a light background, a bar whose width is
// g_progress of the item's width, then a grey frame. With a 200-pixel-wide item and g_progress
// 0.25, filled.right is bounds.left + 50; at 0 the bar is skipped. The foreground is set back to
// black so later drawing in the port is not tinted.
void DrawProgress(ControlRef control, SInt16) {
    Rect bounds;
    GetControlBounds(control, &bounds);
    static const RGBColor frame{0x7000, 0x7000, 0x7000}, bar{0x3000, 0x6000, 0xD000}, empty{0xF000, 0xF000, 0xF000};
    RGBForeColor(&empty);
    PaintRect(&bounds);
    Rect filled = bounds;
    filled.right = SInt16(bounds.left + int(double(bounds.right - bounds.left) * g_progress));
    RGBForeColor(&bar);
    if (filled.right > filled.left) PaintRect(&filled);
    RGBForeColor(&frame);
    FrameRect(&bounds);
    static const RGBColor black{0, 0, 0};
    RGBForeColor(&black);
}

void ShowProgress(double share) {
    g_progress = share;
    if (ControlRef control = Item(kItemProgress)) Draw1Control(control);
    // Pushes the buffered window drawing to the screen now, since the install keeps running
    // between event checks.
    QDFlushPortBuffer(GetDialogPort(g_dialog), nullptr);
}

// One look at the events while the install runs: the window is drawn, the control channel answered, and a
// press of Cancel stops the install.
bool CancelPressed() {
    EventRecord event;
    bool cancel = false;
    // A zero sleep time makes WaitNextEvent return at once when nothing is pending, so the loop
    // drains the queue without holding up the install; DialogSelect handles the drawing and the
    // clicks.
    while (WaitNextEvent(everyEvent, &event, 0, nullptr)) {
        DialogRef hit = nullptr;
        DialogItemIndex item = 0;
        if (IsDialogEvent(&event) && DialogSelect(&event, &hit, &item) && item == kItemCancel) cancel = true;
    }
    // A quit request recorded in g_quit also stops the install.
    return cancel || g_quit;
}

// Waits for the package the Launch Services request names (the open-documents event comes first).
bool WaitForDocument() {
    // Gives up after ten seconds, checking every 6 ticks; only high-level events are dispatched,
    // so OpenDocuments or Quit can end the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    EventRecord event;
    while (g_document.empty() && !g_quit && std::chrono::steady_clock::now() < until) {
        if (WaitNextEvent(everyEvent, &event, 6, nullptr) && event.what == kHighLevelEvent) AEProcessAppleEvent(&event);
    }
    return !g_document.empty();
}

// Status text for the end of an install: success, a cancel with the installer's reason, or a
// failure with its message.
std::string Describe(const Outcome& outcome) {
    if (outcome.status == noErr) return "The installation was successful.";
    if (outcome.status == userCanceledErr) return "The installation was cancelled (" + outcome.message + "). Nothing was installed.";
    return "The installation failed: " + outcome.message + ". Nothing was installed.";
}

}  // namespace

// Exit code: 0 when the install succeeded or the window was closed before any install; 1 when
// startup fails, no package arrives, the window cannot be made, or an install ended without
// success.
int RunWindow() {
    TbxApplicationStart start;
    if (OSErr err = TbxStartApplication(&start); err != noErr) {
        std::fprintf(stderr, "Installer cannot start: %s (%d)\n", start.problem.c_str(), int(err));
        return 1;
    }
    InitCursor();
    // The handlers must be in place before WaitForDocument, since the package path arrives only
    // through the open-documents event.
    AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, NewAEEventHandlerUPP(OpenDocuments), 0, false);
    AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, NewAEEventHandlerUPP(OpenApplication), 0, false);
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, NewAEEventHandlerUPP(Quit), 0, false);
    if (!WaitForDocument()) {
        std::fprintf(stderr, "Installer: no installation package was opened\n");
        return 1;
    }
    Package package;
    std::string why;
    // A package that cannot be read still gets the window, with the reason shown and Install
    // deactivated.
    OSStatus readStatus = ReadPackage(g_document, package, why);

    g_dialog = GetNewDialog(kWindowId, nullptr, kFirstWindowOfClass);
    if (!g_dialog) {
        std::fprintf(stderr, "Installer: its window cannot be made\n");
        return 1;
    }
    WindowRef window = GetDialogWindow(g_dialog);
    // Makes Install and Cancel the default and cancel items, so ModalDialog maps Return and Escape
    // to them.
    SetDialogDefaultItem(g_dialog, kItemInstall);
    SetDialogCancelItem(g_dialog, kItemCancel);
    if (ControlRef progress = Item(kItemProgress)) {
        // The progress item is a user pane; its draw routine is set to DrawProgress.
        ControlUserPaneDrawUPP draw = NewControlUserPaneDrawUPP(DrawProgress);
        SetControlData(progress, kControlEntireControl, kControlUserPaneDrawProcTag, sizeof draw, &draw);
    }
    if (readStatus == noErr) {
        CFStringRef title = Cf("Install " + package.title);
        SetWindowTitleWithCFString(window, title);
        CFRelease(title);
        SetText(kItemTitle, package.title + " " + package.version + " (" + package.name + ")");
        SetText(kItemReadme, package.readme.empty() ? "This package has no read-me." : package.readme);
        SetText(kItemStatus, "Click Install to install " + package.title + " on the volume \"/\".");
    } else {
        SetText(kItemTitle, g_document);
        SetText(kItemStatus, "This package cannot be installed: " + why + ".");
        DeactivateControl(Item(kItemInstall));
    }
    ShowWindow(window);
    SelectWindow(window);
    ProcessSerialNumber self;
    if (GetCurrentProcess(&self) == noErr) SetFrontProcess(&self);

    bool installed = false, ended = false;
    // Before an install, Install starts one; afterwards the same item reads Close and, like
    // Cancel, leaves the loop. Cancel is hidden once the install has ended.
    while (!g_quit) {
        DialogItemIndex item = 0;
        ModalDialog(nullptr, &item);
        if (item == kItemCancel || (ended && item == kItemInstall)) break;
        if (item != kItemInstall || ended) continue;
        DeactivateControl(Item(kItemInstall));
        SetText(kItemStatus, "Asking for administrator rights");
        Observer observer;
        // InstallWithRights reports through these callbacks: status lines, progress shares, and
        // cancel checks that also keep the window answering events.
        observer.status = [](const std::string& text) { SetText(kItemStatus, text); };
        observer.progress = ShowProgress;
        observer.cancelled = CancelPressed;
        Outcome outcome = InstallWithRights(package, observer);
        installed = outcome.status == noErr;
        // A failed or cancelled install empties the bar again.
        if (!installed) ShowProgress(0);
        SetText(kItemStatus, Describe(outcome));
        SetControlTitleWithCFString(Item(kItemInstall), CFSTR("Close"));
        ActivateControl(Item(kItemInstall));
        HideControl(Item(kItemCancel));
        ended = true;
    }
    DisposeDialog(g_dialog);
    // Closing without ever installing counts as success; only an ended, unsuccessful install gives
    // 1.
    return installed || !ended ? 0 : 1;
}

}  // namespace pkg
