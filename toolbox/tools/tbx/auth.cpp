// tbx auth and tbx passwd: the world's administrator prompt setting and password.
// The password is read from standard input (without echo on a terminal), never from the command line, and
// kept in the root only as a salted hash.
#include "command.h"
#include "stand_in_tools.h"

#include <toolbox/security.h>

#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <iostream>

// Reads one secret line from standard input; passwd stores it with TbxSetAdminPassword, and auth
// prints or stores the administrator prompt setting. On a terminal the prompt goes to stderr and
// echo is turned off with TCSAFLUSH, which also drops typed-ahead input, and the saved mode is
// restored before anything can throw. End of input throws TbxExit(1), and a trailing carriage
// return is removed.
std::string TbxReadSecretLine(const std::string& prompt) {
    bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << prompt << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = bool(std::getline(std::cin, line));
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << "\n";
    }
    if (!got) throw TbxExit(1, "no password was given on standard input");
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void TbxSetAdminPasswordFromInput() {
    std::string password = TbxReadSecretLine("New administrator password: ");
    OSErr err = TbxSetAdminPassword(password);
    // The local copy is wiped before the result is examined, so it is cleared on each error path
    // below as well.
    explicit_bzero(password.data(), password.size());
    if (err == paramErr) throw TbxExit(1, "the password must not be empty");
    if (err != noErr) throw TbxExit(1, "the password cannot be stored (" + std::to_string(err) + ")");
}

static TbxCommand authRegistration(
    "auth", "How the administrator prompt is answered: prompt (the security agent's window), allow, deny, cancel",
    [](CLI::App& auth) {
        // Static because the callback runs after parsing, once this builder has returned; IsMember
        // limits it to the four words, and empty means none was given.
        static std::string setting;
        auth.add_option("setting", setting, "prompt, allow, deny or cancel (without: print the setting)")
            ->check(CLI::IsMember({"prompt", "allow", "deny", "cancel"}));
        auth.callback([] {
            if (setting.empty()) {
                std::cout << TbxAuthorizationSetting() << "\n";
                return;
            }
            if (OSErr err = TbxSetAuthorizationSetting(setting))
                throw TbxExit(1, "the setting cannot be stored (" + std::to_string(err) + ")");
            std::cout << "administrator prompt: " << setting << "\n";
        });
    });

static TbxCommand passwdRegistration(
    "passwd", "Set the world's administrator password (read from standard input; stored as a salted hash)",
    [](CLI::App& passwd) {
        passwd.callback([] {
            TbxSetAdminPasswordFromInput();
            std::cout << "administrator password set\n";
        });
    });
