// Internet Config sessions and URL launching: the URL is cut out of the caller's text and opened through
// Launch Services.
#include <toolbox/internet_config.h>

#include <toolbox/cf.h>
#include <toolbox/launch_services_open.h>

#include <cctype>
#include <memory>
#include <set>
#include <string>

// Holds only the signature given to ICStart; the signature is not read again anywhere here.
struct OpaqueICInstance {
    OSType signature = 0;
};

namespace {

// Every instance ICStart has issued and ICStop has not yet ended. ICStop and ICLaunchURL check
// membership first, so an unknown instance is never dereferenced.
std::set<ICInstance>& sessions() {
    static auto* open = new std::set<ICInstance>;
    return *open;
}

// Characters that end a URL when it is expanded around the insertion point: whitespace, angle
// brackets, quotes and NUL.
bool delimiter(char c) {
    return std::isspace(UInt8(c)) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '\0';
}

// A scheme: a letter, then letters, digits, '+', '-', '.', up to the first ':'.
bool hasScheme(const std::string& text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(UInt8(text[0]))) return false;
    for (size_t i = 1; i < colon; ++i) {
        char c = text[i];
        if (!std::isalnum(UInt8(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && std::isspace(UInt8(text[first]))) ++first;
    while (last > first && std::isspace(UInt8(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

}  // namespace

OSStatus ICStart(ICInstance* inst, OSType signature) {
    if (!inst) return paramErr;
    auto session = std::make_unique<OpaqueICInstance>();
    session->signature = signature;
    *inst = session.release();
    sessions().insert(*inst);
    return noErr;
}

OSStatus ICStop(ICInstance inst) {
    // A pointer not in the set is refused before delete, so a double ICStop does not free twice.
    if (!sessions().erase(inst)) return badComponentInstance;
    delete inst;
    return noErr;
}

OSStatus ICLaunchURL(ICInstance inst, ConstStr255Param hint, const void* data, long len, long* selStart,
                     long* selEnd) {
    if (!sessions().count(inst)) return badComponentInstance;
    if (!data || len < 0 || !selStart || !selEnd) return paramErr;
    long start = *selStart, end = *selEnd;
    // The selection must lie within the text, with start not after end.
    if (start < 0 || end < start || end > len) return paramErr;
    const char* text = static_cast<const char*>(data);
    if (start == end) {
        // Nothing selected: the URL around the insertion point.
        while (start > 0 && !delimiter(text[start - 1])) --start;
        while (end < len && !delimiter(text[end])) ++end;
    }
    std::string url = trimmed(std::string(text + start, size_t(end - start)));
    if (url.size() >= 2 && url.front() == '<' && url.back() == '>') url = trimmed(url.substr(1, url.size() - 2));
    if (url.compare(0, 4, "URL:") == 0) url = trimmed(url.substr(4));
    if (url.empty()) return icNoURLErr;
    if (!hasScheme(url)) {
        if (!hint || hint[0] == 0) return icNoURLErr;
        url = std::string(reinterpret_cast<const char*>(hint + 1), hint[0]) + ":" + url;
    }
    *selStart = start;
    *selEnd = end;
    // The caller's selection has already been moved to the URL's extent, even if creating or
    // opening the URL fails below.
    CFStringRef urlText = CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(url.data()),
                                                  CFIndex(url.size()), kCFStringEncodingMacRoman, false);
    if (!urlText) return icNoURLErr;
    CFURLRef cfURL = CFURLCreateWithString(kCFAllocatorDefault, urlText, nullptr);
    CFRelease(urlText);
    if (!cfURL) return icNoURLErr;  // characters a URL cannot hold
    // Launch Services' own status is passed back unchanged.
    OSStatus status = LSOpenCFURLRef(cfURL, nullptr);
    CFRelease(cfURL);
    return status;
}
