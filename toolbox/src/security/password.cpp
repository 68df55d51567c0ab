// The world's administrator password and the setting that answers the administrator prompt.
// The password is kept in the root only as a salted hash of the system's crypt library (yescrypt, or SHA-512
// crypt where the library has no yescrypt), in a file of /private/var/db/tbx that only the administrator may
// change. The typed text is compared by hashing it with the stored salt; it is never written anywhere.
#include "security_internal.h"

#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

const char kPasswordHashPath[] = "/private/var/db/tbx/administrator.hash";
const char kSettingPath[] = "/private/var/db/tbx/authorization.setting";
const char* const kSettings[] = {"prompt", "allow", "deny", "cancel"};

bool hostPathOf(const char* macPath, fs::path& host) { return TbxHostPath(macPath, host) == noErr; }

std::string readFirstLine(const char* macPath) {
    fs::path host;
    if (!hostPathOf(macPath, host)) return "";
    std::ifstream in(host);
    std::string line;
    std::getline(in, line);
    return line;
}

OSErr writeSmallFile(const char* macPath, const std::string& contents) {
    fs::path host;
    if (OSErr err = TbxHostPath(macPath, host)) return err;
    if (OSErr err = TbxCheckWriteAccess(host, afpAccessDenied)) return err;
    std::error_code ec;
    fs::create_directories(host.parent_path(), ec);
    if (ec) return TbxStatusFromErrno(ec.value());
    return TbxWriteFileAtomically(host, contents.data(), contents.size(), 0600);
}

}  // namespace

OSErr TbxSetAdminPassword(const std::string& password) {
    if (password.empty() || password.find('\n') != std::string::npos) return paramErr;
    std::string setting = TbxCryptSetting();
    if (setting.empty()) return ioErr;
    std::string hashed = TbxCryptHash(password, setting);
    if (hashed.empty()) return ioErr;
    return writeSmallFile(kPasswordHashPath, hashed + "\n");
}

bool TbxHasAdminPassword() { return !readFirstLine(kPasswordHashPath).empty(); }

bool TbxCheckAdminPassword(const std::string& password) {
    std::string stored = readFirstLine(kPasswordHashPath);
    if (stored.empty() || password.empty()) return false;
    std::string hashed = TbxCryptHash(password, stored);
    return !hashed.empty() && TbxSameSecret(hashed, stored);
}

std::string TbxAuthorizationSetting() {
    std::string setting = readFirstLine(kSettingPath);
    for (const char* known : kSettings)
        if (setting == known) return setting;
    return "prompt";
}

OSErr TbxSetAuthorizationSetting(const std::string& setting) {
    for (const char* known : kSettings)
        if (setting == known) return writeSmallFile(kSettingPath, setting + "\n");
    return paramErr;
}
