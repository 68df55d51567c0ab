// In-process framework tests: a headless screen in a fresh root, no windows left between tests.
#pragma once

#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

class HeadlessScreen : public ::testing::Test {
protected:
    void SetUp() override {
        static const std::filesystem::path root = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "velkora-fwrec-XXXXXX").string();
            if (!mkdtemp(pattern.data())) std::abort();
            // Kept on the heap: the exit handler runs after static objects (the toolbox's too) are gone.
            static auto* removeAtExit = new std::filesystem::path(pattern);
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(*removeAtExit, ec);
            });
            return std::filesystem::path(pattern);
        }();
        root_ = root;
        setenv("TBX_DISPLAY", "headless", 1);
        setenv("TBX_USER", "tester", 1);
        setenv("TBX_HOST_OPEN", "off", 1);
        TbxSetRootDir(root);
        TbxGUIStart();
    }
    void TearDown() override {
        while (WindowRef w = GetWindowList()) DisposeWindow(w);
    }
    static WindowRef Document(const char* title = "\x03" "Doc") {
        Rect r{100, 100, 300, 400};
        return NewCWindow(nullptr, &r, reinterpret_cast<const unsigned char*>(title), true, noGrowDocProc,
                          kFirstWindowOfClass, true, 0);
    }
    std::filesystem::path root_;
};
