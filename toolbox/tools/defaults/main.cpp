// The world's /usr/bin/defaults: reads, writes (strings) and deletes preference values of the root.
//   defaults [-currentHost] read DOMAIN [KEY]
//   defaults [-currentHost] write DOMAIN KEY [-string] VALUE
//   defaults [-currentHost] delete DOMAIN [KEY]
// DOMAIN is a domain name (the user's ~/Library/Preferences/DOMAIN.plist; with -currentHost the ByHost file of
// this machine) or the Mac path of a property list without its ".plist" extension ("/Library/Preferences/x").
// A path that would leave the root names no domain. Changing a system folder's file needs the administrator.
#include "security/security_internal.h"

#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// This is printed to stderr with exit status 255 for missing arguments, a wrong write argument
// count or an unknown verb.
const char kUsage[] = "Command line interface to a user's defaults.\n"
                      "Syntax:\n\n"
                      "'defaults' [-currentHost | -host <hostname>] followed by one of the following:\n\n"
                      "  read <domain>                        shows defaults for given domain\n"
                      "  read <domain> <key>                  shows defaults for given domain, key\n"
                      "  write <domain> <key> <value>         writes key for domain\n"
                      "  delete <domain>                      deletes domain\n"
                      "  delete <domain> <key>                deletes the key in domain\n";

// This is set only when -currentHost is the first argument.
bool g_currentHost = false;

// The Mac path of a domain's file.
std::string domainFile(const std::string& domain) {
    // A leading '/' makes the domain a Mac path, which only gets the extension. Example: "foo"
    // gives ~/Library/Preferences/foo.plist, or ByHost/foo.HOST.plist with -currentHost, where
    // HOST is TbxHostName(). "-g" and "NSGlobalDomain" both map to .GlobalPreferences.
    if (!domain.empty() && domain[0] == '/') return domain + ".plist";
    std::string name = domain == "-g" || domain == "NSGlobalDomain" ? ".GlobalPreferences" : domain;
    std::string folder = TbxHomePath() + "/Library/Preferences";
    if (g_currentHost) return folder + "/ByHost/" + name + "." + TbxHostName() + ".plist";
    return folder + "/" + name + ".plist";
}

// The caller owns the returned string and must release it.
CFStringRef cf(const std::string& s) { return CFStringCreateWithCString(nullptr, s.c_str(), kCFStringEncodingUTF8); }

// The domain's values; null when the file is missing or not a dictionary.
CFMutableDictionaryRef readDomain(const fs::path& host) {
    // The whole file is read and parsed with mutable containers, so write and delete can change
    // the dictionary in place. The caller releases the result.
    std::ifstream in(host, std::ios::binary);
    if (!in) return nullptr;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFPropertyListRef list =
        CFPropertyListCreateWithData(nullptr, data, kCFPropertyListMutableContainersAndLeaves, nullptr, nullptr);
    CFRelease(data);
    if (list && CFGetTypeID(list) == CFDictionaryGetTypeID())
        return const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(list));
    // A property list whose root is not a dictionary is released and treated like a missing file.
    if (list) CFRelease(list);
    return nullptr;
}

bool writeDomain(const fs::path& host, CFDictionaryRef values) {
    // The file is always written back as XML, whatever format it had before. Directory creation
    // errors are ignored; a failed write still shows in the result.
    CFDataRef data = CFPropertyListCreateData(nullptr, values, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    if (!data) return false;
    std::error_code ec;
    fs::create_directories(host.parent_path(), ec);
    bool ok = TbxWriteFileAtomically(host, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), 0644) == noErr;
    CFRelease(data);
    return ok;
}

// The old-style text of a value, as defaults prints it.
std::string describe(CFTypeRef value, const std::string& indent) {
    // Strings print raw at the top level. Nested strings are quoted unless they are non-empty and
    // use only letters, digits, '.', '_' and '/'. Example: "a b" prints as a b at the top level
    // but as "a b", with quotes, inside a dictionary.
    CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID()) {
        std::string s = TbxCFStringUTF8(static_cast<CFStringRef>(value));
        bool plain = !s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._/") ==
                                       std::string::npos;
        if (indent.empty() || plain) return s;
        std::string quoted = "\"";
        for (char c : s) quoted += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
        return quoted + "\"";
    }
    if (type == CFBooleanGetTypeID()) return CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? "1" : "0";
    // Every number goes through a double. Example: 3 prints as 3, and 0.5 as 0.5.
    if (type == CFNumberGetTypeID()) {
        double d = 0;
        CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberDoubleType, &d);
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", d);
        return text;
    }
    // Each nesting level indents by four more spaces.
    std::string inner = indent + "    ";
    if (type == CFArrayGetTypeID()) {
        auto array = static_cast<CFArrayRef>(value);
        std::string out = "(\n";
        for (CFIndex i = 0; i < CFArrayGetCount(array); ++i)
            out += inner + describe(CFArrayGetValueAtIndex(array, i), inner) +
                   (i + 1 < CFArrayGetCount(array) ? ",\n" : "\n");
        return out + indent + ")";
    }
    if (type == CFDictionaryGetTypeID()) {
        auto dict = static_cast<CFDictionaryRef>(value);
        CFIndex count = CFDictionaryGetCount(dict);
        std::vector<const void*> keys(static_cast<size_t>(count)), values(static_cast<size_t>(count));
        CFDictionaryGetKeysAndValues(dict, keys.data(), values.data());
        std::string out = "{\n";
        for (CFIndex i = 0; i < count; ++i)
            out += inner + describe(keys[size_t(i)], inner) + " = " + describe(values[size_t(i)], inner) + ";\n";
        return out + indent + "}";
    }
    // Types not handled above, such as dates or data, print as this placeholder.
    return "<value>";
}

// This returns exit status 1 for the caller to pass on.
int notThere(const std::string& domain, const std::string& key) {
    std::fprintf(stderr, "\nThe domain/default pair of (%s, %s) does not exist\n", domain.c_str(), key.c_str());
    return 1;
}

int run(const std::string& verb, const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 255;
    }
    const std::string& domain = args[0];
    fs::path host;
    std::string file = domainFile(domain);
    if (verb == "write") TbxMakeMacFolders(file.substr(0, file.rfind('/')));  // a failure shows below
    // The Mac path is resolved to a host path. If that fails, read reports the domain as missing,
    // and write and delete report that they could not write.
    bool resolved = TbxHostPath(file, host) == noErr;
    if (verb == "read") {
        CFMutableDictionaryRef values = resolved ? readDomain(host) : nullptr;
        if (!values) {
            if (args.size() > 1) return notThere(domain, args[1]);
            std::fprintf(stderr, "\nDomain %s does not exist\n", domain.c_str());
            return 1;
        }
        int status = 0;
        if (args.size() > 1) {
            CFStringRef key = cf(args[1]);
            CFTypeRef value = CFDictionaryGetValue(values, key);
            CFRelease(key);
            if (value) std::printf("%s\n", describe(value, "").c_str());
            else status = notThere(domain, args[1]);
        } else {
            std::printf("%s\n", describe(values, "").c_str());
        }
        CFRelease(values);
        return status;
    }
    // Write and delete both need a resolved path and write access before they touch anything.
    if (!resolved || TbxCheckWriteAccess(host, afpAccessDenied) != noErr) {
        std::fprintf(stderr, "Could not write domain %s; exiting\n", domain.c_str());
        return 1;
    }
    if (verb == "write") {
        std::vector<std::string> rest(args.begin() + 1, args.end());
        // An optional -string before the value is dropped. Example: KEY -string VALUE becomes KEY
        // VALUE, and the value is always stored as a string.
        if (rest.size() == 3 && rest[1] == "-string") rest.erase(rest.begin() + 1);
        if (rest.size() != 2) {
            std::fputs(kUsage, stderr);
            return 255;
        }
        CFMutableDictionaryRef values = readDomain(host);
        // A missing file, or one whose root is not a dictionary, is replaced by a dictionary
        // holding only this key.
        if (!values)
            values = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
        CFStringRef key = cf(rest[0]), value = cf(rest[1]);
        CFDictionarySetValue(values, key, value);
        CFRelease(key);
        CFRelease(value);
        bool ok = writeDomain(host, values);
        CFRelease(values);
        if (!ok) std::fprintf(stderr, "Could not write domain %s; exiting\n", domain.c_str());
        return ok ? 0 : 1;
    }
    if (verb == "delete") {
        std::error_code ec;
        // symlink_status does not follow links, so only a regular file counts as an existing
        // domain.
        if (!fs::is_regular_file(fs::symlink_status(host, ec))) {
            std::fprintf(stderr, "Domain (%s) not found.\nDefaults have not been changed.\n", domain.c_str());
            return 1;
        }
        if (args.size() == 1) {
            // With no key given, the whole domain file is removed.
            if (!fs::remove(host, ec)) {
                std::fprintf(stderr, "Could not write domain %s; exiting\n", domain.c_str());
                return 1;
            }
            return 0;
        }
        CFMutableDictionaryRef values = readDomain(host);
        CFStringRef key = cf(args[1]);
        // An absent key writes nothing and reports the pair as not existing.
        bool present = values && CFDictionaryGetValue(values, key);
        if (present) CFDictionaryRemoveValue(values, key);
        CFRelease(key);
        bool ok = present && writeDomain(host, values);
        if (values) CFRelease(values);
        if (!present) return notThere(domain, args[1]);
        if (!ok) std::fprintf(stderr, "Could not write domain %s; exiting\n", domain.c_str());
        return ok ? 0 : 1;
    }
    std::fputs(kUsage, stderr);
    return 255;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // -currentHost is recognised only before the verb.
    if (!args.empty() && args[0] == "-currentHost") {
        g_currentHost = true;
        args.erase(args.begin());
    }
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return 255;
    }
    std::string verb = args[0];
    args.erase(args.begin());
    return run(verb, args);
}
