// Velkora for X end to end: the bundle installed in a fresh root with the registry daemon and one simulated
// keyboard, started headless and driven through its control channel like a person would: windows, drags from
// the key list, the buttons, the menus, the switch dialog, keys pressed on the keyboard; pixels read from its
// screen; the preference file and the driver's table read back with the world's own tools.
#include "support/emulated_world.h"

#include <toolbox/quickdraw.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct Rgb {
    int r, g, b;
};

constexpr char kEditorFolder[] = "/Applications/Utilities";
constexpr char kEditorExecutable[] = "/Applications/Utilities/Velkora for X.app/Contents/MacOS/Velkora for X";

class EditorWorld : public ::testing::Test, public EmulatedWorld {
protected:
    void SetUp() override {
        InitRoot("10.6.8");
        InstallKext();
        StartKernel();
        InstallOsascript();  // the agent registers its login item through it
        InstallBundle("Velkora for X.app", kEditorFolder);
    }

    // A keyboard of ours by product id; its device id as tbx prints it.
    std::string Plug(unsigned product) { return std::to_string(EmulatedWorld::Plug(kVendor, product)); }
    // Starts the editor as the system would and waits until its first window is up and it is idle.
    void Start() {
        pid_ = StartProgram(Host(kEditorExecutable));
        std::string why;
        ASSERT_TRUE(WaitForWindow(pid_, "", 30, &why)) << "the editor did not come up: " << why;
    }
    bool Ask(const json& request, json& reply) { return Request(pid_, request, reply); }
    void Do(const json& request) {
        json reply;
        ASSERT_TRUE(Ask(request, reply)) << request.dump() << " " << reply.dump();
        ASSERT_TRUE(Ask({{"cmd", "wait-idle"}}, reply));
    }
    void Click(int x, int y, int modifiers = 0) { Do({{"cmd", "click"}, {"x", x}, {"y", y}, {"modifiers", modifiers}}); }
    void Drag(int x1, int y1, int x2, int y2) {
        Do({{"cmd", "drag"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"steps", 12}});
    }
    json Windows() { return VisibleWindows(pid_); }
    json Window(const std::string& title) {
        for (const json& w : Windows())
            if (w["title"] == title) return w;
        return json();
    }
    // A control of the layout window by control ID, or a key by its usage (value, no ID, visible).
    static json ById(const json& window, int id) {
        for (const json& c : window["controls"])
            if (c["id"] == id) return c;
        return json();
    }
    static bool IsShownKey(const json& c) {
        return c["id"] == 0 && c["kind"] != "push button" && c.value("visible", false);
    }
    static json Key(const json& window, int usage) {
        std::vector<json> keys = KeysWithUsage(window, usage);
        return keys.empty() ? json() : keys.front();
    }
    // Every key with a usage (the Fn pane's navigation keys have twins), and the key at a place (a key stays
    // where it is when the switches change its usage).
    static std::vector<json> KeysWithUsage(const json& window, int usage) {
        std::vector<json> keys;
        for (const json& c : window["controls"])
            if (IsShownKey(c) && c["value"] == usage) keys.push_back(c);
        return keys;
    }
    static json KeyAt(const json& window, const json& bounds) {
        for (const json& c : window["controls"])
            if (IsShownKey(c) && c["bounds"] == bounds) return c;
        return json();
    }
    // A control by its title (dialog buttons and pop-ups).
    static json Titled(const json& window, const std::string& title) {
        for (const json& c : window["controls"])
            if (c["title"] == title) return c;
        return json();
    }
    static std::pair<int, int> Center(const json& control) {
        const json& b = control["bounds"];
        return {(b["left"].get<int>() + b["right"].get<int>()) / 2, (b["top"].get<int>() + b["bottom"].get<int>()) / 2};
    }
    Rgb Pixel(int x, int y) {
        fs::path png = root() / "probe.png";
        Do({{"cmd", "screenshot"}, {"path", png.string()}});
        int w = 0, h = 0;
        std::vector<UInt32> pixels;
        EXPECT_EQ(TbxReadPng(png, &w, &h, pixels), noErr);
        UInt32 p = pixels.at(size_t(y) * size_t(w) + size_t(x));
        return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    }
    // Waits until the key at a place of the layout window shows the highlight (10 pressed, 0 not): the editor
    // looks at the keyboard when it is idle.
    bool WaitForHighlight(const json& bounds, int highlight) {
        return WaitFor([&] { return KeyAt(Window("Velkora for X"), bounds)["highlight"] == highlight; }, 5);
    }
    // A point on the cap of a key, away from its label.
    static std::pair<int, int> CapPoint(const json& key) {
        const json& b = key["bounds"];
        return {b["left"].get<int>() + 7, b["top"].get<int>() + 7};
    }
    bool Exited(double seconds) { return ProgramExited(pid_, seconds); }
    fs::path Preffile() const { return Host("/Users/tester/Library/Preferences/Velkora Preferences"); }
    std::string Resource(const char* type, int id) {
        Result r = RunProgram({Program("resdump").string(), "--hex", type, std::to_string(id), Preffile().string()});
        return r.status == 0 ? r.out.substr(0, r.out.find_first_of(" \n")) : std::string();
    }
    // The key list's cell of a code's index in the list (two rows, columns of 34 pixels), scrolled to the end
    // first when it lies beyond the visible columns.
    std::pair<int, int> CellOf(int index, int columns) {
        json list = ById(Window("Velkora for X"), 20003);
        const json& b = list["bounds"];
        int left = b["left"], top = b["top"], right = b["right"], bottom = b["bottom"];
        int visible = (right - left) / 34;
        int column = index / 2, first = 0;
        if (column >= visible) {
            for (int i = 0; i < 6; ++i) Click(right - 30, bottom - 7);  // page right, to the end
            first = columns - visible;
        }
        return {left + (column - first) * 34 + 17, top + (index % 2) * 37 + 18};
    }
    // Clicks a menu item: the drag from the menu's title to the item.
    void Menu(int menuId, int item) {
        json reply;
        ASSERT_TRUE(Ask({{"cmd", "menu-bar"}}, reply));
        for (const json& m : reply["menus"]) {
            if (m["id"] != menuId) continue;
            const json& t = m["rect"];
            const json& r = m["items"][item - 1]["rect"];
            Drag((t["left"].get<int>() + t["right"].get<int>()) / 2, (t["top"].get<int>() + t["bottom"].get<int>()) / 2,
                 (r["left"].get<int>() + r["right"].get<int>()) / 2, (r["top"].get<int>() + r["bottom"].get<int>()) / 2);
            return;
        }
        FAIL() << "no menu " << menuId;
    }
    // Chooses a menu item by its command ("pref", "quit").
    void MenuCommand(int menuId, const std::string& command) {
        json reply;
        ASSERT_TRUE(Ask({{"cmd", "menu-bar"}}, reply));
        for (const json& m : reply["menus"])
            for (size_t i = 0; m["id"] == menuId && i < m["items"].size(); ++i)
                if (m["items"][i]["command"] == command) return Menu(menuId, int(i) + 1);
        FAIL() << "no item " << command;
    }
    // Confirms the first run's switch dialog as it is.
    void ConfirmSwitches() {
        json ok = Titled(Window("Keyboard Switches"), "OK");
        ASSERT_FALSE(ok.is_null()) << "the switch dialog is up";
        auto [ox, oy] = Center(ok);
        Click(ox, oy);
    }
    bool MenuItemEnabled(int menuId, const std::string& command) {
        json reply;
        EXPECT_TRUE(Ask({{"cmd", "menu-bar"}}, reply));
        for (const json& m : reply["menus"])
            for (const json& i : m["items"])
                if (m["id"] == menuId && i["command"] == command) return i["enabled"];
        ADD_FAILURE() << "no item " << command;
        return false;
    }
    // The screen as the test saw it, kept in the build's screenshots/ folder (docs/images has its own script).
    void Screenshot(const char* name) {
        fs::path folder = BinaryDir() / "screenshots";
        fs::create_directories(folder);
        Do({{"cmd", "screenshot"}, {"path", (folder / name).string()}});
    }

    void TearDown() override {
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
    }
    // Puts a file system of a few KB (a tmpfs) at a Mac path; false where the test may not mount one.
    bool MountSmallDisk(const std::string& macPath, std::string& why) {
        fs::path folder = Host(macPath);
        fs::create_directories(folder);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
            why = std::string("cannot mount a small file system: ") + std::strerror(errno);
            return false;
        }
        mounted_ = folder;
        return true;
    }
    // Fills the small disk up to its last byte; the filler's path.
    fs::path FillDisk() {
        fs::path filler = mounted_ / "filler";
        int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << filler;
        const char block[4096] = {};
        for (size_t size : {sizeof block, size_t(1)})
            while (::write(fd, block, size) == ssize_t(size)) {
            }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
        return filler;
    }
    // The alert in front (the first window that is not the layout window), waited for a few seconds.
    // With a text, the alert that shows it.
    json FrontAlert(const std::string& text = "") {
        json alert;
        WaitFor([&] {
            json windows = Windows();
            if (windows.empty() || windows[0]["title"] == "Velkora for X") return false;
            for (const json& c : windows[0]["controls"])
                if (c["title"].get<std::string>().find(text) != std::string::npos) {
                    alert = windows[0];
                    return true;
                }
            return false;
        }, 10);
        return alert;
    }

    std::pair<int, int> ApplyPoint() { return Center(ById(Window("Velkora for X"), 20000)); }
    void ClickTitled(const json window, const std::string& title) {
        for (const json& c : window["controls"])
            if (c["title"] == title) {
                auto [x, y] = Center(c);
                Click(x, y);
            }
    }
    json ApplyOnAFullDisk(std::string& device);

    pid_t pid_ = -1;
    fs::path mounted_, filler_;
};

constexpr int kCommandCodeIndex = 110, kNoCodeIndex = 1, kUsColumns = 57;
constexpr int kControlUsage = 0xE0;  // the key at the Caps Lock position

TEST_F(EditorWorld, UsKeyboardFirstRunEditApplyAndTheAgent) {
    std::string device = Plug(0x65);
    Start();
    json windows = Windows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0]["title"], "Keyboard Switches") << "the first run asks for the switches over the window";
    EXPECT_EQ(windows[1]["title"], "Velkora for X");
    EXPECT_FALSE(MenuItemEnabled(128, "quit")) << "no Quit while the switch dialog is in front";
    json cancel = ById(windows[0], 0);
    for (const json& c : windows[0]["controls"])
        if (c["title"] == "Cancel") cancel = c;
    auto [cx, cy] = Center(cancel);
    Click(cx, cy);
    ASSERT_EQ(Windows().size(), 1u);
    EXPECT_TRUE(Resource("DSsw", 128).empty()) << "Cancel stores nothing";
    Screenshot("editor_us_window.png");

    json window = Window("Velkora for X");
    json control = Key(window, kControlUsage);
    ASSERT_FALSE(control.is_null());
    auto [kx, ky] = Center(control);
    auto [px, py] = CapPoint(control);
    Rgb before = Pixel(px, py);
    EXPECT_LT(std::abs(before.b - before.r), 20) << "an unchanged key shows its grey-white cap";

    auto [sx, sy] = CellOf(kCommandCodeIndex, kUsColumns);
    Drag(sx, sy, kx, ky);
    Rgb changed = Pixel(px, py);
    EXPECT_GT(changed.b - changed.r, 40) << "a changed key is light blue";
    json init = ById(Window("Velkora for X"), 20002);
    EXPECT_TRUE(init["active"].get<bool>()) << "the dropped key keeps the focus and is changed";
    Click(kx, ky);
    init = ById(Window("Velkora for X"), 20002);
    EXPECT_TRUE(init["active"].get<bool>()) << "the initialise button acts on the focused, changed key";
    auto [ix, iy] = Center(init);
    Click(ix, iy);
    Rgb restored = Pixel(px, py);
    EXPECT_LT(std::abs(restored.b - restored.r), 20) << "initialised: the default is back";
    EXPECT_FALSE(ById(Window("Velkora for X"), 20002)["active"].get<bool>());

    // A drop on an Fn key is refused; the Control key takes the code again; Apply stores and loads it.
    json fn = Key(Window("Velkora for X"), 254);
    ASSERT_FALSE(fn.is_null());
    auto [fx, fy] = Center(fn);
    Drag(sx, sy, fx, fy);
    Drag(sx, sy, kx, ky);
    auto [ax, ay] = Center(ById(Window("Velkora for X"), 20000));
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ax}, {"y", ay}}, reply));
    ASSERT_TRUE(Exited(10)) << "Apply ends the editor";
    std::string stored = Resource("KcoD", 101);
    ASSERT_EQ(stored.size(), 512u);
    EXPECT_EQ(stored.substr(kControlUsage * 2, 2), "37");
    EXPECT_EQ(stored.substr(254 * 2, 2), "ff") << "the Fn key refused the drop";
    std::string table = Tbx("usb table " + device).out;
    EXPECT_EQ(table.substr(0, 512), stored) << "the driver's table in force is the stored one";

    // The agent (launched at the editor's start) applies the stored table to a keyboard plugged afterwards.
    std::string later = Plug(0x65);
    std::string agentTable;
    for (int i = 0; i < 100; ++i) {
        agentTable = Tbx("usb table " + later).out.substr(0, 512);
        if (agentTable == stored) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(agentTable, stored);
}

// A disk without room: Apply loads the table into the driver but cannot store it. The editor says so (with the
// codes), keeps the window and the edit, and a second Apply once there is room stores it and quits.
// The editor on a keyboard, its Preferences folder a small disk, the switch dialog dismissed, 0x37 dropped on
// the Caps Lock-position key, the disk filled, and Apply clicked: the alert in front (null when none came).
json EditorWorld::ApplyOnAFullDisk(std::string& device) {
    device = Plug(0x65);
    Start();
    ClickTitled(Windows()[0], "Cancel");
    EXPECT_EQ(Windows().size(), 1u) << "the switch dialog is gone";
    json control = Key(Window("Velkora for X"), kControlUsage);
    auto [kx, ky] = Center(control);
    auto [sx, sy] = CellOf(kCommandCodeIndex, kUsColumns);
    Drag(sx, sy, kx, ky);
    filler_ = FillDisk();
    json reply;
    EXPECT_TRUE(Ask({{"cmd", "click"}, {"x", ApplyPoint().first}, {"y", ApplyPoint().second}}, reply));
    return FrontAlert();
}

// An alert's texts (message, explanation, buttons), one a line.
std::string Texts(const json& alert) {
    std::string texts;
    for (const json& c : alert["controls"]) texts += c["title"].get<std::string>() + "\n";
    return texts;
}

TEST_F(EditorWorld, ApplyOnAFullDiskSaysTheTableWasNotStoredAndCanBeTriedAgain) {
    std::string why;
    if (!MountSmallDisk("/Users/tester/Library/Preferences", why)) GTEST_SKIP() << why;
    std::string device;
    json alert = ApplyOnAFullDisk(device);
    ASSERT_FALSE(alert.is_null()) << "no word that the table was not stored";
    EXPECT_FALSE(Exited(0.5)) << "the editor stays for another Apply";
    std::string texts = Texts(alert);
    EXPECT_NE(texts.find("could not be stored"), std::string::npos) << texts;
    EXPECT_NE(texts.find("-34"), std::string::npos) << "the disk-full status in the codes: " << texts;
    EXPECT_EQ(Tbx("usb table " + device).out.substr(kControlUsage * 2, 2), "37") << "the driver has the table";
    std::string onDisk = Resource("KcoD", 101);
    EXPECT_TRUE(onDisk.size() < 512 || onDisk.substr(kControlUsage * 2, 2) != "37") << "the file does not: " << onDisk;
    ClickTitled(alert, "OK");
    ASSERT_FALSE(Window("Velkora for X").is_null()) << "the window and its edits stay";
    EXPECT_EQ(Windows().size(), 1u);

    fs::remove(filler_);
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ApplyPoint().first}, {"y", ApplyPoint().second}}, reply));
    ASSERT_TRUE(Exited(10)) << "Apply, with room on the disk, stores and ends the editor";
    EXPECT_EQ(Resource("KcoD", 101).substr(kControlUsage * 2, 2), "37");
}

// Quitting while the disk is still full: the close at the end cannot write, and the editor says what is lost.
TEST_F(EditorWorld, QuitOnAFullDiskSaysWhatIsLost) {
    std::string why;
    if (!MountSmallDisk("/Users/tester/Library/Preferences", why)) GTEST_SKIP() << why;
    std::string device;
    json alert = ApplyOnAFullDisk(device);
    ASSERT_FALSE(alert.is_null());
    ClickTitled(alert, "OK");
    Menu(128, 5);
    json reply, question = FrontAlert();
    for (const json& c : question["controls"])
        if (c["title"] == "OK") {
            auto [qx, qy] = Center(c);
            ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", qx}, {"y", qy}}, reply));
        }
    json lost = FrontAlert("could not be written");
    ASSERT_FALSE(lost.is_null()) << "the end went without a word";
    EXPECT_NE(Texts(lost).find("could not be written"), std::string::npos) << Texts(lost);
    EXPECT_NE(Texts(lost).find("-34"), std::string::npos) << Texts(lost);
    for (const json& c : lost["controls"])
        if (c["title"] == "OK") {
            auto [ox, oy] = Center(c);
            ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ox}, {"y", oy}}, reply));
        }
    ASSERT_TRUE(Exited(10));
}

TEST_F(EditorWorld, NoCodeDropAndKeysLightUp) {
    std::string device = Plug(0x65);
    Start();
    // The first run's switch dialog, confirmed as it is.
    json window;
    for (const json& w : Windows())
        if (w["title"] == "Keyboard Switches")
            for (const json& c : w["controls"])
                if (c["title"] == "OK") {
                    auto [ox, oy] = Center(c);
                    Click(ox, oy);
                }

    // The no-code cell (second row of the first column) is drawn like its neighbours: its well and label stand
    // out from the list's background.
    auto [nx, ny] = CellOf(kNoCodeIndex, kUsColumns);
    auto [fx, fy] = CellOf(0, kUsColumns);
    fs::path png = root() / "cells.png";
    Do({{"cmd", "screenshot"}, {"path", png.string()}});
    int width = 0, height = 0;
    std::vector<UInt32> pixels;
    ASSERT_EQ(TbxReadPng(png, &width, &height, pixels), noErr);
    auto at = [&](int x, int y) {
        UInt32 p = pixels.at(size_t(y) * size_t(width) + size_t(x));
        return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    };
    // Pixels of a cell (by its centre) that differ clearly from the list's background at the cell's corner.
    auto drawnPixels = [&](int cx, int cy) {
        Rgb background = at(cx - 16, cy - 17);
        int drawn = 0;
        for (int y = cy - 14; y < cy + 14; ++y)
            for (int x = cx - 14; x < cx + 14; ++x) {
                Rgb p = at(x, y);
                drawn += std::abs(p.r - background.r) + std::abs(p.g - background.g) + std::abs(p.b - background.b) > 60;
            }
        return drawn;
    };
    int neighbour = drawnPixels(fx, fy);
    EXPECT_GT(neighbour, 40) << "the first cell shows its well and label";
    EXPECT_GT(drawnPixels(nx, ny), neighbour / 3) << "the no-code cell is drawn too";

    window = Window("Velkora for X");
    json a = Key(window, 0x04);
    auto [ax, ay] = Center(a);
    auto [apx, apy] = CapPoint(a);
    Drag(nx, ny, ax, ay);
    Rgb changed = Pixel(apx, apy);
    EXPECT_GT(changed.b - changed.r, 40) << "the key that took the no-code drop is drawn changed";

    // A key pressed on the keyboard lights within one idle turn.
    auto [px, py] = CapPoint(Key(window, 0x05));
    Tbx("usb press " + device + " 0x05");
    Do({{"cmd", "wait-idle"}});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Do({{"cmd", "wait-idle"}});
    EXPECT_EQ(Key(Window("Velkora for X"), 0x05)["highlight"], 10);
    Rgb pressed = Pixel(px, py);
    EXPECT_LT(pressed.r, 0x90) << "pressed grey";
    Tbx("usb release " + device + " 0x05");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Do({{"cmd", "wait-idle"}});
    EXPECT_EQ(Key(Window("Velkora for X"), 0x05)["highlight"], 0);

    // Quit from the menu asks; Cancel keeps the window. Apply stores the no-code drop and loads it.
    Menu(128, 5);
    json alert = Windows()[0];
    EXPECT_NE(alert["title"], "Velkora for X");
    for (const json& c : alert["controls"])
        if (c["title"] == "Cancel") {
            auto [qx, qy] = Center(c);
            Click(qx, qy);
        }
    ASSERT_FALSE(Window("Velkora for X").is_null());
    auto [applyX, applyY] = Center(ById(Window("Velkora for X"), 20000));
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", applyX}, {"y", applyY}}, reply));
    ASSERT_TRUE(Exited(10)) << "Apply ends the editor";
    EXPECT_EQ(Resource("DSsw", 128), "00000000000000000000000000000000") << "OK stored 16 bytes, both switches off";
    std::string stored = Resource("KcoD", 101);
    ASSERT_EQ(stored.size(), 512u);
    EXPECT_EQ(stored.substr(0x04 * 2, 2), "ff") << "the no-code drop is stored";
    EXPECT_EQ(Tbx("usb table " + device).out.substr(0x04 * 2, 2), "ff") << "and in force in the driver";

    // Quit, answered OK, ends the editor without storing what changed since.
    Start();
    window = Window("Velkora for X");
    auto [bx, by] = Center(Key(window, 0x05));
    std::tie(nx, ny) = CellOf(kNoCodeIndex, kUsColumns);
    Drag(nx, ny, bx, by);
    Menu(128, 5);
    json question = Windows()[0];
    for (const json& c : question["controls"])
        if (c["title"] == "OK") {
            auto [qx, qy] = Center(c);
            ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", qx}, {"y", qy}}, reply));
        }
    ASSERT_TRUE(Exited(10));
    std::string after = Resource("KcoD", 101);
    EXPECT_EQ(after, stored) << "nothing stored on quitting";
}

TEST_F(EditorWorld, JisKeyboardOpensTheJisWindowAndAQuitEventQuits) {
    Plug(0x68);
    Start();
    json windows = Windows();
    ASSERT_EQ(windows.size(), 1u) << "no switch dialog for the JIS keyboard";
    EXPECT_FALSE(ById(windows[0], 10000).is_null()) << "the JIS window's apply button";
    EXPECT_FALSE(MenuItemEnabled(128, "pref"));
    Screenshot("editor_jis_window.png");
    EXPECT_EQ(Tbx("send-ae PCxp aevt quit").status, 0);
    EXPECT_TRUE(Exited(10)) << "a quit event quits without asking";
}

// SW4 on (set in the first run's switch dialog): the keyboard's left Option and Command keys send each other's
// usages, so a press of the Command usage 0xE3 comes from the key at the Option position (0xE2), which lights;
// the key at the Command position stays unlit.
TEST_F(EditorWorld, WithSw4TheSwappedKeyLightsUp) {
    std::string device = Plug(0x65);
    Start();
    json window = Window("Velkora for X");
    const json optionPlace = Key(window, 0xE2)["bounds"], commandPlace = Key(window, 0xE3)["bounds"];
    ASSERT_FALSE(optionPlace.is_null());
    ASSERT_FALSE(commandPlace.is_null());

    json sw4 = Titled(Window("Keyboard Switches"), "SW4:");
    ASSERT_FALSE(sw4.is_null());
    auto [sx, sy] = Center(sw4);
    Click(sx, sy);
    Click(sx, sy + 20);  // the pop-up opens with the current item under the pointer; items are 20 pixels apart
    json dialog = Window("Keyboard Switches");
    ASSERT_EQ(Titled(dialog, "SW4:")["value"], 2) << "SW4 on";
    auto [ox, oy] = Center(Titled(dialog, "OK"));
    Click(ox, oy);
    window = Window("Velkora for X");
    ASSERT_EQ(KeyAt(window, optionPlace)["value"], 0xE3) << "the Option position shows Command";
    ASSERT_EQ(KeyAt(window, commandPlace)["value"], 0xE2);

    auto [px, py] = CapPoint(KeyAt(window, optionPlace));
    auto [cx, cy] = CapPoint(KeyAt(window, commandPlace));
    Tbx("usb press " + device + " 0xE3");
    ASSERT_TRUE(WaitForHighlight(optionPlace, 10)) << "the key at the Option position lights";
    EXPECT_EQ(KeyAt(Window("Velkora for X"), commandPlace)["highlight"], 0);
    EXPECT_LT(Pixel(px, py).r, 0x90) << "pressed grey";
    EXPECT_GE(Pixel(cx, cy).r, 0x90) << "the Command position is not pressed";
    Tbx("usb release " + device + " 0xE3");
    EXPECT_TRUE(WaitForHighlight(optionPlace, 0));
    EXPECT_GE(Pixel(px, py).r, 0x90);
}

// In the Fn pane (the Fn key clicked on screen, as the keyboard's Fn layer sends no usage of its own) Home has
// two keys; a press of the Home usage lights both, the release unlights both.
TEST_F(EditorWorld, HomeInTheFnPaneLightsBothHomeKeys) {
    std::string device = Plug(0x65);
    Start();
    auto [ox, oy] = Center(Titled(Window("Keyboard Switches"), "OK"));
    Click(ox, oy);
    json fn = Key(Window("Velkora for X"), 254);
    ASSERT_FALSE(fn.is_null());
    auto [fx, fy] = Center(fn);
    Click(fx, fy);
    std::vector<json> homes = KeysWithUsage(Window("Velkora for X"), 0x4A);
    ASSERT_EQ(homes.size(), 2u) << "Home and its twin in the Fn pane";

    Tbx("usb press " + device + " 0x4A");
    for (const json& home : homes) {
        EXPECT_TRUE(WaitForHighlight(home["bounds"], 10)) << home.dump();
        auto [px, py] = CapPoint(home);
        EXPECT_LT(Pixel(px, py).r, 0x90) << "pressed grey: " << home.dump();
    }
    Tbx("usb release " + device + " 0x4A");
    for (const json& home : homes) {
        EXPECT_TRUE(WaitForHighlight(home["bounds"], 0)) << home.dump();
        auto [px, py] = CapPoint(home);
        EXPECT_GE(Pixel(px, py).r, 0x90) << home.dump();
    }
}

// An alert at start-up (the system is too old) waits for the user without using the processor, answers the
// control channel, shows its whole message, and ends the editor once answered.
TEST_F(EditorWorld, AnAlertAtStartSleepsAndAnswersTheChannel) {
    SetSystemVersion("10.1.4");
    pid_ = StartProgram(Host(kEditorExecutable));
    std::string why;
    ASSERT_TRUE(WaitForIdle(pid_, 30, &why)) << "wait-idle with the alert up: " << why;
    json windows = Windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_FALSE(Titled(windows[0], "Velkora for X needs Mac OS X 10.1.5 or later.").is_null()) << windows.dump();

    double before = CpuSeconds(pid_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double used = CpuSeconds(pid_) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, 0.1) << "the alert sleeps until something happens";

    json reply;
    ASSERT_TRUE(Ask({{"cmd", "key"}, {"key", "return"}}, reply));
    EXPECT_TRUE(Exited(10)) << "answered, the alert ends the editor";
}

// The key list takes the keyboard focus when it is clicked (a cell or its scroll arrow): Default Key then has no
// key to act on, so it is inactive and a click on it does nothing; the dropped code is still there for Apply.
TEST_F(EditorWorld, DefaultKeyActsOnlyOnAFocusedKey) {
    Plug(0x65);
    Start();
    ConfirmSwitches();
    json window = Window("Velkora for X");
    auto [kx, ky] = Center(Key(window, kControlUsage));
    auto [sx, sy] = CellOf(kCommandCodeIndex, kUsColumns);
    Drag(sx, sy, kx, ky);
    const json list = ById(Window("Velkora for X"), 20003)["bounds"];
    const std::pair<int, int> listClicks[] = {{list["left"].get<int>() + 17, list["top"].get<int>() + 18},
                                              {list["right"].get<int>() - 7, list["bottom"].get<int>() - 7}};
    for (auto [lx, ly] : listClicks) {
        Click(kx, ky);
        ASSERT_TRUE(ById(Window("Velkora for X"), 20002)["active"].get<bool>()) << "the changed key has the focus";
        Click(lx, ly);
        json init = ById(Window("Velkora for X"), 20002);
        EXPECT_FALSE(init["active"].get<bool>()) << "no key has the focus after a click at " << lx << "," << ly;
        auto [ix, iy] = Center(init);
        Click(ix, iy);
        ASSERT_FALSE(Exited(0.2)) << "Default Key ended the editor";
        ASSERT_EQ(Windows().size(), 1u) << "no alert";
    }
    auto [ax, ay] = Center(ById(Window("Velkora for X"), 20000));
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ax}, {"y", ay}}, reply));
    ASSERT_TRUE(Exited(10));
    EXPECT_EQ(Resource("KcoD", 101).substr(kControlUsage * 2, 2), "37") << "the dropped code was applied";
}

// A stored table that gives the Option key another code survives the switch dialog confirmed with SW4 as it was.
TEST_F(EditorWorld, SwitchDialogOkWithSw4UnchangedKeepsOptionAndCommand) {
    Plug(0x65);
    Start();
    ConfirmSwitches();
    auto [ox, oy] = Center(Key(Window("Velkora for X"), 0xE2));
    auto [sx, sy] = CellOf(kCommandCodeIndex, kUsColumns);
    Drag(sx, sy, ox, oy);
    auto [ax, ay] = Center(ById(Window("Velkora for X"), 20000));
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ax}, {"y", ay}}, reply));
    ASSERT_TRUE(Exited(10));
    ASSERT_EQ(Resource("KcoD", 101).substr(0xE2 * 2, 2), "37");

    Start();
    ASSERT_EQ(Windows().size(), 1u) << "the switches are stored: no dialog";
    MenuCommand(128, "pref");
    json ok = Titled(Window("Keyboard Switches"), "OK");
    ASSERT_FALSE(ok.is_null());
    auto [bx, by] = Center(ok);
    Click(bx, by);
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ax}, {"y", ay}}, reply));
    ASSERT_TRUE(Exited(10));
    EXPECT_EQ(Resource("KcoD", 101).substr(0xE2 * 2, 2), "37") << "the Option key's assignment was reset";
}

// Keys held on the keyboard follow it in both panes: A (a main-pane key) held while the Fn pane is shown and
// released there is not left drawn pressed when the main pane comes back, and Up (an Fn-pane key) pressed while
// the main pane is shown shows pressed when the Fn pane comes up.
TEST_F(EditorWorld, KeysHeldAcrossAPaneSwitchFollowTheKeyboard) {
    std::string device = Plug(0x65);
    Start();
    ConfirmSwitches();
    json window = Window("Velkora for X");
    const json mainA = Key(window, 0x04)["bounds"];
    auto [fx, fy] = Center(Key(window, 254));
    Tbx("usb press " + device + " 0x04");
    Tbx("usb press " + device + " 0x52");
    ASSERT_TRUE(WaitForHighlight(mainA, 10));
    // A few idle turns (one every 5 ticks) so that the press of Up is seen while the main pane is shown.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Do({{"cmd", "wait-idle"}});
    Click(fx, fy);  // the Fn pane
    json fnUp = Key(Window("Velkora for X"), 0x52);
    ASSERT_FALSE(fnUp.is_null());
    EXPECT_TRUE(WaitForHighlight(fnUp["bounds"], 10)) << "Up, held since before the Fn pane came up, shows pressed";
    Tbx("usb release " + device + " 0x04");
    Tbx("usb release " + device + " 0x52");
    EXPECT_TRUE(WaitForHighlight(fnUp["bounds"], 0));
    auto [gx, gy] = Center(Key(Window("Velkora for X"), 254));
    Click(gx, gy);  // back to the main pane
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    Do({{"cmd", "wait-idle"}});
    EXPECT_EQ(KeyAt(Window("Velkora for X"), mainA)["highlight"], 0) << "A was released while the Fn pane was shown";
}

// The layout window has no close box (closing the only window is quitting, which asks first): a click where a
// close box would be leaves the window and the editor as they are.
TEST_F(EditorWorld, TheLayoutWindowHasNoCloseBox) {
    Plug(0x65);
    Start();
    ConfirmSwitches();
    json window = Window("Velkora for X");
    const json& structure = window["structure"];
    const json& content = window["content"];
    int x = structure["left"].get<int>() + 14;
    int y = (structure["top"].get<int>() + content["top"].get<int>()) / 2;
    Click(x, y);
    EXPECT_FALSE(Window("Velkora for X").is_null()) << "the window is still there";
    EXPECT_FALSE(Exited(0.2));
}

// Command-period cancels the switch dialog as Escape does: nothing is stored.
TEST_F(EditorWorld, CommandPeriodCancelsTheSwitchDialog) {
    Plug(0x65);
    Start();
    ASSERT_FALSE(Window("Keyboard Switches").is_null());
    Do({{"cmd", "key"}, {"key", "."}, {"modifiers", 256}});
    EXPECT_TRUE(Window("Keyboard Switches").is_null()) << "the dialog is gone";
    EXPECT_FALSE(Window("Velkora for X").is_null());
    EXPECT_FALSE(Exited(0.2));
    EXPECT_EQ(Tbx("send-ae PCxp aevt quit").status, 0);
    ASSERT_TRUE(Exited(10));
    EXPECT_TRUE(Resource("DSsw", 128).empty()) << "Command-period stores nothing";
}

// The About box shows the editor's own icon (drawn by the resource generator, named by the bundle's information
// dictionary), not an empty tile; the bundle carries it for desktops too.
TEST_F(EditorWorld, TheAboutBoxShowsTheApplicationIcon) {
    Plug(0x65);
    Start();
    ConfirmSwitches();
    Menu(128, 1);
    json icon;
    for (const json& w : Windows())
        for (const json& c : w["controls"])
            if (c["kind"] == "icon") icon = c;
    ASSERT_FALSE(icon.is_null()) << "the About box with its icon";
    const json& b = icon["bounds"];
    int left = b["left"], top = b["top"], right = b["right"], bottom = b["bottom"];
    // The tile's edge, left of the key cap: the editor's blue.
    Rgb edge = Pixel(left + (right - left) / 8, (top + bottom) / 2);
    EXPECT_GT(edge.b - edge.r, 60) << "the editor's blue tile";
    // The key cap's face, beside the Command sign: light and neutral.
    Rgb face = Pixel(left + (right - left) * 40 / 128, top + (bottom - top) * 60 / 128);
    EXPECT_GT(face.r, 200);
    EXPECT_EQ(face.r / 8, face.b / 8) << "a neutral face";

    const fs::path resources = Host("/Applications/Utilities/Velkora for X.app/Contents/Resources");
    std::ifstream family(resources / "AppIcon.icns", std::ios::binary);
    char magic[4] = {};
    family.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "icns");
    EXPECT_TRUE(fs::exists(resources / "AppIcon.png"));
    EXPECT_TRUE(fs::exists(resources / "Velkora Kestrane.app/Contents/Resources/AppIcon.icns")) << "the agent's";
}

// A sleep with the editor open: a key held before it does not stay lit, the live display follows the keyboard's
// new service, and Apply after the wake loads the table into the new driver instance.
TEST_F(EditorWorld, AcrossSleepTheKeysFollowTheNewServiceAndApplyReachesIt) {
    std::string device = Plug(0x65);
    Start();
    ConfirmSwitches();
    json window = Window("Velkora for X");
    json held = Key(window, 0x05);
    ASSERT_FALSE(held.is_null());
    Tbx("usb press " + device + " 0x05");
    ASSERT_TRUE(WaitForHighlight(held["bounds"], 10));

    ASSERT_EQ(Tbx("power sleep").status, 0);
    ASSERT_EQ(Tbx("power wake").status, 0);
    EXPECT_TRUE(WaitForHighlight(held["bounds"], 0)) << "no key stays lit after the wake";
    json other = Key(window, 0x06);
    Tbx("usb press " + device + " 0x06");
    EXPECT_TRUE(WaitForHighlight(other["bounds"], 10)) << "the live display follows the new service";
    Tbx("usb release " + device + " 0x06");
    EXPECT_TRUE(WaitForHighlight(other["bounds"], 0));

    json control = Key(window, kControlUsage);
    auto [kx, ky] = Center(control);
    auto [sx, sy] = CellOf(kCommandCodeIndex, kUsColumns);
    Drag(sx, sy, kx, ky);
    auto [ax, ay] = Center(ById(Window("Velkora for X"), 20000));
    json reply;
    ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", ax}, {"y", ay}}, reply));
    ASSERT_TRUE(Exited(10)) << "Apply ends the editor";
    EXPECT_EQ(Tbx("usb table " + device).out.substr(kControlUsage * 2, 2), "37")
        << "Apply after the wake loaded the table into the new driver instance";
}

}  // namespace
