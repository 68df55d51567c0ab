// CoreFoundation subset: URLs. File URLs name Mac paths inside the emulated root ("file:///Volumes/Disc%202.1/");
// their file-system paths and representations are Mac POSIX paths (TbxHostPath gives the host path).
#pragma once

#include <toolbox/cf_base.h>

struct FSRef;

typedef CFIndex CFURLPathStyle;
enum : CFIndex { kCFURLPOSIXPathStyle = 0, kCFURLHFSPathStyle = 1, kCFURLWindowsPathStyle = 2 };

CFTypeID CFURLGetTypeID();
// NULL when the text is not a valid URL (characters that must be escaped, a broken %-escape, no scheme and no
// base). A relative text is resolved against baseURL.
CFURLRef CFURLCreateWithString(CFAllocatorRef allocator, CFStringRef URLString, CFURLRef baseURL);
// POSIX style only. A relative path is taken from the root "/". Trailing slashes are dropped; isDirectory
// decides whether the URL ends in "/".
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef allocator, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory);
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
CFURLRef CFURLCopyAbsoluteURL(CFURLRef relativeURL);
CFStringRef CFURLGetString(CFURLRef anURL);  // the absolute text
CFURLRef CFURLGetBaseURL(CFURLRef anURL);    // always NULL: URLs are resolved when made
CFStringRef CFURLCopyScheme(CFURLRef anURL);
// The %-decoded path without a trailing slash ("/" for the root); NULL for URLs without a path.
CFStringRef CFURLCopyFileSystemPath(CFURLRef anURL, CFURLPathStyle pathStyle);
CFStringRef CFURLCopyPath(CFURLRef anURL);  // the path as written, still %-escaped
// The Mac path as zero-terminated UTF-8; false for non-file URLs or when it does not fit.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8* buffer, CFIndex maxBufLen);
Boolean CFURLHasDirectoryPath(CFURLRef anURL);
CFStringRef CFURLCopyLastPathComponent(CFURLRef url);
CFStringRef CFURLCopyPathExtension(CFURLRef url);  // NULL when the last component has none
CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef allocator, CFURLRef url, CFStringRef pathComponent,
                                               Boolean isDirectory);
CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef allocator, CFURLRef url);
CFURLRef CFURLCreateCopyAppendingPathExtension(CFAllocatorRef allocator, CFURLRef url, CFStringRef extension);
CFURLRef CFURLCreateCopyDeletingPathExtension(CFAllocatorRef allocator, CFURLRef url);

// The file URL of an existing item's Mac path, ending in "/" for a folder; NULL for a bad FSRef.
CFURLRef CFURLCreateFromFSRef(CFAllocatorRef allocator, const FSRef* fsRef);
// The item a file URL names; false for other schemes and for items that do not exist (fsRef is then untouched).
Boolean CFURLGetFSRef(CFURLRef url, FSRef* fsRef);
