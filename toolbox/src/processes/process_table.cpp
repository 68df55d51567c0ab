// The process table: one small text file per process, "<run dir>/processes/<serial>.proc".
#include "process_table.h"

#include <toolbox/root.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace tbx::processes {

namespace {

// Serials below this are reserved for the constants; ParseEntry rejects them and AllocateSerial
// never hands them out.
const UInt32 kFirstSerial = 100;  // below: the constants kNoProcess, kSystemProcess, kCurrentProcess

bool parseUnsigned(const std::string& text, UInt64& value) {
    // Base 0 accepts the 0x form that hex writes; stoull would take a leading sign, so one is
    // rejected, and every character must be used, so "12x" fails; twenty characters is the length
    // of the largest 64-bit decimal.
    if (text.empty() || text.size() > 20) return false;
    try {
        size_t used = 0;
        value = std::stoull(text, &used, 0);
        return used == text.size() && text[0] != '-' && text[0] != '+';
    } catch (const std::exception&) {
        return false;
    }
}

std::string hex(UInt32 value) {
    char buffer[16];
    // Eight hex digits with a 0x prefix, so 0x61626364 prints as is and parseUnsigned reads it
    // back.
    std::snprintf(buffer, sizeof buffer, "0x%08x", value);
    return buffer;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Names and bundle paths may hold any character but NUL: a backslash and a line end are written as \\ and \n,
// so that one value stays on its line.
std::string escapeValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

std::optional<std::string> unescapeValue(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        if (text[i] == '\\') out += '\\';
        else if (text[i] == 'n') out += '\n';
        else return std::nullopt;
    }
    return out;
}

}  // namespace

fs::path TableDir() { return TbxRunDir("processes"); }

fs::path EntryPath(UInt32 serial) { return TableDir() / (std::to_string(serial) + ".proc"); }
fs::path PortPath(UInt32 serial) { return TableDir() / (std::to_string(serial) + ".sock"); }

// Eleven keys, one per line; the port path is not stored, because liveEntryAt derives it from the
// serial.
std::string FormatEntry(const TbxProcessEntry& e) {
    std::ostringstream out;
    out << "serial=" << e.psn.lowLongOfPSN << "\n"
        << "pid=" << e.pid << "\n"
        << "start=" << e.startTime << "\n"
        << "signature=" << hex(e.signature) << "\n"
        << "type=" << hex(e.type) << "\n"
        << "background=" << (e.backgroundOnly ? 1 : 0) << "\n"
        << "system=" << (e.systemProcess ? 1 : 0) << "\n"
        << "launcher=" << e.launcher.lowLongOfPSN << "\n"
        << "launchdate=" << e.launchDate << "\n"
        << "name=" << escapeValue(e.name) << "\n"
        << "bundle=" << escapeValue(e.bundlePath) << "\n";
    return out.str();
}

std::optional<TbxProcessEntry> ParseEntry(const std::string& text) {
    TbxProcessEntry e;
    // Each of the eleven keys sets its own bit; a repeated key overwrites the earlier value.
    unsigned seen = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        // A line without '=', an unknown key or an out-of-range number rejects the whole file, so
        // a damaged entry is never half-read.
        if (eq == std::string::npos) return std::nullopt;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "name") {
            std::optional<std::string> name = unescapeValue(value);
            if (!name) return std::nullopt;
            e.name = *name;
            seen |= 1u << 0;
            continue;
        }
        if (key == "bundle") {
            std::optional<std::string> bundle = unescapeValue(value);
            if (!bundle) return std::nullopt;
            e.bundlePath = *bundle;
            seen |= 1u << 1;
            continue;
        }
        UInt64 n = 0;
        if (!parseUnsigned(value, n)) return std::nullopt;
        // The pid must be positive and fit a signed 32-bit value; the two flags must be 0 or 1.
        if (key == "serial" && n <= 0xFFFFFFFFu) e.psn = {0, UInt32(n)}, seen |= 1u << 2;
        else if (key == "pid" && n > 0 && n <= 0x7FFFFFFF) e.pid = pid_t(n), seen |= 1u << 3;
        else if (key == "start") e.startTime = n, seen |= 1u << 4;
        else if (key == "signature" && n <= 0xFFFFFFFFu) e.signature = OSType(n), seen |= 1u << 5;
        else if (key == "type" && n <= 0xFFFFFFFFu) e.type = OSType(n), seen |= 1u << 6;
        else if (key == "background" && n <= 1) e.backgroundOnly = n, seen |= 1u << 7;
        else if (key == "system" && n <= 1) e.systemProcess = n, seen |= 1u << 8;
        else if (key == "launcher" && n <= 0xFFFFFFFFu) e.launcher = {0, UInt32(n)}, seen |= 1u << 9;
        else if (key == "launchdate" && n <= 0xFFFFFFFFu) e.launchDate = UInt32(n), seen |= 1u << 10;
        else return std::nullopt;
    }
    // All eleven bits must be set, 0x7FF, and the serial must be at least kFirstSerial.
    if (seen != (1u << 11) - 1 || e.psn.lowLongOfPSN < kFirstSerial) return std::nullopt;
    return e;
}

bool WriteFileAtomically(const fs::path& path, const std::string& contents) {
    fs::path temp = path;
    // The temporary name carries the writer's pid, so two processes writing the same file do not
    // share a temporary.
    temp += ".tmp." + std::to_string(getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes or a failure other than EINTR ends the loop, and the short count
        // then fails the call.
        if (n <= 0) break;
        done += size_t(n);
    }
    // No fsync: the table describes running processes, which a power loss ends too, and the rename alone makes an
    // entry appear whole to every other process.
    bool ok = done == contents.size();
    ok = ::close(fd) == 0 && ok;
    // Rename replaces the target in one step; on any failure the temporary is removed and the old
    // file stays.
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

UInt32 AllocateSerial() {
    fs::path path = TableDir() / "serial";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    // The exclusive lock serialises allocation across processes; the wait is retried when a signal
    // interrupts it.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    char buffer[32] = {};
    ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    UInt64 last = 0;
    // An empty, unparsable or out-of-range counter restarts at kFirstSerial - 1, so the first
    // serial handed out is 100, and a counter at or past 0xFFFFFFF0 wraps back to 100.
    if (n <= 0 || !parseUnsigned(std::string(buffer, size_t(n)), last) || last < kFirstSerial - 1 ||
        last >= 0xFFFFFFF0u)
        last = kFirstSerial - 1;
    // Example: a file holding 137 yields 138, which is written back in its place.
    UInt32 serial = UInt32(last + 1);
    std::string text = std::to_string(serial);
    bool ok = ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size());
    ::close(fd);  // releases the lock
    // 0 means failure; it can never be a real serial, being below kFirstSerial.
    return ok ? serial : 0;
}

UInt64 ReadStartTime(pid_t pid, bool& zombie) { return TbxReadProcessStartTime(pid, zombie); }

}  // namespace tbx::processes

using namespace tbx::processes;

UInt64 TbxProcessStartTime(pid_t pid) {
    if (pid <= 0) return 0;
    bool zombie = false;
    UInt64 start = ReadStartTime(pid, zombie);
    // A zombie has ended, so it reports no start time.
    return zombie ? 0 : start;
}

bool TbxProcessAlive(pid_t pid, UInt64 startTime) {
    if (pid <= 0) return false;
    if (pid == ::getpid()) {
        // This process lives; its start time never changes, so /proc is read for it once (after a fork, the
        // child has another process id and reads its own).
        static thread_local pid_t knownPid = 0;
        static thread_local UInt64 knownStart = 0;
        // The cache is per thread, so each thread reads /proc once for itself.
        if (knownPid != pid) {
            knownStart = TbxProcessStartTime(pid);
            knownPid = pid;
        }
        // A startTime of 0 matches any start.
        return startTime == 0 || knownStart == startTime;
    }
    // Only ESRCH counts as gone; a process that exists but cannot be signalled is still checked by
    // its start time, which tells a reused pid from the recorded process.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
    UInt64 start = TbxProcessStartTime(pid);
    return start != 0 && (startTime == 0 || start == startTime);
}

namespace {

// The entry of one table file when it is whole and its process lives; a dead process's entry and port are removed.
std::optional<TbxProcessEntry> liveEntryAt(const fs::path& path) {
    std::optional<TbxProcessEntry> entry = ParseEntry(readFile(path));
    // The file's name must match the serial inside it, so 137.proc must hold serial=137.
    if (!entry || path.stem() != std::to_string(entry->psn.lowLongOfPSN)) {
        return std::nullopt;  // missing, unreadable or half-made by someone else: not an entry, but not ours to delete
    }
    if (!TbxProcessAlive(entry->pid, entry->startTime)) {
        std::error_code ignored;
        // Errors are ignored, so a file that is already gone is not a failure.
        fs::remove(path, ignored);
        fs::remove(PortPath(entry->psn.lowLongOfPSN), ignored);
        return std::nullopt;
    }
    // The port path is derived from the serial rather than stored in the entry.
    entry->portPath = PortPath(entry->psn.lowLongOfPSN).string();
    return entry;
}

}  // namespace

std::vector<TbxProcessEntry> TbxListProcesses() {
    std::vector<TbxProcessEntry> live;
    std::error_code ec;
    // A missing or unreadable table directory sets ec and ends the loop, giving an empty list;
    // temporaries from WriteFileAtomically end in a pid, not .proc, and are skipped.
    for (const auto& item : fs::directory_iterator(TableDir(), ec)) {
        if (item.path().extension() != ".proc") continue;
        if (std::optional<TbxProcessEntry> entry = liveEntryAt(item.path())) live.push_back(*entry);
    }
    // Sorted by ascending serial; GetNextProcess and GetFrontProcess rely on this order.
    std::sort(live.begin(), live.end(), [](const TbxProcessEntry& a, const TbxProcessEntry& b) {
        return a.psn.lowLongOfPSN < b.psn.lowLongOfPSN;
    });
    return live;
}

OSErr TbxFindProcess(const ProcessSerialNumber& psn, TbxProcessEntry& entry) {
    // Only serials with a zero high word are in the table.
    if (psn.highLongOfPSN != 0) return procNotFound;
    UInt32 serial = psn.lowLongOfPSN;
    if (serial == kCurrentProcess) {
        serial = CurrentSerial();
        if (!serial) return procNotFound;
    }
    if (serial == kSystemProcess) {
        // The first system process in serial order is returned.
        for (const auto& e : TbxListProcesses()) {
            if (e.systemProcess) {
                entry = e;
                return noErr;
            }
        }
        return procNotFound;
    }
    // A serial number names its own file: only that one is read (the editor asks for the front process at
    // every idle turn).
    std::optional<TbxProcessEntry> found = liveEntryAt(TableDir() / (std::to_string(serial) + ".proc"));
    if (!found) return procNotFound;
    entry = *found;
    return noErr;
}

OSErr TbxFindProcessBySignature(OSType signature, TbxProcessEntry& entry) {
    for (const auto& e : TbxListProcesses()) {
        // The lowest serial with the signature wins when several share it.
        if (e.signature == signature) {
            entry = e;
            return noErr;
        }
    }
    return procNotFound;
}

OSErr TbxFindProcessByPID(pid_t pid, TbxProcessEntry& entry) {
    for (const auto& e : TbxListProcesses()) {
        // The lowest matching serial wins.
        if (e.pid == pid) {
            entry = e;
            return noErr;
        }
    }
    return procNotFound;
}
