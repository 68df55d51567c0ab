// CoreFoundation subset: property lists. Reads XML, binary (bplist00) and old-style (OpenStep) lists; writes
// XML and binary. A corrupt or truncated list gives NULL and an error text, never a crash.
#pragma once

#include <toolbox/cf_base.h>

typedef CFIndex CFPropertyListFormat;
enum : CFIndex {
    kCFPropertyListOpenStepFormat = 1,
    kCFPropertyListXMLFormat_v1_0 = 100,
    kCFPropertyListBinaryFormat_v1_0 = 200,
};
typedef CFOptionFlags CFPropertyListMutabilityOptions;
enum : CFOptionFlags {
    kCFPropertyListImmutable = 0,
    kCFPropertyListMutableContainers = 1,
    kCFPropertyListMutableContainersAndLeaves = 2,
};

// Errors are given as a CF string describing the fault (the caller releases it), in place of a CFError.
typedef CFStringRef CFErrorRef;

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef allocator, CFDataRef data, CFOptionFlags options,
                                               CFPropertyListFormat* format, CFErrorRef* error);
CFDataRef CFPropertyListCreateData(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags options, CFErrorRef* error);
// The older calls.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef allocator, CFDataRef xmlData,
                                                  CFOptionFlags mutabilityOption, CFStringRef* errorString);
CFDataRef CFPropertyListCreateXMLData(CFAllocatorRef allocator, CFPropertyListRef propertyList);
CFPropertyListRef CFPropertyListCreateDeepCopy(CFAllocatorRef allocator, CFPropertyListRef propertyList,
                                               CFOptionFlags mutabilityOption);
// True when the object is made only of strings, numbers, booleans, dates, data, arrays and dictionaries with
// string keys (no cycles), and the format can hold it.
Boolean CFPropertyListIsValid(CFPropertyListRef plist, CFPropertyListFormat format);

// A strings file (".strings"): old-style "key" = "value"; pairs without braces, comments, \U escapes, in UTF-8 or
// UTF-16 with a byte-order mark (an XML or binary list is read too). Gives a dictionary of strings or NULL with
// an error text.
CFDictionaryRef CFPropertyListCreateFromStringsData(CFDataRef data, CFStringRef* errorString);
// The text of an error given back by the calls above (a new reference).
CFStringRef CFErrorCopyDescription(CFErrorRef err);
