// A world program that asks for administrator rights as the uninstaller does (an empty reference, then
// "system.privilege.admin" with the flags 0x13) and, when granted, starts a tool with them. What each call
// returned goes to RESULT-FILE (written whole at the end): "create S", "rights S", "execute S", "free S".
//
// Usage: authorized_run RESULT-FILE [--no-interaction] [TOOL [ARGUMENT...]]
#include <toolbox/files.h>
#include <toolbox/security.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: authorized_run RESULT-FILE [--no-interaction] [TOOL [ARGUMENT...]]\n");
        return 2;
    }
    std::string result;
    int next = 2;
    AuthorizationFlags flags =
        kAuthorizationFlagInteractionAllowed | kAuthorizationFlagExtendRights | kAuthorizationFlagPreAuthorize;
    if (next < argc && std::strcmp(argv[next], "--no-interaction") == 0) {
        flags &= ~AuthorizationFlags(kAuthorizationFlagInteractionAllowed);
        ++next;
    }
    AuthorizationRef authorization = nullptr;
    OSStatus status = AuthorizationCreate(nullptr, kAuthorizationEmptyEnvironment, kAuthorizationFlagDefaults,
                                          &authorization);
    result += "create " + std::to_string(status) + "\n";
    if (status == errAuthorizationSuccess) {
        AuthorizationItem right = {kAuthorizationRightExecute, 0, nullptr, 0};
        AuthorizationRights rights = {1, &right};
        status = AuthorizationCopyRights(authorization, &rights, kAuthorizationEmptyEnvironment, flags, nullptr);
        result += "rights " + std::to_string(status) + "\n";
        if (status == errAuthorizationSuccess && next < argc) {
            std::vector<char*> arguments(argv + next + 1, argv + argc);
            arguments.push_back(nullptr);
            status = AuthorizationExecuteWithPrivileges(authorization, argv[next], kAuthorizationFlagDefaults,
                                                        arguments.data(), nullptr);
            result += "execute " + std::to_string(status) + "\n";
        }
        result += "free " + std::to_string(AuthorizationFree(authorization, kAuthorizationFlagDefaults)) + "\n";
    }
    // the result file lies outside the root: written by host means
    return TbxWriteFileAtomically(argv[1], result.data(), result.size()) == noErr ? 0 : 1;
}
