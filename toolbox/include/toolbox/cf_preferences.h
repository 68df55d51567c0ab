// CoreFoundation subset: preferences, kept as property-list files in the standard places inside the root:
//   current user, any host:      ~/Library/Preferences/<domain>.plist
//   current user, current host:  ~/Library/Preferences/ByHost/<domain>.<host>.plist
//   any user, any host:          /Library/Preferences/<domain>.plist
//   any user, current host:      /Library/Preferences/ByHost/<domain>.<host>.plist
// <host> is TbxHostName(). A user name other than the two constants names /Users/<name>. Values are cached per
// domain; CFPreferencesSynchronize writes the changes (on top of what is on disk now, atomically) and re-reads
// what other processes wrote. XML and binary files are read, XML is written.
#pragma once

#include <toolbox/cf_base.h>

// The domain of the running program: the main bundle's identifier, else the executable's name.
extern const CFStringRef kCFPreferencesCurrentApplication;
extern const CFStringRef kCFPreferencesAnyApplication;
extern const CFStringRef kCFPreferencesCurrentUser;
extern const CFStringRef kCFPreferencesAnyUser;
extern const CFStringRef kCFPreferencesCurrentHost;
extern const CFStringRef kCFPreferencesAnyHost;

// Domains whose name holds "/" or is "." or ".." are refused (NULL, false, nothing stored).
CFPropertyListRef CFPreferencesCopyValue(CFStringRef key, CFStringRef applicationID, CFStringRef userName,
                                         CFStringRef hostName);
CFDictionaryRef CFPreferencesCopyMultiple(CFArrayRef keysToFetch, CFStringRef applicationID, CFStringRef userName,
                                          CFStringRef hostName);
// A NULL value removes the key.
void CFPreferencesSetValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID, CFStringRef userName,
                           CFStringRef hostName);
void CFPreferencesSetMultiple(CFDictionaryRef keysToSet, CFArrayRef keysToRemove, CFStringRef applicationID,
                              CFStringRef userName, CFStringRef hostName);
// NULL when the domain holds no keys.
CFArrayRef CFPreferencesCopyKeyList(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);
// False when the changes cannot be written (the file on disk is corrupt, a folder cannot be made, the disk
// refuses); the changes then stay pending in memory.
Boolean CFPreferencesSynchronize(CFStringRef applicationID, CFStringRef userName, CFStringRef hostName);

// The application calls: values are looked up in (current user, current host), (current user, any host),
// (any user, current host), (any user, any host) in that order; set and synchronise act on (current user,
// any host).
CFPropertyListRef CFPreferencesCopyAppValue(CFStringRef key, CFStringRef applicationID);
void CFPreferencesSetAppValue(CFStringRef key, CFPropertyListRef value, CFStringRef applicationID);
Boolean CFPreferencesAppSynchronize(CFStringRef applicationID);
Boolean CFPreferencesGetAppBooleanValue(CFStringRef key, CFStringRef applicationID, Boolean* keyExistsAndHasValidFormat);
CFIndex CFPreferencesGetAppIntegerValue(CFStringRef key, CFStringRef applicationID, Boolean* keyExistsAndHasValidFormat);

// Forgets every cached domain (pending changes included); for tests that switch roots.
void TbxPreferencesResetCache();
