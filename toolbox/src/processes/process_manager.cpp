// The Process Manager calls over the process table.
#include "process_table.h"

#include <toolbox/root.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#if TBX_PROCESSES_HAVE_FILES
#include <toolbox/files.h>
#endif

namespace fs = std::filesystem;
using namespace tbx::processes;

namespace {

// The front process's serial as decimal text, shared by every process through the table directory.
fs::path frontPath() { return TableDir() / "front"; }

// Processor time used by a process, in ticks; memory size in bytes (both from /proc, 0 when unreadable).
void readUsage(pid_t pid, UInt32& activeTicks, UInt32& sizeBytes) {
    activeTicks = 0;
    sizeBytes = 0;
    std::ifstream statFile("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold spaces or parentheses, so fields are read
    // after the last ')'; the first field after it is field 3.
    size_t close = stat.rfind(')');
    long perSecond = sysconf(_SC_CLK_TCK);
    if (close != std::string::npos && perSecond > 0) {
        std::istringstream fields(stat.substr(close + 1));
        std::string field;
        unsigned long long cpu = 0;
        // Fields 14 and 15 are user and system time in clock ticks; their sum is rescaled to
        // sixtieths of a second, so 250 ticks at 100 per second gives 150, clamped to 32 bits.
        for (int index = 3; fields >> field && index <= 15; ++index)
            if (index == 14 || index == 15) cpu += std::strtoull(field.c_str(), nullptr, 10);
        activeTicks = UInt32(std::min<unsigned long long>(cpu * 60 / (unsigned long long)perSecond, 0xFFFFFFFFu));
    }
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    unsigned long long pages = 0;
    if (statm >> pages) {
        // The first statm number is the program's size in pages; 1000 pages of 4096 bytes gives
        // 4096000 bytes, clamped to 32 bits.
        unsigned long long bytes = pages * (unsigned long long)sysconf(_SC_PAGESIZE);
        sizeBytes = UInt32(std::min<unsigned long long>(bytes, 0xFFFFFFFFu));
    }
}

}  // namespace

OSErr GetCurrentProcess(ProcessSerialNumber* psn) {
    if (!psn) return paramErr;
    UInt32 serial = CurrentSerial();
    if (!serial) return procNotFound;
    *psn = {0, serial};
    return noErr;
}

OSErr GetNextProcess(ProcessSerialNumber* psn) {
    if (!psn) return paramErr;
    std::vector<TbxProcessEntry> live = TbxListProcesses();
    // kNoProcess starts the walk at the lowest live serial.
    if (psn->highLongOfPSN == 0 && psn->lowLongOfPSN == kNoProcess) {
        if (live.empty()) return procNotFound;
        *psn = live.front().psn;
        return noErr;
    }
    TbxProcessEntry here;
    if (TbxFindProcess(*psn, here) != noErr) return paramErr;  // not a process: the walk cannot go on from it
    for (const auto& e : live) {
        // The list is sorted by serial, so the first larger serial is the next one, skipping
        // serials whose processes have ended; past the last one the PSN is set back to kNoProcess
        // so the walk can start over.
        if (e.psn.lowLongOfPSN > here.psn.lowLongOfPSN) {
            *psn = e.psn;
            return noErr;
        }
    }
    *psn = {0, kNoProcess};
    return procNotFound;
}

OSErr GetProcessInformation(const ProcessSerialNumber* psn, ProcessInfoRec* info) {
    if (!psn || !info) return paramErr;
    // Only the classic record length and the full record size are accepted.
    if (info->processInfoLength != kProcessInfoRecClassicLength && info->processInfoLength != sizeof(ProcessInfoRec))
        return paramErr;
    TbxProcessEntry e;
    if (OSErr err = TbxFindProcess(*psn, e); err != noErr) return err;
    if (info->processName) {
        // Writes a Pascal string of at most 31 bytes, so processName needs room for 32.
        size_t n = std::min<size_t>(e.name.size(), 31);
        info->processName[0] = UInt8(n);
        std::memcpy(info->processName + 1, e.name.data(), n);
    }
    info->processNumber = e.psn;
    info->processType = e.type;
    info->processSignature = e.signature;
    info->processMode = modeCanBackground | modeNeedSuspendResume | modeHighLevelEventAware | mode32BitCompatible |
                        (e.backgroundOnly ? UInt32(modeOnlyBackground) : 0u);
    info->processLocation = nullptr;
    readUsage(e.pid, info->processActiveTime, info->processSize);
    info->processFreeMem = 0;  // no memory partitions on this system
    info->processLauncher = e.launcher;
    info->processLaunchDate = e.launchDate;
    if (info->processAppRef) {
        OSStatus status = GetProcessBundleLocation(&e.psn, info->processAppRef);
        // The other fields are already filled when this error is returned.
        if (status != noErr) return OSErr(status);
    }
    return noErr;
}

OSStatus GetProcessBundleLocation(const ProcessSerialNumber* psn, FSRef* location) {
    if (!psn || !location) return paramErr;
    TbxProcessEntry e;
    if (OSErr err = TbxFindProcess(*psn, e); err != noErr) return err;
    // A process registered without a bundle path has no location.
    if (e.bundlePath.empty()) return fnfErr;
#if TBX_PROCESSES_HAVE_FILES
    return FSPathMakeRef(reinterpret_cast<const UInt8*>(e.bundlePath.c_str()), location, nullptr);
#else
    return unimpErr;
#endif
}

OSErr GetFrontProcess(ProcessSerialNumber* psn) {
    if (!psn) return paramErr;
    std::ifstream in(frontPath());
    UInt32 front = 0;
    TbxProcessEntry e;
    // The recorded serial counts only while its process lives; the special constants are never
    // taken as a front process.
    if (in >> front && front != kCurrentProcess && front != kSystemProcess &&
        TbxFindProcess(ProcessSerialNumber{0, front}, e) == noErr) {
        *psn = e.psn;
        return noErr;
    }
    // No front process recorded, or it has ended: the newest process with a user interface.
    std::vector<TbxProcessEntry> live = TbxListProcesses();
    // The list is in serial order, so walking it backwards finds the newest process that is not
    // background-only.
    for (auto it = live.rbegin(); it != live.rend(); ++it)
        if (!it->backgroundOnly) {
            *psn = it->psn;
            return noErr;
        }
    return procNotFound;
}

OSErr SetFrontProcess(const ProcessSerialNumber* psn) {
    if (!psn) return paramErr;
    TbxProcessEntry e;
    if (OSErr err = TbxFindProcess(*psn, e); err != noErr) return err;
    // A background-only process cannot become front.
    if (e.backgroundOnly) return appIsDaemon;
    // The file is replaced whole, so a reader in another process sees either the old serial or the
    // new one.
    return WriteFileAtomically(frontPath(), std::to_string(e.psn.lowLongOfPSN) + "\n") ? noErr : ioErr;
}

OSErr SameProcess(const ProcessSerialNumber* psn1, const ProcessSerialNumber* psn2, Boolean* result) {
    if (!psn1 || !psn2 || !result) return paramErr;
    // Only kCurrentProcess is resolved; the numbers are then compared as they are, with no check
    // that either process exists.
    auto resolve = [](ProcessSerialNumber psn) {
        if (psn.highLongOfPSN == 0 && psn.lowLongOfPSN == kCurrentProcess) psn.lowLongOfPSN = CurrentSerial();
        return psn;
    };
    ProcessSerialNumber a = resolve(*psn1), b = resolve(*psn2);
    *result = a.highLongOfPSN == b.highLongOfPSN && a.lowLongOfPSN == b.lowLongOfPSN;
    return noErr;
}

OSStatus GetProcessPID(const ProcessSerialNumber* psn, pid_t* pid) {
    if (!psn || !pid) return paramErr;
    TbxProcessEntry e;
    if (OSErr err = TbxFindProcess(*psn, e); err != noErr) return err;
    *pid = e.pid;
    return noErr;
}

OSStatus GetProcessForPID(pid_t pid, ProcessSerialNumber* psn) {
    if (!psn) return paramErr;
    TbxProcessEntry e;
    // The lookup goes through the full live list, which also removes entries of ended processes on
    // the way.
    if (OSErr err = TbxFindProcessByPID(pid, e); err != noErr) return err;
    *psn = e.psn;
    return noErr;
}
