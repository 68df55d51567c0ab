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

std::string readFirstLine(const char* macPath) {
    fs::path host;
    if (TbxHostPath(macPath, host) != noErr) return "";
    std::ifstream in(host);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

OSErr TbxMakeMacFolders(const std::string& macFolder) {
    fs::path host;
    std::string path = macFolder + "/";
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        if (OSErr err = TbxHostPath(path.substr(0, slash), host)) return err;
        std::error_code ec;
        if (!fs::is_directory(host, ec)) {
            if (OSErr err = TbxCheckWriteAccess(host, afpAccessDenied)) return err;
            if (!fs::create_directory(host, ec) && ec) return TbxStatusFromErrno(ec.value());
        }
    }
    return noErr;
}

namespace {

// Writes a file of the world's settings, making its folders first.
OSErr writeSmallFile(const std::string& macPath, const std::string& contents) {
    if (OSErr err = TbxMakeMacFolders(macPath.substr(0, macPath.rfind('/')))) return err;
    fs::path host;
    if (OSErr err = TbxHostPath(macPath, host)) return err;
    if (OSErr err = TbxCheckWriteAccess(host, afpAccessDenied)) return err;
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
