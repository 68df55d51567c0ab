// Internet Config: sessions, and the URL that ICLaunchURL finds in the caller's text, recorded by Launch
// Services in the root's opened-items log.
#include <toolbox/internet_config.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/root.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

class InternetConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velkora-ic-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        setenv("TBX_USER", "tester", 1);
        setenv("TBX_HOST_OPEN", "off", 1);
        TbxSetRootDir(root_);
        // The session is opened for every test and stopped in TearDown, so a test must not stop
        // session_ itself.
        ASSERT_EQ(ICStart(&session_, 'PCxp'), noErr);
    }
    void TearDown() override {
        EXPECT_EQ(ICStop(session_), noErr);
        TbxSetRootDir("");
        fs::remove_all(root_);
    }
    // If the log file does not exist yet, this returns an empty string.
    std::string Opened() {
        std::ifstream in(TbxOpenedItemsLogPath());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_;
    ICInstance session_ = nullptr;
};

TEST_F(InternetConfigTest, TheUrlIsCutOutOfTheTextAndOpened) {
    struct Case {
        const char* text;
        long start, end;      // the selection given
        const char* hint;
        const char* opened;   // the URL recorded
        long urlStart, urlEnd;
    };
    // The third case puts the caret inside the URL, and the range widens to 6..24; in the second
    // the <URL:...> wrapper is left out of what is opened while the range still covers it; the
    // last case's hint names the scheme put before the bare host.
    const Case cases[] = {
        {"https://velkora.example/", 0, 24, "", "https://velkora.example/", 0, 24},
        {"see <URL:https://velkora.example/docs/> now", 4, 4 + 35, "", "https://velkora.example/docs/", 4, 39},
        {"visit http://a.example/x today", 10, 10, "", "http://a.example/x", 6, 24},
        {"  mailto:someone@velkora.example ", 0, 33, "", "mailto:someone@velkora.example", 0, 33},
        {"velkora.example", 0, 15, "\x04http", "http:velkora.example", 0, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        long start = c.start, end = c.end;
        unsigned char hint[256];
        // Makes a Pascal string from the hint: its first character is the length byte, so
        // "\x04http" gives length 4 followed by "http", and an empty hint gives length 0.
        hint[0] = UInt8(std::strlen(c.hint) ? c.hint[0] : 0);
        std::memcpy(hint + 1, c.hint + (hint[0] ? 1 : 0), hint[0]);
        // start and end are passed in and out, holding the selection going in and the URL's range
        // coming back.
        ASSERT_EQ(ICLaunchURL(session_, hint, c.text, long(std::strlen(c.text)), &start, &end), noErr);
        // The log is never cleared between cases, so this only checks that the quoted URL appears
        // somewhere in it.
        EXPECT_NE(Opened().find(std::string("\"") + c.opened + "\""), std::string::npos) << Opened();
        EXPECT_EQ(start, c.urlStart);
        EXPECT_EQ(end, c.urlEnd);
    }
}

TEST_F(InternetConfigTest, RefusesWhatIsNoUrlAndClosedSessions) {
    const unsigned char noHint[1] = {0};
    long start = 0, end = 7;
    EXPECT_EQ(ICLaunchURL(session_, noHint, "no url ", 7, &start, &end), icNoURLErr);
    start = 0, end = 0;
    // Empty text is also reported as icNoURLErr rather than paramErr.
    EXPECT_EQ(ICLaunchURL(session_, noHint, "", 0, &start, &end), icNoURLErr);
    start = 3, end = 1;
    // A start past the end, or a null start pointer, is refused with paramErr.
    EXPECT_EQ(ICLaunchURL(session_, noHint, "abc", 3, &start, &end), paramErr);
    EXPECT_EQ(ICLaunchURL(session_, noHint, "abc", 3, nullptr, &end), paramErr);
    // None of the refused calls wrote anything to the log.
    EXPECT_EQ(Opened(), "");
    ICInstance other = nullptr;
    ASSERT_EQ(ICStart(&other, 'PCxp'), noErr);
    ASSERT_EQ(ICStop(other), noErr);
    start = 0, end = 24;
    // Once a session is stopped, both launching through it and stopping it again return
    // badComponentInstance.
    EXPECT_EQ(ICLaunchURL(other, noHint, "https://velkora.example/", 24, &start, &end), badComponentInstance);
    EXPECT_EQ(ICStop(other), badComponentInstance);
}
