// The object model behind the CF types: one C++ object per CF object, reference counted, with virtual
// equality, hash and description. CF references point at these objects (single inheritance, so a CFTypeRef and
// the object's address are the same).
#pragma once

#include <toolbox/mac_roman.h>

#include <toolbox/cf.h>

#include <atomic>
#include <string>
#include <vector>

enum : CFTypeID {
    kTbxTypeIDString = 7,
    kTbxTypeIDNumber = 22,
    kTbxTypeIDBoolean = 21,
    kTbxTypeIDArray = 19,
    kTbxTypeIDDictionary = 18,
    kTbxTypeIDData = 20,
    kTbxTypeIDDate = 42,
    kTbxTypeIDURL = 29,
    kTbxTypeIDBundle = 31,
    // objects of the run loop's CF face (toolbox/src/runloop), which builds on this runtime
    kTbxTypeIDRunLoop = 43,
    kTbxTypeIDRunLoopSource = 46,
    kTbxTypeIDRunLoopTimer = 47,
    kTbxTypeIDFileDescriptor = 48,
};

struct __CFRuntimeBase {
    explicit __CFRuntimeBase(CFTypeID type) : typeID(type) {}
    virtual ~__CFRuntimeBase() = default;
    __CFRuntimeBase(const __CFRuntimeBase&) = delete;
    __CFRuntimeBase& operator=(const __CFRuntimeBase&) = delete;

    // Only called for two objects of the same type.
    virtual bool equal(const __CFRuntimeBase* other) const { return this == other; }
    virtual CFHashCode hash() const { return CFHashCode(reinterpret_cast<uintptr_t>(this)); }
    // UTF-8 text for CFCopyDescription and %@; indent is the nesting depth of collections.
    virtual std::string describe(int indent) const;

    const CFTypeID typeID;
    std::atomic<CFIndex> retainCount{1};
    bool immortal = false;
};

inline const __CFRuntimeBase* TbxCFObject(CFTypeRef cf) { return static_cast<const __CFRuntimeBase*>(cf); }
inline bool TbxCFIs(CFTypeRef cf, CFTypeID type) { return cf && TbxCFObject(cf)->typeID == type; }
std::string TbxCFDescribe(CFTypeRef cf, int indent);

struct __CFString : __CFRuntimeBase {
    __CFString(std::u16string text, bool isMutable)
        : __CFRuntimeBase(kTbxTypeIDString), units(std::move(text)), mutableString(isMutable) {}
    bool equal(const __CFRuntimeBase* other) const override;
    CFHashCode hash() const override;
    std::string describe(int indent) const override;
    std::u16string units;
    bool mutableString;
};

struct __CFData : __CFRuntimeBase {
    __CFData(std::vector<UInt8> content, bool isMutable)
        : __CFRuntimeBase(kTbxTypeIDData), bytes(std::move(content)), mutableData(isMutable) {}
    bool equal(const __CFRuntimeBase* other) const override;
    CFHashCode hash() const override;
    std::string describe(int indent) const override;
    std::vector<UInt8> bytes;
    bool mutableData;
};

// Internal helpers shared by the CF sources.
CFStringRef TbxCFStringCreate(std::u16string units);
CFStringRef TbxCFStringCreateUTF8(const std::string& utf8);  // NULL when not valid UTF-8
inline const std::u16string& TbxCFStringUnits(CFStringRef s) { return s->units; }
CFDataRef TbxCFDataCreate(std::vector<UInt8> bytes);

// Encodings (string_encoding.cpp).
bool TbxDecodeBytes(const UInt8* bytes, size_t length, CFStringEncoding encoding, bool external, std::u16string& out);
bool TbxDecodeUTF8(const UInt8* bytes, size_t length, std::u16string& out);
std::string TbxEncodeUTF8(const std::u16string& units);  // lone surrogates become U+FFFD
UniChar TbxNextStepToUnicode(UInt8 byte);

// Numbers above INT64_MAX (property lists may hold them).
CFNumberRef TbxCFNumberCreateUnsigned64(UInt64 value);
bool TbxCFNumberIsUnsigned64(CFNumberRef number);
