// tbx login, tbx session, tbx login-items: the login window stand-in. Logging in opens the user's login items in
// order; fast user switching is acted out by switching the session out and in, which sends the session events to
// every process of the world.
#include "command.h"

#include "login_items.h"
#include "login_session.h"

#include <nlohmann/json.hpp>

#include <iostream>
#include <memory>

namespace {

// Reports each result that StartLoginItems returns, in its order. A failed item does not stop the
// report of the rest, and any failure ends the command with status 4 once all are printed.
void login() {
    int failed = 0;
    for (const loginwindow::LoginResult& r : loginwindow::StartLoginItems()) {
        if (r.status == noErr) {
            std::cout << "opened " << r.item.name << " (" << r.item.path << ")\n";
        } else {
            ++failed;
            std::cerr << "tbx: login item " << r.item.name << " (" << r.item.path << ") could not be opened: "
                      << r.status << "\n";
        }
    }
    if (failed) throw TbxExit(4, "");
}

void switchSession(bool active) {
    // The state is recorded before any process is told. If recording fails, no event is sent.
    if (loginwindow::SetLoginSessionActive(active) != noErr)
        throw TbxExit(1, "cannot record the session state in the run folder");
    std::vector<std::string> unreachable;
    // Processes that could not be reached are named on standard error but do not change the exit
    // status.
    int reached = loginwindow::DeliverSessionEvent(active, &unreachable);
    // The noun follows the count: 1 gives "1 process told", while 0 or 2 gives "processes".
    std::cout << "session " << (active ? "in" : "out") << ": " << reached << " process"
              << (reached == 1 ? "" : "es") << " told\n";
    for (const std::string& name : unreachable) std::cerr << "tbx: " << name << " could not be reached\n";
}

void listItems(bool json) {
    for (const loginwindow::LoginItem& item : loginwindow::ListLoginItems()) {
        if (json) {
            nlohmann::json line{{"name", item.name}, {"path", item.path}, {"hidden", item.hidden}};
            // The entry field appears only for items that have one.
            if (!item.entry.empty()) line["entry"] = item.entry;
            // The replace handler turns bytes that are not UTF-8 into U+FFFD instead of throwing
            // while dumping.
            std::cout << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        } else {
            std::cout << item.name << "\t" << item.path << (item.hidden ? "\thidden" : "") << "\n";
        }
    }
}

}  // namespace

static TbxCommand loginRegistration("login", "Log the user in: open the login items in their order",
                                    [](CLI::App& command) {
                                        command.footer("Exit status 4 when a login item could not be opened.");
                                        command.callback(login);
                                    });

static TbxCommand sessionRegistration(
    "session", "Switch the user's session out or in (fast user switching), or show its state", [](CLI::App& session) {
        session.require_subcommand(1);
        session.add_subcommand("out", "Switch the session out: every process gets the session-deactivated event")
            ->callback([] { switchSession(false); });
        session.add_subcommand("in", "Switch the session in: every process gets the session-activated event")
            ->callback([] { switchSession(true); });
        session.add_subcommand("show", "Print the session state: active or out")->callback([] {
            std::cout << (loginwindow::LoginSessionActive() ? "active" : "out") << "\n";
        });
    });

static TbxCommand itemsRegistration("login-items", "List the user's login items in their order",
                                    [](CLI::App& command) {
                                        // A shared_ptr keeps the flag alive after this lambda
                                        // returns, and both the flag binding and the callback use
                                        // the same bool.
                                        auto json = std::make_shared<bool>(false);
                                        command.add_flag("--json", *json,
                                                         "One JSON object a line: name, path, hidden, entry (its autostart file)");
                                        command.callback([json] { listItems(*json); });
                                    });
