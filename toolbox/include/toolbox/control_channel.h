// The control channel of a GUI process: a Unix socket in the root's run directory,
// "<run dir>/gui/<pid>.sock", through which a test or a person scripts the program from outside. Only
// processes of the same user may connect (SO_PEERCRED). It is served from the run loop, so WaitNextEvent and
// every modal loop that waits for input (StillDown, GetMouse, Delay, TbxServeEvents) answer it.
//
// Protocol: one JSON object per line each way. A request names its command in "cmd"; the reply has "ok"
// (true/false) and, on failure, "error". Commands:
//   {"cmd":"windows"}                        -> {"windows":[...]}: front to back, see TbxWindowReport
//   {"cmd":"click","x":..,"y":..,"modifiers":..}
//   {"cmd":"drag","x1":..,"y1":..,"x2":..,"y2":..,"steps":N,"modifiers":..}
//   {"cmd":"mouse-down","x":..,"y":..,"modifiers":..}   a drag in parts: the button stays down (with the
//   {"cmd":"mouse-move","x":..,"y":..,"steps":N}         modifiers) until mouse-up; moves go in N even steps
//   {"cmd":"mouse-up"[,"x":..,"y":..]}                   (default 1) from the last position the channel queued
//   {"cmd":"key","key":"return"|"a"|...,"modifiers":..}
//   {"cmd":"beeps"}                          -> {"beeps":N}
//   {"cmd":"screenshot","path":"/host/path.png"}
//   {"cmd":"wait-idle"}                      answered when the program waits for events with nothing pending,
//                                            or waits for the pointer while the button is held
//   {"cmd":"focus","in":true|false}          the display gains or loses the input focus
//   {"cmd":"menu-bar",...}                   and any command registered with TbxRegisterControlCommand
// Scripted input is queued as raw input (display.h), the same path as SDL input; coordinates are global.
#pragma once

#include <toolbox/types.h>

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

// ---- The program's side ----
// Opens the socket (once; TbxGUIStart does it). False with a message on stderr when it cannot.
bool TbxControlChannelStart();
void TbxControlChannelStop();
// The host path of the socket of a process.
std::string TbxControlChannelPath(pid_t pid);

// The Event Manager reports when the program waits for events with nothing pending; waiting "wait-idle"
// requests are answered then.
void TbxControlChannelIdle();

// What the "windows" command lists; the Window Manager sets the window reporter, the Control Manager the
// control reporter (called per window; controls as one flat list, embedded ones included).
struct TbxControlReport {
    UInt64 handle = 0;   // a number naming the control in this process
    UInt64 parent = 0;   // the embedding control's handle; 0 for the root
    OSType signature = 0;
    SInt32 id = 0;       // the control ID's id
    std::string kind;    // e.g. "push button", "list box"
    SInt32 value = 0, minimum = 0, maximum = 0;
    SInt16 highlight = 0;
    bool visible = true;
    bool active = true;
    std::string title;   // UTF-8
    Rect bounds{0, 0, 0, 0};  // global
};
struct TbxWindowReport {
    UInt64 handle = 0;
    std::string title;   // UTF-8
    SInt16 kind = 0;     // GetWindowKind
    UInt32 windowClass = 0;
    Rect structure{0, 0, 0, 0};  // global
    Rect content{0, 0, 0, 0};    // global
    bool visible = false;
    bool hilited = false;
    UInt64 sheetParent = 0;
    std::vector<TbxControlReport> controls;
};
void TbxSetWindowReporter(std::function<std::vector<TbxWindowReport>()> reporter);
void TbxSetControlReporter(std::function<void(void* window, std::vector<TbxControlReport>& controls)> reporter);
// The control reporter for a window (the Window Manager calls it while building its report).
void TbxReportControls(void* window, std::vector<TbxControlReport>& controls);

// Adds a command (e.g. "menu-bar" by the Menu Manager). The handler gets the request and fills the reply;
// "ok" is set to true unless it sets it. A command registered twice: the later handler wins.
void TbxRegisterControlCommand(const std::string& name,
                               std::function<void(const nlohmann::json& request, nlohmann::json& reply)> handler);

// ---- The client's side (tbx gui, tests) ----
// Sends one request to the process and waits up to timeoutSeconds for the reply. False with why on failure
// (no such socket, refused, timed out, malformed reply).
bool TbxControlRequest(pid_t pid, const nlohmann::json& request, nlohmann::json& reply, double timeoutSeconds,
                       std::string* why);
