/*
 * Implements classic Pascal-string utilities: comparison that may fold case and Mac Roman
 * diacritical marks, conversion between numbers and strings, replacing a key inside a handle's
 * text, and copying between Pascal and C strings. Every Pascal string keeps its length in byte 0
 * and its characters from byte 1 on, so loops run from 1 to that length. ReplaceText works on a
 * std::string copy of the handle's bytes and writes the result back after resizing the handle.
 */
#include <toolbox/memory.h>
#include <toolbox/text_utils.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Base letter of each Mac Roman character from 0x80 up, for comparisons that ignore diacritical marks
// (0 = the character is its own base).
const char kMacRomanBase[128] = {
    'A', 'A', 'C', 'E', 'N', 'O', 'U', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e',  // 0x80
    'e', 'e', 'i', 'i', 'i', 'i', 'n', 'o', 'o', 'o', 'o', 'o', 'u', 'u', 'u', 'u',  // 0x90
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   'O',  // 0xA0 (0xAF O slash)
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   'a', 'o', 0,   0,   'o',  // 0xB0 (0xBB ordfem, 0xBC ordmasc, 0xBF o slash)
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   'A', 'A', 'O', 0,   0,    // 0xC0 (0xCB A grave, 0xCC A tilde, 0xCD O tilde)
    0,   0,   0,   0,   0,   0,   0,   0,   'y', 'Y', 0,   0,   0,   0,   0,   0,    // 0xD0 (0xD8 y dieresis, 0xD9 Y dieresis)
    0,   0,   0,   0,   0,   'A', 'E', 'A', 'E', 'E', 'I', 'I', 'I', 'I', 'O', 'O',  // 0xE0
    0,   'O', 'U', 'U', 'U', 'i', 0,   0,   0,   0,   0,   0,   0,   0,   0,   0,    // 0xF0
};

// Diacritics are stripped before case is folded. With both insensitive, 0x8A becomes 'a' and then
// 'A', matching 0x80 and plain 'A'. The lower and upper lists pair by index, and they only apply
// when marks are kept, since stripping has already left ASCII.
unsigned char comparable(unsigned char c, bool caseSensitive, bool diacSensitive) {
    if (!diacSensitive && c >= 0x80 && kMacRomanBase[c - 0x80]) c = (unsigned char)kMacRomanBase[c - 0x80];
    if (!caseSensitive && c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
    if (!caseSensitive && c >= 0x80) {
        // Mac Roman lower-case accented letters whose upper-case forms exist
        static const unsigned char lower[] = {0x8A, 0x8C, 0x8D, 0x8E, 0x96, 0x9A, 0x9F, 0xBE, 0xBF, 0xCF};
        static const unsigned char upper[] = {0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0xAE, 0xAF, 0xCE};
        for (size_t i = 0; i < sizeof lower; i++)
            if (c == lower[i]) return upper[i];
    }
    return c;
}

}  // namespace

Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive, Boolean diacSensitive) {
    // Two null pointers compare equal; a single null pointer compares unequal.
    if (!str1 || !str2) return str1 == str2;
    // Lengths are compared first, so strings of different lengths never match, even if folding
    // would make their characters alike.
    if (str1[0] != str2[0]) return false;
    for (int i = 1; i <= str1[0]; i++)
        if (comparable(str1[i], caseSensitive, diacSensitive) != comparable(str2[i], caseSensitive, diacSensitive))
            return false;
    return true;
}

void NumToString(long theNum, Str255 theString) {
    if (!theString) return;
    char text[32];
    // A long printed with %ld takes at most 20 characters, so n fits both the buffer and the
    // length byte.
    int n = std::snprintf(text, sizeof text, "%ld", theNum);
    theString[0] = (unsigned char)n;
    std::memcpy(theString + 1, text, size_t(n));
}

void StringToNum(ConstStr255Param theString, long* theNum) {
    if (!theString || !theNum) return;
    long value = 0;
    int i = 1;
    bool negative = false;
    // At most one leading sign is taken. Every later byte adds its value minus '0' as a decimal
    // digit, so "\x03-42" gives -42.
    if (i <= theString[0] && (theString[i] == '-' || theString[i] == '+')) negative = theString[i++] == '-';
    for (; i <= theString[0]; i++) value = value * 10 + (theString[i] - '0');
    *theNum = negative ? -value : value;
}

short ReplaceText(Handle baseText, Handle substitutionText, Str15 key) {
    if (!baseText || !substitutionText || !key) return paramErr;
    Size baseSize = GetHandleSize(baseText);
    if (MemError() != noErr) return MemError();
    Size subSize = GetHandleSize(substitutionText);
    if (MemError() != noErr) return MemError();
    std::string base(*baseText, size_t(baseSize));
    const std::string sub(*substitutionText, size_t(subSize));
    const std::string pattern(reinterpret_cast<const char*>(key + 1), key[0]);
    // An empty key would match everywhere, so the function returns 0 and leaves the handle
    // untouched.
    if (pattern.empty()) return 0;
    short count = 0;
    // The search resumes after the inserted text, so a substitution that contains the key is not
    // scanned again. For example, key "^0" replaced by "x^0" in "^0^0" yields "x^0x^0" with a
    // count of 2.
    for (size_t at = base.find(pattern); at != std::string::npos; at = base.find(pattern, at + sub.size())) {
        base.replace(at, pattern.size(), sub);
        count++;
    }
    // The handle is resized before copying because the result may be longer or shorter. If
    // resizing fails, the error is returned before anything is copied.
    SetHandleSize(baseText, Size(base.size()));
    if (MemError() != noErr) return MemError();
    std::memcpy(*baseText, base.data(), base.size());
    return count;
}

void CopyPascalStringToC(ConstStr255Param src, char* dst) {
    if (!dst) return;
    if (!src) {
        dst[0] = 0;
        return;
    }
    size_t n = src[0];
    // memmove allows dst to be the very buffer src points to, which turns a Pascal string into a C
    // string in place. dst needs room for the length plus one byte.
    std::memmove(dst, src + 1, n);
    dst[n] = 0;
}

void CopyCStringToPascal(const char* src, Str255 dst) {
    if (!dst) return;
    size_t n = src ? std::strlen(src) : 0;
    // Longer C strings are cut to 255 characters, the most a length byte can hold.
    if (n > 255) n = 255;
    std::memmove(dst + 1, src, n);
    dst[0] = (unsigned char)n;
}
