// Foundation-style path and file services over Mac POSIX paths inside the emulated root: the counterparts of
// NSString's stringByExpandingTildeInPath, pathComponents and pathWithComponents:, and of NSFileManager's
// directoryContentsAtPath: and fileAttributesAtPath:traverseLink:.
#pragma once

#include <toolbox/cf_base.h>

// "~" and "~/x" become the user's home inside the root ("/Users/<name>/x"), "~bob/x" becomes "/Users/bob/x";
// other paths come back unchanged (a new reference either way).
CFStringRef CFPathCreateByExpandingTilde(CFStringRef path);
// "/Volumes/Disc/x" gives ("/", "Volumes", "Disc", "x"); repeated slashes count once, a trailing slash adds a
// final "/" component; "a/b" gives ("a", "b"); the empty path gives an empty array.
CFArrayRef CFPathCopyComponents(CFStringRef path);
// The inverse: components joined by "/", a leading "/" component making the path absolute; empty and trailing
// "/" components are skipped.
CFStringRef CFPathCreateWithComponents(CFArrayRef components);

// The names directly in a folder, in the order the file system lists them ("." and ".." left out); NULL when
// the path is not a folder that can be listed.
CFArrayRef CFFileManagerCopyDirectoryContents(CFStringRef path);

// Keys and values of the attributes dictionary.
#define kCFFileSize CFSTR("NSFileSize")                          // CFNumber, bytes of the data fork
#define kCFFileType CFSTR("NSFileType")                          // one of the type strings below
#define kCFFileModificationDate CFSTR("NSFileModificationDate")  // CFDate
#define kCFFilePosixPermissions CFSTR("NSFilePosixPermissions")  // CFNumber
#define kCFFileTypeRegular CFSTR("NSFileTypeRegular")
#define kCFFileTypeDirectory CFSTR("NSFileTypeDirectory")
#define kCFFileTypeSymbolicLink CFSTR("NSFileTypeSymbolicLink")
#define kCFFileTypeUnknown CFSTR("NSFileTypeUnknown")
// The attributes of an item; with traverseLink false a symbolic link describes itself. NULL when the item does
// not exist, cannot be read or a link leads out of the root.
CFDictionaryRef CFFileManagerCopyAttributes(CFStringRef path, Boolean traverseLink);
