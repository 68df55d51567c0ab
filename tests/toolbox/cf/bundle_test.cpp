// Bundles: information dictionary, resources looked up localised first, localised strings with fallbacks.
#include "cf_test_support.h"

using namespace cftest;

class BundleTest : public RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        const std::string app = "/Applications/Velkora Installer.app/Contents";
        WriteFile(Host(app + "/Info.plist"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>zanthe.Installer.TavlinQuor5</string>"
                  "<key>CFBundleVersion</key><string>2.1.3</string>"
                  "<key>CFBundleExecutable</key><string>Velkora Installer</string>"
                  "<key>CFBundleDevelopmentRegion</key><string>English</string></dict></plist>");
        WriteFile(Host(app + "/MacOS/Velkora Installer"), "#!");
        WriteFile(Host(app + "/Resources/English.lproj/Localizable.strings"),
                  "\"ERROR_UNKNOWN\" = \"Unknown error\";\n\"ONLY_EN\" = \"English only\";\n");
        WriteFile(Host(app + "/Resources/Japanese.lproj/Localizable.strings"),
                  "\"ERROR_UNKNOWN\" = \"\xE4\xB8\x8D\xE6\x98\x8E\";\n");
        WriteFile(Host(app + "/Resources/Broken.strings"), "\"a\" = ");
        WriteFile(Host(app + "/Resources/Japanese.lproj/License.rtf"), "ja");
        WriteFile(Host(app + "/Resources/License.rtf"), "plain");
        WriteFile(Host(app + "/Resources/10_4/Velkora.pkg/Contents/Info.plist"), "<plist><dict/></plist>");
        Ref<CFURLRef> url(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/Applications/Velkora Installer.app"),
                                                        kCFURLPOSIXPathStyle, true));
        bundle = CFBundleCreate(nullptr, url);
        ASSERT_NE(bundle, nullptr);
    }
    // The tests change the locale with setenv, so both variables are cleared here to keep later
    // tests on the default language.
    void TearDown() override {
        if (bundle) CFRelease(bundle);
        ::unsetenv("LC_ALL");
        ::unsetenv("LC_MESSAGES");
        RootTest::TearDown();
    }
    std::string ResourcePath(const char* name, const char* type, const char* sub) {
        Ref<CFStringRef> n(Str(name)), t(type ? Str(type) : nullptr), s(sub ? Str(sub) : nullptr);
        Ref<CFURLRef> url(CFBundleCopyResourceURL(bundle, n, t, s));
        if (!url.get()) return "<none>";
        Ref<CFStringRef> path(CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle));
        return Utf8(path).substr(std::string("/Applications/Velkora Installer.app/Contents/Resources/").size());
    }
    // A null table means the default Localizable table; value is the fallback the bundle call
    // receives.
    std::string Localized(const char* key, CFStringRef value, CFStringRef table = nullptr) {
        Ref<CFStringRef> k(Str(key));
        Ref<CFStringRef> s(CFBundleCopyLocalizedString(bundle, k, value, table));
        return Utf8(s);
    }
    CFBundleRef bundle = nullptr;
};

TEST_F(BundleTest, InformationDictionaryAndFolders) {
    EXPECT_EQ(Utf8(CFBundleGetIdentifier(bundle)), "zanthe.Installer.TavlinQuor5");
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleVersionKey))), "2.1.3");
    // 2.1.3 packs as 0x02 for the major version and the nibbles 1 and 3 for minor and bug fix,
    // with 0x8000 in the low half for a version without a suffix.
    EXPECT_EQ(CFBundleGetVersionNumber(bundle), 0x02138000u);
    Ref<CFURLRef> exe(CFBundleCopyExecutableURL(bundle));
    Ref<CFStringRef> exePath(CFURLCopyFileSystemPath(exe, kCFURLPOSIXPathStyle));
    EXPECT_EQ(Utf8(exePath), "/Applications/Velkora Installer.app/Contents/MacOS/Velkora Installer");
    Ref<CFURLRef> bundleURL(CFBundleCopyBundleURL(bundle));
    EXPECT_TRUE(CFURLHasDirectoryPath(bundleURL));
    Ref<CFURLRef> missing(CFURLCreateWithFileSystemPath(nullptr, CFSTR("/Applications/None.app"), kCFURLPOSIXPathStyle, true));
    // A bundle URL with nothing on disk gives no bundle object at all.
    EXPECT_EQ(CFBundleCreate(nullptr, missing), nullptr);
}

TEST_F(BundleTest, ResourcesAreLookedUpInTheUsersLanguageFirst) {
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    // With a Japanese locale, the Japanese.lproj copy wins over the one at the top of Resources.
    EXPECT_EQ(ResourcePath("License", "rtf", nullptr), "Japanese.lproj/License.rtf");
    EXPECT_EQ(ResourcePath("Velkora", "pkg", "10_4"), "10_4/Velkora.pkg");
    // Only the type differs from the previous call, and no package of that type exists, so the
    // lookup fails.
    EXPECT_EQ(ResourcePath("Velkora", "mpkg", "10_4"), "<none>");
    // A name that carries its extension, with a null type, finds the same localised file.
    EXPECT_EQ(ResourcePath("License.rtf", nullptr, nullptr), "Japanese.lproj/License.rtf");
    ::setenv("LC_ALL", "C", 1);
    EXPECT_EQ(ResourcePath("License", "rtf", nullptr), "License.rtf");  // no English.lproj copy
}

TEST_F(BundleTest, LocalizedStringsFallBackToEnglishThenValueThenKey) {
    ::setenv("LC_ALL", "ja_JP.UTF-8", 1);
    EXPECT_EQ(Localized("ERROR_UNKNOWN", nullptr), "\xE4\xB8\x8D\xE6\x98\x8E");
    // ONLY_EN is absent from the Japanese table, so the English table of the development region
    // supplies it.
    EXPECT_EQ(Localized("ONLY_EN", nullptr), "English only");
    EXPECT_EQ(Localized("MISSING", CFSTR("fallback")), "fallback");
    // An empty fallback value counts as none, and the key itself comes back.
    EXPECT_EQ(Localized("MISSING", CFSTR("")), "MISSING");
    EXPECT_EQ(Localized("a", nullptr, CFSTR("Broken")), "a");  // a table with a syntax error yields the key
    ::setenv("LC_ALL", "en_US.UTF-8", 1);
    Ref<CFURLRef> url(CFBundleCopyBundleURL(bundle));
    // The English lookup needs a new bundle object because the original one keeps the Japanese
    // table it already loaded.
    Ref<CFBundleRef> fresh(CFBundleCreate(nullptr, url));  // tables are cached per bundle object
    Ref<CFStringRef> english(CFBundleCopyLocalizedString(fresh, CFSTR("ERROR_UNKNOWN"), nullptr, nullptr));
    EXPECT_EQ(Utf8(english), "Unknown error");
}
