// The package database: receipts in /private/var/db/receipts, written by the package installer and read and
// forgotten by pkgutil.
#include <toolbox/cf.h>
#include <toolbox/files.h>
#include <toolbox/package_db.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Each receipt is two files named after the identifier: a property list of its details and a list
// of installed files, one per line.
const char kPlistExtension[] = ".plist";
const char kBomExtension[] = ".bom";

OSErr recordPaths(const std::string& identifier, fs::path& plist, fs::path& bom) {
    // Invalid identifiers are refused before any path is built, so identifier plus extension is
    // always one file name in the receipts folder.
    if (!TbxPackageIdentifierIsValid(identifier)) return paramErr;
    fs::path folder;
    if (OSErr err = TbxHostPath(kTbxPackageReceiptsFolder, folder)) return err;
    plist = folder / (identifier + kPlistExtension);
    bom = folder / (identifier + kBomExtension);
    return noErr;
}

// Returns a new CF string that the caller must release.
CFStringRef makeString(const std::string& text) {
    return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

void setString(CFMutableDictionaryRef dict, const char* key, const std::string& value) {
    CFStringRef k = makeString(key), v = makeString(value);
    CFDictionarySetValue(dict, k, v);
    CFRelease(k);
    CFRelease(v);
}

std::string stringValue(CFDictionaryRef dict, const char* key) {
    CFStringRef k = makeString(key);
    CFTypeRef value = CFDictionaryGetValue(dict, k);
    CFRelease(k);
    // A missing key and a value of another type both read as "".
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return "";
    return TbxCFStringUTF8(static_cast<CFStringRef>(value));
}

}  // namespace

bool TbxPackageIdentifierIsValid(const std::string& identifier) {
    // Accepts 1 to 255 characters, neither "." nor "..", with no slash, NUL or newline.
    return !identifier.empty() && identifier.size() <= 255 && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string::npos && identifier.find('\0') == std::string::npos &&
           identifier.find('\n') == std::string::npos;
}

OSErr TbxPackageWriteReceipt(const TbxPackageReceipt& receipt) {
    fs::path plist, bom;
    if (OSErr err = recordPaths(receipt.identifier, plist, bom)) return err;
    // Write access is checked on the plist path before any folder or file is made.
    if (OSErr err = TbxCheckWriteAccess(plist, afpAccessDenied)) return err;
    // A newline in a path would split it across two lines of the list, so the whole receipt is
    // refused.
    for (const auto& file : receipt.files)
        if (file.find('\n') != std::string::npos) return paramErr;
    std::error_code ec;
    fs::create_directories(plist.parent_path(), ec);
    if (ec) return ioErr;

    CFMutableDictionaryRef dict =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    setString(dict, "PackageIdentifier", receipt.identifier);
    setString(dict, "PackageVersion", receipt.version);
    setString(dict, "InstallPrefixPath", receipt.installPrefix);
    // installDate is Unix seconds while CF dates count from 2001, so the gap between the epochs is
    // subtracted; e.g. 978307200 is stored as 0.
    CFDateRef date = CFDateCreate(nullptr, CFAbsoluteTime(receipt.installDate) - kCFAbsoluteTimeIntervalSince1970);
    CFStringRef dateKey = makeString("InstallDate");
    CFDictionarySetValue(dict, dateKey, date);
    CFRelease(dateKey);
    CFRelease(date);
    CFDataRef data = CFPropertyListCreateData(nullptr, dict, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    CFRelease(dict);
    if (!data) return ioErr;

    std::string list;
    for (const auto& file : receipt.files) list += file + "\n";
    // The file list is written before the plist, and the plist only if that worked, so an
    // identifier listed by its plist has its file list in place.
    OSErr err = TbxWriteFileAtomically(bom, list.data(), list.size(), 0644);
    if (err == noErr)
        err = TbxWriteFileAtomically(plist, CFDataGetBytePtr(data), size_t(CFDataGetLength(data)), 0644);
    CFRelease(data);
    // Any write failure is reported as ioErr.
    return err == noErr ? noErr : ioErr;
}

OSErr TbxPackageReadReceipt(const std::string& identifier, TbxPackageReceipt& receipt) {
    fs::path plist, bom;
    // An invalid identifier reads as not found, since no receipt can exist under it.
    if (OSErr err = recordPaths(identifier, plist, bom)) return err == paramErr ? OSErr(fnfErr) : err;
    std::ifstream in(plist, std::ios::binary);
    if (!in) return fnfErr;
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, kCFPropertyListImmutable, nullptr, nullptr);
    CFRelease(data);
    // A plist that doesn't parse, or whose top level isn't a dictionary, gives eofErr.
    if (!list || CFGetTypeID(list) != CFDictionaryGetTypeID()) {
        if (list) CFRelease(list);
        return eofErr;
    }
    auto dict = static_cast<CFDictionaryRef>(list);
    // Reset so that fields missing from the plist come back empty and no earlier file entries
    // remain.
    receipt = {};
    receipt.identifier = stringValue(dict, "PackageIdentifier");
    receipt.version = stringValue(dict, "PackageVersion");
    receipt.installPrefix = stringValue(dict, "InstallPrefixPath");
    CFStringRef dateKey = makeString("InstallDate");
    CFTypeRef date = CFDictionaryGetValue(dict, dateKey);
    CFRelease(dateKey);
    // The date is moved back from the 2001 epoch to Unix seconds; with no date, installDate keeps
    // its reset value.
    if (date && CFGetTypeID(date) == CFDateGetTypeID())
        receipt.installDate =
            std::time_t(CFDateGetAbsoluteTime(static_cast<CFDateRef>(date)) + kCFAbsoluteTimeIntervalSince1970);
    CFRelease(list);
    // A plist without its identifier falls back to the name it was looked up by.
    if (receipt.identifier.empty()) receipt.identifier = identifier;
    // A missing file list gives an empty list rather than an error, and blank lines are skipped.
    std::ifstream files(bom);
    for (std::string line; std::getline(files, line);)
        if (!line.empty()) receipt.files.push_back(line);
    return noErr;
}

std::vector<std::string> TbxPackageIdentifiers() {
    std::vector<std::string> ids;
    fs::path folder;
    if (TbxHostPath(kTbxPackageReceiptsFolder, folder) != noErr) return ids;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // Only names longer than ".plist" that end with it count, e.g. "com.x.pkg.plist" gives
        // "com.x.pkg"; bookkeeping names and non-files are skipped.
        size_t ext = std::string(kPlistExtension).size();
        if (name.size() > ext && name.compare(name.size() - ext, ext, kPlistExtension) == 0 &&
            !TbxIsBookkeepingName(name) && entry.is_regular_file(ec))
            ids.push_back(name.substr(0, name.size() - ext));
    }
    // Sorted so that the identifiers come out in the same order whatever order the folder lists
    // them in.
    std::sort(ids.begin(), ids.end());
    return ids;
}

OSErr TbxPackageForget(const std::string& identifier) {
    fs::path plist, bom;
    if (OSErr err = recordPaths(identifier, plist, bom)) return err == paramErr ? OSErr(fnfErr) : err;
    std::error_code ec;
    // Only the plist decides whether a package is known; a file list alone is not enough.
    if (!fs::exists(plist, ec)) return fnfErr;
    if (OSErr err = TbxCheckWriteAccess(plist, afpAccessDenied)) return err;
    // remove returns false both when nothing was there and on error, so only a set error code
    // counts as a failure.
    if (!fs::remove(plist, ec) && ec) return TbxStatusFromErrno(ec.value());
    // The file list goes too, but whether it existed or was removed doesn't change the result.
    fs::remove(bom, ec);
    return noErr;
}
