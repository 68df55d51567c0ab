// Strings tables, information dictionaries and the licence: they parse, and they hold every key the programs
// look up, in English and Japanese.
#include "resource_reading.h"

#include <toolbox/cf.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

using namespace resources_test;

namespace {

// Reads the whole file as bytes. A missing file gives an empty string, which the parse checks
// below then have to handle.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The new CFData follows the create rule, so the caller releases it.
CFDataRef DataOf(const std::string& bytes) {
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(bytes.data()), CFIndex(bytes.size()));
}

// A null string gives an empty result. The buffer is sized for the longest possible UTF-8 form
// plus a terminator. A failed conversion also gives an empty string, so a missing key and an
// unconvertible value both fail the non-empty check.
std::string Utf8(CFStringRef s) {
    if (!s) return std::string();
    std::vector<char> buffer(size_t(CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8)) + 1);
    if (!CFStringGetCString(s, buffer.data(), CFIndex(buffer.size()), kCFStringEncodingUTF8)) return std::string();
    return buffer.data();
}

// A strings-file path with %s in place of the language, and the keys that file must hold.
struct Table {
    const char* file;
    std::vector<const char*> keys;
};

TEST(StringsTables, EveryKeyInBothLanguages) {
    const Table tables[] = {
        {"gen/installer/%s.lproj/Localizable.strings",
         {"STR_ERROR_HEADER", "ERROR_UNKNOWN", "ERROR_OS_VERSION", "ERROR_FILE_NOT_FOUND", "ERROR_REMOVE_FAIL",
          "STR_COMPLETE_UNINSTALLING", "ERROR_ALREADY_UNINSTALL", "MSG_INSTALL", "MSG_UNINSTALL"}},
        {"gen/agent/%s.lproj/Localizable.strings",
         {"ERROR_HEADER", "ERROR_APPLBREAK", "ERROR_LOGIN_ITEM_FAIL", "ERROR_DRIVER_SETUP_FAIL", "Tavlin Quor5"}},
    };
    for (const Table& table : tables) {
        // Filled during the "en" pass. "ja" comes second, so each Japanese value can be compared
        // with the English one.
        std::map<std::string, std::string> english;
        for (const char* language : {"en", "ja"}) {
            char name[128];
            // For example, "gen/agent/ja.lproj/Localizable.strings". A path longer than 127
            // characters would be cut off.
            std::snprintf(name, sizeof name, table.file, language);
            SCOPED_TRACE(name);
            CFDataRef data = DataOf(ReadText(BinaryDir() / name));
            CFStringRef error = nullptr;
            // On failure, error describes the problem, and the assertion prints it.
            CFDictionaryRef strings = CFPropertyListCreateFromStringsData(data, &error);
            ASSERT_NE(strings, nullptr) << Utf8(error);
            for (const char* key : table.keys) {
                CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
                std::string value = Utf8(static_cast<CFStringRef>(CFDictionaryGetValue(strings, k)));
                EXPECT_FALSE(value.empty()) << key;
                // Every Japanese value must differ from its English value, except the one key
                // whose text is left the same in both languages.
                if (std::string(language) == "en") english[key] = value;
                else if (std::string(key) != "Tavlin Quor5") { EXPECT_NE(value, english[key]) << key << " is not translated"; }
                CFRelease(k);
            }
            CFRelease(strings);
            CFRelease(data);
        }
    }
}

// The identity each built bundle's Info.plist must carry.
struct Bundle {
    const char* folder;
    const char* executable;
    const char* identifier;
    const char* signature;
    bool backgroundOnly;
};

TEST(InfoPlists, IdentityOfEveryBundle) {
    const Bundle bundles[] = {
        {"editor", "Velkora for X", "zanthe.SetApp.TavlinQuor5", "PCxp", false},
        {"agent", "Velkora Kestrane", "zanthe.Kestrane.TavlinQuor5", "PCxa", true},
        {"installer", "Velkora Installer", "zanthe.Installer.TavlinQuor5", "PCxi", false},
        {"prefpane", "Velkora", "zanthe.prefpane.TavlinQuor5", "????", false},
    };
    for (const Bundle& b : bundles) {
        SCOPED_TRACE(b.folder);
        CFDataRef data = DataOf(ReadText(BinaryDir() / "gen/bundles" / b.folder / "Info.plist"));
        CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
        ASSERT_NE(plist, nullptr);
        auto info = static_cast<CFDictionaryRef>(plist);
        // The value follows the get rule and stays owned by info, so only the key created here is
        // released.
        auto get = [&](const char* key) {
            CFStringRef k = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
            CFTypeRef value = CFDictionaryGetValue(info, k);
            CFRelease(k);
            return value;
        };
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("CFBundleExecutable"))), b.executable);
        // The bundle name is expected to equal the executable name.
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("CFBundleName"))), b.executable);
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("CFBundleIdentifier"))), b.identifier);
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("CFBundleSignature"))), b.signature);
        EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("CFBundleVersion"))), "2.1");
        // A missing key compares unequal to true. So a background bundle needs both keys set to
        // true, and the other bundles must not have them set to true.
        EXPECT_EQ(get("LSUIElement") == kCFBooleanTrue, b.backgroundOnly);
        EXPECT_EQ(get("LSBackgroundOnly") == kCFBooleanTrue, b.backgroundOnly);
        if (std::string(b.folder) == "prefpane") {
            EXPECT_EQ(Utf8(static_cast<CFStringRef>(get("NSPrincipalClass"))), "zanthe_prefpane_TavlinQuor5");
        }
        // Each localised InfoPlist.strings only has to parse; its contents are not checked.
        for (const char* language : {"en", "ja"}) {
            CFDataRef stringsData =
                DataOf(ReadText(BinaryDir() / "gen/bundles" / b.folder / (std::string(language) + ".lproj") /
                                "InfoPlist.strings"));
            CFDictionaryRef strings = CFPropertyListCreateFromStringsData(stringsData, nullptr);
            EXPECT_NE(strings, nullptr) << language;
            if (strings) CFRelease(strings);
            CFRelease(stringsData);
        }
        CFRelease(plist);
        CFRelease(data);
    }
}

TEST(License, BothLanguagesAreWholeRtfDocuments) {
    for (const char* path : {"gen/license/License.rtf", "gen/license/ja.lproj/License.rtf"}) {
        std::string text = ReadText(BinaryDir() / path);
        // rfind starting at 0 matches only at the start, so the file must begin with the RTF
        // header.
        ASSERT_EQ(text.rfind("{\\rtf1", 0), 0u) << path;
        int depth = 0;
        bool closedEarly = false;
        // A backslash skips the character after it, so escaped braces do not change the depth.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\') {
                ++i;
                continue;
            }
            if (text[i] == '{') ++depth;
            // A group that closes back to depth 0 with non-whitespace text still after it marks
            // the file, as in "{\rtf1 a}b". Trailing spaces and newlines are allowed.
            if (text[i] == '}' && --depth == 0 && text.find_first_not_of(" \r\n", i + 1) != std::string::npos)
                closedEarly = true;
        }
        EXPECT_EQ(depth, 0) << path;
        EXPECT_FALSE(closedEarly) << path;
        EXPECT_NE(text.find("Zanthe"), std::string::npos) << path;
    }
}

}  // namespace
