// Sets the locale variables for one test and puts the old values back afterwards.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

class LocaleGuard {
public:
    // Clears LC_ALL, LC_MESSAGES and LANG, then sets LC_ALL to the value when one is given.
    explicit LocaleGuard(const char* lcAll = nullptr) {
        for (int i = 0; i < 3; ++i) {
            const char* value = std::getenv(kNames[i]);
            saved_[i] = value ? std::optional<std::string>(value) : std::nullopt;
            ::unsetenv(kNames[i]);
        }
        if (lcAll) ::setenv("LC_ALL", lcAll, 1);
    }
    ~LocaleGuard() {
        for (int i = 0; i < 3; ++i) {
            if (saved_[i]) ::setenv(kNames[i], saved_[i]->c_str(), 1);
            else ::unsetenv(kNames[i]);
        }
    }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

private:
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[3];
};
