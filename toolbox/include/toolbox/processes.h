// Process Manager: the table of the world's running processes, their serial numbers, the front process.
//
// Each toolbox process registers itself at start-up (TbxRegisterProcess): one small file per process in
// "<run dir>/processes/<serial>.proc", written atomically, plus the process's port: a Unix socket beside it
// through which Apple events and other messages reach it. Entries whose process has gone (pid gone, a zombie,
// or the pid reused by a process with another start time) are ignored and removed by whoever walks the table.
#pragma once

#include <toolbox/types.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct FSRef;

enum : OSErr {
    procNotFound = -600,
    memFragErr = -601,
    appModeErr = -602,
    protocolErr = -603,
    hardwareConfigErr = -604,
    appMemFullErr = -605,
    appIsDaemon = -606,
    connectionInvalid = -609,
};

// Serial numbers: the low long of a ProcessSerialNumber; the high long is always 0 here.
enum : UInt32 {
    kNoProcess = 0,
    kSystemProcess = 1,
    kCurrentProcess = 2,
};

// processMode bits.
enum : UInt32 {
    modeReserved = 0x01000000,
    modeControlPanel = 0x00080000,
    modeLaunchDontSwitch = 0x00040000,
    modeDeskAccessory = 0x00020000,
    modeMultiLaunch = 0x00010000,
    modeNeedSuspendResume = 0x00004000,
    modeCanBackground = 0x00001000,
    modeDoesActivateOnFGSwitch = 0x00000800,
    modeOnlyBackground = 0x00000400,
    modeGetFrontClicks = 0x00000200,
    modeGetAppDiedMsg = 0x00000100,
    mode32BitCompatible = 0x00000080,
    modeHighLevelEventAware = 0x00000040,
    modeLocalAndRemoteHLEvents = 0x00000020,
    modeStationeryAware = 0x00000010,
    modeUseTextEditServices = 0x00000008,
};

// The classic information record. Callers set processInfoLength to the size they pass: the classic length 60
// (the record of 32-bit systems, what the system's own code passes) and sizeof(ProcessInfoRec) are accepted and
// both get every field. processName (a Str31 buffer) and processAppRef are filled when not null.
struct ProcessInfoRec {
    UInt32 processInfoLength;
    StringPtr processName;
    ProcessSerialNumber processNumber;
    UInt32 processType;
    OSType processSignature;
    UInt32 processMode;
    Ptr processLocation;
    UInt32 processSize;
    UInt32 processFreeMem;
    ProcessSerialNumber processLauncher;
    UInt32 processLaunchDate;  // ticks (1/60 s) of the system clock at launch
    UInt32 processActiveTime;  // ticks of processor time used so far
    FSRef* processAppRef;
};
typedef ProcessInfoRec* ProcessInfoRecPtr;
enum : UInt32 { kProcessInfoRecClassicLength = 60 };

OSErr GetCurrentProcess(ProcessSerialNumber* psn);
// Walks the live processes in launch order: from kNoProcess the first, procNotFound after the last.
OSErr GetNextProcess(ProcessSerialNumber* psn);
OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info);
// The front process: the one whose display has the input focus (set by SetFrontProcess); when that one has gone,
// the most recently launched process that is not background-only. procNotFound when there is none.
OSErr GetFrontProcess(ProcessSerialNumber* psn);
// appIsDaemon for a background-only process, procNotFound for one that does not run.
OSErr SetFrontProcess(const ProcessSerialNumber* psn);
OSErr SameProcess(const ProcessSerialNumber* psn1, const ProcessSerialNumber* psn2, Boolean* result);
OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid);
OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber* psn);
// The path of the process's bundle (or executable) as an FSRef; fnfErr when it has none.
OSStatus GetProcessBundleLocation(const ProcessSerialNumber* psn, FSRef* location);
// Runs the exit hooks (last added first), leaves the process table and ends the process with status 0.
[[noreturn]] void ExitToShell();

// ---- The platform side: registration and the table itself ----

struct TbxProcessRegistration {
    OSType signature = 0x3F3F3F3F;  // four question marks: no signature
    OSType type = 'APPL';
    std::string name;           // as shown in process lists (at most 31 bytes reach processName)
    std::string bundlePath;     // Mac path of the bundle or executable; empty when there is none
    bool backgroundOnly = false;
    bool systemProcess = false; // the login window's stand-in: it answers to kSystemProcess
};

// Registers the calling process: allocates its serial number, opens its port and publishes its entry. A second
// call fails with paramErr. The launcher's serial number comes from $TBX_LAUNCHER when a launcher set it.
// The entry and the port are removed at exit (normal exit or ExitToShell); a crash leaves a dead entry that the
// next walker cleans.
OSErr TbxRegisterProcess(const TbxProcessRegistration& registration);
// Registers the calling process from its main bundle's Info.plist: CFBundleSignature, CFBundlePackageType,
// CFBundleName (else CFBundleExecutable), LSBackgroundOnly or LSUIElement, and the bundle's path. fnfErr when
// the program has no main bundle. (Part of toolbox_processes when the CoreFoundation subset is in the build.)
OSErr TbxRegisterMainBundleProcess();
// Leaves the table (the entry and the port go away). Nothing for an unregistered process.
void TbxUnregisterProcess();
bool TbxProcessIsRegistered();

// The listening socket of the calling process's port (-1 before registration). The Apple Event Manager accepts
// connections on it from the run loop.
int TbxProcessPortDescriptor();

// Connects to a process's port and checks that the peer is that process and belongs to our user (SO_PEERCRED).
// connectionInvalid when it cannot be reached or is someone else. The blocking descriptor is the caller's.
struct TbxProcessEntry;
OSErr TbxConnectProcessPort(const TbxProcessEntry& entry, int& fd);

// One live entry of the table.
struct TbxProcessEntry {
    ProcessSerialNumber psn{0, 0};
    pid_t pid = 0;
    UInt64 startTime = 0;  // the process's start time in clock ticks since boot (/proc/<pid>/stat)
    OSType signature = 0;
    OSType type = 0;
    std::string name;
    std::string bundlePath;
    bool backgroundOnly = false;
    bool systemProcess = false;
    ProcessSerialNumber launcher{0, 0};
    UInt32 launchDate = 0;
    std::string portPath;  // host path of the process's socket
};

// The live processes in launch order (serial number); dead entries met on the way are removed.
std::vector<TbxProcessEntry> TbxListProcesses();
// kCurrentProcess and kSystemProcess are resolved; procNotFound when no live process has the number.
OSErr TbxFindProcess(const ProcessSerialNumber& psn, TbxProcessEntry& entry);
// The first live process (launch order) with that signature.
OSErr TbxFindProcessBySignature(OSType signature, TbxProcessEntry& entry);
OSErr TbxFindProcessByPID(pid_t pid, TbxProcessEntry& entry);

// Adds a hook that ExitToShell and a normal exit run before the process leaves the table (last added first).
void TbxAddExitHook(std::function<void()> hook);

// Whether a pid names a live process that started at startTime (0: any start time).
bool TbxProcessAlive(pid_t pid, UInt64 startTime);
// The start time of a live process in clock ticks since boot; 0 when it does not run.
UInt64 TbxProcessStartTime(pid_t pid);
