// Strings files: our reader agrees with Debian's openstep_plist, in UTF-8 and in UTF-16 with a byte-order mark.
#include "cf_test_support.h"

#include <algorithm>

using namespace cftest;

namespace {

// Prints key=value lines (values as Python escapes) of openstep_plist's reading of the file, braces added.
const char* kPythonRead = R"(
import openstep_plist, sys
raw = open(sys.argv[1], 'rb').read()
text = raw.decode('utf-16') if raw[:2] in (b'\xff\xfe', b'\xfe\xff') else raw.decode('utf-8')
for k, v in sorted(openstep_plist.loads('{' + text + '}').items()):
    print(ascii(k) + '=' + ascii(v))
)";

// Reads NUL-separated records of key, \x01, value from stdin and prints them in kPythonRead's
// key=value form. Both sides therefore get their escapes from ascii().
const char* kPythonAscii = R"(
import sys
for line in sys.stdin.read().split('\x00'):
    if line: print(ascii(line.split('\x01')[0]) + '=' + ascii(line.split('\x01')[1]))
)";

// Our reading in the same key=value form (sorted by key), produced through Python's ascii() for identical escapes.
std::string OurLines(CFDictionaryRef table, const fs::path& scratch) {
    // Keys and values are cast to CFString, so the table must hold only strings. A \x00 or \x01
    // inside a key or value would break the record split.
    CFIndex n = CFDictionaryGetCount(table);
    std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
    CFDictionaryGetKeysAndValues(table, keys.data(), values.data());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < keys.size(); i++)
        pairs.emplace_back(Utf8(static_cast<CFStringRef>(keys[i])), Utf8(static_cast<CFStringRef>(values[i])));
    // std::sort compares the UTF-8 bytes, and their order matches code point order. That is the
    // order Python's sorted uses for str keys, so both listings line up.
    std::sort(pairs.begin(), pairs.end());
    std::string joined;
    for (auto& [k, v] : pairs) joined += k + '\x01' + v + '\x00';
    WriteFile(scratch, joined);
    // stdin is replaced by the scratch file opened as UTF-8, so kPythonAscii sees the joined
    // records unchanged.
    return Python(std::string("import sys; sys.stdin = open(sys.argv[1], encoding='utf-8')\n") + kPythonAscii, {scratch.string()});
}

std::string Utf16WithMark(const std::string& utf8) {
    Ref<CFStringRef> s(Str(utf8));
    // The external representation starts with a byte-order mark, and both readers rely on it to
    // detect UTF-16.
    Ref<CFDataRef> data(CFStringCreateExternalRepresentation(nullptr, s, kCFStringEncodingUnicode, 0));
    return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), size_t(CFDataGetLength(data)));
}

}  // namespace

class StringsFileTest : public RootTest {};

TEST_F(StringsFileTest, AgreesWithOpenstepPlistInUtf8AndUtf16) {
    // Covers comments, backslash and \U escapes, single quotes, octal, a key without a value, a
    // surrogate pair and a duplicate key.
    const std::string text =
        "/* Installer messages */\n"
        "\"STR_ERROR_HEADER\" = \"An error occurred: \";\n"
        "\"ERROR_UNKNOWN\" = \"Caf\\U00e9 \\\"quoted\\\" \\\\ tab\\tnew\\nline\";  // trailing comment\n"
        "ERROR_OS_VERSION = 'single quoted';\n"
        "\"octal\" = \"\\101\\102\\351\";\n"
        "\"SelfValued\";\n"
        "\"\\U3042key\" = \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\";\n"
        "\"pair\" = \"\\UD83D\\UDE00\";\n"
        "\"dup\" = \"first\"; \"dup\" = \"second\";\n";
    for (bool utf16 : {false, true}) {
        SCOPED_TRACE(utf16 ? "UTF-16" : "UTF-8");
        fs::path file = root / "Localizable.strings";
        WriteFile(file, utf16 ? Utf16WithMark(text) : text);
        Ref<CFDataRef> data(Data(ReadFile(file)));
        CFStringRef error = nullptr;
        Ref<CFDictionaryRef> table(CFPropertyListCreateFromStringsData(data, &error));
        ASSERT_NE(table.get(), nullptr) << Utf8(error);
        // There are nine assignments, but "dup" appears twice, so the table holds 8 distinct keys.
        EXPECT_EQ(CFDictionaryGetCount(table), 8);
        // Empty output would mean the Python side produced nothing to compare against.
        std::string expected = Python(kPythonRead, {file.string()});
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(OurLines(table, root / "ours.txt"), expected);
    }
}

TEST_F(StringsFileTest, SyntaxErrorsAreReportedWithTheirLine) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"\"a\" = \"b\"\n\"c\" = \"d\";", "line 2"},  // missing ';'
        {"\"a\" = \"b;\n", "line 2"},                 // unterminated string
        {"\"a\" = \"b\"; /* open", "line 1"},         // unterminated comment
        {"\"a\" \"b\";", "line 1"},                   // missing '='
        {"\"a\" = <0g>;", "line 1"},                  // bad data
    };
    for (auto& c : cases) {
        Ref<CFDataRef> data(Data(c.text));
        CFStringRef error = nullptr;
        CFDictionaryRef table = CFPropertyListCreateFromStringsData(data, &error);
        EXPECT_EQ(table, nullptr) << c.text;
        if (table) CFRelease(table);
        ASSERT_NE(error, nullptr) << c.text;
        EXPECT_NE(Utf8(error).find(c.where), std::string::npos) << Utf8(error);
        CFRelease(error);
    }
    // text that is neither UTF-8 nor marked UTF-16
    Ref<CFDataRef> latin(Data("\"a\" = \"caf\xE9\";"));
    CFStringRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateFromStringsData(latin, &error), nullptr);
    if (error) CFRelease(error);
}
