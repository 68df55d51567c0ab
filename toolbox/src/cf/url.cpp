// CF URLs. A URL keeps its absolute text; file URLs also keep their decoded Mac path.
#include "runtime.h"

#include <cctype>
#include <cstring>

struct __CFURL : __CFRuntimeBase {
    __CFURL() : __CFRuntimeBase(kTbxTypeIDURL) {}
    ~__CFURL() override {
        if (text) CFRelease(text);
    }
    bool equal(const __CFRuntimeBase* other) const override {
        return CFEqual(text, static_cast<const __CFURL*>(other)->text);
    }
    CFHashCode hash() const override { return CFHash(text); }
    std::string describe(int) const override { return TbxCFStringUTF8(text); }

    CFStringRef text = nullptr;  // the absolute URL
    std::string scheme;          // lower case
    std::string prefix;          // scheme and authority, before the path
    std::string rawPath;         // the path part as written (still %-escaped); may be empty
    std::string suffix;          // query and fragment after the path
    bool hasPath = false;
};

namespace {

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || std::strchr("-._~", c);
}

// Characters a URL may hold literally (RFC 3986 unreserved, reserved and '%').
bool isURLCharacter(unsigned char c) {
    return c < 0x80 && (isUnreserved(c) || std::strchr(":/?#[]@!$&'()*+,;=%", c));
}

// Escapes every byte except unreserved characters, sub-delimiters, ':', '@' and '/', as %XX with
// upper-case hex. A space becomes %20 and '%' becomes %25, and '?' and '#' are escaped so they
// cannot start a query or fragment. Each byte of a non-ASCII UTF-8 character is escaped
// separately.
std::string percentEncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (isUnreserved(c) || std::strchr("/!$&'()*+,;=:@", c)) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Returns the value of one hex digit in either case, or -1.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX escapes byte by byte. A '%' without two hex digits after it fails, and a decoded %00
// puts a NUL byte in out.
bool percentDecode(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '%') {
            out += in[i];
            continue;
        }
        // Both hex digits must lie inside the text.
        if (i + 2 >= in.size()) return false;
        int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out += char(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// Splits an absolute URL text into scheme and path; false when it has no scheme.
bool parseURL(const std::string& text, std::string& scheme, std::string& path, bool& hasPath, std::string* prefix = nullptr,
              std::string* suffix = nullptr) {
    size_t colon = text.find(':');
    // A missing colon, or one at index 0, means there is no scheme. The scheme must start with a
    // letter and continue with letters, digits, '+', '-' or '.'.
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; i++) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || std::strchr("+-.", c)));
        if (!ok) return false;
    }
    scheme.clear();
    for (size_t i = 0; i < colon; i++) scheme += char(std::tolower(static_cast<unsigned char>(text[i])));
    size_t start = colon + 1;
    // The path ends at the first '?' or '#' after the colon.
    size_t end = text.find_first_of("?#", start);
    if (end == std::string::npos) end = text.size();
    if (text.compare(start, 2, "//") == 0) {
        size_t slash = text.find('/', start + 2);
        start = slash == std::string::npos || slash > end ? end : slash;
    }
    std::string rest = text.substr(start, end - start);
    if (prefix) *prefix = text.substr(0, start);
    if (suffix) *suffix = text.substr(end);
    path = rest;
    hasPath = !rest.empty();
    return true;
}

// Removes "." and ".." segments of an absolute path (RFC 3986 5.2.4).
std::string removeDotSegments(const std::string& path) {
    // The path must begin with '/', since splitting starts at index 1. ".." drops the last kept
    // segment and never climbs above the root, and empty segments from "//" are kept. A final "."
    // or ".." leaves a trailing slash, so "/a/b/.." gives "/a/" while "/a/b/../c" gives "/a/c".
    std::vector<std::string> out;
    size_t start = 1;
    bool trailing = false;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string seg = path.substr(start, (slash == std::string::npos ? path.size() : slash) - start);
        trailing = slash == std::string::npos && (seg == "." || seg == "..");
        if (seg == "..") {
            if (!out.empty()) out.pop_back();
        } else if (seg != ".") {
            out.push_back(seg);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::string result;
    for (auto& s : out) result += "/" + s;
    // An empty result means every segment was removed, so the root "/" remains.
    if (result.empty() || trailing) result += "/";
    return result;
}

// The new object owns the created text and fills its parts from it.
CFURLRef makeURL(const std::string& absolute) {
    auto* url = new __CFURL();
    url->text = TbxCFStringCreateUTF8(absolute);
    parseURL(absolute, url->scheme, url->rawPath, url->hasPath, &url->prefix, &url->suffix);
    return url;
}

CFURLRef makeFileURL(std::string path, bool isDirectory) {
    if (path.empty() || path[0] != '/') path = "/" + path;
    std::string collapsed;
    for (char c : path)
        if (!(c == '/' && !collapsed.empty() && collapsed.back() == '/')) collapsed += c;
    while (collapsed.size() > 1 && collapsed.back() == '/') collapsed.pop_back();
    if (isDirectory && collapsed.back() != '/') collapsed += '/';
    return makeURL("file://" + percentEncodePath(collapsed));
}

// Fails for a URL with no path or with a bad escape. The decoded path loses trailing slashes
// except for the root, so "/a%20b/" gives "/a b".
bool decodedPath(CFURLRef url, std::string& path) {
    if (!url || !url->hasPath || !percentDecode(url->rawPath, path)) return false;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return true;
}

// The last component of a path as written: trailing slashes ignored; "/" for the root.
std::string lastComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return "/";
    // "/a/b/" gives "b", and a path with no '/' is returned whole.
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

CFTypeID CFURLGetTypeID() { return kTbxTypeIDURL; }

// The URL text must be ASCII from the URL character set, with each '%' followed by two hex digits;
// otherwise the result is null. Text with a scheme is taken as is, and baseURL is ignored.
CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef URLString, CFURLRef baseURL) {
    if (!URLString) return nullptr;
    std::string text = TbxCFStringUTF8(URLString);
    for (size_t i = 0; i < text.size(); i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (!isURLCharacter(c)) return nullptr;
        if (c == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0)) return nullptr;
    }
    std::string scheme, path;
    bool hasPath;
    if (parseURL(text, scheme, path, hasPath)) return makeURL(text);
    if (!baseURL) return nullptr;
    // a relative reference: resolved against the base's path
    const std::string& prefix = baseURL->prefix;
    std::string merged;
    if (!text.empty() && text[0] == '/') {
        merged = text;
    } else {
        std::string basePath = baseURL->rawPath.empty() ? "/" : baseURL->rawPath;
        // A relative path replaces the base's last segment. Base path "/a/b" and "../c" merge to
        // "/a/../c", which resolves to "/c". Empty text keeps the base directory, "/a/".
        merged = basePath.substr(0, basePath.rfind('/') + 1) + text;
    }
    return makeURL(prefix + removeDotSegments(merged));
}

// Only POSIX-style, non-empty paths are accepted. A relative path is taken from the root, not from
// a current directory.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle, Boolean isDirectory) {
    if (!filePath || pathStyle != kCFURLPOSIXPathStyle || CFStringGetLength(filePath) == 0) return nullptr;
    return makeFileURL(TbxCFStringUTF8(filePath), isDirectory);
}

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean isDirectory) {
    if (!buffer || bufLen <= 0) return nullptr;
    std::string path(reinterpret_cast<const char*>(buffer), size_t(bufLen));
    // The buffer is cut at its first NUL, and an empty result gives null.
    if (path.find('\0') != std::string::npos) path.resize(path.find('\0'));
    if (path.empty()) return nullptr;
    return makeFileURL(path, isDirectory);
}

// Every URL is stored absolute, so the absolute copy is the same object retained, and no URL ever
// has a base URL.
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL) { return static_cast<CFURLRef>(CFRetain(relativeURL)); }
CFStringRef CFURLGetString(CFURLRef anURL) { return anURL ? anURL->text : nullptr; }
CFURLRef CFURLGetBaseURL(CFURLRef) { return nullptr; }

CFStringRef CFURLCopyScheme(CFURLRef anURL) { return anURL ? TbxCFStringCreateUTF8(anURL->scheme) : nullptr; }

CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle) {
    std::string path;
    // Decodes the path for any scheme, not only file URLs.
    if (pathStyle != kCFURLPOSIXPathStyle || !decodedPath(anURL, path)) return nullptr;
    return TbxCFStringCreateUTF8(path);
}

CFStringRef CFURLCopyPath(CFURLRef anURL) { return anURL ? TbxCFStringCreateUTF8(anURL->rawPath) : nullptr; }

Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    std::string path;
    if (!buffer || !url || url->scheme != "file" || !decodedPath(url, path)) return false;
    // The path and its terminating NUL must fit in maxBufLen, so "/a" needs 3 bytes. A path with
    // an embedded NUL, which %00 can produce, is refused.
    if (CFIndex(path.size()) + 1 > maxBufLen || path.find('\0') != std::string::npos) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
}

// Reads the raw path, so a trailing slash is seen before decoding would strip it.
Boolean CFURLHasDirectoryPath(CFURLRef anURL) { return anURL && !anURL->rawPath.empty() && anURL->rawPath.back() == '/'; }

CFStringRef CFURLCopyLastPathComponent(CFURLRef url) {
    std::string path;
    if (!decodedPath(url, path)) return nullptr;
    return TbxCFStringCreateUTF8(lastComponent(path));
}

CFStringRef CFURLCopyPathExtension(CFURLRef url) {
    std::string path;
    if (!decodedPath(url, path)) return nullptr;
    std::string last = lastComponent(path);
    size_t dot = last.rfind('.');
    // A component with no dot, a leading dot such as ".profile", or a final dot has no extension.
    // "archive.tar.gz" gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return nullptr;
    return TbxCFStringCreateUTF8(last.substr(dot + 1));
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef pathComponent, Boolean isDirectory) {
    if (!url || !pathComponent || !url->hasPath) return nullptr;
    std::string base = url->prefix + url->rawPath;
    if (base.empty() || base.back() != '/') base += '/';
    std::string component = percentEncodePath(TbxCFStringUTF8(pathComponent));
    while (!component.empty() && component.front() == '/') component.erase(component.begin());
    while (!component.empty() && component.back() == '/') component.pop_back();
    std::string text = base + component;
    if (isDirectory && text.back() != '/') text += '/';
    return makeURL(text);
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url) {
    if (!url || !url->hasPath) return nullptr;
    std::string raw = url->rawPath;
    const std::string& prefix = url->prefix;
    while (raw.size() > 1 && raw.back() == '/') raw.pop_back();
    if (raw == "/") return makeURL(prefix + "/../");  // as the classic call does for the root
    size_t slash = raw.rfind('/');
    // "/a/b" becomes "/a/", and a path with no slash becomes "./".
    raw = slash == std::string::npos ? "./" : raw.substr(0, slash + 1);
    return makeURL(prefix + raw);
}

CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef, CFURLRef url, CFStringRef extension) {
    if (!url || !extension || !url->hasPath) return nullptr;
    std::string raw = url->rawPath;
    const std::string& prefix = url->prefix;
    // A directory keeps its trailing slash after the extension: "/a/dir/" with "txt" gives
    // "/a/dir.txt/". The root alone is not treated as a directory here.
    bool dir = raw.size() > 1 && raw.back() == '/';
    if (dir) raw.pop_back();
    raw += "." + percentEncodePath(TbxCFStringUTF8(extension));
    if (dir) raw += '/';
    return makeURL(prefix + raw);
}

CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef, CFURLRef url) {
    if (!url || !url->hasPath) return nullptr;
    std::string raw = url->rawPath;
    const std::string& prefix = url->prefix;
    bool dir = raw.size() > 1 && raw.back() == '/';
    if (dir) raw.pop_back();
    size_t slash = raw.rfind('/');
    size_t dot = raw.rfind('.');
    // The dot must come after the first character of the last component, so "/x/.profile" is kept
    // while "/x/b.c.d" becomes "/x/b.c".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) raw.erase(dot);
    if (dir) raw += '/';
    return makeURL(prefix + raw);
}
