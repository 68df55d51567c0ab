/*
 * Builds the error text from the header string and the non-zero entries of g_errornum, in array
 * order. The editor writes a Str255 from 'STR#' 130 with commas between codes. The other programs
 * build a new CF mutable string whose codes each end in a comma. The stack is only read.
 */
#include "framework/error_text.h"

#if VELKORA_VARIANT_EDITOR

#include "framework/pstrings.h"

#include <toolbox/resources.h>
#include <toolbox/text_utils.h>

enum : short { kMessageList = 130, kErrorHeaderIndex = 2 };

ErrorCode Get_Errorstring(Str255 destination) {
    if (destination == nullptr) return 71098;
    GetIndString(destination, kMessageList, kErrorHeaderIndex);
    static const unsigned char kComma[] = {1, ','};
    bool first = true;
    // Zero entries are skipped: with entries 150020, 0, 1141 the text is the header, then
    // "150020,1141".
    for (int i = 0; i < kErrorStackDepth; i++) {
        if (g_errornum[i] == 0) continue;
        Str255 number;
        NumToString(g_errornum[i], number);
        if (!first) Add_Pstr(kComma, destination);
        Add_Pstr(number, destination);
        first = false;
    }
    return 0;
}

#else

#if VELKORA_VARIANT_INSTALLER
#define ERROR_HEADER_KEY CFSTR("STR_ERROR_HEADER")
#else
#define ERROR_HEADER_KEY CFSTR("ERROR_HEADER")
#endif

CFMutableStringRef Get_Errorstring() {
    CFBundleRef bundle = CFBundleGetMainBundle();
    CFStringRef header = bundle ? CFBundleCopyLocalizedString(bundle, ERROR_HEADER_KEY, ERROR_HEADER_KEY, nullptr)
                                : static_cast<CFStringRef>(CFRetain(ERROR_HEADER_KEY));
    CFMutableStringRef text = header ? CFStringCreateMutableCopy(kCFAllocatorDefault, 0, header) : nullptr;
    if (header) CFRelease(header);
    // When the copy fails, the constant empty string comes back instead of null, so callers can
    // still use it and release it.
    if (text == nullptr) return const_cast<CFMutableStringRef>(CFSTR(""));
    for (int i = 0; i < kErrorStackDepth; i++) {
        // With the same entries the text is the header, then "150020,1141,", so there is a
        // trailing comma.
        if (g_errornum[i] != 0) CFStringAppendFormat(text, nullptr, CFSTR("%d,"), int(g_errornum[i]));
    }
    return text;
}

#endif
