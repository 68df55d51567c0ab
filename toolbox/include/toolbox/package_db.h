// The package database of the world: one receipt per installed package in /private/var/db/receipts,
// "<identifier>.plist" (an XML property list: PackageIdentifier, PackageVersion, InstallDate, InstallPrefixPath)
// and "<identifier>.bom", which here is a plain file list: one Mac path per line, relative to the install prefix.
// The package installer writes records, pkgutil reads and forgets them. Writing and forgetting go through the
// world's privilege model: only the world's administrator (or owner) may change the database.
#pragma once

#include <toolbox/types.h>

#include <ctime>
#include <string>
#include <vector>

#define kTbxPackageReceiptsFolder "/private/var/db/receipts"

struct TbxPackageReceipt {
    std::string identifier;     // "zanthe.pkg.TavlinQuor5"
    std::string version;        // "2.1"
    std::time_t installDate = 0;
    std::string installPrefix;  // "/" or a Mac folder path
    std::vector<std::string> files;  // paths relative to the prefix ("Library/PreferencePanes/Velkora.prefPane")
};

// True when an identifier can name a record: non-empty, at most 255 bytes, no '/', no NUL, not "." or "..".
bool TbxPackageIdentifierIsValid(const std::string& identifier);

// Writes (replaces) the record of receipt.identifier: both files. paramErr for an invalid identifier,
// afpAccessDenied when this process may not change the database, ioErr when a file cannot be written.
OSErr TbxPackageWriteReceipt(const TbxPackageReceipt& receipt);

// Reads one record. fnfErr when there is none, eofErr when its plist cannot be read as a receipt.
// A missing .bom gives an empty file list.
OSErr TbxPackageReadReceipt(const std::string& identifier, TbxPackageReceipt& receipt);

// The identifiers of every record (every "<identifier>.plist"), sorted.
std::vector<std::string> TbxPackageIdentifiers();

// Removes one record (the .plist and the .bom). fnfErr when there is none, afpAccessDenied when this process
// may not change the database.
OSErr TbxPackageForget(const std::string& identifier);
