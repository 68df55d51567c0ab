// Preferences: files in the standard places, interchange with plistlib, other writers seen after synchronize,
// atomic writes, and a corrupt file left alone.
#include "cf_test_support.h"

using namespace cftest;

class PreferencesTest : public RootTest {
protected:
    std::string Value(CFStringRef key, CFStringRef app, CFStringRef user, CFStringRef host) {
        Ref<CFPropertyListRef> v(CFPreferencesCopyValue(key, app, user, host));
        if (!v.get()) return "<none>";
        if (CFGetTypeID(v) != CFStringGetTypeID()) return "<not a string>";
        return Utf8(static_cast<CFStringRef>(v.get()));
    }
    // The name from TbxHostName becomes part of the expected ByHost file names.
    const std::string host = TbxHostName();
};

TEST_F(PreferencesTest, EachUserAndHostCombinationHasItsFile) {
    const struct {
        CFStringRef user;
        CFStringRef hostName;
        std::string file;
    } cases[] = {
        {kCFPreferencesCurrentUser, kCFPreferencesAnyHost, "/Users/tester/Library/Preferences/d.plist"},
        {kCFPreferencesCurrentUser, kCFPreferencesCurrentHost, "/Users/tester/Library/Preferences/ByHost/d." + host + ".plist"},
        {kCFPreferencesAnyUser, kCFPreferencesAnyHost, "/Library/Preferences/d.plist"},
        {kCFPreferencesAnyUser, kCFPreferencesCurrentHost, "/Library/Preferences/ByHost/d." + host + ".plist"},
    };
    // Each case stores its own expected file path as the value of "where". Reading a file back
    // then proves that this combination wrote it, and that no other combination shares the file.
    for (auto& c : cases) {
        Ref<CFStringRef> value(Str(c.file));
        CFPreferencesSetValue(CFSTR("where"), value, CFSTR("d"), c.user, c.hostName);
        EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("d"), c.user, c.hostName));
    }
    const char* check = R"(
import plistlib, sys
print(plistlib.load(open(sys.argv[1], 'rb'))['where'])
)";
    // Each case is checked three ways: the file exists, plistlib reads the path back from it, and
    // our reader returns the same path.
    for (auto& c : cases) {
        ASSERT_TRUE(fs::exists(Host(c.file))) << c.file;
        EXPECT_EQ(Python(check, {Host(c.file).string()}), c.file + "\n");
        EXPECT_EQ(Value(CFSTR("where"), CFSTR("d"), c.user, c.hostName), c.file);
    }
    // no temporary files are left beside them
    for (auto& entry : fs::recursive_directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST_F(PreferencesTest, ReadsPlistlibFilesAndSeesOtherWritersAfterSynchronize) {
    const char* write = R"(
import plistlib, sys
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
open(sys.argv[1], 'wb').write(plistlib.dumps({'AutoLaunchedApplicationDictionary': [{'Path': sys.argv[3], 'Hide': False}]}, fmt=fmt))
)";
    // Parent folders are created first because the Python writer opens the file directly.
    fs::path file = Host("/Users/tester/Library/Preferences/loginwindow.plist");
    fs::create_directories(file.parent_path());
    Python(write, {file.string(), "binary", "/Applications/A.app"});
    auto firstPath = [&]() -> std::string {
        Ref<CFPropertyListRef> list(CFPreferencesCopyValue(CFSTR("AutoLaunchedApplicationDictionary"), CFSTR("loginwindow"),
                                                           kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
        if (!list.get() || CFGetTypeID(list) != CFArrayGetTypeID()) return "<none>";
        auto item = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(list.get()), 0));
        return Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(item, CFSTR("Path"))));
    };
    EXPECT_EQ(firstPath(), "/Applications/A.app");
    // another process rewrites the file (XML now): the cached value stays until synchronize
    Python(write, {file.string(), "xml", "/Applications/B.app"});
    // Without synchronize the value comes from memory, so the rewrite to B is not seen yet.
    EXPECT_EQ(firstPath(), "/Applications/A.app");
    // Synchronize rereads the file, which is now XML, so a change of format on disk is exercised
    // too.
    EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("loginwindow"), kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    EXPECT_EQ(firstPath(), "/Applications/B.app");
    // our change is written on top of what the other process wrote since
    CFPreferencesSetValue(CFSTR("mine"), kCFBooleanTrue, CFSTR("loginwindow"), kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    Python(write, {file.string(), "xml", "/Applications/C.app"});
    EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("loginwindow"), kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    EXPECT_EQ(firstPath(), "/Applications/C.app");
    const char* read = "import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb')); print(d['mine'], d['AutoLaunchedApplicationDictionary'][0]['Path'])";
    EXPECT_EQ(Python(read, {file.string()}), "True /Applications/C.app\n");
}

TEST_F(PreferencesTest, SetMultipleRemovesKeysAndKeyListReflectsIt) {
    CFStringRef app = CFSTR("morvane.Olt");
    CFPreferencesSetValue(CFSTR("a"), CFSTR("1"), app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    CFPreferencesSetValue(CFSTR("b"), CFSTR("2"), app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    ASSERT_TRUE(CFPreferencesSynchronize(app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    // CopyKeyList below must therefore read the two keys from the file just written.
    TbxPreferencesResetCache();  // as a new process would
    Ref<CFArrayRef> keys(CFPreferencesCopyKeyList(app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    ASSERT_NE(keys.get(), nullptr);
    EXPECT_EQ(CFArrayGetCount(keys), 2);
    // A null dictionary together with a removal list drops both keys without setting any.
    CFPreferencesSetMultiple(nullptr, keys, app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    ASSERT_TRUE(CFPreferencesSynchronize(app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost));
    TbxPreferencesResetCache();
    // With every key gone, CopyKeyList returns null rather than an empty array.
    EXPECT_EQ(CFPreferencesCopyKeyList(app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost), nullptr);
    // a NULL value removes one key
    CFPreferencesSetValue(CFSTR("c"), CFSTR("3"), app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    // Checked without synchronize, so the removal must already show in the in-memory state.
    CFPreferencesSetValue(CFSTR("c"), nullptr, app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    EXPECT_EQ(Value(CFSTR("c"), app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost), "<none>");
}

TEST_F(PreferencesTest, ACorruptFileIsNeitherReadNorOverwritten) {
    fs::path file = Host("/Library/Preferences/zanthe.prefpane.TavlinQuor5.plist");
    // The XML is cut off inside a closing tag, so the file cannot be parsed.
    WriteFile(file, "<?xml version=\"1.0\"?><plist><dict><key>DiskVersion</key><string>2.1</str");
    EXPECT_EQ(Value(CFSTR("DiskVersion"), CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser, kCFPreferencesAnyHost),
              "<none>");
    CFPreferencesSetValue(CFSTR("DiskVersion"), CFSTR("2.2"), CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser,
                          kCFPreferencesAnyHost);
    // Synchronize fails because the file on disk cannot be read and merged, and the file must be
    // left as it was.
    EXPECT_FALSE(CFPreferencesSynchronize(CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser, kCFPreferencesAnyHost));
    EXPECT_NE(ReadFile(file).find("</str"), std::string::npos);  // untouched
    // the value stays pending in memory and is written once the file is readable again
    EXPECT_EQ(Value(CFSTR("DiskVersion"), CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser, kCFPreferencesAnyHost),
              "2.2");
    // Once the unreadable file is removed, synchronize can write a fresh file that holds the
    // pending value.
    fs::remove(file);
    EXPECT_TRUE(CFPreferencesSynchronize(CFSTR("zanthe.prefpane.TavlinQuor5"), kCFPreferencesAnyUser, kCFPreferencesAnyHost));
    EXPECT_NE(ReadFile(file).find("<string>2.2</string>"), std::string::npos);
}

TEST_F(PreferencesTest, DomainNamesThatWouldLeaveThePreferencesFolderAreRefused) {
    // Parent references, a slash inside the name and the empty name are each refused when
    // synchronize tries to write.
    for (const char* bad : {"../../etc/evil", "..", "a/b", ""}) {
        Ref<CFStringRef> app(Str(bad));
        CFPreferencesSetValue(CFSTR("k"), CFSTR("v"), app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
        EXPECT_FALSE(CFPreferencesSynchronize(app, kCFPreferencesCurrentUser, kCFPreferencesAnyHost)) << bad;
    }
    // An escape through "../../etc" would have created etc under the test root.
    EXPECT_FALSE(fs::exists(root / "etc"));
}

TEST_F(PreferencesTest, AppValuesSearchHostThenUserDomains) {
    CFStringRef app = CFSTR("zanthe.SetApp.TavlinQuor5");
    // Only the any-user domain holds the key at first, so CopyAppValue must find it there.
    CFPreferencesSetValue(CFSTR("k"), CFSTR("any user"), app, kCFPreferencesAnyUser, kCFPreferencesAnyHost);
    Ref<CFPropertyListRef> v1(CFPreferencesCopyAppValue(CFSTR("k"), app));
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(v1.get())), "any user");
    // SetAppValue sets the value in a domain that CopyAppValue consults before any-user, so "mine"
    // now wins.
    CFPreferencesSetAppValue(CFSTR("k"), CFSTR("mine"), app);
    Ref<CFPropertyListRef> v2(CFPreferencesCopyAppValue(CFSTR("k"), app));
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(v2.get())), "mine");
    EXPECT_TRUE(CFPreferencesAppSynchronize(app));
    // The written file's location shows that app values go to the current-user, any-host file.
    EXPECT_TRUE(fs::exists(Host("/Users/tester/Library/Preferences/zanthe.SetApp.TavlinQuor5.plist")));
}
