// User notifications: localised through the given bundle, one JSON line each in the notices log; alerts without
// anyone to answer give the default response.
#include "agent_test_world.h"

#include <toolbox/notifications.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

class NotificationsTest : public AgentWorldTest {
protected:
    // Reads the notices log back as one parsed JSON object per line, in the order written. A
    // missing log opens as a failed stream, so getline stops at once and the result is empty; a
    // line that is not valid JSON makes parse throw and fails the test.
    std::vector<nlohmann::json> Notices() {
        std::vector<nlohmann::json> result;
        std::ifstream in(TbxNoticesLogPath());
        std::string line;
        while (std::getline(in, line)) result.push_back(nlohmann::json::parse(line));
        return result;
    }
};

TEST_F(NotificationsTest, NoticesAreLocalisedAndLogged) {
    // LANG picks the en localisation, so keys are looked up in the en.lproj folder created below.
    setenv("LANG", "en_US.UTF-8", 1);
    std::filesystem::create_directories(Host("/Applications/T.app/Contents/Resources/en.lproj"));
    // A minimal Info.plist with a bundle identifier, so the directory can be used as the bundle of
    // the lookups below.
    std::ofstream(Host("/Applications/T.app/Contents/Info.plist"))
        << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>t.t</string></dict></plist>";
    std::ofstream(Host("/Applications/T.app/Contents/Resources/en.lproj/Localizable.strings"))
        << "\"HEAD\" = \"Header text\";\n\"MSG\" = \"Line one\\rline \\\"two\\\"\";\n";
    CFURLRef bundle = DirectoryUrl("/Applications/T.app");

    // Header and message are given as keys and translated through the bundle; a result of 0 is
    // success.
    EXPECT_EQ(CFUserNotificationDisplayNotice(0, kCFUserNotificationStopAlertLevel, nullptr, nullptr, bundle,
                                              CFSTR("HEAD"), CFSTR("MSG"), nullptr),
              0);
    // With no bundle the header is logged exactly as given. A null message is logged as an empty
    // string, and the default button title is recorded.
    EXPECT_EQ(CFUserNotificationDisplayNotice(5, kCFUserNotificationCautionAlertLevel, nullptr, nullptr, nullptr,
                                              CFSTR("Plain"), nullptr, CFSTR("Fine")),
              0);
    // Seeded with 99 so the check below proves the call wrote the response.
    CFOptionFlags response = 99;
    // A 0.05 s timeout with nobody to answer, so the call comes back on its own with the default
    // response.
    EXPECT_EQ(CFUserNotificationDisplayAlert(0.05, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, bundle,
                                             CFSTR("HEAD"), CFSTR("unknown key"), CFSTR("Yes"), CFSTR("No"), nullptr,
                                             &response),
              0);
    EXPECT_EQ(response, kCFUserNotificationDefaultResponse);

    auto notices = Notices();
    // An ASSERT rather than an EXPECT, so the indexing below cannot go out of range.
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0]["kind"], "notice");
    EXPECT_EQ(notices[0]["level"], "stop");
    EXPECT_EQ(notices[0]["header"], "Header text");
    EXPECT_EQ(notices[0]["message"], "Line one\rline \"two\"");
    EXPECT_EQ(notices[0]["bundle"], "/Applications/T.app");
    EXPECT_EQ(notices[1]["level"], "caution");
    EXPECT_EQ(notices[1]["message"], "");
    EXPECT_EQ(notices[1]["defaultButton"], "Fine");
    EXPECT_EQ(notices[2]["kind"], "alert");
    EXPECT_EQ(notices[2]["message"], "unknown key");  // no such key: the key itself
    EXPECT_EQ(notices[2]["alternateButton"], "No");
    // operator[] on a non-const json inserts null for a missing key, so this holds whether the
    // button is logged as null or left out.
    EXPECT_TRUE(notices[2]["otherButton"].is_null());
    CFRelease(bundle);
}

// On the desktop, the system's carriage returns become line feeds (the notification service shows a CR as a stray
// character); the log keeps the text as the program gave it.
TEST_F(NotificationsTest, TheDesktopGetsLineFeeds) {
    std::filesystem::path bin = root_ / "host-bin", shown = root_ / "shown";
    std::filesystem::create_directories(bin);
    {
        std::ofstream script(bin / "notify-send");
        // The script writes each argument followed by a NUL byte to a .tmp file and then renames
        // it. The file therefore appears only when complete, and the wait loop below never reads a
        // half-written one.
        script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << shown.string() << ".tmp' && mv '" << shown.string()
               << ".tmp' '" << shown.string() << "'\n";
    }
    // owner_all includes execute permission, so a PATH lookup can run the script.
    std::filesystem::permissions(bin / "notify-send", std::filesystem::perms::owner_all);
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Prepended so this notify-send is found before any other one on PATH.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    setenv("TBX_DESKTOP_NOTIFICATIONS", "on", 1);
    // Points the session bus at a socket that does not exist, so no real session bus is reached
    // during the test.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

    EXPECT_EQ(CFUserNotificationDisplayNotice(0, kCFUserNotificationNoteAlertLevel, nullptr, nullptr, nullptr,
                                              CFSTR("Two\rlines"), CFSTR("One\rtwo\r\nthree"), nullptr),
              0);
    // The environment is restored straight after the call, before the wait, so later tests see the
    // original settings.
    setenv("PATH", path.c_str(), 1);
    setenv("TBX_DESKTOP_NOTIFICATIONS", "off", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");

    // The notifier runs detached: wait (bounded) for what it was given.
    for (int i = 0; i < 500 && !std::filesystem::exists(shown); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Read in binary so the NUL separators are kept.
    std::ifstream in(shown, std::ios::binary);
    std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(args.empty()) << "the desktop notifier was not run";
    // The explicit length of 27 is needed because a literal read as a C string would stop at its
    // first NUL. Counted: "--\0" is 3, "Two\nlines\0" is 10, "One\ntwo\nthree\0" is 14. The
    // expected text shows both a lone CR and a CR LF pair becoming a single LF.
    EXPECT_NE(args.find(std::string("--\0Two\nlines\0One\ntwo\nthree\0", 27)), std::string::npos) << args;
    EXPECT_EQ(args.find('\r'), std::string::npos);
    // The log entry keeps the original CR and CR LF as the program gave them.
    EXPECT_EQ(Notices().back()["message"], "One\rtwo\r\nthree");
}
