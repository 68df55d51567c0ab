// Test support: a fresh temporary root per test and the test application as a child process.
#pragma once

#include <toolbox/root.h>
#include <toolbox/runloop.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace proctest {

namespace fs = std::filesystem;

// A temporary root for this process (TbxSetRootDir) and its children ($TBX_ROOT); removed afterwards.
class TempRoot {
public:
    TempRoot() {
        char pattern[] = "/tmp/tbx-proc-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        TbxSetRootDir(dir_);
        ::setenv("TBX_ROOT", dir_.c_str(), 1);
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }

private:
    fs::path dir_;
};

inline std::vector<std::string> ReadLines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits until the file has a line equal to `line` (or starting with it when prefix is set).
inline bool WaitForLine(const fs::path& file, const std::string& line, double seconds = 10, bool prefix = false) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        for (const auto& l : ReadLines(file))
            if (prefix ? l.rfind(line, 0) == 0 : l == line) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A child process, killed at the end of the test if still running.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {}) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env(extraEnv);
        for (char** e = environ; *e; ++e) env.push_back(*e);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }
    // Waits for the child to end; its exit status, or -1 when it did not end in time (or was signalled).
    int Wait(double seconds = 10) {
        auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                reaped_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

inline std::vector<std::string> AppArgs(const std::string& signature, const fs::path& out,
                                        std::vector<std::string> more = {}) {
    std::vector<std::string> args = {TBX_TEST_APP, "--signature", signature, "--name", "Test " + signature, "--out",
                                     out.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

}  // namespace proctest
