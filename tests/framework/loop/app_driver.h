// Programs of the build run in a fresh root: TestProgram is an emulated world with one program started in it
// (headless) and its log; AppDriver runs a framework test application from its bundle in the root and drives it
// through its control channel.
#pragma once

#include "support/emulated_world.h"

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

enum class AppVariant { Editor, Installer };

class TestProgram : public EmulatedWorld {
public:
    // Makes the fresh root and points this process at it, with the log in $FWTEST_LOG, so that the programs it
    // starts or launches write there.
    TestProgram();

    // Starts the program (a host path), its output to /dev/null; TBX_MAIN_BUNDLE set when mainBundle is not empty.
    void Spawn(const std::string& program, const std::string& mainBundle = "");
    // Waits until the log has the line; false when the program ended or the time ran out first.
    bool WaitForLine(const std::string& line, double seconds = 20);

    std::vector<std::string> LogLines() const;
    // The log lines written since the last call.
    std::vector<std::string> NewLines();
    static bool Has(const std::vector<std::string>& lines, const std::string& line);
    // Waits for the program to end; its exit status, or -1 when it did not end within the time.
    int WaitForExit(double seconds);
    // Runs the world's tbx with arguments; its exit status.
    int RunTbx(const std::vector<std::string>& arguments);
    std::string OpenedLog() const;

    pid_t pid() const { return pid_; }

protected:
    std::filesystem::path log_;
    pid_t pid_ = -1;
    size_t seen_ = 0;
};

// The test application's name ("FwEditor", "FwInstaller") and its bundle inside root ("/Applications/<name>.app"):
// Info.plist with CFBundleVersion bundleVersion ("" for none), the resource file and the variant's resources.
std::string AppName(AppVariant variant);
std::string MakeAppBundle(const std::filesystem::path& root, AppVariant variant, const std::string& bundleVersion);

class AppDriver : public TestProgram {
public:
    explicit AppDriver(AppVariant variant, const std::string& bundleVersion = "2.0");

    // Waits until the program has opened its windows and is idle.
    bool Start();
    bool Ask(const nlohmann::json& request, nlohmann::json& reply);
    // Sends a request, then waits until the program has handled what it queued.
    void Do(const nlohmann::json& request);
    void Key(const std::string& key, int modifiers = 0);
    void Click(int h, int v, int modifiers = 0);
    void Drag(int h1, int v1, int h2, int v2, int modifiers = 0);
    // Pulls down the menu and chooses the item (1-based, the menu's own items and the system's after them).
    void ChooseMenuItem(int menuId, int item);
    // The menu bar as the control channel lists it, and one menu of it by id.
    nlohmann::json Menus();
    nlohmann::json Menu(int menuId);
    // The item of the menu bar carrying a command ('pref', 'quit').
    nlohmann::json CommandItem(const std::string& command);
    // The states the framework sets, in the order of the make-menu table: About, Close, Quit, Edit 1-5 and, in
    // the editor, Preferences.
    std::vector<bool> FrameworkStates();

    nlohmann::json Windows();
    nlohmann::json Window(const std::string& title);
    // The frontmost visible window, or null.
    nlohmann::json FrontWindow();
    // The control with that title in the window, or null.
    nlohmann::json Control(const nlohmann::json& window, const std::string& title);
    int Beeps();

    // Opens the About box through the application menu's first item.
    void OpenAbout();
    std::string AboutTitle() const { return "About " + AppName(variant_); }
    std::string signature() const { return variant_ == AppVariant::Editor ? "FwEd" : "FwIn"; }

private:
    AppVariant variant_;
};
