// Module 727: login items, through System Events (scripting path) and the login window's list (preferences
// path). This source is compiled into the agent and the installer; the installer carries only the preferences
// path, under its own names and codes.
#include "agent/login_item.h"

#include <toolbox/launch_services.h>
#include <toolbox/launch_services_open.h>

#include <string>
#include <vector>

#if VELKORA_VARIANT_INSTALLER
enum : ErrorCode {
    kErrRegisterNoUrl = 70122,
    kErrRegisterNoCopy = 70215,
    kErrRegisterNoItem = 70200,
    kErrRegisterNoSync = 70213,
    kErrRegisterNoPath = 70218,
    kErrGetNoOutput = 70231,
    kErrGetNoList = 70241,
    kErrGetNoSync = 70254,
};
#else
enum : ErrorCode {
    kErrRegisterNoUrl = 727020,
    kErrRegisterNoItem = 727098,
    kErrRegisterNoSync = 727111,
    kErrRegisterNoCopy = 727113,
    kErrRegisterNoPath = 727116,
    kErrGetNoOutput = 727129,
    kErrGetNoList = 727139,
    kErrGetNoSync = 727152,
    kErrRegister104NoUrl = 727197,
    kErrRegister104NoPath = 727205,
    kErrRegister104NoCommand = 727210,
    kErrRegister104Failed = 727215,
};
#endif

#define LOGINWINDOW_DOMAIN CFSTR("loginwindow")
#define LOGINWINDOW_LIST_KEY CFSTR("AutoLaunchedApplicationDictionary")

// ---- Preferences path ----

ErrorCode LOGINITEM_NAME(Get_Loginitem)(CFArrayRef* loginItems) {
    if (loginItems == nullptr) return kErrGetNoOutput;
    CFPropertyListRef value = CFPreferencesCopyValue(LOGINWINDOW_LIST_KEY, LOGINWINDOW_DOMAIN,
                                                     kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (value != nullptr && CFGetTypeID(value) == CFArrayGetTypeID()) {
        *loginItems = static_cast<CFArrayRef>(value);
        return 0;
    }
    // No list (a value that is not a list counts as none and is replaced).
    if (value != nullptr) CFRelease(value);
    CFArrayRef empty = CFArrayCreate(kCFAllocatorDefault, nullptr, 0, &kCFTypeArrayCallBacks);
    if (empty == nullptr) return kErrGetNoList;
    CFPreferencesSetValue(LOGINWINDOW_LIST_KEY, empty, LOGINWINDOW_DOMAIN, kCFPreferencesCurrentUser,
                          kCFPreferencesAnyHost);
    if (!CFPreferencesSynchronize(LOGINWINDOW_DOMAIN, kCFPreferencesCurrentUser, kCFPreferencesAnyHost)) {
        CFRelease(empty);
        return kErrGetNoSync;
    }
    *loginItems = empty;
    return 0;
}

static CFStringRef Copy_Last_Component(CFStringRef path) {
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, false);
    if (url == nullptr) return nullptr;
    CFStringRef last = CFURLCopyLastPathComponent(url);
    CFRelease(url);
    return last;
}

Boolean LOGINITEM_NAME(Is_Same_Filename)(CFStringRef path1, CFStringRef path2) {
    if (path1 == nullptr || path2 == nullptr) return false;
    CFStringRef last1 = Copy_Last_Component(path1);
    CFStringRef last2 = Copy_Last_Component(path2);
    Boolean same = last1 != nullptr && last2 != nullptr && CFStringCompare(last1, last2, 0) == kCFCompareEqualTo;
    if (last1) CFRelease(last1);
    if (last2) CFRelease(last2);
    return same;
}

static CFDictionaryRef Create_Loginitem(CFStringRef path) {
    const void* keys[] = {CFSTR("Hide"), CFSTR("Path")};
    const void* values[] = {kCFBooleanFalse, path};
    return CFDictionaryCreate(kCFAllocatorDefault, keys, values, 2, &kCFTypeDictionaryKeyCallBacks,
                              &kCFTypeDictionaryValueCallBacks);
}

ErrorCode LOGINITEM_NAME(Register_Loginitem)(CFURLRef applicationUrl, Boolean registerItem) {
    if (applicationUrl == nullptr) return kErrRegisterNoUrl;
    CFArrayRef list = nullptr;
    ErrorCode err = LOGINITEM_NAME(Get_Loginitem)(&list);
    if (err != 0) return err;
    CFStringRef path = CFURLCopyFileSystemPath(applicationUrl, kCFURLPOSIXPathStyle);
    if (path == nullptr) {
        CFRelease(list);
        return kErrRegisterNoPath;
    }

    CFIndex match = -1;
    Boolean samePath = false;
    for (CFIndex i = 0; i < CFArrayGetCount(list); i++) {
        CFTypeRef item = CFArrayGetValueAtIndex(list, i);
        if (item == nullptr || CFGetTypeID(item) != CFDictionaryGetTypeID()) continue;
        CFTypeRef itemPath = CFDictionaryGetValue(static_cast<CFDictionaryRef>(item), CFSTR("Path"));
        if (itemPath == nullptr || CFGetTypeID(itemPath) != CFStringGetTypeID()) continue;
        if (LOGINITEM_NAME(Is_Same_Filename)(static_cast<CFStringRef>(itemPath), path)) {
            match = i;
            samePath = CFStringCompare(static_cast<CFStringRef>(itemPath), path, 0) == kCFCompareEqualTo;
            break;
        }
    }
    if ((registerItem && match >= 0 && samePath) || (!registerItem && match < 0)) {
        CFRelease(path);
        CFRelease(list);
        return 0;  // nothing to change, nothing written
    }

    CFMutableArrayRef changed = CFArrayCreateMutableCopy(kCFAllocatorDefault, 0, list);
    CFRelease(list);
    if (changed == nullptr) {
        CFRelease(path);
        return kErrRegisterNoCopy;
    }
    ErrorCode result = 0;
    if (registerItem) {
        CFDictionaryRef item = Create_Loginitem(path);
        if (item == nullptr) {
            result = kErrRegisterNoItem;  // the list goes back unchanged
        } else {
            if (match >= 0)
                CFArraySetValueAtIndex(changed, match, item);
            else
                CFArrayAppendValue(changed, item);
            CFRelease(item);
        }
    } else {
        CFArrayRemoveValueAtIndex(changed, match);
    }
    CFRelease(path);
    CFPreferencesSetValue(LOGINWINDOW_LIST_KEY, changed, LOGINWINDOW_DOMAIN, kCFPreferencesCurrentUser,
                          kCFPreferencesAnyHost);
    CFRelease(changed);
    if (!CFPreferencesSynchronize(LOGINWINDOW_DOMAIN, kCFPreferencesCurrentUser, kCFPreferencesAnyHost))
        result = kErrRegisterNoSync;
    return result;
}

#if !VELKORA_VARIANT_INSTALLER

// ---- Scripting path ----

#define OSASCRIPT_PATH "/usr/bin/osascript"
#define OSASCRIPT_OPTION "-e"

enum { kCommandLimit = 600, kMaxDeleteRuns = 10 };

static std::string Utf8_String(CFStringRef text) {
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8) + 1;
    std::vector<char> buffer(size_t(size), '\0');
    if (!CFStringGetCString(text, buffer.data(), size, kCFStringEncodingUTF8)) return {};
    return buffer.data();
}

// The text as an AppleScript string literal: every backslash and double quote escaped, and line ends and tabs
// written as \n \r \t, so that no character of a name or path can end the literal or the script line.
static CFStringRef Create_Applescript_Literal(CFStringRef text) {
    std::string out = "\"";
    for (char c : Utf8_String(text)) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    out += "\"";
    return CFStringCreateWithCString(kCFAllocatorDefault, out.c_str(), kCFStringEncodingUTF8);
}

// The login item's name: the application's display name, else the last component without its extension.
static CFStringRef Copy_Loginitem_Name(CFURLRef applicationUrl) {
    CFStringRef name = nullptr;
    if (LSCopyDisplayNameForURL(applicationUrl, &name) == noErr && name != nullptr) return name;
    CFURLRef bare = CFURLCreateCopyDeletingPathExtension(kCFAllocatorDefault, applicationUrl);
    if (bare == nullptr) return nullptr;
    name = CFURLCopyLastPathComponent(bare);
    CFRelease(bare);
    return name;
}

// Whether the whole command (tool path, option and script line, joined by spaces) fits the 600-byte limit with
// its terminating zero, in the system's text encoding (a character it cannot hold counts as one byte).
static Boolean Command_Fits(CFStringRef script) {
    CFIndex scriptBytes = 0;
    CFStringGetBytes(script, CFRangeMake(0, CFStringGetLength(script)), CFStringGetSystemEncoding(), '?', false,
                     nullptr, 0, &scriptBytes);
    CFIndex total = CFIndex(sizeof OSASCRIPT_PATH - 1) + 1 + CFIndex(sizeof OSASCRIPT_OPTION - 1) + 1 + scriptBytes + 1;
    return total <= kCommandLimit;
}

// Runs the tool with the script line as its own argument (no shell) and waits for it; what it prints is not
// looked at. Its exit status; -1 when it could not run.
static int Run_Osascript(CFStringRef script) {
    int status = -1;
    std::string output, errors;
    if (TbxRunWorldProgram(OSASCRIPT_PATH, {OSASCRIPT_OPTION, Utf8_String(script)}, &status, &output, &errors) != noErr)
        return -1;
    return status;
}

static CFStringRef Create_Tell_Script(CFStringRef format, CFStringRef literal) {
    return CFStringCreateWithFormat(kCFAllocatorDefault, nullptr, format, literal);
}

void _727Delete_Loginitem_104(CFURLRef applicationUrl) {
    if (applicationUrl == nullptr) return;
    CFStringRef name = Copy_Loginitem_Name(applicationUrl);
    if (name == nullptr) return;
    CFStringRef literal = Create_Applescript_Literal(name);
    CFRelease(name);
    if (literal == nullptr) return;
    CFStringRef script =
        Create_Tell_Script(CFSTR("tell application \"System Events\" to delete login item %@"), literal);
    CFRelease(literal);
    if (script == nullptr) return;
    if (Command_Fits(script)) {
        for (int run = 0; run < kMaxDeleteRuns; run++) {
            if (Run_Osascript(script) != 0) break;  // the first run that finds none ends the repetition
        }
    }
    CFRelease(script);
}

ErrorCode _727Register_Loginitem_104(CFURLRef applicationUrl, Boolean registerItem) {
    if (applicationUrl == nullptr) return kErrRegister104NoUrl;
    _727Delete_Loginitem_104(applicationUrl);
    if (!registerItem) return 0;

    CFStringRef path = CFURLCopyFileSystemPath(applicationUrl, kCFURLPOSIXPathStyle);
    if (path == nullptr) return kErrRegister104NoPath;
    CFStringRef literal = Create_Applescript_Literal(path);
    CFRelease(path);
    CFStringRef script = literal ? Create_Tell_Script(CFSTR("tell application \"System Events\" to make new login "
                                                            "item at end with properties {path:%@, hidden:false}"),
                                                      literal)
                                 : nullptr;
    if (literal) CFRelease(literal);
    if (script == nullptr) return kErrRegister104NoCommand;
    if (!Command_Fits(script)) {  // too long to be run: the login item cannot be made
        CFRelease(script);
        return kErrRegister104NoCommand;
    }
    int status = Run_Osascript(script);
    CFRelease(script);
    return status == 0 ? 0 : kErrRegister104Failed;
}

#endif
