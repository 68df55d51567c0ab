/*
 * Reads a package's Info.plist property lists with pugixml and fills a Package from them.
 * ReadPackage checks the folder extension, reads the dictionary through readInfo, copies its
 * string keys and loads the read-me through a CoreFoundation bundle. A plain package becomes its
 * own single component. For a metapackage, each listed entry must be a .pkg folder name directly
 * inside the component folder, and its own dictionary is read too. Mac paths go through
 * TbxHostPath before any file is opened, and the first problem ends the read with a status and a
 * reason in why.
 */
#include "package.h"

#include <toolbox/cf.h>
#include <toolbox/root.h>

#include <pugixml.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace pkg {
namespace {

// The value node of a key in a property-list dictionary, or an empty node.
pugi::xml_node valueOf(pugi::xml_node dict, const char* key) {
    // Keys are walked in document order, so the first matching key wins and a later duplicate is
    // ignored; the value is simply the next sibling element, whatever its type.
    for (pugi::xml_node k = dict.child("key"); k; k = k.next_sibling("key"))
        if (std::string(k.child_value()) == key) return k.next_sibling();
    return {};
}

// Only a <string> value counts: a missing key, or a value that is an integer, a boolean or an
// array, gives an empty string, which callers treat as absent.
std::string stringOf(pugi::xml_node dict, const char* key) {
    pugi::xml_node v = valueOf(dict, key);
    return std::string(v.name()) == "string" ? v.child_value() : "";
}

// Only the last extension is compared, dot included: "Tools.pkg" matches ".pkg", but
// "Tools.pkg.zip" does not, and neither does a dot-file named ".pkg", whose extension is empty.
bool hasExtension(const std::string& name, const char* extension) {
    return fs::path(name).extension() == extension;
}

// Trailing slashes are dropped first, though a lone "/" is kept, and then the part after the last
// slash is taken: "/Disk/A.pkg/" gives "A.pkg". With no slash at all, rfind gives npos, npos + 1
// wraps to 0, and the whole string is returned.
std::string baseName(std::string macPath) {
    while (macPath.size() > 1 && macPath.back() == '/') macPath.pop_back();
    return macPath.substr(macPath.rfind('/') + 1);
}

// On success dict points into doc, so the caller must keep doc alive for as long as it uses dict.
OSStatus readInfo(const std::string& macPath, pugi::xml_document& doc, pugi::xml_node& dict, std::string& why) {
    fs::path host;
    // A missing Info.plist is reported in one of two ways: fnfErr when the bundle folder itself is
    // absent, and paramErr when the folder exists but holds no readable Info.plist.
    if (OSErr err = TbxHostPath(macPath + "/Contents/Info.plist", host); err != noErr || !fs::is_regular_file(host)) {
        std::error_code ec;
        fs::path bundle;
        bool exists = TbxHostPath(macPath, bundle) == noErr && fs::exists(bundle, ec);
        why = exists ? macPath + " has no information dictionary (Contents/Info.plist)" : macPath + " does not exist";
        return exists ? paramErr : fnfErr;
    }
    if (!doc.load_file(host.c_str())) {
        why = macPath + "/Contents/Info.plist is not a property list";
        return paramErr;
    }
    // The root element must be <plist> and its first <dict> child is taken; any other layout is
    // refused.
    dict = doc.child("plist").child("dict");
    if (!dict) {
        why = macPath + "/Contents/Info.plist holds no dictionary";
        return paramErr;
    }
    return noErr;
}

// The whole file is read as bytes; a file that cannot be opened gives an empty string rather than
// an error.
std::string readText(const fs::path& host) {
    std::ifstream in(host, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The read-me: ReadMe.txt of the package's resources, in the user's language when it has one.
std::string readme(const std::string& macPath) {
    // The path is given as a folder (the true argument) so that CoreFoundation's bundle resource
    // lookup can choose the localized ReadMe.txt. Every object created or copied here is released
    // exactly once.
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(macPath.c_str()),
                                                           CFIndex(macPath.size()), true);
    CFBundleRef bundle = url ? CFBundleCreate(nullptr, url) : nullptr;
    CFURLRef file = bundle ? CFBundleCopyResourceURL(bundle, CFSTR("ReadMe"), CFSTR("txt"), nullptr) : nullptr;
    std::string text;
    if (file) {
        CFStringRef path = CFURLCopyFileSystemPath(file, kCFURLPOSIXPathStyle);
        fs::path host;
        // The resource URL's POSIX path is a Mac path again, so it is converted to a host path
        // before reading; a failed conversion leaves the read-me empty.
        if (path && TbxHostPath(TbxCFStringUTF8(path), host) == noErr) text = readText(host);
        if (path) CFRelease(path);
        CFRelease(file);
    }
    if (bundle) CFRelease(bundle);
    if (url) CFRelease(url);
    return text;
}

}  // namespace

// The package is reset first, so that no field from an earlier read survives a failure.
OSStatus ReadPackage(const std::string& macPath, Package& package, std::string& why) {
    package = Package{};
    package.macPath = macPath;
    while (package.macPath.size() > 1 && package.macPath.back() == '/') package.macPath.pop_back();
    package.name = baseName(package.macPath);
    package.meta = hasExtension(package.name, ".mpkg");
    if (!package.meta && !hasExtension(package.name, ".pkg")) {
        why = macPath + " is not an installation package (.pkg or .mpkg)";
        return paramErr;
    }
    pugi::xml_document doc;
    pugi::xml_node dict;
    if (OSStatus err = readInfo(package.macPath, doc, dict, why); err != noErr) return err;
    package.identifier = stringOf(dict, "CFBundleIdentifier");
    package.version = stringOf(dict, "CFBundleShortVersionString");
    package.defaultLocation = stringOf(dict, "IFPkgFlagDefaultLocation");
    // An absent IFPkgFlagDefaultLocation falls back to the root.
    if (package.defaultLocation.empty()) package.defaultLocation = "/";
    package.authorization = stringOf(dict, "IFPkgFlagAuthorizationAction");
    package.title = stringOf(dict, "IFPkgDescriptionTitle");
    // Without a title, the folder name minus its extension is used: "Disk Tools.mpkg" gives "Disk
    // Tools".
    if (package.title.empty()) package.title = fs::path(package.name).stem().string();
    package.readme = readme(package.macPath);
    // The identifier is checked only after the other fields are read, so those fields are filled
    // even when this check fails.
    if (package.identifier.empty()) {
        why = package.macPath + " has no identifier (CFBundleIdentifier)";
        return paramErr;
    }
    if (!package.meta) {
        package.components.push_back({package.macPath, package.name, package.identifier, package.version});
        return noErr;
    }
    // The component folder is relative to the package bundle; when it is not given,
    // Contents/Packages is used.
    std::string folder = stringOf(dict, "IFPkgFlagComponentDirectory");
    if (folder.empty()) folder = "Contents/Packages";
    pugi::xml_node list = valueOf(dict, "IFPkgFlagPackageList");
    // Only <dict> elements of the list count. A missing IFPkgFlagPackageList gives an empty node,
    // the loop does not run, and the empty-list check below then fails.
    for (pugi::xml_node entry = list.child("dict"); entry; entry = entry.next_sibling("dict")) {
        std::string location = stringOf(entry, "IFPkgFlagPackageLocation");
        // a component is a package folder directly in the component folder, never a path elsewhere
        if (location.empty() || location.find('/') != std::string::npos || location == "." || location == ".." ||
            !hasExtension(location, ".pkg")) {
            why = package.macPath + ": the component \"" + location + "\" is not a package in " + folder;
            return paramErr;
        }
        // For example, "/A.mpkg" with "Contents/Packages" and "B.pkg" gives
        // "/A.mpkg/Contents/Packages/B.pkg".
        std::string componentPath = package.macPath + "/" + folder + "/" + location;
        pugi::xml_document componentDoc;
        pugi::xml_node componentDict;
        // The first bad component stops the read, although components accepted before it stay in
        // package.components.
        if (OSStatus err = readInfo(componentPath, componentDoc, componentDict, why); err != noErr) return err;
        Component component{componentPath, location, stringOf(componentDict, "CFBundleIdentifier"),
                            stringOf(componentDict, "CFBundleShortVersionString")};
        if (component.identifier.empty()) {
            why = componentPath + " has no identifier (CFBundleIdentifier)";
            return paramErr;
        }
        package.components.push_back(component);
    }
    if (package.components.empty()) {
        why = package.macPath + " lists no component packages";
        return paramErr;
    }
    return noErr;
}

}  // namespace pkg
