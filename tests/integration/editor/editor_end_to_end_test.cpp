// Velkora for X end to end: the bundle installed in a fresh root with the registry daemon and one simulated
// keyboard, started headless and driven through its control channel like a person would: windows, drags from
// the key list, the buttons, the menus, the switch dialog, keys pressed on the keyboard; pixels read from its
// screen; the preference file and the driver's table read back with the world's own tools.
#include <toolbox/control_channel.h>
#include <toolbox/quickdraw.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string Shell(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) output.append(buffer.data(), n);
    int rc = pclose(pipe);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return output;
}
std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Rgb {
    int r, g, b;
};

class EditorWorld : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velkora-editor-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_ROOT", root_.c_str(), 1);
        setenv("TBX_USER", "tester", 1);
        setenv("TBX_DISPLAY", "headless", 1);
        unsetenv("TBX_SCREEN_SIZE");
        TbxSetRootDir(root_);
        int rc = 0;
        Tbx("root init --force --system-version 10.6.8", &rc);
        ASSERT_EQ(rc, 0);
        fs::copy(VELKORA_KEXT, root_ / "System/Library/Extensions/Velkora.kext", fs::copy_options::recursive);
        Tbx("kernel start", &rc);
        ASSERT_EQ(rc, 0);
        Tbx("osascript install", &rc);  // the agent registers its login item through it
        ASSERT_EQ(rc, 0);
        fs::create_directories(root_ / "Applications/Utilities");
        fs::copy(VELKORA_EDITOR_BUNDLE, root_ / "Applications/Utilities/Velkora for X.app", fs::copy_options::recursive);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The agent the editor launched, by its process id in the world's process table.
        std::string processes = Tbx("ps");
        size_t at = 0;
        while ((at = processes.find("PCxa", at)) != std::string::npos) {
            size_t line = processes.rfind('\n', at);
            line = line == std::string::npos ? 0 : line + 1;
            int serial = 0, pid = 0;
            if (std::sscanf(processes.c_str() + line, "%d %d", &serial, &pid) == 2 && pid > 0) kill(pid, SIGTERM);
            at += 4;
        }
        Tbx("kernel stop");
        TbxSetRootDir("");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    std::string Tbx(const std::string& args, int* status = nullptr) {
        return Shell(std::string(VELKORA_TBX) + " " + args + " 2>&1", status);
    }
    std::string Plug(const char* product) {
        std::string id = Tbx(std::string("usb plug --vendor 0x7A5C --product ") + product);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id;
    }
    // Starts the editor as the system would and waits until its first window is up and it is idle.
    void Start() {
        std::string exe = (root_ / "Applications/Utilities/Velkora for X.app/Contents/MacOS/Velkora for X").string();
        pid_ = fork();
        if (pid_ == 0) {
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (fs::exists(TbxControlChannelPath(pid_))) {
                json reply;
                if (Ask({{"cmd", "wait-idle"}}, reply) && !Windows().empty()) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        FAIL() << "the editor did not come up";
    }
    bool Ask(const json& request, json& reply) {
        std::string why;
        bool ok = TbxControlRequest(pid_, request, reply, 20, &why);
        return ok && reply.value("ok", false);
    }
    void Do(const json& request) {
        json reply;
        ASSERT_TRUE(Ask(request, reply)) << request.dump() << " " << reply.dump();
        ASSERT_TRUE(Ask({{"cmd", "wait-idle"}}, reply));
    }
    void Click(int x, int y, int modifiers = 0) { Do({{"cmd", "click"}, {"x", x}, {"y", y}, {"modifiers", modifiers}}); }
    void Drag(int x1, int y1, int x2, int y2) {
        Do({{"cmd", "drag"}, {"x1", x1}, {"y1", y1}, {"x2", x2}, {"y2", y2}, {"steps", 12}});
    }
    json Windows() {
        json reply;
        if (!Ask({{"cmd", "windows"}}, reply)) return json::array();
        json visible = json::array();
        for (const json& w : reply["windows"])
            if (w.value("visible", false)) visible.push_back(w);
        return visible;
    }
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
    static json Key(const json& window, int usage) {
        for (const json& c : window["controls"])
            if (c["id"] == 0 && c["value"] == usage && c["kind"] != "push button" && c.value("visible", false))
                return c;
        return json();
    }
    static std::pair<int, int> Center(const json& control) {
        const json& b = control["bounds"];
        return {(b["left"].get<int>() + b["right"].get<int>()) / 2, (b["top"].get<int>() + b["bottom"].get<int>()) / 2};
    }
    Rgb Pixel(int x, int y) {
        fs::path png = root_ / "probe.png";
        Do({{"cmd", "screenshot"}, {"path", png.string()}});
        int w = 0, h = 0;
        std::vector<UInt32> pixels;
        EXPECT_EQ(TbxReadPng(png, &w, &h, pixels), noErr);
        UInt32 p = pixels.at(size_t(y) * size_t(w) + size_t(x));
        return Rgb{int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)};
    }
    // A point on the cap of a key, away from its label.
    static std::pair<int, int> CapPoint(const json& key) {
        const json& b = key["bounds"];
        return {b["left"].get<int>() + 7, b["top"].get<int>() + 7};
    }
    bool Exited(double seconds) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    fs::path Preffile() const { return root_ / "Users/tester/Library/Preferences/Velkora Preferences"; }
    std::string Resource(const char* type, int id) {
        int rc = 0;
        std::string out = Shell(std::string(VELKORA_RESDUMP) + " --hex " + type + " " + std::to_string(id) + " " +
                                  Quote(Preffile().string()) + " 2>&1",
                              &rc);
        return rc == 0 ? out.substr(0, out.find_first_of(" \n")) : std::string();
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
    bool MenuItemEnabled(int menuId, const std::string& command) {
        json reply;
        EXPECT_TRUE(Ask({{"cmd", "menu-bar"}}, reply));
        for (const json& m : reply["menus"])
            for (const json& i : m["items"])
                if (m["id"] == menuId && i["command"] == command) return i["enabled"];
        ADD_FAILURE() << "no item " << command;
        return false;
    }
    void Screenshot(const char* name) {
        fs::create_directories(VELKORA_DOCS_IMAGES);
        Do({{"cmd", "screenshot"}, {"path", (fs::path(VELKORA_DOCS_IMAGES) / name).string()}});
    }

    fs::path root_;
    pid_t pid_ = -1;
};

constexpr int kCommandCodeIndex = 110, kNoCodeIndex = 1, kUsColumns = 57;
constexpr int kControlUsage = 0xE0;  // the key at the Caps Lock position

TEST_F(EditorWorld, UsKeyboardFirstRunEditApplyAndTheAgent) {
    std::string device = Plug("0x65");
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
    std::string table = Tbx("usb table " + device);
    EXPECT_EQ(table.substr(0, 512), stored) << "the driver's table in force is the stored one";

    // The agent (launched at the editor's start) applies the stored table to a keyboard plugged afterwards.
    std::string later = Plug("0x65");
    std::string agentTable;
    for (int i = 0; i < 100; ++i) {
        agentTable = Tbx("usb table " + later).substr(0, 512);
        if (agentTable == stored) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(agentTable, stored);
}

TEST_F(EditorWorld, NoCodeDropAndKeysLightUp) {
    std::string device = Plug("0x65");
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

    window = Window("Velkora for X");
    json a = Key(window, 0x04);
    auto [ax, ay] = Center(a);
    auto [nx, ny] = CellOf(kNoCodeIndex, kUsColumns);
    Drag(nx, ny, ax, ay);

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

    // Quit from the menu asks; Cancel keeps the window, OK quits without storing.
    Menu(128, 5);
    json alert = Windows()[0];
    EXPECT_NE(alert["title"], "Velkora for X");
    for (const json& c : alert["controls"])
        if (c["title"] == "Cancel") {
            auto [qx, qy] = Center(c);
            Click(qx, qy);
        }
    ASSERT_FALSE(Window("Velkora for X").is_null());
    Menu(128, 5);
    json question = Windows()[0];
    for (const json& c : question["controls"])
        if (c["title"] == "OK") {
            auto [qx, qy] = Center(c);
            json reply;
            ASSERT_TRUE(Ask({{"cmd", "click"}, {"x", qx}, {"y", qy}}, reply));
        }
    ASSERT_TRUE(Exited(10));
    EXPECT_EQ(Resource("DSsw", 128), "00000000000000000000000000000000") << "OK stored 16 bytes, both switches off";
    std::string stored = Resource("KcoD", 101);
    EXPECT_NE(stored.substr(0x04 * 2, 2), "ff") << "the no-code drop was never stored";
}

TEST_F(EditorWorld, JisKeyboardOpensTheJisWindowAndAQuitEventQuits) {
    Plug("0x68");
    Start();
    json windows = Windows();
    ASSERT_EQ(windows.size(), 1u) << "no switch dialog for the JIS keyboard";
    EXPECT_FALSE(ById(windows[0], 10000).is_null()) << "the JIS window's apply button";
    EXPECT_FALSE(MenuItemEnabled(128, "pref"));
    Screenshot("editor_jis_window.png");
    int rc = 0;
    Tbx("send-ae PCxp aevt quit", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(Exited(10)) << "a quit event quits without asking";
}

}  // namespace
