// Grants and administrator process records in the run directory's authorization folder.
#include "security_internal.h"

#include <toolbox/files.h>
#include <toolbox/host_libraries.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <crypt.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each file in the authorization folder is a grant or a process record, told apart by these
// prefixes; sweepRecords leaves any other name alone.
const char kGrantPrefix[] = "grant-";
const char kProcessPrefix[] = "process-";

// Random bytes as hex; "" when the system has no randomness to give.
std::string randomHex(size_t bytes) {
    std::string raw(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
        // A failed or empty read gives up on the whole value rather than returning fewer bytes,
        // and callers treat "" as failure.
        if (n <= 0) return "";
        got += size_t(n);
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Each byte becomes two digits, high nibble first, so 16 random bytes give the 32-digit ids
    // that validId accepts and 32 bytes give a 64-digit secret.
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    explicit_bzero(raw.data(), raw.size());
    return hex;
}

bool validId(const std::string& id) {
    // Only exactly 32 lowercase hex digits pass, so an id joined to the grant prefix always names
    // a single file in the authorization folder.
    return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

OSErr writeRecord(const fs::path& path, const std::string& contents) {
    std::error_code ec;
    // The folder is made on demand, and a failure to make it is returned as the OSErr for its
    // errno.
    fs::create_directories(path.parent_path(), ec);
    if (ec) return TbxStatusFromErrno(ec.value());
    return TbxWriteFileAtomically(path, contents.data(), contents.size(), 0600);
}

// Process records of processes that are gone (or whose id now names another process), and grants whose owner
// ended without freeing its reference, are removed.
void sweepRecords() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(TbxAuthorizationDir(), ec)) {
        std::string name = entry.path().filename().string();
        unsigned long pid = 0;
        unsigned long long start = 0;
        bool live = false;
        if (name.rfind(kProcessPrefix, 0) == 0) {
            // The name carries pid and start time, e.g. "process-1234-987654" gives pid 1234 and
            // start 987654; a name that doesn't parse counts as dead and is removed.
            live = std::sscanf(name.c_str() + std::strlen(kProcessPrefix), "%lu-%llu", &pid, &start) == 2 &&
                   TbxProcessAlive(pid_t(pid), start);
        } else if (name.rfind(kGrantPrefix, 0) == 0) {
            std::ifstream in(entry.path());
            // A grant's first two lines are its owner's pid and start time, as TbxWriteGrant
            // writes them; an unreadable grant is removed.
            live = bool(in >> pid >> start) && TbxProcessAlive(pid_t(pid), start);
        } else {
            continue;
        }
        if (!live) {
            std::error_code ignored;
            fs::remove(entry.path(), ignored);
        }
    }
}

}  // namespace

namespace {

#define VELKORA_CRYPT_FUNCTIONS(F) F(crypt_r) F(crypt_gensalt_rn)

struct CryptFunctions {
    VELKORA_CRYPT_FUNCTIONS(TBX_HOST_FUNCTION)
    void Resolve(TbxHostLibrary& library) { VELKORA_CRYPT_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) }
};

// libcrypt, loaded the first time a password is hashed or checked; without it no hash is made and no password
// matches.
const CryptFunctions* libcrypt() { return TbxHostFunctions<CryptFunctions>("libcrypt.so.1"); }

}  // namespace

std::string TbxCryptHash(const std::string& text, const std::string& setting) {
    const CryptFunctions* crypt = libcrypt();
    // Without libcrypt the result is "", which every caller here treats as a failure or a
    // mismatch.
    if (!crypt) return "";
    auto data = std::make_unique<crypt_data>();
    // crypt_r needs its crypt_data zeroed before use; it is wiped again afterwards because it held
    // the text being hashed.
    std::memset(data.get(), 0, sizeof *data);
    const char* hashed = crypt->crypt_r(text.c_str(), setting.c_str(), data.get());
    // A result starting with '*' is the library's failure marker and becomes "", the same as a
    // null result.
    std::string result = hashed && hashed[0] != '*' ? hashed : "";
    explicit_bzero(data.get(), sizeof *data);
    return result;
}

std::string TbxCryptSetting(bool cheap) {
    const CryptFunctions* crypt = libcrypt();
    if (!crypt) return "";
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    for (const char* prefix : {"$y$", "$6$"})
        if (crypt->crypt_gensalt_rn(prefix, cheap ? 1 : 0, nullptr, 0, setting, sizeof setting)) return setting;
    return "";
}

bool TbxSameSecret(const std::string& a, const std::string& b) {
    // Equal lengths are always scanned to the end, OR-ing byte differences together, so the time
    // taken doesn't show where two hashes first differ.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

fs::path TbxAuthorizationDir() { return TbxRunDir() / "authorization"; }

fs::path TbxProcessRecordPath(pid_t pid, UInt64 startTime) {
    return TbxAuthorizationDir() / (kProcessPrefix + std::to_string(pid) + "-" + std::to_string(startTime));
}

OSErr TbxWriteGrant(pid_t ownerPid, std::string& id, std::string& secret) {
    // Stale records are cleared before each new grant.
    sweepRecords();
    UInt64 start = TbxProcessStartTime(ownerPid);
    // A start time of 0 means the owner couldn't be found.
    if (start == 0) return procNotFound;
    id = randomHex(16);
    // The id names the grant file; the secret goes back to the caller, and only its hash is
    // stored, as the record's third line after pid and start time.
    secret = randomHex(32);
    std::string setting = TbxCryptSetting(true);
    if (id.empty() || secret.empty() || setting.empty()) return ioErr;
    std::string hashed = TbxCryptHash(secret, setting);
    if (hashed.empty()) return ioErr;
    std::ostringstream record;
    record << ownerPid << "\n" << start << "\n" << hashed << "\n";
    return writeRecord(TbxAuthorizationDir() / (kGrantPrefix + id), record.str());
}

bool TbxGrantIsValid(const std::string& id, const std::string& secret) {
    if (!validId(id) || secret.empty()) return false;
    std::ifstream in(TbxAuthorizationDir() / (kGrantPrefix + id));
    long pid = 0;
    UInt64 start = 0;
    std::string hashed;
    if (!(in >> pid >> start >> hashed)) return false;
    // A grant counts only for the process that owns it, and only while that same process is alive,
    // so a reused pid with another start time fails.
    if (pid != getpid() || !TbxProcessAlive(pid_t(pid), start)) return false;
    // The stored hash begins with its own setting, so hashing the secret with it gives the same
    // string exactly when the secret matches.
    std::string typed = TbxCryptHash(secret, hashed);
    return !typed.empty() && TbxSameSecret(typed, hashed);
}

void TbxRemoveGrant(const std::string& id) {
    if (!validId(id)) return;
    std::error_code ignored;
    fs::remove(TbxAuthorizationDir() / (kGrantPrefix + id), ignored);
}

OSErr TbxWriteProcessRecord(pid_t pid, const std::string& grantId, const std::string& toolPath) {
    sweepRecords();
    UInt64 start = TbxProcessStartTime(pid);
    if (start == 0) return procNotFound;
    // The record names the grant the tool runs under and the tool's path, one line each.
    return writeRecord(TbxProcessRecordPath(pid, start), "grant " + grantId + "\ntool " + toolPath + "\n");
}

void TbxRemoveProcessRecord(pid_t pid) {
    // The path needs the start time, so a process that is already gone leaves its record for
    // sweepRecords to remove.
    UInt64 start = TbxProcessStartTime(pid);
    std::error_code ignored;
    if (start != 0) fs::remove(TbxProcessRecordPath(pid, start), ignored);
}
