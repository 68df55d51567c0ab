// printf-style formats of CF strings, with %@ for the description of a CF object.
#include "runtime.h"

#include <toolbox/text_encoding.h>

#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// Holds one parsed conversion. Flags and the length modifier are kept as the characters written;
// width and precision are kept as numbers, with -1 for absent.
struct Spec {
    std::string flags;
    int width = -1;  // -1: none
    int precision = -1;
    std::string length;
    char conversion = 0;
};

// Rebuilds a C printf conversion from the parsed flags, width and precision. The length modifier
// comes from the caller rather than from the one written, so it matches the type actually passed
// to snprintf.
std::string cSpec(const Spec& spec, const char* length, char conversion) {
    std::string out = "%" + spec.flags;
    if (spec.width >= 0) out += std::to_string(spec.width);
    if (spec.precision >= 0) out += "." + std::to_string(spec.precision);
    return out + length + conversion;
}

template <typename T>
std::u16string formatNumber(const Spec& spec, const char* length, T value) {
    std::string f = cSpec(spec, length, spec.conversion);
    // The first snprintf, with no buffer, measures the text; the second writes it into n + 1 bytes
    // so the terminator fits, and the resize then drops the terminator. A negative result means
    // snprintf rejected the format, and the text is empty.
    int n = std::snprintf(nullptr, 0, f.c_str(), value);
    if (n < 0) return u"";
    std::string text(size_t(n) + 1, '\0');
    std::snprintf(text.data(), text.size(), f.c_str(), value);
    text.resize(size_t(n));
    return std::u16string(text.begin(), text.end());  // printf output of numbers is ASCII
}

// Formats text conversions the way printf treats %s. Precision cuts the text to that many units,
// then width pads with spaces on the left, or on the right with the '-' flag: "abc" under %-6@
// becomes "abc   ". The '0' flag has no effect here.
std::u16string pad(std::u16string text, const Spec& spec) {
    if (spec.precision >= 0 && text.size() > size_t(spec.precision)) text.resize(size_t(spec.precision));
    if (spec.width >= 0 && text.size() < size_t(spec.width)) {
        std::u16string fill(size_t(spec.width) - text.size(), u' ');
        text = spec.flags.find('-') != std::string::npos ? text + fill : fill + text;
    }
    return text;
}

// Reads one conversion starting after '%' at format[i]; advances i past it.
bool parseSpec(const std::u16string& format, size_t& i, Spec& spec, va_list& args) {
    auto at = [&](size_t k) -> char16_t { return k < format.size() ? format[k] : 0; };
    while (std::u16string(u"-+ #0'").find(at(i)) != std::u16string::npos && at(i)) spec.flags += char(format[i++]);
    if (at(i) == '*') {
        // A '*' width takes the next int argument. A negative value means left alignment, so -5
        // becomes width 5 with '-'.
        spec.width = va_arg(args, int);
        if (spec.width < 0) {
            spec.flags += '-';
            spec.width = -spec.width;
        }
        i++;
    } else {
        while (at(i) >= '0' && at(i) <= '9') spec.width = (spec.width < 0 ? 0 : spec.width) * 10 + (format[i++] - '0');
    }
    if (at(i) == '.') {
        i++;
        spec.precision = 0;
        if (at(i) == '*') {
            // A negative '*' precision stays negative and so counts as absent, as in C.
            spec.precision = va_arg(args, int);
            i++;
        } else {
            while (at(i) >= '0' && at(i) <= '9') spec.precision = spec.precision * 10 + (format[i++] - '0');
        }
    }
    while (std::u16string(u"hlqLzjt").find(at(i)) != std::u16string::npos && at(i)) spec.length += char(format[i++]);
    // A format ending after '%' and its modifiers has no conversion character, and the caller then
    // stops formatting.
    if (!at(i)) return false;
    spec.conversion = char(format[i++]);
    // These limits keep an oversized width or precision from building huge padding.
    if (spec.width > 4096) spec.width = 4096;
    if (spec.precision > 4096) spec.precision = 4096;
    return true;
}

std::u16string formatSigned(const Spec& spec, va_list& args) {
    const std::string& l = spec.length;
    // Picks the va_arg type from the length modifier written. 'q' is read as long long, and 'z'
    // and 't' are read as ptrdiff_t and printed as long.
    if (l == "ll" || l == "q") return formatNumber(spec, "ll", va_arg(args, long long));
    if (l == "l") return formatNumber(spec, "l", va_arg(args, long));
    if (l == "z" || l == "t") return formatNumber(spec, "l", long(va_arg(args, ptrdiff_t)));
    if (l == "j") return formatNumber(spec, "j", va_arg(args, intmax_t));
    // Narrower types reach a variadic call promoted to int, so hh and h read an int and narrow it:
    // 300 under %hhd prints 44.
    int v = va_arg(args, int);
    if (l == "hh") return formatNumber(spec, "", int(static_cast<signed char>(v)));
    if (l == "h") return formatNumber(spec, "", int(static_cast<short>(v)));
    return formatNumber(spec, "", v);
}

std::u16string formatUnsigned(const Spec& spec, va_list& args) {
    const std::string& l = spec.length;
    if (l == "ll" || l == "q") return formatNumber(spec, "ll", va_arg(args, unsigned long long));
    if (l == "l") return formatNumber(spec, "l", va_arg(args, unsigned long));
    // 'z' and 't' are read as size_t and printed as unsigned long.
    if (l == "z" || l == "t") return formatNumber(spec, "l", static_cast<unsigned long>(va_arg(args, size_t)));
    if (l == "j") return formatNumber(spec, "j", va_arg(args, uintmax_t));
    unsigned v = va_arg(args, unsigned);
    if (l == "hh") return formatNumber(spec, "", unsigned(static_cast<unsigned char>(v)));
    if (l == "h") return formatNumber(spec, "", unsigned(static_cast<unsigned short>(v)));
    return formatNumber(spec, "", v);
}

}  // namespace

// Walks the format once, copying literal units and consuming one argument per conversion, in
// order, through the shared va_list. A conversion with no conversion character ends the output
// there.
static std::u16string formatText(CFStringRef format, va_list& args) {
    const std::u16string& f = format->units;
    std::u16string out;
    size_t i = 0;
    while (i < f.size()) {
        if (f[i] != '%') {
            out.push_back(f[i++]);
            continue;
        }
        i++;
        Spec spec;
        if (!parseSpec(f, i, spec, args)) break;
        switch (spec.conversion) {
            case '%': out.push_back(u'%'); break;
            case '@': {
                CFTypeRef object = va_arg(args, CFTypeRef);
                std::u16string text;
                // A CF string contributes its units directly. Any other object contributes its
                // description, which is released after copying, and null prints "(null)".
                if (TbxCFIs(object, kTbxTypeIDString)) {
                    text = static_cast<CFStringRef>(object)->units;
                } else {
                    CFStringRef description = object ? CFCopyDescription(object) : nullptr;
                    text = description ? description->units : u"(null)";
                    if (description) CFRelease(description);
                }
                out += pad(text, spec);
                break;
            }
            case 'd':
            case 'i': out += formatSigned(spec, args); break;
            case 'u':
            case 'o':
            case 'x':
            case 'X': out += formatUnsigned(spec, args); break;
            case 'c': {  // one byte in the system encoding
                UInt8 byte = UInt8(va_arg(args, int));
                out += pad(TbxUnicodeFromSystemText(&byte, 1), spec);
                break;
            }
            // %C takes a single UTF-16 unit, passed as int.
            case 'C': out += pad(std::u16string(1, char16_t(va_arg(args, int))), spec); break;
            case 's': {
                const char* text = va_arg(args, const char*);
                std::u16string units;
                if (!text) units = u"(null)";
                else units = TbxUnicodeFromSystemText(reinterpret_cast<const UInt8*>(text), std::strlen(text));
                out += pad(units, spec);
                break;
            }
            case 'S': {
                const UniChar* text = va_arg(args, const UniChar*);
                std::u16string units = u"(null)";
                if (text) {
                    units.clear();
                    // %S copies UniChar units up to the first zero unit.
                    for (const UniChar* p = text; *p; p++) units.push_back(*p);
                }
                out += pad(units, spec);
                break;
            }
            case 'p': out += formatNumber(spec, "", va_arg(args, void*)); break;
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // Only L selects long double. Every other length reads a double, which is what
                // float arguments are promoted to.
                if (spec.length == "L") out += formatNumber(spec, "L", va_arg(args, long double));
                else out += formatNumber(spec, "", va_arg(args, double));
                break;
            default:
                // unknown conversion: kept as written, no argument taken
                out.push_back(u'%');
                // Flags, width and precision are not echoed, so %5k becomes %k.
                out.push_back(char16_t(spec.conversion));
                break;
        }
    }
    return out;
}

// The allocator and options are ignored, and a null format yields null. va_copy gives formatText a
// list of its own to advance by reference, leaving the caller's arguments untouched.
CFStringRef CFStringCreateWithFormatAndArguments(CFAllocatorRef, CFDictionaryRef, CFStringRef format, va_list arguments) {
    if (!format) return nullptr;
    va_list copy;
    va_copy(copy, arguments);
    std::u16string text = formatText(format, copy);
    va_end(copy);
    return TbxCFStringCreate(std::move(text));
}

CFStringRef CFStringCreateWithFormat(CFAllocatorRef alloc, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringRef result = CFStringCreateWithFormatAndArguments(alloc, formatOptions, format, args);
    va_end(args);
    return result;
}

void CFStringAppendFormatAndArguments(CFMutableStringRef theString, CFDictionaryRef, CFStringRef format,
                                      va_list arguments) {
    // Does nothing for null arguments or for a string not created mutable. Otherwise the formatted
    // text is added after the existing units.
    if (!theString || !theString->mutableString || !format) return;
    va_list copy;
    va_copy(copy, arguments);
    theString->units += formatText(format, copy);
    va_end(copy);
}

void CFStringAppendFormat(CFMutableStringRef theString, CFDictionaryRef formatOptions, CFStringRef format, ...) {
    va_list args;
    va_start(args, format);
    CFStringAppendFormatAndArguments(theString, formatOptions, format, args);
    va_end(args);
}
