// What a process holds and has used, read from /proc: resident memory, open descriptors, processor time. For the
// scale benchmarks, which report them before and after long runs as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <filesystem>
#include <fstream>
#include <string>

struct ProcessUse {
    long rssKb = -1;      // resident set (VmRSS)
    long anonRssKb = -1;  // its part the process allocated (RssAnon), without the pages of its program and libraries
    long fds = -1;        // open descriptors
};

inline ProcessUse ReadProcessUse(pid_t pid) {
    ProcessUse use;
    std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) use.rssKb = std::stol(line.substr(6));
        else if (line.rfind("RssAnon:", 0) == 0) use.anonRssKb = std::stol(line.substr(8));
    std::error_code ec;
    long count = 0;
    for (auto it = std::filesystem::directory_iterator(folder + "/fd", ec); !ec && it != std::filesystem::end(it);
         it.increment(ec))
        ++count;
    if (!ec) use.fds = count;
    return use;
}

// Processor time a process (all its threads) has run so far, in nanoseconds (the scheduler's own count, finer than
// the clock ticks of /proc/PID/stat); -1 when unknown.
inline double CpuNanoseconds(pid_t pid) {
    std::error_code ec;
    double total = 0;
    bool any = false;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec);
         !ec && it != std::filesystem::end(it); it.increment(ec)) {
        std::ifstream schedstat(it->path() / "schedstat");
        double ns = 0;
        if (schedstat >> ns) total += ns, any = true;
    }
    return any ? total : -1;
}

// Growth from before to after in percent of before (0 when nothing was read).
inline double GrowthPercent(long before, long after) {
    return before > 0 && after >= 0 ? 100.0 * double(after - before) / double(before) : 0;
}

// The counters of a process's use before and after a long run: memory and descriptors, and their growth.
inline void ReportProcessUse(benchmark::State& state, const ProcessUse& before, const ProcessUse& after) {
    state.counters["rss_before_kb"] = double(before.rssKb);
    state.counters["rss_after_kb"] = double(after.rssKb);
    state.counters["rss_growth_pct"] = GrowthPercent(before.rssKb, after.rssKb);
    state.counters["anon_rss_before_kb"] = double(before.anonRssKb);
    state.counters["anon_rss_after_kb"] = double(after.anonRssKb);
    state.counters["fds_before"] = double(before.fds);
    state.counters["fds_after"] = double(after.fds);
    state.counters["fd_growth_pct"] = GrowthPercent(before.fds, after.fds);
}
