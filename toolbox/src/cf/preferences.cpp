// CF preferences: one property-list file per (domain, user, host), cached in memory, written on synchronize.
#include "runtime.h"

#include <toolbox/files.h>

#include <toolbox/root.h>
#include <toolbox/security.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace fs = std::filesystem;

// Each constant is matched with CFEqual in domainFile, so an equal string passed by a caller
// selects the same meaning.
const CFStringRef kCFPreferencesCurrentApplication = CFSTR("kCFPreferencesCurrentApplication");
const CFStringRef kCFPreferencesAnyApplication = CFSTR("kCFPreferencesAnyApplication");
const CFStringRef kCFPreferencesCurrentUser = CFSTR("kCFPreferencesCurrentUser");
const CFStringRef kCFPreferencesAnyUser = CFSTR("kCFPreferencesAnyUser");
const CFStringRef kCFPreferencesCurrentHost = CFSTR("kCFPreferencesCurrentHost");
const CFStringRef kCFPreferencesAnyHost = CFSTR("kCFPreferencesAnyHost");

namespace {

// Represents one cached preference file. values answers reads at once. pending holds only the
// changes since the last successful synchronize, replayed onto a fresh disk read so that other
// keys changed on disk are kept.
struct Domain {
    std::string file;                     // Mac path of the property-list file
    bool anyUser = false;                 // written for every user (readable by all)
    CFMutableDictionaryRef values = nullptr;  // what was read, with the pending changes applied
    // Each key and each non-NULL value is a reference this Domain owns; clearPending releases
    // them.
    std::vector<std::pair<CFStringRef, CFTypeRef>> pending;  // key -> new value (NULL: removed)

    ~Domain() {
        if (values) CFRelease(values);
        clearPending();
    }
    void clearPending() {
        for (auto& [k, v] : pending) {
            CFRelease(k);
            if (v) CFRelease(v);
        }
        pending.clear();
    }
};

// Guards domains() and every Domain in it. Each public function takes this lock, and domainFor and
// setValue expect it to be held.
std::mutex g_lock;
std::map<std::string, std::unique_ptr<Domain>>& domains() {
    // The map is allocated and never deleted, so it remains valid even if used during static
    // destruction.
    static auto* map = new std::map<std::string, std::unique_ptr<Domain>>();
    return *map;
}

// Refuses names that could form a different path: empty, ".", "..", or any name containing a slash
// or NUL.
bool validName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Without a main bundle identifier, falls back to the executable's file name read through
// /proc/self/exe. If that cannot be read, it uses "unknown".
std::string currentApplicationID() {
    if (CFStringRef id = CFBundleGetIdentifier(CFBundleGetMainBundle())) return TbxCFStringUTF8(id);
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? "unknown" : exe.filename().string();
}

// Turns slashes into underscores so a host name cannot add a path component. validName still
// refuses "." and "..".
std::string hostID(const std::string& host) {
    std::string id = host;
    for (char& c : id)
        if (c == '/') c = '_';
    return id;
}

// The file of a (domain, user, host) triple; false when a name is refused.
bool domainFile(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName, std::string& file, bool& anyUser) {
    if (!applicationID || !userName || !hostName) return false;
    // For example, an application "app" for the current user and any host gives the home path plus
    // "/Library/Preferences/app.plist".
    std::string app = CFEqual(applicationID, kCFPreferencesCurrentApplication) ? currentApplicationID()
                      : CFEqual(applicationID, kCFPreferencesAnyApplication)   ? ".GlobalPreferences"
                                                                               : TbxCFStringUTF8(applicationID);
    if (!validName(app)) return false;
    std::string folder;
    anyUser = CFEqual(userName, kCFPreferencesAnyUser);
    if (anyUser) {
        folder = "/Library/Preferences";
    } else if (CFEqual(userName, kCFPreferencesCurrentUser)) {
        folder = TbxHomePath() + "/Library/Preferences";
    } else {
        std::string user = TbxCFStringUTF8(userName);
        if (!validName(user)) return false;
        folder = "/Users/" + user + "/Library/Preferences";
    }
    if (CFEqual(hostName, kCFPreferencesAnyHost)) {
        file = folder + "/" + app + ".plist";
        return true;
    }
    std::string host = CFEqual(hostName, kCFPreferencesCurrentHost) ? TbxHostName() : TbxCFStringUTF8(hostName);
    host = hostID(host);
    if (!validName(host)) return false;
    // Host-specific files go in ByHost with the host inserted before the suffix, for example
    // "app.myhost.plist".
    file = folder + "/ByHost/" + app + "." + host + ".plist";
    return true;
}

// Reads the file: a dictionary (empty when the file does not exist), or NULL when it cannot be read or parsed.
CFMutableDictionaryRef readFile(const std::string& file) {
    // A new empty dictionary that retains its keys and values, used for "no preferences yet".
    auto empty = [] {
        return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    };
    fs::path host;
    // A missing file or folder means nothing has been stored yet, not an error. Other mapping
    // failures make the file unreadable.
    OSErr err = TbxHostPath(file, host);
    if (err == fnfErr || err == dirNFErr) return empty();
    if (err != noErr) return nullptr;
    std::ifstream in(host, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // An open failure is checked against existence again, so a file that vanished reads as
        // empty and not as an error.
        if (!fs::exists(host, ec)) return empty();
        std::fprintf(stderr, "CFPreferences: %s cannot be opened\n", file.c_str());
        return nullptr;
    }
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = TbxCFDataCreate(std::move(bytes));
    CFErrorRef error = nullptr;
    // Mutable containers let setValue and applyPending change the returned dictionary in place.
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainers, nullptr, &error);
    CFRelease(data);
    if (!plist || CFGetTypeID(plist) != CFDictionaryGetTypeID()) {
        std::fprintf(stderr, "CFPreferences: %s is not a readable property list (%s); it is left as it is\n",
                     file.c_str(), error ? TbxCFStringUTF8(error).c_str() : "not a dictionary");
        if (plist) CFRelease(plist);
        if (error) CFRelease(error);
        return nullptr;
    }
    if (error) CFRelease(error);
    // The cast holds because the list was created with mutable containers and its type was just
    // checked to be a dictionary.
    return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(plist));
}

// Replays the changes in the order they were recorded. A NULL value removes the key.
void applyPending(CFMutableDictionaryRef values, const Domain& domain) {
    for (auto& [k, v] : domain.pending) {
        if (v) CFDictionarySetValue(values, k, v);
        else CFDictionaryRemoveValue(values, k);
    }
}

// Writes the dictionary as XML through a temporary file, fsync and rename.
bool writeFile(const std::string& file, CFDictionaryRef values, bool anyUser) {
    CFErrorRef error = nullptr;
    // Serialises as XML. If serialisation fails, nothing is created on disk.
    CFDataRef data = CFPropertyListCreateData(nullptr, values, kCFPropertyListXMLFormat_v1_0, 0, &error);
    if (!data) {
        std::fprintf(stderr, "CFPreferences: %s: %s\n", file.c_str(), error ? TbxCFStringUTF8(error).c_str() : "?");
        if (error) CFRelease(error);
        return false;
    }
    // values for all users live in a system folder: only the world's administrator changes them
    if (TbxIsSystemPath(file) && !TbxProcessIsAdministrator()) {
        std::fprintf(stderr, "CFPreferences: %s cannot be written: administrator rights are needed\n", file.c_str());
        CFRelease(data);
        return false;
    }
    // Takes the Mac path of the parent folder; for example ".../ByHost/app.h.plist" gives
    // ".../ByHost".
    std::string folder = file.substr(0, file.rfind('/'));
    fs::path hostFolder;
    std::error_code ec;
    // make the folders one by one so that every step is checked against the root
    std::string made;
    // Creates each prefix in turn. For "/Users/a/Library" the steps are "/Users", "/Users/a", then
    // "/Users/a/Library". Errors from create_directory are ignored because folders may already
    // exist; is_directory below decides. The loop stops early if a prefix cannot be mapped.
    for (size_t start = 1; start <= folder.size();) {
        size_t slash = folder.find('/', start);
        if (slash == std::string::npos) slash = folder.size();
        made = folder.substr(0, slash);
        if (TbxHostPath(made, hostFolder) != noErr) break;
        fs::create_directory(hostFolder, ec);
        start = slash + 1;
    }
    bool ok = TbxHostPath(folder, hostFolder) == noErr && fs::is_directory(hostFolder, ec);
    fs::path target = hostFolder / file.substr(file.rfind('/') + 1);
    // Any-user files are made readable by everyone (0644). Per-user files stay private to their
    // owner (0600).
    ok = ok && TbxWriteFileAtomically(target, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)),
                                      anyUser ? 0644 : 0600) == noErr;
    if (!ok) std::fprintf(stderr, "CFPreferences: %s cannot be written\n", file.c_str());
    CFRelease(data);
    return ok;
}

// The cached domain, read from disk at first use. Caller holds g_lock.
Domain* domainFor(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    std::string file;
    bool anyUser = false;
    if (!domainFile(applicationID, userName, hostName, file, anyUser)) return nullptr;
    // The cache key includes the root folder, so the same Mac path under a different root gets its
    // own entry. The newline separates the two parts.
    std::string key = TbxRootDir().string() + "\n" + file;
    auto& map = domains();
    auto found = map.find(key);
    if (found != map.end()) return found->second.get();
    auto domain = std::make_unique<Domain>();
    domain->file = file;
    domain->anyUser = anyUser;
    // An unreadable file is cached as an empty dictionary so reads still work. Synchronize reads
    // the file again and leaves it untouched.
    domain->values = readFile(file);
    if (!domain->values)
        domain->values = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    return map.emplace(key, std::move(domain)).first->second.get();
}

void setValue(Domain* domain, CFStringRef key, CFPropertyListRef value) {
    // Non-string keys are ignored.
    if (!TbxCFIs(key, kTbxTypeIDString)) return;
    CFPropertyListRef stored = nullptr;
    if (value) {
        // The value is deep-copied as immutable, so later changes the caller makes to its own
        // object do not leak into the cache. A failed copy stores nothing.
        stored = CFPropertyListCreateDeepCopy(nullptr, value, kCFPropertyListImmutable);
        if (!stored) {
            std::fprintf(stderr, "CFPreferences: the value of %s is not a property list; not stored\n",
                         TbxCFStringUTF8(key).c_str());
            return;
        }
    }
    // Copying makes the key owned here. If the key already has a pending entry, the newest value
    // replaces the old one and the copy is released, so pending holds one entry per key.
    key = CFStringCreateCopy(nullptr, key);
    if (stored) CFDictionarySetValue(domain->values, key, stored);
    else CFDictionaryRemoveValue(domain->values, key);
    for (auto& entry : domain->pending) {
        if (CFEqual(entry.first, key)) {
            if (entry.second) CFRelease(entry.second);
            entry.second = stored;
            CFRelease(key);
            return;
        }
    }
    domain->pending.emplace_back(key, stored);
}

}  // namespace

CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName) {
    // Returns a retained value the caller must release. It returns NULL for a NULL key, a refused
    // domain or an absent key.
    if (!key) return nullptr;
    std::lock_guard<std::mutex> guard(g_lock);
    Domain* domain = domainFor(applicationID, userName, hostName);
    if (!domain) return nullptr;
    CFTypeRef value = CFDictionaryGetValue(domain->values, key);
    return value ? CFRetain(value) : nullptr;
}

CFDictionaryRef CFPreferencesCopyMultiple(CFArrayRef keysToFetch, CFStringRef applicationID, CFStringRef userName,
                                          CFStringRef hostName) {
    std::lock_guard<std::mutex> guard(g_lock);
    Domain* domain = domainFor(applicationID, userName, hostName);
    if (!domain) return nullptr;
    // A NULL key list returns a copy of the whole domain. Keys not present are simply left out of
    // the result.
    if (!keysToFetch) return CFDictionaryCreateCopy(nullptr, domain->values);
    CFMutableDictionaryRef result =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    for (CFIndex i = 0; i < CFArrayGetCount(keysToFetch); i++) {
        const void* k = CFArrayGetValueAtIndex(keysToFetch, i);
        if (const void* v = CFDictionaryGetValue(domain->values, k)) CFDictionarySetValue(result, k, v);
    }
    return result;
}

void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The change is visible to reads in this process at once. It reaches disk only through
    // Synchronize.
    if (Domain* domain = domainFor(applicationID, userName, hostName)) setValue(domain, key, value);
}

void CFPreferencesSetMultiple(CFDictionaryRef keysToSet, CFArrayRef keysToRemove, CFStringRef applicationID,
                              CFStringRef userName, CFStringRef hostName) {
    std::lock_guard<std::mutex> guard(g_lock);
    Domain* domain = domainFor(applicationID, userName, hostName);
    if (!domain) return;
    if (keysToSet) {
        CFIndex n = CFDictionaryGetCount(keysToSet);
        std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
        CFDictionaryGetKeysAndValues(keysToSet, keys.data(), values.data());
        for (size_t i = 0; i < keys.size(); i++) setValue(domain, static_cast<CFStringRef>(keys[i]), values[i]);
    }
    if (keysToRemove)
        for (CFIndex i = 0; i < CFArrayGetCount(keysToRemove); i++)
            setValue(domain, static_cast<CFStringRef>(CFArrayGetValueAtIndex(keysToRemove, i)), nullptr);
}

CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    std::lock_guard<std::mutex> guard(g_lock);
    Domain* domain = domainFor(applicationID, userName, hostName);
    // An empty domain gives NULL, not an empty array.
    if (!domain || CFDictionaryGetCount(domain->values) == 0) return nullptr;
    CFIndex n = CFDictionaryGetCount(domain->values);
    std::vector<const void*> keys(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(domain->values, keys.data(), nullptr);
    return CFArrayCreate(nullptr, keys.data(), n, &kCFTypeArrayCallBacks);
}

// Reads the file again so changes made by other writers are kept. It applies the pending changes,
// writes only if there are any, and then replaces the cache with the merged disk state.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName) {
    std::lock_guard<std::mutex> guard(g_lock);
    Domain* domain = domainFor(applicationID, userName, hostName);
    if (!domain) return false;
    CFMutableDictionaryRef disk = readFile(domain->file);
    if (!disk) {
        // the file cannot be read: nothing is overwritten, the changes stay pending
        return domain->pending.empty();
    }
    applyPending(disk, *domain);
    // If the write fails, the pending list and the cached values are kept, so a later call tries
    // again.
    if (!domain->pending.empty() && !writeFile(domain->file, disk, domain->anyUser)) {
        CFRelease(disk);
        return false;
    }
    domain->clearPending();
    CFRelease(domain->values);
    domain->values = disk;
    return true;
}

CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID) {
    // Searched from most specific to least, so a value for the current user and host wins over any
    // broader one.
    const CFStringRef order[4][2] = {{kCFPreferencesCurrentUser, kCFPreferencesCurrentHost},
                                     {kCFPreferencesCurrentUser, kCFPreferencesAnyHost},
                                     {kCFPreferencesAnyUser, kCFPreferencesCurrentHost},
                                     {kCFPreferencesAnyUser, kCFPreferencesAnyHost}};
    for (auto& [user, host] : order)
        if (CFPropertyListRef value = CFPreferencesCopyValue(key, applicationID, user, host)) return value;
    return nullptr;
}

void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID) {
    // App values are always written for the current user and any host, the second place the read
    // order looks.
    CFPreferencesSetValue(key, value, applicationID, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

Boolean CFPreferencesAppSynchronize(CFStringRef applicationID) {
    return CFPreferencesSynchronize(applicationID, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
}

Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID, Boolean* keyExistsAndHasValidFormat) {
    // Accepts booleans, and numbers read as non-zero. Any other type, or no value, gives false
    // with valid left false.
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, applicationID);
    bool valid = false, result = false;
    if (TbxCFIs(value, kTbxTypeIDBoolean)) {
        valid = true;
        result = CFBooleanGetValue(static_cast<CFBooleanRef>(value));
    } else if (TbxCFIs(value, kTbxTypeIDNumber)) {
        SInt64 n = 0;
        // valid follows whether the number could be read as SInt64.
        valid = CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &n);
        result = n != 0;
    }
    if (value) CFRelease(value);
    if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = valid;
    return result;
}

CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID, Boolean* keyExistsAndHasValidFormat) {
    CFPropertyListRef value = CFPreferencesCopyAppValue(key, applicationID);
    bool valid = false;
    CFIndex result = 0;
    if (TbxCFIs(value, kTbxTypeIDNumber)) {
        valid = CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberCFIndexType, &result);
    } else if (TbxCFIs(value, kTbxTypeIDString)) {
        // A string is parsed with CFStringGetIntValue and counted as valid whatever text it holds.
        result = CFStringGetIntValue(static_cast<CFStringRef>(value));
        valid = true;
    }
    if (value) CFRelease(value);
    if (keyExistsAndHasValidFormat) *keyExistsAndHasValidFormat = valid;
    return result;
}

// Drops every cached domain, including unsynchronised pending changes. The next access reads from
// disk again.
void TbxPreferencesResetCache() {
    std::lock_guard<std::mutex> guard(g_lock);
    domains().clear();
}
