// The window test program driven from outside through its control channel, headless (and through SDL under
// Xvfb): pixels of its screen, window parts, dragging, clicks, keys, update and activate events, sheets, beeps.
#include "support/emulated_world.h"

#include <toolbox/control_channel.h>
#include <toolbox/quickdraw.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

bool near(UInt32 pixel, UInt32 expected, int tolerance = 10) {
    for (int shift = 0; shift <= 16; shift += 8) {
        int a = int((pixel >> shift) & 0xFF), b = int((expected >> shift) & 0xFF);
        if (std::abs(a - b) > tolerance) return false;
    }
    return true;
}

// One run of wintest_app in a fresh world.
class GuiProgram : public EmulatedWorld {
public:
    // extraEnvironment: variables set for the program alone.
    explicit GuiProgram(const std::vector<std::pair<std::string, std::optional<std::string>>>& extraEnvironment = {})
        : log_(root() / "events.log") {
        StartOptions options;
        options.arguments = {WINTEST_RESOURCES, log_.string()};
        options.environment = extraEnvironment;
        options.quiet = true;
        pid_ = StartProgram(WINTEST_APP, options);
    }

    // Waits until the program has opened its windows and is idle.
    bool Start() {
        std::string why = "the program did not log \"ready\"";
        auto ready = [this] { return Log().find("ready") != std::string::npos; };
        WaitFor([&] { return ready() || !Alive(pid_); }, 20, std::chrono::milliseconds(20));
        if (ready() && WaitForIdle(pid_, 20, &why)) return true;
        ADD_FAILURE() << why;
        return false;
    }

    bool Ask(const json& request, json& reply) {
        std::string why;
        reply = json();
        if (Request(pid_, request, reply, &why)) return true;
        // A refusal is the caller's to judge; no answer at all is a failure.
        if (!reply.is_object()) ADD_FAILURE() << request.dump() << ": " << why;
        return false;
    }

    // Sends a request, then waits until the program has handled what it queued.
    void Do(const json& request) {
        json reply;
        ASSERT_TRUE(Ask(request, reply)) << reply.dump();
        ASSERT_TRUE(Ask({{"cmd", "wait-idle"}}, reply));
    }

    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The log lines written since the last call.
    std::vector<std::string> NewLines() {
        std::string all = Log();
        std::vector<std::string> lines;
        std::stringstream s(all.substr(std::min(seen_, all.size())));
        seen_ = all.size();
        for (std::string line; std::getline(s, line);) lines.push_back(line);
        return lines;
    }
    static bool Has(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    json Windows() {
        json reply;
        EXPECT_TRUE(Ask({{"cmd", "windows"}}, reply));
        return reply["windows"];
    }
    json Window(const std::string& title) {
        for (const json& w : Windows())
            if (w["title"] == title) return w;
        return json();
    }

    bool Screenshot(std::vector<UInt32>& pixels, int& width, int& height) {
        fs::path png = root() / "screen.png";
        json reply;
        if (!Ask({{"cmd", "screenshot"}, {"path", png.string()}}, reply)) return false;
        return TbxReadPng(png, &width, &height, pixels) == noErr;
    }

    pid_t pid() const { return pid_; }

private:
    fs::path log_;
    pid_t pid_ = -1;
    size_t seen_ = 0;
};

// 'WIND' 128 "Picture": content (40, 60)-(340, 260); 'WIND' 129 "Second": content (240, 120)-(560, 320), in front.
constexpr int kPictureLeft = 40, kPictureTop = 60;

}  // namespace

TEST(GuiProgram, PictureIsColourisedIntoTheWindowAndTheScreenShowsIt) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    std::vector<UInt32> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(program.Screenshot(pixels, width, height));
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 768);
    auto at = [&](int h, int v) { return pixels[size_t(v) * size_t(width) + size_t(h)]; };
    // The picture is scaled 32 -> 64 into the window's top left: black (left half) became the foreground colour
    // (0x2000, 0x4000, 0xC000), white (right half) the background colour (0xFFFF, 0xE000, 0x8000).
    EXPECT_TRUE(near(at(kPictureLeft + 10, kPictureTop + 10), 0x2040C0)) << std::hex << at(kPictureLeft + 10, kPictureTop + 10);
    EXPECT_TRUE(near(at(kPictureLeft + 50, kPictureTop + 40), 0xFFE080)) << std::hex << at(kPictureLeft + 50, kPictureTop + 40);
    // Beyond the picture the document window is white; the second window is painted green.
    EXPECT_TRUE(near(at(kPictureLeft + 100, kPictureTop + 100), 0xFFFFFF));
    EXPECT_TRUE(near(at(400, 200), 0xC0F0C0));
    // The menu bar strip is light, the desktop blue.
    EXPECT_GT(at(500, 5) & 0xFF, 0xD0u);
    UInt32 desk = at(900, 600);
    EXPECT_GT(desk & 0xFF, (desk >> 16) & 0xFF) << std::hex << desk;
}

TEST(GuiProgram, FindWindowPartsAndClicksReachTheProgram) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    program.NewLines();
    struct Case {
        int h, v;
        std::string expected;
    };
    // In order: each click may change what the next one finds.
    const Case cases[] = {
        {900, 700, "mouseDown 900 700 part 0 -"},        // the desktop
        {500, 5, "mouseDown 500 5 part 1 -"},            // the menu bar
        {400, 200, "mouseDown 400 200 part 3 Second"},   // content of the front window
        {100, 100, "mouseDown 100 100 part 3 Picture"},  // content of the window behind: it is selected
        {332, 252, "mouseDown 332 252 part 5 Picture"},  // grow box, now that Picture is in front
        {73, 49, "mouseDown 73 49 part 11 Picture"},     // collapse box
        {93, 49, "mouseDown 93 49 part 8 Picture"},      // zoom box: zooms out to the standard state
        {60, 37, "mouseDown 60 37 part 7 Picture"},      // the zoom box of the zoomed window zooms back in
        {53, 49, "mouseDown 53 49 part 6 Picture"},      // close box
    };
    for (const Case& c : cases) {
        program.Do({{"cmd", "click"}, {"x", c.h}, {"y", c.v}});
        auto lines = program.NewLines();
        EXPECT_TRUE(GuiProgram::Has(lines, c.expected)) << c.expected << "\n" << testing::PrintToString(lines);
        if (c.expected.find("400 200") != std::string::npos) {
            EXPECT_TRUE(GuiProgram::Has(lines, "click Second 160 80")) << testing::PrintToString(lines);
        }
        if (c.expected.find("100 100 part 3 Picture") != std::string::npos) {
            // Selected and activated, not clicked.
            EXPECT_TRUE(GuiProgram::Has(lines, "activate Second 0"));
            EXPECT_TRUE(GuiProgram::Has(lines, "activate Picture 1"));
            EXPECT_FALSE(GuiProgram::Has(lines, "click Picture 60 40"));
            EXPECT_TRUE(program.Window("Picture")["hilited"].get<bool>());
            EXPECT_FALSE(program.Window("Second")["hilited"].get<bool>());
            EXPECT_EQ(program.Windows()[0]["title"], "Picture");
        }
        if (c.expected.find("part 8") != std::string::npos) {
            EXPECT_TRUE(GuiProgram::Has(lines, "zoom Picture"));
        }
        if (c.expected.find("part 6") != std::string::npos) {
            EXPECT_TRUE(GuiProgram::Has(lines, "close Picture"));
            EXPECT_FALSE(program.Window("Picture")["visible"].get<bool>());
        }
    }
    // A click reaches the program with its modifiers.
    program.Do({{"cmd", "click"}, {"x", 400}, {"y", 200}, {"modifiers", 0x0100}});
    EXPECT_TRUE(GuiProgram::Has(program.NewLines(), "mouseDown 400 200 part 3 Second cmd"));
}

TEST(GuiProgram, DraggingTheTitleBarMovesTheWindowAndTheLimitKeepsItOnScreen) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    program.NewLines();
    // Second's title bar runs from y 98 to 120.
    program.Do({{"cmd", "drag"}, {"x1", 400}, {"y1", 109}, {"x2", 600}, {"y2", 300}, {"steps", 20}});
    EXPECT_TRUE(GuiProgram::Has(program.NewLines(), "dragged Second 440 311"));
    json second = program.Window("Second");
    EXPECT_EQ(second["content"]["left"], 440);
    EXPECT_EQ(second["content"]["top"], 311);
    // Far beyond the screen's corner: the mouse is held inside the desktop inset by 5, so the title bar stays
    // reachable on the screen.
    program.Do({{"cmd", "drag"}, {"x1", 500}, {"y1", 300}, {"x2", 1023}, {"y2", 767}, {"steps", 5}});
    second = program.Window("Second");
    EXPECT_EQ(second["content"]["left"], 440 + (1018 - 500));
    EXPECT_EQ(second["content"]["top"], 311 + (762 - 300));
    EXPECT_LT(second["structure"]["top"].get<int>(), 768);
}

TEST(GuiProgram, UpdateEventsFollowShowingAndUncovering) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    auto first = program.NewLines();
    EXPECT_TRUE(GuiProgram::Has(first, "update Picture"));
    EXPECT_TRUE(GuiProgram::Has(first, "update Second"));
    EXPECT_TRUE(GuiProgram::Has(first, "activate Second 1"));
    program.Do({{"cmd", "key"}, {"key", "h"}});  // hide Second: the part of Picture it covered needs drawing
    auto hidden = program.NewLines();
    EXPECT_TRUE(GuiProgram::Has(hidden, "update Picture")) << testing::PrintToString(hidden);
    EXPECT_TRUE(GuiProgram::Has(hidden, "activate Picture 1"));
    program.Do({{"cmd", "key"}, {"key", "s"}});
    auto shown = program.NewLines();
    EXPECT_TRUE(GuiProgram::Has(shown, "update Second"));
    EXPECT_FALSE(GuiProgram::Has(shown, "update Picture"));
}

TEST(GuiProgram, KeysModifiersBeepsFocusAndSheets) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    program.NewLines();
    program.Do({{"cmd", "key"}, {"key", "return"}});
    program.Do({{"cmd", "key"}, {"key", "A"}});
    program.Do({{"cmd", "key"}, {"key", "m"}, {"modifiers", 0x1000}});
    program.Do({{"cmd", "key"}, {"key", "left"}});
    auto keys = program.NewLines();
    EXPECT_TRUE(GuiProgram::Has(keys, "key 0x0d 0x24 0x0000")) << testing::PrintToString(keys);
    EXPECT_TRUE(GuiProgram::Has(keys, "key 0x41 0x00 0x0200"));
    EXPECT_TRUE(GuiProgram::Has(keys, "key 0x0d 0x2e 0x1000"));  // Control-M gives Return's character
    EXPECT_TRUE(GuiProgram::Has(keys, "key 0x1c 0x7b 0x0000"));

    json reply;
    ASSERT_TRUE(program.Ask({{"cmd", "beeps"}}, reply));
    EXPECT_EQ(reply["beeps"], 0);
    program.Do({{"cmd", "key"}, {"key", "b"}});
    program.Do({{"cmd", "key"}, {"key", "b"}});
    ASSERT_TRUE(program.Ask({{"cmd", "beeps"}}, reply));
    EXPECT_EQ(reply["beeps"], 2);

    program.Do({{"cmd", "focus"}, {"in", false}});
    program.Do({{"cmd", "focus"}, {"in", true}});
    auto focus = program.NewLines();
    EXPECT_TRUE(GuiProgram::Has(focus, "suspend"));
    EXPECT_TRUE(GuiProgram::Has(focus, "resume"));

    program.Do({{"cmd", "key"}, {"key", "c"}});
    EXPECT_TRUE(GuiProgram::Has(program.NewLines(), "sheet 0"));
    json sheet = program.Window("Sheet");
    json second = program.Window("Second");
    EXPECT_EQ(sheet["sheetParent"], second["handle"]);
    EXPECT_EQ(sheet["structure"]["top"], second["content"]["top"]);
    EXPECT_EQ(program.Windows()[0]["title"], "Sheet");
    // The parent is modal: a click on it finds the parent, which cannot come in front of its sheet.
    program.Do({{"cmd", "click"}, {"x", 400}, {"y", 250}});
    EXPECT_EQ(program.Windows()[0]["title"], "Sheet");
    program.Do({{"cmd", "key"}, {"key", "x"}});
    EXPECT_TRUE(GuiProgram::Has(program.NewLines(), "unsheet 0"));
    EXPECT_FALSE(program.Window("Sheet")["visible"].get<bool>());
}

TEST(GuiProgram, BadRequestsAreRefusedAndTheProgramGoesOn) {
    GuiProgram program;
    ASSERT_TRUE(program.Start());
    std::string why;
    const json bad[] = {
        {{"cmd", "click"}, {"x", 5000}, {"y", 10}},
        {{"cmd", "click"}, {"x", "a"}, {"y", 10}},
        {{"cmd", "key"}, {"key", "nosuchkey"}},
        {{"cmd", "drag"}, {"x1", 1}, {"y1", 1}, {"x2", 2}, {"y2", 2}, {"steps", 0}},
        {{"cmd", "screenshot"}, {"path", "relative.png"}},
        {{"cmd", "frobnicate"}},
        {{"nocmd", 1}},
    };
    for (const json& request : bad) {
        json reply;
        ASSERT_TRUE(TbxControlRequest(program.pid(), request, reply, 10, &why)) << why;
        EXPECT_FALSE(reply.value("ok", true)) << request.dump();
        EXPECT_TRUE(reply.contains("error"));
    }
    json reply;
    EXPECT_TRUE(program.Ask({{"cmd", "wait-idle"}}, reply));
}

// Under Xvfb: the SDL display opens a real window, scripted input reaches the program through the same path,
// and a screenshot is taken.
TEST(GuiProgram, SdlDisplayUnderXvfb) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "Xvfb is not installed";
    int display = 70 + int(getpid() % 200);
    pid_t xvfb = fork();
    if (xvfb == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) {
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
        }
        std::string name = ":" + std::to_string(display);
        execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
    bool up = false;
    for (int i = 0; i < 100 && !up; ++i) {
        up = access(socket.c_str(), F_OK) == 0;
        int status = 0;
        if (!up && waitpid(xvfb, &status, WNOHANG) == xvfb) break;
        if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } reaper{xvfb};
    if (!up) GTEST_SKIP() << "Xvfb could not start on :" << display;
    {
        GuiProgram program({{"DISPLAY", ":" + std::to_string(display)},
                            {"TBX_DISPLAY", "sdl"},
                            {"SDL_AUDIODRIVER", "dummy"},
                            {"LSAN_OPTIONS", "suppressions=" VELKORA_SOURCE_DIR "/tests/toolbox/windows/sdl_lsan.supp"}});
        ASSERT_TRUE(program.Start());
        EXPECT_NE(program.Log().find("ready sdl"), std::string::npos) << program.Log();
        program.NewLines();
        program.Do({{"cmd", "click"}, {"x", 400}, {"y", 200}});
        EXPECT_TRUE(GuiProgram::Has(program.NewLines(), "click Second 160 80"));
        std::vector<UInt32> pixels;
        int width = 0, height = 0;
        ASSERT_TRUE(program.Screenshot(pixels, width, height));
        EXPECT_EQ(width, 1024);
        EXPECT_TRUE(near(pixels[size_t(kPictureTop + 10) * 1024 + kPictureLeft + 10], 0x2040C0));
    }
}
