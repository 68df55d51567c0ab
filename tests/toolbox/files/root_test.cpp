// The emulated root: Mac paths to host paths and back, and every way of leaving the root refused.
#include "temp_root.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Lays out a small world below the temporary root: folders, a file, and links whose targets are
// relative, Mac-absolute, host-absolute, climbing out, naming the host's /etc, or naming
// themselves, so each resolution rule has an item to meet.
class RootTest : public TempRootTest {
protected:
    void SetUp() override {
        TempRootTest::SetUp();
        makeFolder("/Library/Preferences");
        makeFolder("/Users/tester");
        makeFile("/Library/file");
        // A relative target is taken against the link's own folder, the root's top, so it names
        // /Library.
        fs::create_directory_symlink("Library", host("/link-in"));
        // An absolute target is read as a Mac path, so the cases expect it to land on root/Library
        // and not on the host's /Library.
        fs::create_directory_symlink("/Library", host("/link-abs"));
        // The target is the host spelling of an item inside the root; the cases expect it to be
        // accepted as /Library.
        fs::create_directory_symlink(root_ / "Library", host("/link-hostabs"));
        // Two levels up from the root's top leaves the root. Only following the link is refused;
        // the link itself is inside.
        fs::create_directory_symlink("../..", host("/link-out"));
        // From /Library/Preferences, three levels up passes the root and ends beside the temporary
        // root.
        fs::create_directory_symlink("../../../outside", host("/Library/Preferences/up"));
        // Read as a Mac path, /etc names a folder inside the root that does not exist, so the
        // cases expect dirNFErr and never the host's file.
        fs::create_directory_symlink("/etc", host("/etc-link"));
        // The link names itself, so following it must end in bdNamErr instead of going round
        // forever.
        fs::create_symlink("loop", host("/loop"));
        // This deep folder and the link below it give paths of four and more components, with and
        // without a link on them.
        makeFolder("/Library/Preferences/Deep/er");
        fs::create_directory_symlink("/Library", host("/Library/Preferences/Deep/to-library"));
    }
};

// Each case gives a Mac path, whether a final link is followed, the expected status and, on noErr,
// the expected host path below the root.
TEST_F(RootTest, HostPathResolvesInsideTheRootAndRefusesEverythingElse) {
    struct Case {
        std::string macPath;
        bool follow;
        OSErr status;
        std::string hostBelowRoot;  // expected host path relative to the root (when noErr)
    } cases[] = {
        {"/", true, noErr, ""},
        {"/Library/Preferences", true, noErr, "Library/Preferences"},
        {"/Library/./Preferences/", true, noErr, "Library/Preferences"},
        {"/Library/../Library", true, noErr, "Library"},
        {"/Library/new-item", true, noErr, "Library/new-item"},  // the last item need not exist
        {"~", true, noErr, "Users/tester"},
        {"~/Desktop", true, noErr, "Users/tester/Desktop"},
        {"/link-in/Preferences", true, noErr, "Library/Preferences"},
        {"/link-abs/Preferences", true, noErr, "Library/Preferences"},      // absolute target: a Mac path
        {"/link-hostabs/Preferences", true, noErr, "Library/Preferences"},  // host spelling of a root item
        {"/link-in", false, noErr, "link-in"},
        {"/link-out", false, noErr, "link-out"},  // the link itself is inside
        {"/..", true, bdNamErr, ""},
        {"/Library/../../x", true, bdNamErr, ""},
        {"/link-out", true, bdNamErr, ""},
        {"/link-out/etc/passwd", true, bdNamErr, ""},
        {"/Library/Preferences/up/x", true, bdNamErr, ""},
        {"/loop", true, bdNamErr, ""},
        {"relative/path", true, bdNamErr, ""},
        {"", true, bdNamErr, ""},
        {"~other/x", true, bdNamErr, ""},
        {std::string("/Library\0x", 10), true, bdNamErr, ""},
        {root_.string() + "/Library", true, bdNamErr, ""},  // a host path is not a Mac path
        {root_.string(), true, bdNamErr, ""},
        {"/etc-link/passwd", true, dirNFErr, ""},  // "/etc" of the world, which does not exist: not the host's
        {"/missing/x", true, dirNFErr, ""},
        {"/Library/file/x", true, dirNFErr, ""},
        // Paths of four components and more, asked of the host whole when nothing on them is a link.
        {"/Library/Preferences/Deep/er", true, noErr, "Library/Preferences/Deep/er"},
        {"/Library/Preferences/Deep/er/new-item", true, noErr, "Library/Preferences/Deep/er/new-item"},
        {"/Library/Preferences/Deep/../Deep/er", true, noErr, "Library/Preferences/Deep/er"},
        {"/link-in/Preferences/Deep/er", true, noErr, "Library/Preferences/Deep/er"},
        {"/Library/Preferences/Deep/to-library", true, noErr, "Library"},
        {"/Library/Preferences/Deep/to-library", false, noErr, "Library/Preferences/Deep/to-library"},
        {"/Library/Preferences/Deep/to-library/Preferences/Deep", true, noErr, "Library/Preferences/Deep"},
        {"/Library/Preferences/up/x/y", true, bdNamErr, ""},
        {"/link-out/etc/passwd/x", true, bdNamErr, ""},
        {"/Library/Preferences/Deep/missing/x", true, dirNFErr, ""},
        {"/Library/file/x/y/z", true, dirNFErr, ""},
    };
    for (const Case& c : cases) {
        fs::path hostPath;
        // The Mac path goes into each failure message so that a failing row can be told apart.
        EXPECT_EQ(TbxHostPath(c.macPath, hostPath, c.follow), c.status) << c.macPath;
        if (c.status == noErr) {
            // An empty hostBelowRoot maps to root_ itself, because root_ / "" would add a trailing
            // separator and the comparison would fail.
            fs::path expected = c.hostBelowRoot.empty() ? root_ : root_ / c.hostBelowRoot;
            // Both sides are normalised lexically, so dots or doubled separators in the returned
            // path still compare equal. Links are not resolved here.
            EXPECT_EQ(hostPath.lexically_normal(), expected.lexically_normal()) << c.macPath;
        }
    }
}

// What the resolution saw of the final item is what lstat says of it there, whichever way the path was resolved.
TEST_F(RootTest, TheFinalItemSeenIsTheOneAtTheHostPath) {
    // A plain folder, a deep path without links, a deep path through a link, a link both followed
    // and not, and a plain file.
    for (const auto& [macPath, follow] : std::vector<std::pair<std::string, bool>>{
             {"/Library", true},
             {"/Library/Preferences/Deep/er", true},
             {"/link-in/Preferences/Deep/er", true},
             {"/Library/Preferences/Deep/to-library", true},
             {"/Library/Preferences/Deep/to-library", false},
             {"/Library/file", true}}) {
        fs::path hostPath;
        TbxFinalItem final;
        ASSERT_EQ(TbxHostPath(macPath, hostPath, follow, final), noErr) << macPath;
        struct stat st {};
        // lstat and not stat, so for the unfollowed link the item compared is the link itself and
        // not its target.
        ASSERT_EQ(lstat(hostPath.c_str(), &st), 0) << macPath;
        EXPECT_TRUE(final.seen && final.present) << macPath;
        // Matching inode and mode show that what resolution recorded describes that very item.
        EXPECT_EQ(final.st.st_ino, st.st_ino) << macPath;
        EXPECT_EQ(final.st.st_mode, st.st_mode) << macPath;
    }
    fs::path hostPath;
    TbxFinalItem final;
    // An item that does not exist yet still resolves, with noErr, but it is reported as not
    // present.
    ASSERT_EQ(TbxHostPath("/Library/Preferences/Deep/er/new-item", hostPath, true, final), noErr);
    EXPECT_FALSE(final.present);
    ASSERT_EQ(TbxHostPath("/Library/Preferences/..", hostPath, true, final), noErr);
    EXPECT_FALSE(final.seen) << "a path ending on .. names a folder whose look was taken on the way";
}

// Host paths go back to Mac paths. The root and anything lexically below it map to paths starting
// with "/", so root_/Library/.. gives "/". A path climbing out with .., the root's parent, or an
// unrelated host path gives bdNamErr.
TEST_F(RootTest, MacPathOfHostPaths) {
    struct Case {
        fs::path host;
        OSErr status;
        std::string mac;
    } cases[] = {
        {root_, noErr, "/"},
        {root_ / "", noErr, "/"},
        {root_ / "Library" / "Preferences", noErr, "/Library/Preferences"},
        {root_ / "Library" / "..", noErr, "/"},
        {root_ / ".." / "elsewhere", bdNamErr, ""},
        {root_.parent_path(), bdNamErr, ""},
        {"/etc/passwd", bdNamErr, ""},
    };
    for (const Case& c : cases) {
        std::string mac;
        EXPECT_EQ(TbxMacPath(c.host, mac), c.status) << c.host;
        if (c.status == noErr) {
            EXPECT_EQ(mac, c.mac) << c.host;
        }
    }
}

// A relative root is made absolute against the working folder at the time of the call and then
// normalised: from root_, Library/../Library/ becomes root_/Library.
TEST_F(RootTest, RootSettingIsAbsoluteAndNormal) {
    fs::path saved = fs::current_path();
    fs::current_path(root_);
    TbxSetRootDir("Library/../Library/");
    EXPECT_EQ(TbxRootDir(), root_ / "Library");
    fs::current_path(saved);
    // Clearing the set root lets TBX_ROOT take effect. Its trailing "//" must not survive in the
    // result.
    TbxSetRootDir("");
    setenv("TBX_ROOT", (root_.string() + "//").c_str(), 1);
    EXPECT_EQ(TbxRootDir(), root_);
    // A new setting is in force at once, and a relative one follows the working folder.
    setenv("TBX_ROOT", (root_ / "Users/..").c_str(), 1);
    EXPECT_EQ(TbxRootDir(), root_);
    setenv("TBX_ROOT", (root_ / "Library").c_str(), 1);
    EXPECT_EQ(TbxRootDir(), root_ / "Library");
    // A relative TBX_ROOT is resolved each time the root is asked for. Library gives root_/Library
    // from root_, and root_/Library/Library from root_/Library.
    setenv("TBX_ROOT", "Library", 1);
    fs::current_path(root_);
    EXPECT_EQ(TbxRootDir(), root_ / "Library");
    fs::current_path(root_ / "Library");
    EXPECT_EQ(TbxRootDir(), root_ / "Library/Library");
    // The working folder and the variable belong to the whole process, so both are restored before
    // later tests run.
    fs::current_path(saved);
    unsetenv("TBX_ROOT");
}

TEST_F(RootTest, UserNamesThatWouldLeaveUsersArePassedOver) {
    // Each bad name would put a separator or a dot entry into /Users/<name>. The name given back
    // must differ from it and must hold no slash.
    for (const char* bad : {"../../etc", "a/b", "..", "."}) {
        setenv("TBX_USER", bad, 1);
        std::string name = TbxUserName();
        EXPECT_NE(name, bad);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // A plain name is taken as it is and becomes the home folder below /Users.
    setenv("TBX_USER", "tester", 1);
    EXPECT_EQ(TbxHomePath(), "/Users/tester");
}

}  // namespace
