// One run of a framework test application in a fresh root: its bundle is made inside the root, the program runs
// headless from the build folder, and the test drives it through its control channel and reads its log.
#pragma once

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

enum class AppVariant { Editor, Installer };

class AppDriver {
public:
    // bundleVersion: the Info.plist's CFBundleVersion ("" for none).
    explicit AppDriver(AppVariant variant, const std::string& bundleVersion = "2.0");
    ~AppDriver();
    AppDriver(const AppDriver&) = delete;
    AppDriver& operator=(const AppDriver&) = delete;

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

    nlohmann::json Windows();
    nlohmann::json Window(const std::string& title);
    // The control with that title in the window, or null.
    nlohmann::json Control(const nlohmann::json& window, const std::string& title);
    int Beeps();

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
    const std::filesystem::path& root() const { return root_; }
    std::string signature() const { return variant_ == AppVariant::Editor ? "FwEd" : "FwIn"; }

private:
    AppVariant variant_;
    std::filesystem::path root_;
    std::filesystem::path log_;
    pid_t pid_ = -1;
    size_t seen_ = 0;
};
