// The autostart ".desktop" reader on arbitrary files: it never fails, and every value it reads goes through the
// writer's escaping and back unchanged (or the writer refuses it).
#include "desktop_entry.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (const auto& [key, value] : loginwindow::ParseDesktopEntry(text)) {
        if (key.empty()) std::abort();
        std::optional<std::string> escaped = loginwindow::EscapeDesktopValue(value);
        if (!escaped) continue;
        if (escaped->find('\n') != std::string::npos || loginwindow::UnescapeDesktopValue(*escaped) != value)
            std::abort();
        auto again = loginwindow::ParseDesktopEntry("[Desktop Entry]\n" + key + "=" + *escaped + "\n");
        if (again.size() == 1 && again.begin()->second != value) std::abort();
    }
    return 0;
}
