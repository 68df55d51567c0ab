// Shared pieces of the property-list readers and writers.
#pragma once

#include "runtime.h"

#include <string>
#include <vector>

// The nesting depth beyond which a list is refused (protects the stack against hostile input).
constexpr int kTbxPlistMaxDepth = 256;

// Collections built by the readers: mutable when the caller asked for mutable containers.
struct TbxPlistBuilder {
    bool mutableContainers = false;

    // Takes over the references in values (releases them).
    CFArrayRef array(std::vector<CFTypeRef>& values) const;
    // Takes over the references in keys and values; a repeated key keeps its last value.
    CFDictionaryRef dictionary(std::vector<CFTypeRef>& keys, std::vector<CFTypeRef>& values) const;
};

void TbxReleaseAll(std::vector<CFTypeRef>& objects);

CFPropertyListRef TbxReadXMLPlist(const UInt8* bytes, size_t length, const TbxPlistBuilder& builder, std::string& error);
CFPropertyListRef TbxReadBinaryPlist(const UInt8* bytes, size_t length, const TbxPlistBuilder& builder,
                                     std::string& error);
// Old-style text; braceless reads "key = value;" pairs up to the end as one dictionary (strings files).
CFPropertyListRef TbxReadOpenStepPlist(const std::u16string& text, bool braceless, const TbxPlistBuilder& builder,
                                       std::string& error);
bool TbxWriteXMLPlist(CFPropertyListRef plist, std::string& out, std::string& error);
bool TbxWriteBinaryPlist(CFPropertyListRef plist, std::vector<UInt8>& out, std::string& error);

// Calendar conversions of property-list dates (UTC, proleptic Gregorian).
std::string TbxFormatPlistDate(CFAbsoluteTime at);
bool TbxParsePlistDate(const std::string& text, CFAbsoluteTime& at);
