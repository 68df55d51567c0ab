// Property lists: format detection, creation from and to data, deep copies, validity, strings files.
#include "plist_internal.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Falls back to a fixed message when the text cannot be made into a UTF-8 string, so an error
// output is always set once asked for.
CFStringRef errorText(const std::string& text) {
    CFStringRef s = TbxCFStringCreateUTF8(text);
    return s ? s : TbxCFStringCreate(u"property list error");
}

void setError(CFStringRef* error, const std::string& text) {
    if (error) *error = errorText(text);
}

bool startsWith(const UInt8* bytes, size_t length, const char* prefix) {
    size_t n = std::strlen(prefix);
    return length >= n && std::memcmp(bytes, prefix, n) == 0;
}

// Looks past a byte-order mark and white space: a text list that begins with "<?", "<!" or '<' is
// XML unless what follows up to '>' is hex digits (old-style data such as <0a0b>).
bool looksLikeXML(const UInt8* bytes, size_t length) {
    std::u16string start;
    // Only the first 64 bytes are examined; for UTF-16 the byte count is rounded down to even
    // before decoding.
    size_t take = length < 64 ? length : 64;
    bool utf16 = length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE));
    if (utf16) TbxDecodeBytes(bytes, take & ~size_t(1), kCFStringEncodingUnicode, true, start);
    else
        for (size_t i = 0; i < take; i++) start.push_back(bytes[i]);
    size_t i = 0;
    // A UTF-8 byte-order mark is skipped only in the byte-by-byte path; the UTF-16 decoder handles
    // its own mark.
    if (!utf16 && start.size() >= 3 && start[0] == 0xEF && start[1] == 0xBB && start[2] == 0xBF) i = 3;
    while (i < start.size() && (start[i] == ' ' || start[i] == '\t' || start[i] == '\r' || start[i] == '\n')) i++;
    if (i + 1 >= start.size() || start[i] != '<') return false;
    if (start[i + 1] == '?' || start[i + 1] == '!') return true;
    // "<dict>" is XML because 'i' is not a hex digit even though 'd' is; "<0a0b>" stays old-style.
    // If no non-hex character appears before '>' or before the 64-byte window ends, the data is
    // treated as not XML.
    for (size_t k = i + 1; k < start.size() && start[k] != '>'; k++) {
        char16_t c = start[k];
        bool hexOrSpace = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ' ' ||
                          c == '\t' || c == '\r' || c == '\n';
        if (!hexOrSpace) return true;
    }
    return false;
}

// A UTF-16 byte-order mark in either byte order selects UTF-16; anything else must decode as
// UTF-8.
bool decodeText(const UInt8* bytes, size_t length, std::u16string& text) {
    if (length >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE)))
        return TbxDecodeBytes(bytes, length, kCFStringEncodingUnicode, true, text);
    return TbxDecodeBytes(bytes, length, kCFStringEncodingUTF8, true, text);
}

// Copies arrays and dictionaries recursively and fails as a whole, returning null, on an
// unsupported type or when nesting passes kTbxPlistMaxDepth. Containers are mutable unless option
// is kCFPropertyListImmutable; strings and data are mutable only under
// kCFPropertyListMutableContainersAndLeaves.
CFPropertyListRef deepCopy(CFPropertyListRef plist, CFOptionFlags option, int depth) {
    if (!plist || depth > kTbxPlistMaxDepth) return nullptr;
    CFTypeID type = CFGetTypeID(plist);
    if (type == kTbxTypeIDArray) {
        auto array = static_cast<CFArrayRef>(plist);
        CFMutableArrayRef copy = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (CFIndex i = 0; i < CFArrayGetCount(array); i++) {
            CFPropertyListRef item = deepCopy(CFArrayGetValueAtIndex(array, i), option, depth + 1);
            // On a failed element the partial copy is released so nothing leaks.
            if (!item) {
                CFRelease(copy);
                return nullptr;
            }
            CFArrayAppendValue(copy, item);
            CFRelease(item);
        }
        // An immutable result is produced by building mutably and then freezing with a copy.
        if (option != kCFPropertyListImmutable) return copy;
        CFArrayRef frozen = CFArrayCreateCopy(nullptr, copy);
        CFRelease(copy);
        return frozen;
    }
    if (type == kTbxTypeIDDictionary) {
        auto dict = static_cast<CFDictionaryRef>(plist);
        CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        CFMutableDictionaryRef copy =
            CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
        for (CFIndex i = 0; i < count; i++) {
            // Keys are always copied immutable, whatever option asks for values.
            CFPropertyListRef key = deepCopy(keys[size_t(i)], kCFPropertyListImmutable, depth + 1);
            CFPropertyListRef value = deepCopy(values[size_t(i)], option, depth + 1);
            if (key && value) CFDictionarySetValue(copy, key, value);
            if (key) CFRelease(key);
            if (value) CFRelease(value);
            if (!key || !value) {
                CFRelease(copy);
                return nullptr;
            }
        }
        if (option != kCFPropertyListImmutable) return copy;
        CFDictionaryRef frozen = CFDictionaryCreateCopy(nullptr, copy);
        CFRelease(copy);
        return frozen;
    }
    if (type == kTbxTypeIDString) {
        auto s = static_cast<CFStringRef>(plist);
        if (option == kCFPropertyListMutableContainersAndLeaves) return CFStringCreateMutableCopy(nullptr, 0, s);
        return CFStringCreateCopy(nullptr, s);
    }
    if (type == kTbxTypeIDData) {
        auto d = static_cast<CFDataRef>(plist);
        if (option == kCFPropertyListMutableContainersAndLeaves) return CFDataCreateMutableCopy(nullptr, 0, d);
        return CFDataCreateCopy(nullptr, d);
    }
    // Numbers, booleans and dates are shared with one more retain rather than copied.
    if (type == kTbxTypeIDNumber || type == kTbxTypeIDBoolean || type == kTbxTypeIDDate) return CFRetain(plist);
    return nullptr;
}

// open holds the containers on the current path from the root; each is removed on the way back
// out, so a container reached twice through different branches is accepted and only one that
// contains itself is rejected.
bool isValid(CFPropertyListRef plist, int depth, std::set<CFTypeRef>& open) {
    if (!plist || depth > kTbxPlistMaxDepth) return false;
    CFTypeID type = CFGetTypeID(plist);
    if (type == kTbxTypeIDArray || type == kTbxTypeIDDictionary) {
        if (!open.insert(plist).second) return false;  // a cycle
        bool ok = true;
        if (type == kTbxTypeIDArray) {
            auto array = static_cast<CFArrayRef>(plist);
            for (CFIndex i = 0; ok && i < CFArrayGetCount(array); i++)
                ok = isValid(CFArrayGetValueAtIndex(array, i), depth + 1, open);
        } else {
            auto dict = static_cast<CFDictionaryRef>(plist);
            CFIndex count = CFDictionaryGetCount(dict);
            std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
            CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
            for (CFIndex i = 0; ok && i < count; i++)
                ok = TbxCFIs(keys[size_t(i)], kTbxTypeIDString) && isValid(values[size_t(i)], depth + 1, open);
        }
        open.erase(plist);
        return ok;
    }
    return type == kTbxTypeIDString || type == kTbxTypeIDData || type == kTbxTypeIDNumber ||
           type == kTbxTypeIDBoolean || type == kTbxTypeIDDate;
}

}  // namespace

// Releases each reference the builder owns, skipping null slots, and empties the vector so it
// cannot be released twice.
void TbxReleaseAll(std::vector<CFTypeRef>& objects) {
    for (CFTypeRef o : objects)
        if (o) CFRelease(o);
    objects.clear();
}

CFArrayRef TbxPlistBuilder::array(std::vector<CFTypeRef>& values) const {
    CFArrayRef made;
    if (mutableContainers) {
        CFMutableArrayRef a = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
        for (CFTypeRef v : values) CFArrayAppendValue(a, v);
        made = a;
    } else {
        // The CF-type callbacks retain each element, so releasing the builder's references
        // afterwards leaves the array as sole owner.
        made = CFArrayCreate(nullptr, values.data(), CFIndex(values.size()), &kCFTypeArrayCallBacks);
    }
    TbxReleaseAll(values);
    return made;
}

CFDictionaryRef TbxPlistBuilder::dictionary(std::vector<CFTypeRef>& keys, std::vector<CFTypeRef>& values) const {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // Pairs are taken up to the shorter of the two lists; surplus entries are only released, and a
    // repeated key keeps the later value.
    for (size_t i = 0; i < keys.size() && i < values.size(); i++) CFDictionarySetValue(d, keys[i], values[i]);
    TbxReleaseAll(keys);
    TbxReleaseAll(values);
    if (mutableContainers) return d;
    CFDictionaryRef frozen = CFDictionaryCreateCopy(nullptr, d);
    CFRelease(d);
    return frozen;
}

// The error is returned as the description itself with one more retain, as the errors set in this
// file are strings.
CFStringRef CFErrorCopyDescription(CFErrorRef err) { return static_cast<CFStringRef>(CFRetain(err)); }

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    // The error output is cleared first so callers can test it on every return.
    if (error) *error = nullptr;
    if (!data) {
        setError(error, "no data");
        return nullptr;
    }
    const UInt8* bytes = CFDataGetBytePtr(data);
    size_t length = size_t(CFDataGetLength(data));
    TbxPlistBuilder builder;
    // Any option other than immutable makes the readers build mutable arrays and dictionaries;
    // mutable leaves need the deep copy below.
    builder.mutableContainers = options != kCFPropertyListImmutable;
    std::string problem;
    CFPropertyListRef result = nullptr;
    CFPropertyListFormat found;
    // Detection order: the binary magic "bplist" wins, then the XML test, and everything else is
    // parsed as old-style text.
    if (startsWith(bytes, length, "bplist")) {
        found = kCFPropertyListBinaryFormat_v1_0;
        result = TbxReadBinaryPlist(bytes, length, builder, problem);
    } else if (looksLikeXML(bytes, length)) {
        found = kCFPropertyListXMLFormat_v1_0;
        result = TbxReadXMLPlist(bytes, length, builder, problem);
    } else {
        found = kCFPropertyListOpenStepFormat;
        std::u16string text;
        if (!decodeText(bytes, length, text)) problem = "old-style property list is not UTF-8 or UTF-16 text";
        else result = TbxReadOpenStepPlist(text, false, builder, problem);
    }
    if (!result) {
        setError(error, problem.empty() ? "property list cannot be read" : problem);
        return nullptr;
    }
    if (options == kCFPropertyListMutableContainersAndLeaves) {
        CFPropertyListRef leaves = deepCopy(result, options, 0);
        CFRelease(result);
        result = leaves;
    }
    // The detected format is reported only on success.
    if (format) *format = found;
    return result;
}

CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef* errorString) {
    // Accepts all three formats, not only XML, and does not report which one was read.
    return CFPropertyListCreateWithData(allocator, xmlData, mutabilityOption, nullptr, errorString);
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList, CFPropertyListFormat format,
                                   CFOptionFlags, CFErrorRef* error) {
    if (error) *error = nullptr;
    std::string problem;
    // The whole tree is checked before writing; the options argument is ignored.
    if (!CFPropertyListIsValid(propertyList, format)) {
        setError(error, "not a valid property list (only strings, numbers, booleans, dates, data, arrays and "
                        "dictionaries with string keys)");
        return nullptr;
    }
    if (format == kCFPropertyListXMLFormat_v1_0) {
        std::string out;
        if (!TbxWriteXMLPlist(propertyList, out, problem)) {
            setError(error, problem);
            return nullptr;
        }
        // The XML text is copied into new data; the binary bytes below are moved into the data
        // object instead.
        return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(out.data()), CFIndex(out.size()));
    }
    if (format == kCFPropertyListBinaryFormat_v1_0) {
        std::vector<UInt8> out;
        if (!TbxWriteBinaryPlist(propertyList, out, problem)) {
            setError(error, problem);
            return nullptr;
        }
        return TbxCFDataCreate(std::move(out));
    }
    // Only XML and binary output exist; old-style format is refused with an error.
    setError(error, "old-style property lists are not written");
    return nullptr;
}

CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList) {
    return CFPropertyListCreateData(allocator, propertyList, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
}

CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef, CFPropertyListRef propertyList, CFOptionFlags mutabilityOption) {
    return deepCopy(propertyList, mutabilityOption, 0);
}

// The format only has to be one of the three known ones; it does not change which types are
// accepted.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format) {
    if (format != kCFPropertyListXMLFormat_v1_0 && format != kCFPropertyListBinaryFormat_v1_0 &&
        format != kCFPropertyListOpenStepFormat)
        return false;
    std::set<CFTypeRef> open;
    return isValid(plist, 0, open);
}

CFDictionaryRef CFPropertyListCreateFromStringsData(CFDataRef data, CFStringRef* errorString) {
    if (errorString) *errorString = nullptr;
    if (!data) {
        setError(errorString, "no data");
        return nullptr;
    }
    const UInt8* bytes = CFDataGetBytePtr(data);
    size_t length = size_t(CFDataGetLength(data));
    CFPropertyListRef result = nullptr;
    std::string problem;
    TbxPlistBuilder builder;
    // A strings file in binary or XML form is read as an ordinary property list and must be a
    // dictionary at the top.
    if (startsWith(bytes, length, "bplist") || looksLikeXML(bytes, length)) {
        result = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, errorString);
        if (result && CFGetTypeID(result) != kTbxTypeIDDictionary) {
            CFRelease(result);
            setError(errorString, "strings file is a property list but not a dictionary");
            return nullptr;
        }
        return static_cast<CFDictionaryRef>(result);
    }
    std::u16string text;
    if (!decodeText(bytes, length, text)) {
        setError(errorString, "strings file is not UTF-8, or UTF-16 with a byte-order mark");
        return nullptr;
    }
    // Anything else is parsed as old-style text with the strings-file flag set.
    result = TbxReadOpenStepPlist(text, true, builder, problem);
    if (!result) setError(errorString, problem);
    return static_cast<CFDictionaryRef>(result);
}

// Dates.

namespace {

// Days since 1970-01-01 of a civil date, and back (H. Hinnant's algorithms).
long daysFromCivil(long y, unsigned m, unsigned d) {
    // Years are counted from March, so February is the last month and a leap day falls at a year's
    // end; for 1970-01-01, y becomes 1969, doy is 306, doe is 135080, and 584388 + 135080 - 719468
    // gives 0.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = unsigned(y - era * 400);
    unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

void civilFromDays(long z, long& y, unsigned& m, unsigned& d) {
    z += 719468;
    // The era uses floor division, so negative day counts before 0000-03-01 fall into the right
    // 400-year cycle.
    long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = unsigned(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = long(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

}  // namespace

std::string TbxFormatPlistDate(CFAbsoluteTime at) {
    // Fractions of a second are floored away; a non-finite or far-out-of-range time is printed as
    // the 1970 epoch.
    double unixTime = std::floor(at + kCFAbsoluteTimeIntervalSince1970);
    if (!std::isfinite(unixTime) || std::fabs(unixTime) > 1e14) unixTime = 0;
    long total = long(unixTime);
    // Floor division for negative times: total -1 gives days -1 and secs 86399, that is
    // 1969-12-31T23:59:59Z.
    long days = total >= 0 ? total / 86400 : -((-total + 86399) / 86400);
    long secs = total - days * 86400;
    long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    // A year that four digits cannot show is replaced with 2001, so the output always keeps the
    // fixed-width form.
    if (y < 0 || y > 9999) y = 2001;
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(y), m % 13, d % 32, int(secs / 3600 % 24),
                  int(secs / 60 % 60), int(secs % 60));
    return text;
}

bool TbxParsePlistDate(const std::string& text, CFAbsoluteTime& at) {
    int y, mo, d, h, mi, s;
    char z = 0;
    int consumed = 0;
    // The text must end in 'Z', and %n records how much was consumed so trailing characters can be
    // rejected below.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &y, &mo, &d, &h, &mi, &s, &z, &consumed) != 7 || z != 'Z')
        return false;
    // Seconds up to 60 are allowed for a leap second; fields are range-checked but not against the
    // length of each month.
    if (size_t(consumed) != text.size() || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60 ||
        h < 0 || mi < 0 || s < 0)
        return false;
    long days = daysFromCivil(y, unsigned(mo), unsigned(d));
    // Unix seconds are shifted to the CF epoch: "2001-01-01T00:00:00Z" gives 11323 days, 978307200
    // seconds, and so 0.
    at = double(days) * 86400 + h * 3600 + mi * 60 + s - kCFAbsoluteTimeIntervalSince1970;
    return true;
}
