// Who a process is: its id and the moment it started (from /proc), which together never name another process.
#include <toolbox/root.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

UInt64 TbxReadProcessStartTime(pid_t pid, bool& zombie) {
    zombie = false;
    if (pid <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string stat = text.str();
    // The command name in parentheses may hold spaces and parentheses itself: the fields follow the last ')'.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int index = 3; fields >> field; ++index) {
        if (index == 3) zombie = field == "Z" || field == "X";
        if (index == 22) {
            if (field.empty() || field.size() > 20 || field.find_first_not_of("0123456789") != std::string::npos)
                return 0;
            return UInt64(std::strtoull(field.c_str(), nullptr, 10));
        }
    }
    return 0;
}
