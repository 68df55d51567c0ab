// The test applications' log: one line per handler call, appended to the file named by $FWTEST_LOG, which the
// tests read. Window handlers name their window by title.
#pragma once

#include <toolbox/windows.h>

#include <cstdlib>
#include <fstream>
#include <string>

inline void App_Log(const std::string& line) {
    const char* path = std::getenv("FWTEST_LOG");
    if (path == nullptr) return;
    std::ofstream out(path, std::ios::app);
    out << line << std::endl;
}

inline std::string App_Title(WindowRef window) {
    if (window == nullptr) return "-";
    Str255 title;
    GetWTitle(window, title);
    return std::string(reinterpret_cast<const char*>(title + 1), title[0]);
}
