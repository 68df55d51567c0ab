// Property lists: our XML and binary readers against Python's plistlib, our writers read back by plistlib,
// and broken input refused with an error.
#include "cf_test_support.h"

using namespace cftest;

namespace {

// A list with every kind of value, as plistlib writes it in the given format to argv[1].
const char* kPythonWrite = R"(
import plistlib, sys, datetime
value = {
    'DiskVersion': '2.1',
    'unicode': 'caf\u00e9 \u3042 \U0001F600 <&>',
    'int': 42, 'negative': -7, 'big': 2**40, 'huge': 2**63 + 5,
    'real': 0.5, 'yes': True, 'no': False,
    'data': bytes(range(70)),
    'date': datetime.datetime(2010, 3, 4, 5, 6, 7),
    'array': ['a', 1, [], {}],
    'nested': {'Path': '/Applications/Velkora Kestrane.app', 'Hide': False},
    'cr': 'line\rbreak',
}
fmt = plistlib.FMT_BINARY if sys.argv[2] == 'binary' else plistlib.FMT_XML
open(sys.argv[1], 'wb').write(plistlib.dumps(value, fmt=fmt))
)";

// Parses the bytes with CFPropertyListCreateWithData as an immutable list. The result follows the
// Create rule, so the caller owns it, and it is null on failure. When error is given it receives
// the CFError's text, or an empty string on success, so a test can require a non-empty message.
// The CFError itself is released here. When format is given it receives the format the parser
// detected from the bytes.
CFPropertyListRef ReadList(const std::string& bytes, std::string* error = nullptr, CFPropertyListFormat* format = nullptr) {
    Ref<CFDataRef> data(Data(bytes));
    CFErrorRef problem = nullptr;
    CFPropertyListRef plist = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, format, &problem);
    if (error) *error = problem ? Utf8(problem) : "";
    if (problem) CFRelease(problem);
    return plist;
}

// Looks up a C-string key in a list that must already be a dictionary. The value is borrowed from
// the dictionary, not retained, and is null for a missing key.
const void* Get(CFPropertyListRef dict, const char* key) {
    Ref<CFStringRef> k(Str(key));
    return CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), k);
}

// Reads any CFNumber as a signed 64-bit value and drops the success flag. Values that do not fit
// are checked separately with the flag kept.
SInt64 Integer(const void* number) {
    SInt64 v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(number), kCFNumberSInt64Type, &v);
    return v;
}

// Checks every key that kPythonWrite writes except huge, which the caller tests itself. xml
// selects the expected form of cr.
void ExpectPythonValue(CFPropertyListRef plist, bool xml) {
    ASSERT_NE(plist, nullptr);
    ASSERT_EQ(CFGetTypeID(plist), CFDictionaryGetTypeID());
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(Get(plist, "DiskVersion"))), "2.1");
    // These are the UTF-8 bytes of the Python 'unicode' value, including a character outside the
    // Basic Multilingual Plane and the XML-special characters, which must come back unescaped.
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(Get(plist, "unicode"))), "caf\xC3\xA9 \xE3\x81\x82 \xF0\x9F\x98\x80 <&>");
    EXPECT_EQ(Integer(Get(plist, "int")), 42);
    EXPECT_EQ(Integer(Get(plist, "negative")), -7);
    EXPECT_EQ(Integer(Get(plist, "big")), SInt64(1) << 40);
    double real = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "real")), kCFNumberDoubleType, &real);
    EXPECT_EQ(real, 0.5);
    EXPECT_EQ(Get(plist, "yes"), kCFBooleanTrue);
    EXPECT_EQ(Get(plist, "no"), kCFBooleanFalse);
    auto data = static_cast<CFDataRef>(Get(plist, "data"));
    ASSERT_EQ(CFDataGetLength(data), 70);
    // bytes(range(70)) makes each byte equal to its index, so the last of the 70 bytes is 69.
    EXPECT_EQ(CFDataGetBytePtr(data)[69], 69);
    // 2010-03-04 05:06:07 UTC is 289371967 seconds after 2001-01-01
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(Get(plist, "date"))), 289371967.0);
    EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(Get(plist, "array"))), 4);
    EXPECT_EQ(Get(static_cast<CFDictionaryRef>(Get(plist, "nested")), "Hide"), kCFBooleanFalse);
    // plistlib itself writes a carriage return as a line feed in XML; binary keeps it
    EXPECT_EQ(Utf8(static_cast<CFStringRef>(Get(plist, "cr"))), xml ? "line\nbreak" : "line\rbreak");
}

}  // namespace

class PlistTest : public RootTest {};

TEST_F(PlistTest, ReadsWhatPlistlibWritesInBothFormats) {
    for (const char* format : {"xml", "binary"}) {
        // Each format gets its own file under the test root.
        fs::path file = root / (std::string("python.") + format);
        int status = -1;
        Python(kPythonWrite, {file.string(), format}, &status);
        ASSERT_EQ(status, 0);
        CFPropertyListFormat found = 0;
        // found receives the format the reader detected from the bytes alone, and it is compared
        // with the format plistlib was asked for.
        Ref<CFPropertyListRef> plist(ReadList(ReadFile(file), nullptr, &found));
        SCOPED_TRACE(format);
        ExpectPythonValue(plist, std::string(format) == "xml");
        EXPECT_EQ(found, std::string(format) == "xml" ? kCFPropertyListXMLFormat_v1_0 : kCFPropertyListBinaryFormat_v1_0);
        // 2**63 + 5 does not fit a signed 64-bit value: GetValue reports the loss, the text survives a rewrite
        SInt64 huge = 0;
        // 2**63 + 5 is 9223372036854775813, which is above the SInt64 maximum of
        // 9223372036854775807, so the call must return false. The stored bits, read as unsigned,
        // must still equal the exact value, which shows that neither reader clamped or rounded it.
        EXPECT_FALSE(CFNumberGetValue(static_cast<CFNumberRef>(Get(plist, "huge")), kCFNumberSInt64Type, &huge));
        EXPECT_EQ(UInt64(huge), (UInt64(1) << 63) + 5);
    }
}

TEST_F(PlistTest, PlistlibReadsWhatWeWriteInBothFormats) {
    // The source is XML, so the cr value is already a line feed before it is written again. That
    // is why plistlib's comparison with its own file can hold in both formats.
    fs::path source = root / "python.xml";
    Python(kPythonWrite, {source.string(), "xml"});
    Ref<CFPropertyListRef> plist(ReadList(ReadFile(source)));
    ASSERT_NE(plist.get(), nullptr);
    const char* compare = R"(
import plistlib, sys, datetime
ours = plistlib.load(open(sys.argv[1], 'rb'))
theirs = plistlib.load(open(sys.argv[2], 'rb'))
print('same' if ours == theirs else 'differ:\n%r\n%r' % (ours, theirs))
)";
    for (CFPropertyListFormat format : {kCFPropertyListXMLFormat_v1_0, kCFPropertyListBinaryFormat_v1_0}) {
        // No error pointer is passed, so a null result alone fails the test.
        Ref<CFDataRef> written(CFPropertyListCreateData(nullptr, plist, format, 0, nullptr));
        ASSERT_NE(written.get(), nullptr);
        // The same file is overwritten for each format.
        fs::path ours = root / "ours.plist";
        WriteFile(ours, std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(written)), size_t(CFDataGetLength(written))));
        // The script prints "same" only when plistlib's readings of our file and of its own file
        // are equal Python values. Otherwise it prints both values, and they appear in the failure
        // message.
        EXPECT_EQ(Python(compare, {ours.string(), source.string()}), "same\n") << format;
        // and our own reader agrees with itself
        Ref<CFPropertyListRef> again(ReadList(ReadFile(ours)));
        EXPECT_TRUE(CFEqual(again, plist)) << format;
    }
}

TEST_F(PlistTest, BrokenListsAreRefusedWithAnError) {
    // A valid binary list from plistlib, cut in half below to make the truncated case.
    fs::path file = root / "good.bplist";
    Python(kPythonWrite, {file.string(), "binary"});
    std::string binary = ReadFile(file);
    // object 0 at offset 8 is an array holding object 0; one-byte offsets and references; table at offset 10
    std::string selfArray = std::string("bplist00") + std::string("\xA1\x00", 2) + "\x08" + std::string(6, '\0') +
                            "\x01\x01" + std::string(7, '\0') + "\x01" + std::string(8, '\0') + std::string(7, '\0') +
                            "\x0A";
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"truncated binary", binary.substr(0, binary.size() / 2)},
        {"binary without trailer", "bplist00\x08"},
        {"self-referencing array", selfArray},
        {"truncated XML", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b</str"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>"},
        {"value without key", "<plist><dict><string>a</string></dict></plist>"},
        {"bad integer", "<plist><integer>12x</integer></plist>"},
        {"integer beyond 64 bits", "<plist><integer>99999999999999999999</integer></plist>"},
        {"bad base64", "<plist><data>@@@@</data></plist>"},
        {"unknown element", "<plist><thing/></plist>"},
        {"two values", "<plist><true/><false/></plist>"},
        {"unterminated old-style", "{ a = (1, 2"},
        {"empty", ""},
    };
    // Each case must give both a null list and a non-empty message. A list returned by mistake is
    // released so that the failing case does not leak.
    for (auto& c : cases) {
        std::string error;
        CFPropertyListRef plist = ReadList(c.bytes, &error);
        EXPECT_EQ(plist, nullptr) << c.name;
        if (plist) CFRelease(plist);
        EXPECT_FALSE(error.empty()) << c.name;
    }
}

// Builds 5000 nested empty arrays. The reader must stop with an error whose text contains "deep"
// instead of descending all 5000 levels.
TEST_F(PlistTest, DeepNestingIsRefusedNotOverflowed) {
    std::string deep = "<plist>";
    for (int i = 0; i < 5000; i++) deep += "<array>";
    for (int i = 0; i < 5000; i++) deep += "</array>";
    deep += "</plist>";
    std::string error;
    EXPECT_EQ(ReadList(deep, &error), nullptr);
    EXPECT_NE(error.find("deep"), std::string::npos) << error;
}

TEST_F(PlistTest, WriterRefusesWhatXMLCannotCarry) {
    // \x07 is a control character that XML 1.0 cannot hold, so the XML writer must return null and
    // set error. The error belongs to the caller and is released here.
    Ref<CFStringRef> bell(Str("ring\x07"));
    CFErrorRef error = nullptr;
    EXPECT_EQ(CFPropertyListCreateData(nullptr, bell, kCFPropertyListXMLFormat_v1_0, 0, &error), nullptr);
    ASSERT_NE(error, nullptr);
    CFRelease(error);
    // a dictionary with a non-string key is not a property list
    const void* keys[] = {kCFBooleanTrue};
    const void* values[] = {CFSTR("x")};
    // kCFBooleanTrue is used as the only key, which makes the dictionary invalid as a property
    // list in either format.
    Ref<CFDictionaryRef> bad(CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks,
                                                &kCFTypeDictionaryValueCallBacks));
    EXPECT_FALSE(CFPropertyListIsValid(bad, kCFPropertyListXMLFormat_v1_0));
    // The binary writer refuses the same dictionary too, here without an error pointer.
    EXPECT_EQ(CFPropertyListCreateData(nullptr, bad, kCFPropertyListBinaryFormat_v1_0, 0, nullptr), nullptr);
}
