// CoreFoundation subset: bundles. A bundle is a folder inside the emulated root: "Contents/Info.plist",
// "Contents/MacOS/<executable>", "Contents/Resources/..." (application, pane, driver), or a flat folder (its
// Info.plist and resources at its top, as for a tool's folder).
#pragma once

#include <toolbox/cf_base.h>

#define kCFBundleInfoDictionaryVersionKey CFSTR("CFBundleInfoDictionaryVersion")
#define kCFBundleExecutableKey CFSTR("CFBundleExecutable")
#define kCFBundleIdentifierKey CFSTR("CFBundleIdentifier")
#define kCFBundleVersionKey CFSTR("CFBundleVersion")
#define kCFBundleDevelopmentRegionKey CFSTR("CFBundleDevelopmentRegion")
#define kCFBundleNameKey CFSTR("CFBundleName")

CFTypeID CFBundleGetTypeID();
// The running program's bundle: the ".app", ".prefPane" or ".kext" folder above the executable when the
// executable lies inside the root (else the executable's folder); for a program outside the root the Mac path in
// the environment variable TBX_MAIN_BUNDLE. NULL when neither gives a folder. Not to be released.
CFBundleRef CFBundleGetMainBundle();
// A bundle for a folder URL; NULL when the folder does not exist.
CFBundleRef CFBundleCreate(CFAllocatorRef allocator, CFURLRef bundleURL);
CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
CFURLRef CFBundleCopyResourcesDirectoryURL(CFBundleRef bundle);
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// The URL of resource <name>.<type> (type NULL or empty: name as given) in subDirName of the resources folder,
// looked up first in the <language>.lproj folders of the preferred languages, then unlocalised; NULL if absent.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName);
CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle);  // empty when the bundle has none
CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
// The "CFBundleVersion" as the classic 32-bit number (major BCD byte, minor and bug-fix nibbles, stage, build).
UInt32 CFBundleGetVersionNumber(CFBundleRef bundle);
CFStringRef CFBundleGetDevelopmentRegion(CFBundleRef bundle);
// The languages looked up, most preferred first: the user's language from LC_ALL, LC_MESSAGES or LANG ("ja..."
// gives Japanese, anything else English), then English, then the bundle's development region.
CFArrayRef CFBundleCopyPreferredLocalizations(CFBundleRef bundle);

// The localised string of key from <tableName or "Localizable">.strings of the first preferred language that
// has the key; else value (when not NULL and not empty), else the key itself.
CFStringRef CFBundleCopyLocalizedString(CFBundleRef bundle, CFStringRef key, CFStringRef value, CFStringRef tableName);

#define CFCopyLocalizedString(key, comment) CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), NULL)
#define CFCopyLocalizedStringFromTable(key, tbl, comment) \
    CFBundleCopyLocalizedString(CFBundleGetMainBundle(), (key), (key), (tbl))
#define CFCopyLocalizedStringFromTableInBundle(key, tbl, bundle, comment) \
    CFBundleCopyLocalizedString((bundle), (key), (key), (tbl))
#define CFCopyLocalizedStringWithDefaultValue(key, tbl, bundle, value, comment) \
    CFBundleCopyLocalizedString((bundle), (key), (value), (tbl))
