/*
 * Drives a framework test application from a test. It builds the application's bundle in the
 * emulated root, starts the program, sends JSON requests over its control channel and reads its
 * log file. TestProgram holds the log path, which is exported as FWTEST_LOG so the child writes
 * there, plus the child's pid and a read position in the log. AppDriver adds keys, clicks, drags,
 * menu choices and window queries on top of that. Each input goes through Do, which waits until
 * the program is idle, so a test can query the log or the windows right after. Start must succeed
 * first, since it waits for the application's "ready" line.
 */
#include "tests/framework/loop/app_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Items are 1-based as menus number them, so item 1 is index 0 of the listed items.
bool itemEnabled(const json& menu, int item) { return menu["items"][size_t(item - 1)]["enabled"].get<bool>(); }

// Integer midpoint along one axis; for example, left 10 and right 31 give 20.
int centre(const json& rect, const char* low, const char* high) { return (rect[low].get<int>() + rect[high].get<int>()) / 2; }

}  // namespace

// Set in this process before any Spawn, so every program it starts writes the same log.
TestProgram::TestProgram() : log_(root() / "app.log") { SetEnvironment("FWTEST_LOG", log_.string()); }

void TestProgram::Spawn(const std::string& program, const std::string& mainBundle) {
    StartOptions options;
    options.quiet = true;
    // With an empty bundle, TBX_MAIN_BUNDLE is left unset rather than set to an empty value.
    if (!mainBundle.empty()) options.environment.emplace_back("TBX_MAIN_BUNDLE", mainBundle);
    pid_ = StartProgram(program, options);
}

bool TestProgram::WaitForLine(const std::string& line, double seconds) {
    bool ended = false;
    // Polls every 20 ms and also stops once the program has exited; ended records that case.
    WaitFor([&] { return Has(LogLines(), line) || (ended = pid_ > 0 && ProgramExited(pid_, 0)); }, seconds,
            std::chrono::milliseconds(20));
    // An exited program's pid is dropped, so later calls see no running program.
    if (ended) pid_ = -1;
    // Checked again after the wait, so a line written just before the program ended still counts.
    return Has(LogLines(), line);
}

std::string AppName(AppVariant variant) { return variant == AppVariant::Editor ? "FwEditor" : "FwInstaller"; }

std::string MakeAppBundle(const fs::path& root, AppVariant variant, const std::string& bundleVersion) {
    bool editor = variant == AppVariant::Editor;
    std::string name = AppName(variant);
    fs::path contents = root / "Applications" / (name + ".app") / "Contents";
    std::string plist = readFile(fs::path(FWTEST_APPS_SOURCE) / (editor ? "editor_Info.plist" : "installer_Info.plist"));
    // Every <string>2.0</string> in the template is replaced, so the template must carry 2.0 as
    // the version to be swapped.
    plist = std::regex_replace(plist, std::regex("<string>2\\.0</string>"), "<string>" + bundleVersion + "</string>");
    // An empty version leaves an empty string element, which is removed together with its
    // CFBundleVersion key, so the bundle has no version at all.
    if (bundleVersion.empty())
        plist = std::regex_replace(plist, std::regex("\\s*<key>CFBundleVersion</key>\\s*<string></string>"), "");
    writeFile(contents / "Info.plist", plist);
    fs::create_directories(contents / "Resources");
    // The resource file is named after the application, for example FwEditor.rsrc.
    fs::copy_file(editor ? FWTEST_EDITOR_RSRC : FWTEST_INSTALLER_RSRC, contents / "Resources" / (name + ".rsrc"));
    if (editor) writeFile(contents / "Resources" / "License.rtf", "{\\rtf1 Licence}\n");
    else writeFile(contents / "Resources" / "en.lproj" / "Localizable.strings",
                   readFile(fs::path(FWTEST_APPS_SOURCE) / "installer_Localizable.strings"));
    // The path as seen inside the root, not the host path under root.
    return "/Applications/" + name + ".app";
}

AppDriver::AppDriver(AppVariant variant, const std::string& bundleVersion) : variant_(variant) {
    std::string bundle = MakeAppBundle(root(), variant, bundleVersion);
    Spawn(variant == AppVariant::Editor ? FWTEST_EDITOR_APP : FWTEST_INSTALLER_APP, bundle);
}

bool AppDriver::Start() {
    std::string why;
    // The log line means the windows are open; idle then means the events they queued have been
    // handled.
    if (!WaitForLine("ready")) return false;
    if (WaitForIdle(pid_, 20, &why)) return true;
    ADD_FAILURE() << why;
    return false;
}

bool AppDriver::Ask(const json& request, json& reply) {
    std::string why;
    // Reset first, so a failed request never leaves an earlier reply behind.
    reply = json();
    if (Request(pid_, request, reply, &why)) return true;
    // A refusal is the caller's to judge; no answer at all is a failure.
    if (!reply.is_object()) ADD_FAILURE() << request.dump() << ": " << why;
    return false;
}

void AppDriver::Do(const json& request) {
    json reply;
    ASSERT_TRUE(Ask(request, reply)) << reply.dump();
    // The wait-idle request makes the effects of the input visible to the next query.
    ASSERT_TRUE(Ask({{"cmd", "wait-idle"}}, reply));
}

void AppDriver::Key(const std::string& key, int modifiers) { Do({{"cmd", "key"}, {"key", key}, {"modifiers", modifiers}}); }

void AppDriver::Click(int h, int v, int modifiers) { Do({{"cmd", "click"}, {"x", h}, {"y", v}, {"modifiers", modifiers}}); }

void AppDriver::Drag(int h1, int v1, int h2, int v2, int modifiers) {
    Do({{"cmd", "drag"}, {"x1", h1}, {"y1", v1}, {"x2", h2}, {"y2", v2}, {"steps", 8}, {"modifiers", modifiers}});
}

json AppDriver::Menus() {
    json reply;
    EXPECT_TRUE(Ask({{"cmd", "menu-bar"}}, reply));
    return reply["menus"];
}

json AppDriver::Menu(int menuId) {
    // Returns null json when no menu has the id; callers test is_null.
    for (const json& menu : Menus())
        if (menu["id"] == menuId) return menu;
    return json();
}

json AppDriver::CommandItem(const std::string& command) {
    for (const json& menu : Menus())
        for (const json& item : menu["items"])
            if (item["command"] == command) return item;
    return json();
}

void AppDriver::ChooseMenuItem(int menuId, int item) {
    json menu = Menu(menuId);
    ASSERT_FALSE(menu.is_null()) << "no menu " << menuId;
    // A click released on the title leaves the menu open; the next click chooses.
    Click(centre(menu["rect"], "left", "right"), centre(menu["rect"], "top", "bottom"));
    // The item's rectangle comes from the listing taken before the first click.
    const json& rect = menu["items"][size_t(item - 1)]["rect"];
    Click(centre(rect, "left", "right"), centre(rect, "top", "bottom"));
}

std::vector<bool> AppDriver::FrameworkStates() {
    json application = Menu(128), file = Menu(129), edit = Menu(130);
    // Quit is found by its 'quit' command rather than by menu and position.
    std::vector<bool> states{itemEnabled(application, 1), itemEnabled(file, 1),
                             CommandItem("quit")["enabled"].get<bool>()};
    for (int item = 1; item <= 5; ++item) states.push_back(itemEnabled(edit, item));
    // Only the editor has Preferences, so the installer gets 3 + 5 = 8 states and the editor 9.
    if (variant_ == AppVariant::Editor) states.push_back(CommandItem("pref")["enabled"].get<bool>());
    return states;
}

json AppDriver::Windows() {
    json reply;
    EXPECT_TRUE(Ask({{"cmd", "windows"}}, reply));
    return reply["windows"];
}

json AppDriver::Window(const std::string& title) {
    // Hidden windows with the same title are skipped.
    for (const json& w : Windows())
        if (w["title"] == title && w["visible"] == true) return w;
    return json();
}

json AppDriver::FrontWindow() {
    // The first visible window in the listed order is taken as the frontmost.
    for (const json& w : Windows())
        if (w["visible"] == true) return w;
    return json();
}

json AppDriver::Control(const json& window, const std::string& title) {
    if (window.is_null()) return json();
    for (const json& c : window["controls"])
        if (c["title"] == title) return c;
    return json();
}

int AppDriver::Beeps() {
    json reply;
    EXPECT_TRUE(Ask({{"cmd", "beeps"}}, reply));
    // Returns -1 when the reply carries no count.
    return reply.value("beeps", -1);
}

void AppDriver::OpenAbout() {
    ChooseMenuItem(128, 1);
    ASSERT_FALSE(Window(AboutTitle()).is_null());
}

std::vector<std::string> TestProgram::LogLines() const {
    std::vector<std::string> lines;
    std::stringstream s(readFile(log_));
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> TestProgram::NewLines() {
    std::vector<std::string> all = LogLines();
    // The start is clamped to the current line count, so a shorter log yields no lines instead of
    // an iterator past the end.
    std::vector<std::string> fresh(all.begin() + long(std::min(seen_, all.size())), all.end());
    // For example, with 5 lines seen and 7 now, this call returns the last 2 and the next call
    // starts after them.
    seen_ = all.size();
    return fresh;
}

bool TestProgram::Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int TestProgram::WaitForExit(double seconds) {
    int status = -1;
    // On timeout pid_ stays set, so the program can still be waited for again.
    if (!ProgramExited(pid_, seconds, &status)) return -1;
    pid_ = -1;
    return status;
}

int TestProgram::RunTbx(const std::vector<std::string>& arguments) {
    // argv[0] is the world's tbx program, and the given arguments follow it.
    std::vector<std::string> argv{Program("tbx").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv).status;
}

std::string TestProgram::OpenedLog() const { return readFile(Host("/private/var/log/tbx/opened.log")); }
