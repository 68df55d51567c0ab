// In-process window tests: a headless screen in a temporary root, and no windows left between tests.
#pragma once

#include <toolbox/display.h>
#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

class HeadlessWorld : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::filesystem::path root = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "velkora-winroot-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            // a plain buffer: the exit handler runs after the statics made later are gone
            static char made[4096];
            std::snprintf(made, sizeof made, "%s", pattern.c_str());
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(made, ec);
            });
            return std::filesystem::path(pattern);
        }();
        setenv("TBX_DISPLAY", "headless", 1);
        unsetenv("TBX_SCREEN_SIZE");
        setenv("TBX_USER", "tester", 1);
        TbxSetRootDir(root);
        TbxGUIStart();
        Drain();
    }
    void TearDown() override {
        while (WindowRef w = GetWindowList()) DisposeWindow(w);
        Drain();
        TbxCloseAllResFilesWithoutWriting();
    }
    // Takes every waiting event (activate and update events of earlier steps).
    static void Drain() {
        EventRecord event;
        for (int i = 0; i < 1000 && GetNextEvent(everyEvent, &event); ++i) {
            if (event.what == updateEvt) {
                BeginUpdate(TbxEventWindow(&event));
                EndUpdate(TbxEventWindow(&event));
            }
        }
    }
    static WindowRef Document(short left, short top, short right, short bottom, const char* title = "\x03" "Doc") {
        Rect r{top, left, bottom, right};
        return NewCWindow(nullptr, &r, reinterpret_cast<const unsigned char*>(title), true, zoomDocProc,
                          kFirstWindowOfClass, true, 0);
    }
};
