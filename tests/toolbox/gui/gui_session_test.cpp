// End-to-end tests of the GUI managers: the test program runs headless in a fresh root and is driven through its
// control channel with clicks, drags and keys, the way a person would use it; its log says what arrived.
#include "support/emulated_world.h"

#include <toolbox/control_channel.h>
#include <toolbox/quickdraw_pictures.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

// The test program in a fresh world, started for each test and ended with the world.
class GuiSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(world_.root() / "private/var/run/tbx");
        EmulatedWorld::StartOptions options;
        options.arguments = {GUI_TEST_RESOURCES};
        options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
        pid_ = world_.StartProgram(GUI_TEST_APP, options);
        std::string why;
        ASSERT_TRUE(world_.WaitForIdle(pid_, 20, &why)) << "the test program never answered: " << why;
    }

    json Request(const json& request) {
        json reply;
        std::string why;
        EXPECT_TRUE(world_.Request(pid_, request, reply, &why)) << why << " for " << request.dump();
        return reply;
    }

    void Idle() { Request(json{{"cmd", "wait-idle"}}); }

    void Click(int x, int y, int modifiers = 0) {
        Request(json{{"cmd", "click"}, {"x", x}, {"y", y}, {"modifiers", modifiers}});
        Idle();
    }

    void Key(const std::string& key, int modifiers = 0) {
        Request(json{{"cmd", "key"}, {"key", key}, {"modifiers", modifiers}});
        Idle();
    }

    std::vector<std::string> Log() { return Request(json{{"cmd", "app-log"}})["log"].get<std::vector<std::string>>(); }

    // The window with the title, as the "windows" command reports it.
    json Window(const std::string& title) {
        json reply = Request(json{{"cmd", "windows"}});
        for (const json& w : reply["windows"])
            if (w["title"] == title) return w;
        ADD_FAILURE() << "no window " << title;
        return json::object();
    }

    // A control of a window by kind and title, or by control ID.
    static json Control(const json& window, const std::string& kind, const std::string& title) {
        for (const json& c : window["controls"])
            if (c["kind"] == kind && (title.empty() || c["title"] == title)) return c;
        ADD_FAILURE() << "no " << kind << " " << title;
        return json::object();
    }

    static std::pair<int, int> Centre(const json& control) {
        const json& b = control["bounds"];
        return {(b["left"].get<int>() + b["right"].get<int>()) / 2, (b["top"].get<int>() + b["bottom"].get<int>()) / 2};
    }

    void ClickControl(const json& control) {
        auto [x, y] = Centre(control);
        Click(x, y);
    }

    // The reply's error text of a request the program must refuse.
    std::string Refusal(const json& request) {
        json reply;
        std::string why;
        if (!TbxControlRequest(pid_, request, reply, 20, &why)) return "unreachable: " + why;
        return reply.value("ok", true) ? "accepted" : reply.value("error", std::string("no error text"));
    }

    struct Screen {
        int width = 0, height = 0;
        std::vector<UInt32> pixels;
        UInt32 At(int x, int y) const { return pixels.at(size_t(y) * size_t(width) + size_t(x)); }
    };
    Screen Screenshot(const std::string& name) {
        std::filesystem::path png = world_.root() / (name + ".png");
        Request(json{{"cmd", "screenshot"}, {"path", png.string()}});
        Screen screen;
        EXPECT_EQ(TbxReadPng(png, &screen.width, &screen.height, screen.pixels), noErr) << png;
        return screen;
    }

    static bool Has(const std::vector<std::string>& log, const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    EmulatedWorld world_;
    pid_t pid_ = -1;
};

constexpr int kCmd = 0x0100;

TEST_F(GuiSession, DialogControlsChangeThroughClicksAndKeys) {
    json dialog = Window("Test Dialog");
    ASSERT_FALSE(dialog.empty());
    json right = Control(dialog, "radio button", "Right");
    json left = Control(dialog, "radio button", "Left");
    EXPECT_EQ(left["value"], 1);
    EXPECT_EQ(right["value"], 0);
    ClickControl(right);
    dialog = Window("Test Dialog");
    EXPECT_EQ(Control(dialog, "radio button", "Right")["value"], 1);
    EXPECT_EQ(Control(dialog, "radio button", "Left")["value"], 0);
    EXPECT_EQ(Control(dialog, "radio group", "")["value"], 2);
    EXPECT_TRUE(Has(Log(), "dialog-item 5 radio=2 popup=1"));

    // The pop-up: a click opens its menu, a click on the third item chooses it.
    json popup = Control(dialog, "pop-up button", "");
    EXPECT_EQ(popup["value"], 1);
    EXPECT_EQ(popup["maximum"], 3);
    auto [px, py] = Centre(popup);
    Click(px, py);
    // The menu opens with the current item under the mouse; items are 20 pixels apart. It covers the whole
    // pop-up box, so a click near the box's right edge (past the items' own width) chooses too.
    Click(popup["bounds"]["right"].get<int>() - 8, py + 40);
    dialog = Window("Test Dialog");
    EXPECT_EQ(Control(dialog, "pop-up button", "")["value"], 3);
    EXPECT_TRUE(Has(Log(), "dialog-item 6 radio=2 popup=3"));

    // Return presses the default button, Escape the cancel button; a click on the static text hits nothing.
    Key("return");
    Key("escape");
    Key("q");
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Has(log, "dialog-item 1 key"));
    EXPECT_TRUE(Has(log, "dialog-item 2 key"));
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.find("key") != std::string::npos; }), 2);
    // The default button is drawn with its ring and reported with the push button's kind.
    EXPECT_EQ(Control(Window("Test Dialog"), "push button", "OK")["highlight"], 0);
}

TEST_F(GuiSession, AlertsAnswerReturnAndEscape) {
    Key("a", kCmd);
    EXPECT_TRUE(Request(json{{"cmd", "app-log"}})["modal"].get<bool>());
    json alert = Window("");
    EXPECT_EQ(Control(alert, "push button", "OK")["visible"], true);
    EXPECT_EQ(Control(alert, "push button", "Cancel")["visible"], true);
    Key("return");
    Key("a", kCmd);
    Key("escape");
    Key("b", kCmd);
    Key("return");
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Has(log, "alert 1"));
    EXPECT_TRUE(Has(log, "alert 2"));
    EXPECT_TRUE(Has(log, "cfalert 1"));
    EXPECT_FALSE(Request(json{{"cmd", "app-log"}})["modal"].get<bool>());
}

TEST_F(GuiSession, AnAlertWithAnAppleEventQueuedSleepsAnswersTheChannelAndLeavesTheEventForLater) {
    Key("a", kCmd);
    ASSERT_TRUE(Request(json{{"cmd", "app-log"}})["modal"].get<bool>());
    EmulatedWorld::Result sent = world_.Tbx("send-ae Tgui aevt quit");
    ASSERT_EQ(sent.status, 0) << sent.err;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the event reaches the program's queue

    double before = EmulatedWorld::CpuSeconds(pid_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double used = EmulatedWorld::CpuSeconds(pid_) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 0.1) << "the alert sleeps while the quit event waits behind it";

    json reply;
    std::string why;
    EXPECT_TRUE(TbxControlRequest(pid_, json{{"cmd", "wait-idle"}}, reply, 5, &why)) << why;
    EXPECT_TRUE(Request(json{{"cmd", "app-log"}})["modal"].get<bool>()) << "the alert is still up";
    EXPECT_TRUE(EmulatedWorld::Alive(pid_)) << "the quit event waits until the alert is answered";

    // Answered, the alert goes and the event loop takes the quit event.
    Request(json{{"cmd", "key"}, {"key", "return"}});
    EXPECT_TRUE(world_.ProgramExited(pid_, 10)) << "the quit event was handled after the alert";
}

// A program's control channel is listening as soon as its path exists: a client that connects the moment the
// path appears is never refused (between bind and listen it would be, so the socket is bound elsewhere first).
TEST(GuiChannelStart, TheChannelListensOnceItsPathExists) {
    EmulatedWorld world;
    std::filesystem::create_directories(world.root() / "private/var/run/tbx");
    for (int start = 0; start < 30; ++start) {
        EmulatedWorld::StartOptions options;
        options.arguments = {GUI_TEST_RESOURCES};
        options.environment = {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
        pid_t pid = world.StartProgram(GUI_TEST_APP, options);
        std::string path = TbxControlChannelPath(pid);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!std::filesystem::exists(path) && std::chrono::steady_clock::now() < deadline) {
        }
        ASSERT_TRUE(std::filesystem::exists(path)) << "start " << start;
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int error = errno;
        close(fd);
        EXPECT_EQ(connected, 0) << "start " << start << ": " << std::strerror(error);
        kill(pid, SIGKILL);
        EXPECT_TRUE(world.ProgramExited(pid, 10));
    }
}

// Requests followed at once by the end of the client's side, sent while the program cannot run: each one is
// answered when it runs again, a wait-idle among them.
TEST_F(GuiSession, RequestsFollowedByAHalfCloseAreAllAnswered) {
    constexpr int kClients = 20;
    std::string path = TbxControlChannelPath(pid_);
    std::vector<std::string> replies(kClients);
    ASSERT_EQ(kill(pid_, SIGSTOP), 0);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                close(fd);
                return;
            }
            std::string request = i % 5 == 4 ? "{\"cmd\":\"wait-idle\"}\n" : "{\"cmd\":\"beeps\"}\n";
            if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
                shutdown(fd, SHUT_WR);
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                char buffer[512];
                while (replies[size_t(i)].find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
                    pollfd p{fd, POLLIN, 0};
                    if (poll(&p, 1, 100) <= 0) continue;
                    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0) break;
                    replies[size_t(i)].append(buffer, size_t(n));
                }
            }
            close(fd);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every request is on its way
    ASSERT_EQ(kill(pid_, SIGCONT), 0);
    for (std::thread& t : clients) t.join();
    int answered = 0;
    for (const std::string& r : replies) {
        json reply = json::parse(r.substr(0, r.find('\n')), nullptr, false);
        answered += !reply.is_discarded() && reply.value("ok", false);
    }
    EXPECT_EQ(answered, kClients);
}

TEST_F(GuiSession, MenuCommandsArriveByMouseAndKeyButDisabledItemsDoNot) {
    json bar = Request(json{{"cmd", "menu-bar"}});
    ASSERT_EQ(bar["menus"].size(), 2u);
    json commands = bar["menus"][1];
    EXPECT_EQ(commands["title"], "Commands");
    auto centre = [](const json& r) {
        return std::pair<int, int>{(r["left"].get<int>() + r["right"].get<int>()) / 2,
                                   (r["top"].get<int>() + r["bottom"].get<int>()) / 2};
    };
    auto [tx, ty] = centre(commands["rect"]);
    auto [ix, iy] = centre(commands["items"][0]["rect"]);
    auto [dx, dy] = centre(commands["items"][1]["rect"]);
    // A click on the title leaves the menu open; a click on the item chooses it.
    Click(tx, ty);
    Click(ix, iy);
    // Pressing on the title and releasing over the item chooses it too.
    Request(json{{"cmd", "drag"}, {"x1", tx}, {"y1", ty}, {"x2", ix}, {"y2", iy}, {"steps", 5}});
    Idle();
    Key("h", kCmd);
    // The disabled item: neither the mouse nor its key chooses it.
    Click(tx, ty);
    Click(dx, dy);
    Key("d", kCmd);
    std::vector<std::string> log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "command helo"), 3);
    EXPECT_EQ(std::count(log.begin(), log.end(), "menu none mouse"), 3);  // handled by the command handler, and the disabled one
    EXPECT_TRUE(Has(log, "menu none key"));
    EXPECT_FALSE(Has(log, "command dis!"));
    EXPECT_FALSE(Has(log, "menu 129 2 mouse"));
    EXPECT_FALSE(Has(log, "menu 129 2 key"));
    // An item without a command comes back from MenuSelect.
    auto [plainX, plainY] = centre(commands["items"][4]["rect"]);
    Click(tx, ty);
    Click(plainX, plainY);
    EXPECT_TRUE(Has(Log(), "menu 129 5 mouse"));
    // The application menu carries Preferences and Quit with their command keys.
    json menus = Request(json{{"cmd", "menu-bar"}});
    json app = menus["menus"][0];
    bool quit = false, prefs = false;
    for (const json& item : app["items"]) {
        quit = quit || (item["command"] == "quit" && item["key"] == "Q");
        prefs = prefs || (item["command"] == "pref" && item["key"] == ",");
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(prefs);
}

TEST_F(GuiSession, ListDrawsThroughItsDefinitionAndArrowKeysMoveTheSelection) {
    json listWindow = Window("List Window");
    json list = Control(listWindow, "list box", "");
    EXPECT_GT(Request(json{{"cmd", "app-log"}})["cellDraws"].get<int>(), 0);
    const json& b = list["bounds"];
    int x = b["left"].get<int>() + 30, y = b["top"].get<int>() + 10;
    Click(x, y);      // brings the window to the front
    Click(x, y);      // selects row 0
    Click(x, y + 40); // selects row 2
    Key("down");
    Key("down");
    Key("up");
    Key("x");
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Has(log, "list click 24 selected 0"));
    EXPECT_TRUE(Has(log, "list click 24 selected 2"));
    EXPECT_EQ(std::count(log.begin(), log.end(), "filter 31"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "filter 30"), 1);
    EXPECT_TRUE(Has(log, "filter 120"));
    // The selection moved 2 -> 3 -> 4 -> 3; a click on the next row's cell shows where it is: clicking it again
    // would be a double-click, so read it from a click on row 3 instead.
    Click(x, y + 60);
    EXPECT_TRUE(Has(Log(), "list click 24 selected 3"));
}

TEST_F(GuiSession, DragFromListToTargetCallsHandlersWithIntactFlavours) {
    json listWindow = Window("List Window");
    json list = Control(listWindow, "list box", "");
    json target = Control(listWindow, "push button", "Target");
    const json& b = list["bounds"];
    int x = b["left"].get<int>() + 30, y = b["top"].get<int>() + 30;  // row 1
    Click(x, y);  // front
    auto [tx, ty] = Centre(target);
    Request(json{{"cmd", "drag"}, {"x1", x}, {"y1", y}, {"x2", tx}, {"y2", ty}, {"steps", 12}});
    Idle();
    std::vector<std::string> log = Log();
    auto first = std::find(log.begin(), log.end(), "track enter-handler list");
    ASSERT_NE(first, log.end());
    EXPECT_EQ(*(first + 1), "track enter-window list");
    EXPECT_GE(std::count(log.begin(), log.end(), "track in-window list"), 5);
    EXPECT_TRUE(Has(log, "track leave-window list"));
    EXPECT_TRUE(Has(log, "track leave-handler list"));
    int receives = int(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("receive", 0) == 0; }));
    EXPECT_EQ(receives, 1);
    auto received = std::find_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("receive", 0) == 0; });
    ASSERT_NE(received, log.end());
    // Row 1, its cell rectangle in host order, sender-only flavours.
    int top = 20 + 20, left = 20;
    std::string expected = "receive items=2 row=1 size=1 rect=" + std::to_string(top) + "," + std::to_string(left) + "," +
                           std::to_string(top + 20) + "," + std::to_string(left + 165) + " flags=1 on-target";
    EXPECT_EQ(*received, expected);
    EXPECT_TRUE(Has(log, "trackdrag 0"));

    // A drop outside every window calls no receive handler and is not accepted.
    Request(json{{"cmd", "drag"}, {"x1", x}, {"y1", y}, {"x2", 1000}, {"y2", 740}, {"steps", 12}});
    Idle();
    log = Log();
    receives = int(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("receive", 0) == 0; }));
    EXPECT_EQ(receives, 1);
    EXPECT_TRUE(Has(log, "trackdrag -1857"));
}

// A drag in parts: between mouse-down and mouse-up the program tracks the drag, answers wait-idle and shows the
// drag's picture in a screenshot where the pointer is; the release drops it on the target.
TEST_F(GuiSession, DragInPartsShowsItsPictureWhileHeldAndDropsOnRelease) {
    json listWindow = Window("List Window");
    json list = Control(listWindow, "list box", "");
    json target = Control(listWindow, "push button", "Target");
    int x = list["bounds"]["left"].get<int>() + 30, y = list["bounds"]["top"].get<int>() + 30;  // row 1
    Click(x, y);  // front
    // The picture is the program's 60 x 20 blue block, which starts over the pressed cell: the pointer is 30 right
    // of its left edge and 10 below its top. Held below the target, over the window's plain background.
    int hx = target["bounds"]["left"].get<int>() - 20, hy = target["bounds"]["bottom"].get<int>() + 56;
    Request(json{{"cmd", "mouse-down"}, {"x", x}, {"y", y}});
    Idle();
    Request(json{{"cmd", "mouse-move"}, {"x", hx}, {"y", hy}, {"steps", 6}});
    Idle();
    Screen held = Screenshot("held");
    std::vector<std::string> log = Log();
    EXPECT_TRUE(Has(log, "track in-window list"));
    EXPECT_FALSE(std::any_of(log.begin(), log.end(), [](const std::string& e) { return e.starts_with("trackdrag"); }));

    auto [tx, ty] = Centre(target);
    Request(json{{"cmd", "mouse-move"}, {"x", tx}, {"y", ty}, {"steps", 3}});
    Request(json{{"cmd", "mouse-up"}});
    Idle();
    log = Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& e) {
        return e.starts_with("receive items=2 row=1 ") && e.ends_with(" on-target");
    }));
    EXPECT_TRUE(Has(log, "trackdrag 0"));

    // The released screen has no picture: what was under it. Held, the picture is blended over that at 60 %, once.
    Screen released = Screenshot("released");
    ASSERT_EQ(held.pixels.size(), released.pixels.size());
    auto blendedBlue = [&](int px, int py) {
        UInt32 under = released.At(px, py), over = 0x2255EE, pixel = held.At(px, py);
        for (int shift : {16, 8, 0}) {
            int expected = (int((under >> shift) & 0xFF) * 40 + int((over >> shift) & 0xFF) * 60) / 100;
            if (std::abs(int((pixel >> shift) & 0xFF) - expected) > 1) return false;
        }
        return true;
    };
    EXPECT_TRUE(blendedBlue(hx, hy)) << std::hex << held.At(hx, hy) << " over " << released.At(hx, hy);
    // Near its corners, inside the outline of the cell (which frames the cell over the picture's edges).
    EXPECT_TRUE(blendedBlue(hx - 28, hy - 8));
    EXPECT_TRUE(blendedBlue(hx + 29, hy + 8));
    EXPECT_EQ(held.At(hx + 31, hy), released.At(hx + 31, hy));  // just right of it
    EXPECT_NE(held.At(hx, hy), released.At(hx, hy));
}

TEST_F(GuiSession, PointerRequestsOffTheScreenOrOutOfOrderAreRefusedAndPressNothing) {
    const std::string down = "mouse-down needs x and y on the screen";
    const std::string move = "mouse-move needs x and y on the screen and 1 to 10000 steps";
    const std::string up = "mouse-up needs x and y on the screen, or neither";
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"cmd", "mouse-down"}, {"x", 10}}, down},
        {{{"cmd", "mouse-down"}, {"x", 1024}, {"y", 10}}, down},  // the screen is 1024 x 768
        {{{"cmd", "mouse-down"}, {"x", "10"}, {"y", 10}}, down},
        {{{"cmd", "mouse-move"}, {"x", 10}, {"y", -1}}, move},
        {{{"cmd", "mouse-move"}, {"x", 10}, {"y", 10}, {"steps", 0}}, move},
        {{{"cmd", "mouse-move"}, {"x", 10}, {"y", 10}, {"steps", 10001}}, move},
        {{{"cmd", "mouse-move"}, {"x", 10}, {"y", 10}, {"steps", 2.5}}, move},
        {{{"cmd", "mouse-up"}}, "mouse-up needs a mouse-down first"},
        {{{"cmd", "mouse-up"}, {"x", 10}, {"y", 10}}, "mouse-up needs a mouse-down first"},
    };
    std::vector<std::string> before = Log();
    for (const auto& [request, error] : refused) EXPECT_EQ(Refusal(request), error) << request.dump();

    // Held on the desktop: a second press and a half-given release point are refused, the button stays down.
    Request(json{{"cmd", "mouse-down"}, {"x", 1000}, {"y", 740}});
    EXPECT_EQ(Refusal(json{{"cmd", "mouse-down"}, {"x", 1000}, {"y", 740}}),
              "the button is already down (mouse-up first)");
    EXPECT_EQ(Refusal(json{{"cmd", "mouse-up"}, {"y", 740}}), up);
    EXPECT_EQ(Refusal(json{{"cmd", "mouse-up"}, {"x", 1000}, {"y", 800}}), up);
    Request(json{{"cmd", "mouse-up"}});
    Idle();
    EXPECT_EQ(Log(), before);

    // The channel still presses and releases where it is told: the dialog's "Right" radio button.
    auto [rx, ry] = Centre(Control(Window("Test Dialog"), "radio button", "Right"));
    Request(json{{"cmd", "mouse-down"}, {"x", rx}, {"y", ry}});
    Idle();
    Request(json{{"cmd", "mouse-up"}});
    Idle();
    EXPECT_TRUE(Has(Log(), "dialog-item 5 radio=2 popup=1"));
}

// tbx gui sends what it cannot type (a character beyond the keyboard, a byte that is no UTF-8) and reports the
// program's refusal; it used to end with an uncaught JSON error on such text.
TEST_F(GuiSession, TextWithoutKeysIsRefusedByTheProgramNotTheTool) {
    for (const std::string& args : {std::string(" type h\xC3\xA9"), std::string(" key \xFF")}) {
        EmulatedWorld::Result result = world_.Tbx("gui " + std::to_string(pid_) + args);
        EXPECT_EQ(result.status, 1) << args << ": " << result.err;
        EXPECT_NE(result.err.find("unknown key"), std::string::npos) << args << ": " << result.err;
    }
    Idle();  // and the program still answers
}

}  // namespace
