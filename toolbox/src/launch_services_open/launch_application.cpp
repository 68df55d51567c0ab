// Launching application bundles: the executable from the Info.plist, the launch event, the world's environment,
// and a running instance reached instead of a second one.
#include "world_programs.h"

#include <toolbox/launch_services_open.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>
#include <toolbox/runloop.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Owns one Core Foundation reference and releases it when the holder leaves scope; a null
// reference is skipped, and copying is deleted so one reference is never released twice.
template <typename T>
struct CFHolder {
    T ref;
    explicit CFHolder(T r) : ref(r) {}
    ~CFHolder() {
        if (ref) CFRelease(ref);
    }
    CFHolder(const CFHolder&) = delete;
    CFHolder& operator=(const CFHolder&) = delete;
};

// Reads an Info.plist flag: a CFBoolean gives its value, a string counts as true only when it is
// exactly "1", "YES" or "true", and anything else, numbers or a missing key included, is false.
bool flagValue(CFTypeRef value) {
    if (!value) return false;
    if (CFGetTypeID(value) == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    std::string text = CFGetTypeID(value) == CFStringGetTypeID() ? TbxCFStringUTF8(static_cast<CFStringRef>(value)) : "";
    return text == "1" || text == "YES" || text == "true";
}

// The host path of one item, canonical (links inside the root resolved), for comparing bundle locations.
fs::path canonicalHost(const std::string& macPath) {
    // An unresolvable path gives an empty path here.
    fs::path host;
    if (TbxHostPath(macPath, host) != noErr) return {};
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(host, ec);
    // When canonicalizing fails, the plain host path is compared instead.
    return ec ? host : canonical;
}

// A running process of the world started from this bundle.
bool findRunning(const std::string& bundleMacPath, ProcessSerialNumber& psn) {
    fs::path wanted = canonicalHost(bundleMacPath);
    // The first listed process whose bundle path resolves to the same host location wins; entries
    // without a bundle path are skipped.
    for (const TbxProcessEntry& entry : TbxListProcesses()) {
        if (!entry.bundlePath.empty() && canonicalHost(entry.bundlePath) == wanted) {
            psn = entry.psn;
            return true;
        }
    }
    return false;
}

// 'odoc' with the documents, or 'rapp', to the running instance.
OSStatus reachRunning(const ProcessSerialNumber& psn, const std::vector<std::string>& documents) {
    AEAddressDesc address;
    OSErr err = AECreateDesc(typeProcessSerialNumber, &psn, sizeof psn, &address);
    if (err != noErr) return err;
    AppleEvent event;
    err = AECreateAppleEvent(kCoreEventClass, documents.empty() ? kAEReopenApplication : kAEOpenDocuments, &address,
                             kAutoGenerateReturnID, kAnyTransactionID, &event);
    AEDisposeDesc(&address);
    if (err != noErr) return err;
    if (!documents.empty()) {
        AEDescList list;
        err = AECreateList(nullptr, 0, false, &list);
        for (size_t i = 0; err == noErr && i < documents.size(); ++i)
            err = AEPutPtr(&list, long(i + 1), typeUTF8Text, documents[i].data(), Size(documents[i].size()));
        if (err == noErr) err = AEPutParamDesc(&event, keyDirectObject, &list);
        AEDisposeDesc(&list);
    }
    if (err == noErr) {
        AppleEvent reply;
        AEInitializeDesc(&reply);
        // With kAENoReply the send does not wait for the running application to handle the event,
        // so noErr only means the event was sent.
        err = AESend(&event, &reply, kAENoReply, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
        AEDisposeDesc(&reply);
    }
    AEDisposeDesc(&event);
    return err;
}

// Waits until the new process has registered or has ended. A registration is a file renamed into the process
// table's folder: watched for that, the wait ends as soon as it happens (checked every 2 ms besides, for a
// registration that came before the watch or a system without the watch).
OSStatus awaitRegistration(pid_t pid) {
    // The wait gives up after 10 seconds of monotonic time, and the result stays
    // kLSLaunchInProgressErr.
    const double deadline = TbxMonotonicSeconds() + 10.0;
    int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // If the watch cannot be created or attached to the process table's folder, the loop falls
    // back to sleeping 2 ms between checks.
    if (watch >= 0 && ::inotify_add_watch(watch, TbxRunDir("processes").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        ::close(watch);
        watch = -1;
    }
    OSStatus status = kLSLaunchInProgressErr;
    while (TbxMonotonicSeconds() < deadline) {
        TbxProcessEntry entry;
        // Registered, or ended on its own (a second instance, for instance).
        if (TbxFindProcessByPID(pid, entry) == noErr || !TbxProcessAlive(pid, 0)) {
            status = noErr;
            break;
        }
        if (watch < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        pollfd ready{watch, POLLIN, 0};
        // Waits at most 2 ms for an event; the events are read away and ignored because only the
        // wake-up matters, and the next pass checks the table itself.
        if (::poll(&ready, 1, 2) > 0) {
            char events[4096];
            while (::read(watch, events, sizeof events) > 0) {
            }
        }
    }
    if (watch >= 0) ::close(watch);
    return status;
}

}  // namespace

OSStatus TbxLaunchApplication(const std::string& bundleMacPath, const std::vector<std::string>& documents,
                              LSLaunchFlags flags, pid_t* pid) {
    if (pid) *pid = 0;
    fs::path bundleHost;
    // A missing folder on the way to the bundle is reported as a missing file.
    if (OSErr err = TbxHostPath(bundleMacPath, bundleHost); err != noErr) return err == dirNFErr ? OSStatus(fnfErr) : OSStatus(err);
    struct stat info {};
    if (::stat(bundleHost.c_str(), &info) != 0) return fnfErr;
    // A bundle must be a directory; a plain file here is not an application.
    if (!S_ISDIR(info.st_mode)) return kLSNotAnApplicationErr;

    CFHolder<CFURLRef> url(CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(bundleMacPath.data()), CFIndex(bundleMacPath.size()), true));
    CFHolder<CFBundleRef> bundle(url.ref ? CFBundleCreate(kCFAllocatorDefault, url.ref) : nullptr);
    if (!bundle.ref) return kLSNotAnApplicationErr;
    bool backgroundOnly = flagValue(CFBundleGetValueForInfoDictionaryKey(bundle.ref, CFSTR("LSBackgroundOnly"))) ||
                          flagValue(CFBundleGetValueForInfoDictionaryKey(bundle.ref, CFSTR("LSUIElement")));
    // Bundles marked background-only or as agents are refused only when the caller asked to
    // inhibit them.
    if (backgroundOnly && (flags & kLSLaunchInhibitBGOnly)) return kLSNotAnApplicationErr;
    CFHolder<CFURLRef> executable(CFBundleCopyExecutableURL(bundle.ref));
    if (!executable.ref) return kLSNoExecutableErr;
    CFHolder<CFStringRef> executablePath(CFURLCopyFileSystemPath(executable.ref, kCFURLPOSIXPathStyle));
    fs::path executableHost;
    // The executable must resolve inside the root, be a regular file and be executable by this
    // process; otherwise it counts as missing.
    if (TbxHostPath(TbxCFStringUTF8(executablePath.ref), executableHost) != noErr ||
        ::stat(executableHost.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(executableHost.c_str(), X_OK) != 0)
        return kLSNoExecutableErr;

    ProcessSerialNumber running{0, 0};
    // Unless a new instance is forced, a running instance of the same bundle gets the documents as
    // an event and no process starts; *pid stays 0 in that case.
    if (!(flags & kLSLaunchNewInstance) && findRunning(bundleMacPath, running)) return reachRunning(running, documents);

    std::vector<std::string> extra;
    if (!(flags & kLSLaunchNoParams)) {
        // Whatever the launch event prepares lands in extra, which becomes environment
        // assignments; with kLSLaunchNoParams extra stays empty.
        if (OSErr err = TbxPrepareLaunchEvent(documents, extra); err != noErr) return err;
    }
    pid_t launched = 0;
    // argv holds only the executable's host path, so documents reach the new process only through
    // the environment.
    OSStatus status = tbx_launch::SpawnDetached(executableHost.string(), {executableHost.string()},
                                                TbxWorldEnvironment(extra), &launched);
    // A spawn that fails for a missing or non-executable file reports kLSNoExecutableErr; other
    // errors pass through unchanged.
    if (status != noErr) return status == fnfErr || status == permErr ? OSStatus(kLSNoExecutableErr) : status;
    if (pid) *pid = launched;
    // With kLSLaunchAsync the call returns once the process exists; otherwise it also waits for
    // the process to register or exit.
    return (flags & kLSLaunchAsync) ? OSStatus(noErr) : awaitRegistration(launched);
}
