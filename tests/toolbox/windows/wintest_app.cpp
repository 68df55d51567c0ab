// A small GUI program for the window tests: two windows from 'WIND' resources, a classic event loop, and a log
// of what reached it (one line per event) for the tests to read. Driven from outside through the control channel.
//
//   wintest_app RESOURCE_FILE LOG_FILE
//
// Window "Picture" draws 'PICT' 128 into a 16-bit offscreen world and copies it into the window with a coloured
// foreground and background (white becomes the background colour, black the foreground colour).
// Keys: h hides "Second", s shows it, b beeps, c opens a sheet on the front window, x hides the sheet, Command-Q
// quits; every key is logged. A click in the content of a window that is not in front selects it.
#include <toolbox/apple_events.h>
#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/processes.h>
#include <toolbox/quickdraw.h>
#include <toolbox/resources.h>
#include <toolbox/windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Opened in append mode. std::endl flushes each line, so a reader outside sees it at once.
std::ofstream g_log;
bool g_done = false;
// The 32 by 32 offscreen picture. It stays null when NewGWorld fails, and drawContent then fills
// plainly.
GWorldPtr g_picture = nullptr;
WindowRef g_pictureWindow = nullptr;
WindowRef g_second = nullptr;
WindowRef g_sheet = nullptr;

// In the srcCopy copy, white pixels become kBackground and black pixels become kForeground.
const RGBColor kForeground{0x2000, 0x4000, 0xC000};
const RGBColor kBackground{0xFFFF, 0xE000, 0x8000};

// Null gives "-", so every log line keeps its word count.
std::string title(WindowRef window) {
    if (!window) return "-";
    Str255 t;
    GetWTitle(window, t);
    return std::string(reinterpret_cast<char*>(t + 1), t[0]);
}

void log(const std::string& line) {
    g_log << line << std::endl;
}

// Only sets the flag; the loop ends after the event that delivered the quit.
OSErr quitHandler(const AppleEvent*, AppleEvent*, SRefCon) {
    log("quit");
    g_done = true;
    return noErr;
}

// Saves and restores the current GWorld and device around drawing offscreen. The erase comes
// first, so a missing 'PICT' leaves a blank picture. The resource is released once drawn, because
// the offscreen pixels keep the image.
void makePicture() {
    Rect bounds{0, 0, 32, 32};
    if (NewGWorld(&g_picture, 16, &bounds, nullptr, nullptr, 0) != noErr) return;
    PicHandle picture = GetPicture(128);
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(g_picture, nullptr);
    EraseRect(&bounds);
    if (picture) DrawPicture(picture, &bounds);
    SetGWorld(savedPort, savedDevice);
    if (picture) ReleaseResource(reinterpret_cast<Handle>(picture));
}

// Draws the picture doubled from 32 to 64 pixels, then resets the port colours to black and white.
// Any other window gets a fixed fill over its whole port.
void drawContent(WindowRef window) {
    SetPortWindowPort(window);
    Rect port;
    GetWindowPortBounds(window, &port);
    if (window == g_pictureWindow && g_picture) {
        Rect source{0, 0, 32, 32};
        Rect target{0, 0, 64, 64};
        RGBForeColor(&kForeground);
        RGBBackColor(&kBackground);
        CopyBits(GetPortBitMapForCopyBits(g_picture), GetPortBitMapForCopyBits(GetWindowPort(window)), &source,
                 &target, srcCopy, nullptr);
        ForeColor(blackColor);
        BackColor(whiteColor);
    } else {
        RGBColor fill{0xC000, 0xF000, 0xC000};
        RGBForeColor(&fill);
        PaintRect(&port);
        ForeColor(blackColor);
    }
}

void mouseDownEvent(const EventRecord& event) {
    WindowRef window = nullptr;
    // Logs the position, part code, title and Command flag before acting.
    WindowPartCode part = FindWindow(event.where, &window);
    log("mouseDown " + std::to_string(event.where.h) + " " + std::to_string(event.where.v) + " part " +
        std::to_string(part) + " " + title(window) + ((event.modifiers & cmdKey) ? " cmd" : ""));
    switch (part) {
    case inContent:
        // A click in a window that is not in front only selects it and logs no "click" line.
        if (window != FrontWindow()) {
            SelectWindow(window);
        } else {
            Point local = event.where;
            // GlobalToLocal works in the current port, so the window's port is made current first.
            SetPortWindowPort(window);
            GlobalToLocal(&local);
            log("click " + title(window) + " " + std::to_string(local.h) + " " + std::to_string(local.v));
        }
        break;
    case inDrag: {
        Rect limit;
        // The drag limit is the gray region inset by 5 pixels on every side.
        GetRegionBounds(GetGrayRgn(), &limit);
        InsetRect(&limit, 5, 5);
        DragWindow(window, event.where, &limit);
        Rect content;
        GetWindowBounds(window, kWindowContentRgn, &content);
        log("dragged " + title(window) + " " + std::to_string(content.left) + " " + std::to_string(content.top));
        break;
    }
    case inGoAway:
        // Closing hides instead of disposing, so g_second and g_pictureWindow remain usable by the
        // h and s keys.
        if (TrackGoAway(window, event.where)) {
            log("close " + title(window));
            HideWindow(window);
        }
        break;
    case inZoomIn:
    case inZoomOut:
        if (TrackBox(window, event.where, part)) {
            ZoomWindow(window, part, false);
            log("zoom " + title(window));
        }
        break;
    default:
        break;
    }
}

// Logs the character, the key code and the modifiers without the button and active bits. Every key
// is logged, whether or not it is a command.
void keyDownEvent(const EventRecord& event) {
    char c = char(event.message & charCodeMask);
    unsigned code = (event.message & keyCodeMask) >> 8;
    char text[96];
    std::snprintf(text, sizeof text, "key 0x%02x 0x%02x 0x%04x", unsigned(static_cast<unsigned char>(c)), code,
                  unsigned(event.modifiers & ~(btnState | activeFlag)));
    log(text);
    // Command-Q ends the loop, and any Command key skips the single-letter commands.
    if ((event.modifiers & cmdKey) && (c == 'q' || c == 'Q')) g_done = true;
    if (event.modifiers & cmdKey) return;
    switch (c) {
    case 'h': HideWindow(g_second); break;
    case 's': ShowWindow(g_second); break;
    case 'b': SysBeep(1); break;
    case 'c': {
        // The sheet is made once and reused. Each showing attaches it to the current front
        // non-floating window and logs the result code.
        if (!g_sheet) {
            Rect bounds{0, 0, 80, 200};
            CreateNewWindow(kSheetWindowClass, kWindowNoAttributes, &bounds, &g_sheet);
            SetWTitle(g_sheet, reinterpret_cast<const unsigned char*>("\x05Sheet"));
        }
        OSStatus err = ShowSheetWindow(g_sheet, FrontNonFloatingWindow());
        log("sheet " + std::to_string(err));
        break;
    }
    case 'x':
        // Does nothing until a sheet has been made.
        if (g_sheet) log("unsheet " + std::to_string(HideSheetWindow(g_sheet)));
        break;
    default: break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: wintest_app RESOURCE_FILE LOG_FILE\n");
        return 2;
    }
    // The log is opened before any check, so a failed start leaves only a stderr message.
    g_log.open(argv[2], std::ios::app);
    TbxProcessRegistration registration;
    registration.signature = 'Wtst';
    registration.name = "wintest";
    TbxRegisterProcess(registration);
    ResFileRefNum refNum = 0;
    if (TbxOpenApplicationResFile(argv[1], &refNum) != noErr) {
        std::fprintf(stderr, "wintest_app: cannot open %s\n", argv[1]);
        return 1;
    }
    // A quit Apple event reaches quitHandler through AEProcessAppleEvent below.
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, quitHandler, nullptr, false);
    InitCursor();
    makePicture();
    g_pictureWindow = GetNewCWindow(128, nullptr, kFirstWindowOfClass);
    g_second = GetNewCWindow(129, nullptr, kFirstWindowOfClass);
    if (!g_pictureWindow || !g_second) {
        std::fprintf(stderr, "wintest_app: no windows (%d)\n", int(TbxLastWindowError()));
        return 1;
    }
    // The "ready" line marks the end of setup, after both windows exist.
    log("ready " + TbxDisplayName());
    while (!g_done) {
        EventRecord event;
        // Waits up to 30 ticks; with no event the loop only checks g_done again.
        if (!WaitNextEvent(everyEvent, &event, 30, nullptr)) continue;
        switch (event.what) {
        case mouseDown: mouseDownEvent(event); break;
        case mouseUp: log("mouseUp"); break;
        case keyDown:
        case autoKey: keyDownEvent(event); break;
        // Drawing happens between BeginUpdate and EndUpdate, so it is clipped to the update area
        // and the area is cleared afterwards.
        case updateEvt: {
            WindowRef window = TbxEventWindow(&event);
            BeginUpdate(window);
            drawContent(window);
            EndUpdate(window);
            log("update " + title(window));
            break;
        }
        case activateEvt:
            log("activate " + title(TbxEventWindow(&event)) + " " + ((event.modifiers & activeFlag) ? "1" : "0"));
            break;
        case osEvt:
            // The top byte of the message tells a suspend/resume event from the other OS events.
            if ((event.message >> 24) == suspendResumeMessage) log((event.message & resumeFlag) ? "resume" : "suspend");
            break;
        case kHighLevelEvent: AEProcessAppleEvent(&event); break;
        default: break;
        }
    }
    if (g_picture) DisposeGWorld(g_picture);
    return 0;
}
