// The Velkora preference pane end to end: System Preferences and the pane installed in a fresh root, the pane
// opened with `tbx open` as a double click would (Launch Services hands it to the application), headless, read
// and clicked through the control channel; the disc version stored in the shared preferences beforehand.
#include "support/emulated_world.h"

#include <toolbox/cf.h>
#include <toolbox/quickdraw.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kPanes[] = "/Library/PreferencePanes";
constexpr char kPane[] = "/Library/PreferencePanes/Velkora.prefPane";
constexpr int kVersionFieldTag = 1, kEditorButtonTag = 2;

class PrefPaneWorld : public ::testing::Test, public EmulatedWorld {
protected:
    void SetUp() override {
        InitRoot("10.4.11");
        InstallBundle("System Preferences.app", "/Applications");
        InstallBundle("Velkora.prefPane", kPanes);
    }

    // The disc version for all users of this host, as the stamping tool stores it.
    void StoreDiskVersion(CFPropertyListRef value) {
        CFPreferencesSetValue(CFSTR("DiskVersion"), value, CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser,
                              kCFPreferencesCurrentHost);
        ASSERT_TRUE(CFPreferencesSynchronize(CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser,
                                             kCFPreferencesCurrentHost));
    }

    // Opens a pane bundle with tbx open and waits until the application is idle with a window up.
    void Open(const std::string& pane) {
        Result r = Tbx("open '" + pane + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<pid_t> pids = Pids("sprf");
        ASSERT_EQ(pids.size(), 1u);
        pid_ = pids[0];
        std::string why;
        ASSERT_TRUE(WaitForWindow(pid_, "", 20, &why)) << why;
    }
    bool WindowUp(const std::string& title) {
        return WaitFor([&] { return !Window(title).is_null(); }, 10);
    }
    json Window(const std::string& title) {
        for (const json& w : VisibleWindows(pid_))
            if (w["title"] == title) return w;
        return json();
    }
    // The alert on screen (a window of the alert class), or null.
    json Alert() {
        for (const json& w : VisibleWindows(pid_))
            if (w["class"] == 1 || w["class"] == 2) return w;
        return json();
    }
    static json Control(const json& window, const std::string& kind, int tag) {
        for (const json& c : window["controls"])
            if (c["kind"] == kind && c["signature"] == 'NSvw' && c["id"] == tag) return c;
        return json();
    }
    static json Titled(const json& window, const std::string& title) {
        for (const json& c : window["controls"])
            if (c["title"] == title) return c;
        return json();
    }
    std::string VersionShown() { return Control(Window("Velkora"), "static text", kVersionFieldTag)["title"]; }
    void Do(const json& request) {
        json reply;
        ASSERT_TRUE(Request(pid_, request, reply)) << request.dump() << " " << reply.dump();
        ASSERT_TRUE(Request(pid_, {{"cmd", "wait-idle"}}, reply));
    }
    void Click(const json& control) {
        ASSERT_FALSE(control.is_null());
        const json& b = control["bounds"];
        Do({{"cmd", "click"},
            {"x", (b["left"].get<int>() + b["right"].get<int>()) / 2},
            {"y", (b["top"].get<int>() + b["bottom"].get<int>()) / 2}});
    }
    // How many pixels inside a control's bounds, in a screenshot of the application's screen, are like that.
    int PixelsIn(const fs::path& png, const json& control, const std::function<bool(int r, int g, int b)>& like) {
        Do({{"cmd", "screenshot"}, {"path", png.string()}});
        int w = 0, h = 0;
        std::vector<UInt32> pixels;
        EXPECT_EQ(TbxReadPng(png, &w, &h, pixels), noErr);
        const json& b = control["bounds"];
        int count = 0;
        for (int y = b["top"].get<int>(); y < b["bottom"].get<int>(); ++y)
            for (int x = b["left"].get<int>(); x < b["right"].get<int>(); ++x) {
                UInt32 p = pixels.at(size_t(y) * size_t(w) + size_t(x));
                count += like(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF));
            }
        return count;
    }
    static bool Dark(int r, int g, int b) { return r + g + b < 300; }
    // A copy of the built pane in the panes folder under another name, changed by `edit` (host path of the copy).
    void InstallBrokenPane(const std::string& name, const std::function<void(const fs::path&)>& edit) {
        fs::path copy = Host(kPanes) / (name + ".prefPane");
        fs::copy(BinaryDir() / "dist" / "Velkora.prefPane", copy, fs::copy_options::recursive);
        std::ofstream(copy / "Contents/Resources/en.lproj/InfoPlist.strings") << "\"NSPrefPaneIconLabel\" = \"" << name
                                                                               << "\";\n";
        edit(copy);
    }
    static void Replace(const fs::path& file, const std::string& from, const std::string& to) {
        std::ifstream in(file);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << file;
        text.replace(at, from.size(), to);
        std::ofstream(file) << text;
    }

    pid_t pid_ = 0;
};

// What the version field shows for what is stored: strings as they are; nothing, or a value that is not a
// string (no disc version the stamping tool could have written), leave it empty.
TEST_F(PrefPaneWorld, VersionFieldShowsTheStoredDiscVersion) {
    struct Case {
        const char* name;
        std::function<CFPropertyListRef()> value;  // nullptr: nothing stored
        std::string shown;
    };
    const std::vector<Case> cases{
        {"nothing stored", nullptr, ""},
        {"2.1", [] { return CFRetain(CFSTR("2.1")); }, "2.1"},
        {"a number", [] { double v = 2.1; return CFTypeRef(CFNumberCreate(nullptr, kCFNumberDoubleType, &v)); }, ""},
        {"a list", [] { return CFTypeRef(CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks)); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.value) {
            CFPropertyListRef value = c.value();
            StoreDiskVersion(value);
            CFRelease(value);
        }
        Open(kPane);
        ASSERT_TRUE(WindowUp("Velkora"));
        json window = Window("Velkora");
        json field = Control(window, "static text", kVersionFieldTag);
        ASSERT_FALSE(field.is_null()) << window.dump();
        EXPECT_EQ(field["title"], c.shown);
        EXPECT_EQ(Control(window, "user pane", kVersionFieldTag)["kind"], "user pane");  // the field's bezel
        EXPECT_FALSE(Titled(window, "Installed version:").is_null());
        EXPECT_EQ(Control(window, "push button", kEditorButtonTag)["title"], "Open Velkora for X");
        // The screenshot shows text in the field exactly when there is a version.
        int dark = PixelsIn(root() / ("pane-" + std::string(c.name) + ".png"), field, Dark);
        if (c.shown.empty()) EXPECT_EQ(dark, 0);
        else EXPECT_GT(dark, 10);
        ASSERT_TRUE(EndProcesses("sprf", SIGTERM));
        StoreDiskVersion(nullptr);
    }
}

TEST_F(PrefPaneWorld, JapaneseUserSeesTheJapaneseLayout) {
    SetEnvironment("LANG", "ja_JP.UTF-8");
    StoreDiskVersion(CFSTR("2.1"));
    Open(kPane);
    ASSERT_TRUE(WindowUp("Velkora"));
    json window = Window("Velkora");
    EXPECT_FALSE(Titled(window, "インストールされたバージョン:").is_null()) << window.dump();
    EXPECT_EQ(Control(window, "push button", kEditorButtonTag)["title"], "Velkora for X を開く");
    EXPECT_EQ(VersionShown(), "2.1");
}

TEST_F(PrefPaneWorld, ButtonOpensTheEditorAtItsFixedPlaceOnly) {
    // The editor only in /Applications: the button does nothing visible, and nothing fails.
    InstallKext();
    StartKernel();
    InstallOsascript();
    EmulatedWorld::Plug(kVendor, kProductUs);
    InstallBundle("Velkora for X.app", "/Applications");
    Open(kPane);
    ASSERT_TRUE(WindowUp("Velkora"));
    json beeps;
    ASSERT_TRUE(Request(pid_, {{"cmd", "beeps"}}, beeps));
    Click(Control(Window("Velkora"), "push button", kEditorButtonTag));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(Pids("PCxp").empty());
    EXPECT_TRUE(Alive(pid_));
    EXPECT_TRUE(Alert().is_null());
    json after;
    ASSERT_TRUE(Request(pid_, {{"cmd", "beeps"}}, after));
    EXPECT_EQ(after["beeps"], beeps["beeps"]);
    EXPECT_EQ(VisibleWindows(pid_).size(), 1u);

    // At /Applications/Utilities the button starts it; a second press reaches the running editor.
    InstallBundle("Velkora for X.app", "/Applications/Utilities");
    Click(Control(Window("Velkora"), "push button", kEditorButtonTag));
    ASSERT_TRUE(WaitFor([&] { return Pids("PCxp").size() == 1; }, 20));
    pid_t editor = Pids("PCxp")[0];
    std::string why;
    EXPECT_TRUE(WaitForWindow(editor, "Velkora for X", 30, &why)) << why;
    Click(Control(Window("Velkora"), "push button", kEditorButtonTag));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Pids("PCxp"), std::vector<pid_t>{editor});
    EXPECT_TRUE(Alive(pid_));
}

// Panes that cannot be loaded get an alert naming them; the application goes on and shows the others.
TEST_F(PrefPaneWorld, BrokenPanesGetAnAlertAndTheApplicationGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> edit;
        const char* reason;  // a piece of the alert's explanation
    };
    const std::vector<Case> cases{
        {"NoCode", [](const fs::path& p) { fs::remove(p / "Contents/MacOS/Velkora"); }, "is missing"},
        {"NotCode", [](const fs::path& p) { std::ofstream(p / "Contents/MacOS/Velkora") << "not a library"; },
         "cannot be loaded"},
        {"NoClass",
         [](const fs::path& p) {
             Replace(p / "Contents/Info.plist", "<string>zanthe_prefpane_TavlinQuor5</string>",
                     "<string>zanthe_prefpane_Nothing</string>");
         },
         "no class zanthe_prefpane_Nothing"},
        {"NotAPane",
         [](const fs::path& p) {
             Replace(p / "Contents/Info.plist", "<string>zanthe_prefpane_TavlinQuor5</string>",
                     "<string>NSButton</string>");
         },
         "not a preference pane"},
        {"BadLayout", [](const fs::path& p) { std::ofstream(p / "Contents/Resources/en.lproj/Velkora.layout") << "{"; },
         "not valid JSON"},
        {"WrongOutlet",
         [](const fs::path& p) {
             Replace(p / "Contents/Resources/en.lproj/Velkora.layout", "\"version_text\"", "\"versionText\"");
         },
         "no outlet versionText"},
        {"WrongAction",
         [](const fs::path& p) {
             Replace(p / "Contents/Resources/en.lproj/Velkora.layout", "\"startApplication:\"", "\"start:\"");
         },
         "no action method start:"},
        {"NoLayout", [](const fs::path& p) { fs::remove(p / "Contents/Resources/en.lproj/Velkora.layout"); },
         "Velkora.layout is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallBrokenPane(c.name, c.edit);
        Open(std::string(kPanes) + "/" + c.name + ".prefPane");
        ASSERT_TRUE(WaitFor([&] { return !Alert().is_null(); }, 10));
        json alert = Alert();
        std::string texts;
        for (const json& control : alert["controls"]) texts += control["title"].get<std::string>() + "\n";
        EXPECT_NE(texts.find(std::string("The preference pane “") + c.name + "” could not be loaded."),
                  std::string::npos)
            << texts;
        EXPECT_NE(texts.find(c.reason), std::string::npos) << texts;
        Click(Titled(alert, "OK"));
        ASSERT_TRUE(WaitFor([&] { return Alert().is_null(); }, 10));
        // Show All lists the broken pane beside the good one, and the good one still opens.
        ASSERT_TRUE(WindowUp("System Preferences"));
        json all = Window("System Preferences");
        EXPECT_FALSE(Titled(all, c.name).is_null());
        Click(Titled(all, "Velkora"));
        ASSERT_TRUE(WindowUp("Velkora"));
        EXPECT_TRUE(Alive(pid_));
        ASSERT_TRUE(EndProcesses("sprf", SIGTERM));
        fs::remove_all(Host(std::string(kPanes) + "/" + c.name + ".prefPane"));
    }
}

// Show All: the panes of every user and this user's own, as icons with their labels; Show All comes back from a
// pane; a running application takes a pane opened later.
TEST_F(PrefPaneWorld, ShowAllListsBothFoldersAndOpensPanes) {
    fs::path mine = Host("/Users/tester/Library/PreferencePanes");
    fs::create_directories(mine);
    fs::copy(BinaryDir() / "dist" / "Velkora.prefPane", mine / "Mine.prefPane", fs::copy_options::recursive);
    std::ofstream(mine / "Mine.prefPane/Contents/Resources/en.lproj/InfoPlist.strings")
        << "\"NSPrefPaneIconLabel\" = \"Mine\";\n";
    StoreDiskVersion(CFSTR("2.1"));
    Open("/Applications/System Preferences.app");
    ASSERT_TRUE(WindowUp("System Preferences"));
    json all = Window("System Preferences");
    json velkora = Titled(all, "Velkora"), own = Titled(all, "Mine");
    ASSERT_FALSE(velkora.is_null()) << all.dump();
    ASSERT_FALSE(own.is_null()) << all.dump();
    EXPECT_FALSE(Titled(all, "Preference Panes").is_null());
    EXPECT_FALSE(Titled(all, "My Preference Panes").is_null());
    EXPECT_LT(velkora["bounds"]["top"].get<int>(), own["bounds"]["top"].get<int>());
    // The icon is drawn: the pane's blue tile is in the button.
    EXPECT_GT(PixelsIn(root() / "all.png", velkora, [](int r, int g, int b) { return b > r + 80 && b > 120; }), 200);

    Click(own);
    ASSERT_TRUE(WindowUp("Mine"));
    EXPECT_EQ(Control(Window("Mine"), "static text", kVersionFieldTag)["title"], "2.1");
    Click(Titled(Window("Mine"), "Show All"));
    ASSERT_TRUE(WindowUp("System Preferences"));

    // Opening a pane reaches the running application.
    ASSERT_EQ(Tbx(std::string("open ") + kPane).status, 0);
    ASSERT_TRUE(WindowUp("Velkora"));
    EXPECT_EQ(Pids("sprf"), std::vector<pid_t>{pid_});
    EXPECT_EQ(VersionShown(), "2.1");
}

TEST_F(PrefPaneWorld, OpeningAPaneWithoutThePreferencesApplicationFails) {
    fs::remove_all(Host("/Applications/System Preferences.app"));
    Result r = Tbx(std::string("open ") + kPane);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("-10814"), std::string::npos) << r.err;
}

}  // namespace
