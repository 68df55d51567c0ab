// CF strings: creation, editing, access, conversion and comparison.
#include "runtime.h"
#include "string_encoding.h"

#include <toolbox/text_encoding.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace {

// Returns NULL for immutable strings, which makes every editing function below a silent no-op on
// them.
__CFString* mutableString(CFMutableStringRef s) { return s && s->mutableString ? s : nullptr; }

// The range must lie wholly inside the string, and its end may equal the length. A NULL string is
// never valid.
bool validRange(CFStringRef s, CFRange range) {
    return s && range.location >= 0 && range.length >= 0 && range.location + range.length <= CFIndex(s->units.size());
}

// Folds only ASCII A–Z and U+00C0–U+00DE except U+00D7, by adding 32, so 'É' (0xC9) becomes 0xE9.
// All other units, including the rest of Unicode, compare exactly.
UniChar foldCase(UniChar c) {
    if (c >= 'A' && c <= 'Z') return UniChar(c + 32);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return UniChar(c + 32);
    return c;
}

bool isDigit(UniChar c) { return c >= '0' && c <= '9'; }

// Walks both strings unit by unit. With kCFCompareNumerically, runs of digits compare as whole
// numbers, so "file9" sorts before "file10". Other units are compared by raw code unit, after
// folding when case-insensitive.
CFComparisonResult compareUnits(const UniChar* a, size_t la, const UniChar* b, size_t lb, CFStringCompareFlags flags) {
    bool fold = flags & kCFCompareCaseInsensitive;
    bool numeric = flags & kCFCompareNumerically;
    size_t i = 0, j = 0;
    while (i < la && j < lb) {
        if (numeric && isDigit(a[i]) && isDigit(b[j])) {
            // compare the digit runs as numbers: skip leading zeros, then longer is larger, then digit by digit
            size_t si = i, sj = j;
            while (si < la && a[si] == '0') si++;
            while (sj < lb && b[sj] == '0') sj++;
            size_t ei = si, ej = sj;
            while (ei < la && isDigit(a[ei])) ei++;
            while (ej < lb && isDigit(b[ej])) ej++;
            // Once leading zeros are dropped, a longer run means a larger number: 9 has one digit
            // and 10 has two, so 9 is less.
            if (ei - si != ej - sj) return ei - si < ej - sj ? kCFCompareLessThan : kCFCompareGreaterThan;
            // Runs of equal length compare digit by digit. Runs like "007" and "7" tie and the
            // walk simply continues after both.
            for (size_t k = 0; k < ei - si; k++)
                if (a[si + k] != b[sj + k]) return a[si + k] < b[sj + k] ? kCFCompareLessThan : kCFCompareGreaterThan;
            // Both indices jump past the full runs, leading zeros included, so "a007b" equals
            // "a7b" in numeric mode.
            i = ei;
            j = ej;
            continue;
        }
        UniChar x = fold ? foldCase(a[i]) : a[i];
        UniChar y = fold ? foldCase(b[j]) : b[j];
        if (x != y) return x < y ? kCFCompareLessThan : kCFCompareGreaterThan;
        i++;
        j++;
    }
    // When one string is a prefix of the other, the longer string is greater.
    if (i < la) return kCFCompareGreaterThan;
    if (j < lb) return kCFCompareLessThan;
    return kCFCompareEqualTo;
}

// Returns false when the needle would run past the end of the haystack, so callers need no bounds
// check of their own.
bool unitsEqualAt(const std::u16string& hay, size_t at, const std::u16string& needle, bool fold) {
    if (at + needle.size() > hay.size()) return false;
    for (size_t k = 0; k < needle.size(); k++) {
        UniChar x = hay[at + k], y = needle[k];
        if (fold ? foldCase(x) != foldCase(y) : x != y) return false;
    }
    return true;
}

}  // namespace

// Object behaviour.

bool __CFString::equal(const __CFRuntimeBase* other) const { return units == static_cast<const __CFString*>(other)->units; }

// Runs over every unit without folding. Strings that are only equal case-insensitively therefore
// hash differently, which matches equal, since equal is exact too.
CFHashCode __CFString::hash() const {
    CFHashCode h = 14695981039346656037ul;
    for (char16_t c : units) h = (h ^ c) * 1099511628211ul;
    return h;
}

// The indent is ignored. Lone surrogates are replaced during encoding.
std::string __CFString::describe(int) const { return TbxEncodeUTF8(units); }

CFTypeID CFStringGetTypeID() { return kTbxTypeIDString; }

// Internal helpers.

CFStringRef TbxCFStringCreate(std::u16string units) { return new __CFString(std::move(units), false); }

// Returns NULL rather than a lossy string when the bytes are not valid UTF-8.
CFStringRef TbxCFStringCreateUTF8(const std::string& utf8) {
    std::u16string units;
    if (!TbxDecodeUTF8(reinterpret_cast<const UInt8*>(utf8.data()), utf8.size(), units)) return nullptr;
    return TbxCFStringCreate(std::move(units));
}

// NULL gives an empty std::string.
std::string TbxCFStringUTF8(CFStringRef s) { return s ? TbxEncodeUTF8(s->units) : std::string(); }

// Interns constant strings by their text under a mutex, so the same text always returns the same
// immortal object. The map key copies the C string, so the caller's buffer need not outlive the
// call.
CFStringRef __CFStringMakeConstantString(const char* cStr) {
    static std::mutex lock;
    static auto* constants = new std::map<std::string, __CFString*>();  // lives as long as the process
    std::lock_guard<std::mutex> guard(lock);
    auto found = constants->find(cStr);
    if (found != constants->end()) return found->second;
    std::u16string units;
    if (!TbxDecodeUTF8(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), units)) {
        // The failed UTF-8 decode may have left partial output, so it is discarded before falling
        // back to MacRoman.
        units.clear();
        TbxDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), kCFStringEncodingMacRoman, false, units);
    }
    auto* made = new __CFString(std::move(units), false);
    made->immortal = true;
    constants->emplace(cStr, made);
    return made;
}

// Creation.

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes, CFStringEncoding encoding,
                                    Boolean isExternalRepresentation) {
    // The same argument checks as CFDataCreate. A failed decode returns NULL.
    if (numBytes < 0 || (!bytes && numBytes > 0)) return nullptr;
    std::u16string units;
    if (!TbxDecodeBytes(bytes, size_t(numBytes), encoding, isExternalRepresentation, units)) return nullptr;
    return TbxCFStringCreate(std::move(units));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    return CFStringCreateWithBytes(alloc, reinterpret_cast<const UInt8*>(cStr), CFIndex(std::strlen(cStr)), encoding,
                                   false);
}

CFStringRef CFStringCreateWithCStringNoCopy(CFAllocatorRef alloc, const char* cStr, CFStringEncoding encoding,
                                            CFAllocatorRef) {
    return CFStringCreateWithCString(alloc, cStr, encoding);
}

CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr, CFStringEncoding encoding) {
    if (!pStr) return nullptr;
    // The first byte is the length, so at most 255 bytes follow it.
    return CFStringCreateWithBytes(alloc, pStr + 1, pStr[0], encoding, false);
}

CFStringRef CFStringCreateWithCharacters(CFAllocatorRef, const UniChar* chars, CFIndex numChars) {
    if (numChars < 0 || (!chars && numChars > 0)) return nullptr;
    return TbxCFStringCreate(numChars ? std::u16string(reinterpret_cast<const char16_t*>(chars), size_t(numChars))
                                      : std::u16string());
}

CFStringRef CFStringCreateWithCharactersNoCopy(CFAllocatorRef alloc, const UniChar* chars, CFIndex numChars,
                                               CFAllocatorRef) {
    return CFStringCreateWithCharacters(alloc, chars, numChars);
}

CFStringRef CFStringCreateWithSubstring(CFAllocatorRef, CFStringRef str, CFRange range) {
    if (!validRange(str, range)) return nullptr;
    return TbxCFStringCreate(str->units.substr(size_t(range.location), size_t(range.length)));
}

CFStringRef CFStringCreateCopy(CFAllocatorRef, CFStringRef theString) {
    if (!theString) return nullptr;
    // Immutable strings are shared by retaining them. Mutable ones get a snapshot.
    if (!theString->mutableString) return static_cast<CFStringRef>(CFRetain(theString));
    return TbxCFStringCreate(theString->units);
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding) {
    if (!data) return nullptr;
    return CFStringCreateWithBytes(alloc, CFDataGetBytePtr(data), CFDataGetLength(data), encoding, true);
}

// Works in two passes. The first, with no buffer, measures the bytes needed and the units
// convertible. The second fills a buffer of exactly that size. The external flag makes Unicode
// output start with a byte-order mark.
CFDataRef CFStringCreateExternalRepresentation(CFAllocatorRef, CFStringRef theString, CFStringEncoding encoding,
                                               UInt8 lossByte) {
    if (!theString) return nullptr;
    CFRange all = CFRangeMake(0, CFStringGetLength(theString));
    CFIndex needed = 0;
    CFIndex converted = CFStringGetBytes(theString, all, encoding, lossByte, true, nullptr, 0, &needed);
    // Fewer units than the whole string means some character could not be encoded, even with
    // lossByte.
    if (converted != all.length) return nullptr;
    std::vector<UInt8> bytes(static_cast<size_t>(needed));
    CFStringGetBytes(theString, all, encoding, lossByte, true, bytes.data(), needed, nullptr);
    return TbxCFDataCreate(std::move(bytes));
}

// Mutable strings.

CFMutableStringRef CFStringCreateMutable(CFAllocatorRef, CFIndex) { return new __CFString(std::u16string(), true); }

CFMutableStringRef CFStringCreateMutableCopy(CFAllocatorRef, CFIndex, CFStringRef theString) {
    return new __CFString(theString ? theString->units : std::u16string(), true);
}

void CFStringAppend(CFMutableStringRef theString, CFStringRef appendedString) {
    if (auto* s = mutableString(theString); s && appendedString) s->units += appendedString->units;
}

void CFStringAppendCharacters(CFMutableStringRef theString, const UniChar* chars, CFIndex numChars) {
    if (auto* s = mutableString(theString); s && chars && numChars > 0)
        s->units.append(reinterpret_cast<const char16_t*>(chars), size_t(numChars));
}

void CFStringAppendCString(CFMutableStringRef theString, const char* cStr, CFStringEncoding encoding) {
    auto* s = mutableString(theString);
    if (!s || !cStr) return;
    std::u16string units;
    // If decoding fails, nothing is appended.
    if (TbxDecodeBytes(reinterpret_cast<const UInt8*>(cStr), std::strlen(cStr), encoding, false, units))
        s->units += units;
}

void CFStringAppendPascalString(CFMutableStringRef theString, ConstStr255Param pStr, CFStringEncoding encoding) {
    auto* s = mutableString(theString);
    if (!s || !pStr) return;
    std::u16string units;
    if (TbxDecodeBytes(pStr + 1, pStr[0], encoding, false, units)) s->units += units;
}

void CFStringInsert(CFMutableStringRef str, CFIndex idx, CFStringRef insertedStr) {
    auto* s = mutableString(str);
    // idx may equal the length, which appends.
    if (!s || !insertedStr || idx < 0 || idx > CFIndex(s->units.size())) return;
    s->units.insert(size_t(idx), insertedStr->units);
}

void CFStringDelete(CFMutableStringRef theString, CFRange range) {
    if (auto* s = mutableString(theString); s && validRange(s, range))
        s->units.erase(size_t(range.location), size_t(range.length));
}

void CFStringReplace(CFMutableStringRef theString, CFRange range, CFStringRef replacement) {
    if (auto* s = mutableString(theString); s && replacement && validRange(s, range))
        s->units.replace(size_t(range.location), size_t(range.length), replacement->units);
}

void CFStringReplaceAll(CFMutableStringRef theString, CFStringRef replacement) {
    if (auto* s = mutableString(theString); s && replacement) s->units = replacement->units;
}

// Access.

CFIndex CFStringGetLength(CFStringRef theString) { return theString ? CFIndex(theString->units.size()) : 0; }

UniChar CFStringGetCharacterAtIndex(CFStringRef theString, CFIndex idx) {
    // An out-of-range index or a NULL string yields 0.
    if (!theString || idx < 0 || idx >= CFIndex(theString->units.size())) return 0;
    return theString->units[size_t(idx)];
}

void CFStringGetCharacters(CFStringRef theString, CFRange range, UniChar* buffer) {
    if (!buffer || !validRange(theString, range)) return;
    std::memcpy(buffer, theString->units.data() + range.location, size_t(range.length) * sizeof(UniChar));
}

// Always NULL, so callers must use the copying functions instead.
const char* CFStringGetCStringPtr(CFStringRef, CFStringEncoding) { return nullptr; }
const UniChar* CFStringGetCharactersPtr(CFStringRef) { return nullptr; }

// Conversions out.

CFIndex CFStringGetBytes(CFStringRef theString, CFRange range, CFStringEncoding encoding, UInt8 lossByte,
                         Boolean isExternalRepresentation, UInt8* buffer, CFIndex maxBufLen, CFIndex* usedBufLen) {
    // Cleared first so that every early return reports 0 bytes used.
    if (usedBufLen) *usedBufLen = 0;
    if (!validRange(theString, range) || !TbxEncodingKnown(encoding)) return 0;
    const std::u16string& units = theString->units;
    CFIndex used = 0;
    // The byte-order mark is produced by the same encoder, so its byte order matches the
    // characters that follow. In measuring mode, with a NULL buffer, it is only counted.
    if (isExternalRepresentation && encoding == kCFStringEncodingUnicode) {
        std::u16string mark(1, u'\xFEFF');
        size_t at = 0, n = 0;
        UInt8 bytes[4];
        TbxEncodeCharacter(mark, at, encoding, bytes, n);
        if (buffer) {
            if (maxBufLen < 2) return 0;
            std::memcpy(buffer, bytes, 2);
        }
        used = 2;
    }
    // i and next are unit indices. TbxEncodeCharacter leaves next on the last unit it consumed,
    // which is why the loop resumes at next + 1.
    size_t end = size_t(range.location + range.length);
    size_t i = size_t(range.location);
    while (i < end) {
        UInt8 bytes[4];
        size_t n = 0;
        size_t next = i;
        bool encoded = TbxEncodeCharacter(units, next, encoding, bytes, n);
        if (encoded && next >= end) encoded = false;  // a surrogate pair cut by the end of the range
        if (!encoded) {
            // With no loss byte, conversion stops at the first unit that cannot be encoded, and
            // the return counts only the units before it.
            if (!lossByte) break;
            bytes[0] = lossByte;
            n = 1;
            // A loss byte stands in for just the unit at i, so a cut surrogate pair loses only its
            // lead unit here.
            next = i;
        }
        // The loop stops before a character that would not fit whole, so no partial byte sequence
        // is written. With a NULL buffer there is no limit and the call only measures.
        if (buffer && used + CFIndex(n) > maxBufLen) break;
        if (buffer) std::memcpy(buffer + used, bytes, n);
        used += CFIndex(n);
        i = next + 1;
    }
    if (usedBufLen) *usedBufLen = used;
    // The return value counts UTF-16 units consumed, while usedBufLen counts bytes.
    return CFIndex(i) - range.location;
}

// One byte is kept back for the terminator. With bufferSize 4 and "hello", 3 units convert, 3 is
// not 5, so the buffer is emptied and false is returned.
Boolean CFStringGetCString(CFStringRef theString, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!theString || !buffer || bufferSize < 1) return false;
    CFIndex used = 0;
    CFIndex length = CFStringGetLength(theString);
    CFIndex converted = CFStringGetBytes(theString, CFRangeMake(0, length), encoding, 0, false,
                                         reinterpret_cast<UInt8*>(buffer), bufferSize - 1, &used);
    if (converted != length) {
        buffer[0] = 0;
        return false;
    }
    buffer[used] = 0;
    return true;
}

Boolean CFStringGetPascalString(CFStringRef theString, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!theString || !buffer || bufferSize < 1) return false;
    // The room is capped at 255 because the length has to fit in the first byte.
    CFIndex room = bufferSize - 1 < 255 ? bufferSize - 1 : 255;
    CFIndex used = 0;
    CFIndex length = CFStringGetLength(theString);
    CFIndex converted = CFStringGetBytes(theString, CFRangeMake(0, length), encoding, 0, false, buffer + 1, room, &used);
    if (converted != length) {
        buffer[0] = 0;
        return false;
    }
    buffer[0] = UInt8(used);
    return true;
}

// A worst-case estimate per UTF-16 unit: 3 bytes in UTF-8 (a surrogate pair needs 4 bytes for 2
// units, which fits), 2 bytes for the UTF-16 forms and MacJapanese, and 1 byte otherwise. A
// byte-order mark is not included.
CFIndex CFStringGetMaximumSizeForEncoding(CFIndex length, CFStringEncoding encoding) {
    if (encoding == kCFStringEncodingUTF8) return length * 3;
    if (encoding == kCFStringEncodingUnicode || encoding == kCFStringEncodingUTF16BE ||
        encoding == kCFStringEncodingUTF16LE || encoding == kCFStringEncodingMacJapanese)
        return length * 2;
    return length;
}

CFStringEncoding CFStringGetSystemEncoding() {
    return GetApplicationTextEncoding() == kTextEncodingMacJapanese ? kCFStringEncodingMacJapanese
                                                                     : kCFStringEncodingMacRoman;
}
Boolean CFStringIsEncodingAvailable(CFStringEncoding encoding) { return TbxEncodingKnown(encoding); }

// Comparing and searching.

CFComparisonResult CFStringCompareWithOptions(CFStringRef theString1, CFStringRef theString2, CFRange rangeToCompare,
                                              CFStringCompareFlags compareOptions) {
    // NULL sorts before any string, and two NULLs are equal.
    if (!theString1 || !theString2) {
        if (theString1) return kCFCompareGreaterThan;
        return theString2 ? kCFCompareLessThan : kCFCompareEqualTo;
    }
    // The range applies only to the first string, and the second is always compared whole. An
    // invalid range reports less-than.
    if (!validRange(theString1, rangeToCompare)) return kCFCompareLessThan;
    return compareUnits(reinterpret_cast<const UniChar*>(theString1->units.data()) + rangeToCompare.location,
                        size_t(rangeToCompare.length), reinterpret_cast<const UniChar*>(theString2->units.data()),
                        theString2->units.size(), compareOptions);
}

CFComparisonResult CFStringCompare(CFStringRef theString1, CFStringRef theString2, CFStringCompareFlags compareOptions) {
    return CFStringCompareWithOptions(theString1, theString2, CFRangeMake(0, CFStringGetLength(theString1)),
                                      compareOptions);
}

// An empty prefix never matches.
Boolean CFStringHasPrefix(CFStringRef theString, CFStringRef prefix) {
    if (!theString || !prefix) return false;
    return prefix->units.size() > 0 && unitsEqualAt(theString->units, 0, prefix->units, false);
}

Boolean CFStringHasSuffix(CFStringRef theString, CFStringRef suffix) {
    if (!theString || !suffix || suffix->units.empty() || suffix->units.size() > theString->units.size()) return false;
    return unitsEqualAt(theString->units, theString->units.size() - suffix->units.size(), suffix->units, false);
}

// Anchored searches test only the start, or only the end when searching backwards. Otherwise every
// position is tried from the chosen end, so searching "abcabc" backwards for "bc" gives {4,2}. An
// empty needle is never found.
CFRange CFStringFind(CFStringRef theString, CFStringRef stringToFind, CFStringCompareFlags compareOptions) {
    CFRange none = CFRangeMake(kCFNotFound, 0);
    if (!theString || !stringToFind || stringToFind->units.empty()) return none;
    const auto& hay = theString->units;
    const auto& needle = stringToFind->units;
    if (needle.size() > hay.size()) return none;
    bool fold = compareOptions & kCFCompareCaseInsensitive;
    bool backwards = compareOptions & kCFCompareBackwards;
    bool anchored = compareOptions & kCFCompareAnchored;
    size_t last = hay.size() - needle.size();
    if (anchored) {
        size_t at = backwards ? last : 0;
        return unitsEqualAt(hay, at, needle, fold) ? CFRangeMake(CFIndex(at), CFIndex(needle.size())) : none;
    }
    for (size_t k = 0; k <= last; k++) {
        size_t at = backwards ? last - k : k;
        if (unitsEqualAt(hay, at, needle, fold)) return CFRangeMake(CFIndex(at), CFIndex(needle.size()));
    }
    return none;
}

// Adjacent separators, or one at either end, produce empty strings. Text without the separator
// gives a one-element array holding the whole text. The array retains each part, so each part is
// released after appending.
CFArrayRef CFStringCreateArrayBySeparatingStrings(CFAllocatorRef, CFStringRef theString, CFStringRef separatorString) {
    if (!theString || !separatorString || separatorString->units.empty()) return nullptr;
    CFMutableArrayRef parts = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
    const auto& text = theString->units;
    const auto& sep = separatorString->units;
    size_t start = 0;
    while (true) {
        size_t found = text.find(sep, start);
        size_t end = found == std::u16string::npos ? text.size() : found;
        CFStringRef part = TbxCFStringCreate(text.substr(start, end - start));
        CFArrayAppendValue(parts, part);
        CFRelease(part);
        if (found == std::u16string::npos) break;
        start = found + sep.size();
    }
    return parts;
}

// Any element that is not a string makes the whole call return NULL. A NULL separator joins the
// parts with nothing, and an empty array gives an empty string.
CFStringRef CFStringCreateByCombiningStrings(CFAllocatorRef, CFArrayRef theArray, CFStringRef separatorString) {
    if (!theArray) return nullptr;
    std::u16string out;
    for (CFIndex i = 0; i < CFArrayGetCount(theArray); i++) {
        auto part = static_cast<CFStringRef>(CFArrayGetValueAtIndex(theArray, i));
        if (!TbxCFIs(part, kTbxTypeIDString)) return nullptr;
        if (i > 0 && separatorString) out += separatorString->units;
        out += part->units;
    }
    return TbxCFStringCreate(std::move(out));
}

// Skips spaces and tabs, reads an optional sign and then digits, and stops at the first non-digit.
// "12abc" gives 12 and "abc" gives 0.
SInt32 CFStringGetIntValue(CFStringRef str) {
    if (!str) return 0;
    const auto& u = str->units;
    size_t i = 0;
    while (i < u.size() && (u[i] == ' ' || u[i] == '\t')) i++;
    bool negative = false;
    if (i < u.size() && (u[i] == '-' || u[i] == '+')) negative = u[i++] == '-';
    long long value = 0;
    while (i < u.size() && isDigit(u[i])) {
        value = value * 10 + (u[i++] - '0');
        // The magnitude is capped at 2^31 while accumulating, so long digit runs cannot overflow.
        // That cap is exactly INT32_MIN when negated.
        if (value > 0x80000000LL) value = 0x80000000LL;
    }
    if (negative) value = -value;
    // Only positive values can exceed the range, so "99999999999" gives 2147483647 while
    // "-99999999999" gives -2147483648.
    if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
    return SInt32(value);
}
