// Retain counting, identity and descriptions of every CF object.
#include "runtime.h"

#include <cstdio>
#include <limits>

// The allocator objects serve only as distinct addresses for the constants; their field is never
// read here. The default allocator is NULL.
struct __CFAllocator {
    int unused;
};

namespace {
const __CFAllocator kSystemAllocator{0};
const __CFAllocator kMallocAllocator{0};
const __CFAllocator kNullAllocator{0};
}  // namespace

const CFAllocatorRef kCFAllocatorDefault = nullptr;
const CFAllocatorRef kCFAllocatorSystemDefault = &kSystemAllocator;
const CFAllocatorRef kCFAllocatorMalloc = &kMallocAllocator;
const CFAllocatorRef kCFAllocatorNull = &kNullAllocator;

// This fallback description shows only the type ID and the object's address.
std::string __CFRuntimeBase::describe(int) const {
    char text[64];
    std::snprintf(text, sizeof text, "<CFType %lu %p>", typeID, static_cast<const void*>(this));
    return text;
}

std::string TbxCFDescribe(CFTypeRef cf, int indent) { return cf ? TbxCFObject(cf)->describe(indent) : "(null)"; }

CFTypeRef CFRetain(CFTypeRef cf) {
    // Immortal objects are never counted, so constants can be retained and released freely.
    if (cf && !TbxCFObject(cf)->immortal) const_cast<__CFRuntimeBase*>(TbxCFObject(cf))->retainCount++;
    return cf;
}

void CFRelease(CFTypeRef cf) {
    if (!cf) return;
    auto* object = const_cast<__CFRuntimeBase*>(TbxCFObject(cf));
    if (object->immortal) return;
    // The object is deleted when its count drops to zero.
    if (--object->retainCount == 0) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    if (!cf) return 0;
    // Immortal objects report the largest CFIndex.
    if (TbxCFObject(cf)->immortal) return std::numeric_limits<CFIndex>::max();
    return TbxCFObject(cf)->retainCount;
}

CFTypeID CFGetTypeID(CFTypeRef cf) { return cf ? TbxCFObject(cf)->typeID : 0; }

Boolean CFEqual(CFTypeRef cf1, CFTypeRef cf2) {
    // Identical pointers are equal, including two NULLs. Type IDs are compared first, so equal()
    // only ever sees an object of its own type.
    if (cf1 == cf2) return true;
    if (!cf1 || !cf2) return false;
    if (TbxCFObject(cf1)->typeID != TbxCFObject(cf2)->typeID) return false;
    return TbxCFObject(cf1)->equal(TbxCFObject(cf2));
}

CFHashCode CFHash(CFTypeRef cf) { return cf ? TbxCFObject(cf)->hash() : 0; }

CFStringRef CFCopyDescription(CFTypeRef cf) {
    if (!cf) return nullptr;
    // Strings are copied as their own description rather than formatted.
    if (TbxCFIs(cf, kTbxTypeIDString)) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(cf));
    CFStringRef text = TbxCFStringCreateUTF8(TbxCFObject(cf)->describe(0));
    // If the description cannot become a string, an empty string is returned instead of NULL.
    return text ? text : TbxCFStringCreate(u"");
}

CFStringRef CFCopyTypeIDDescription(CFTypeID typeID) {
    switch (typeID) {
        case kTbxTypeIDString: return TbxCFStringCreate(u"CFString");
        case kTbxTypeIDNumber: return TbxCFStringCreate(u"CFNumber");
        case kTbxTypeIDBoolean: return TbxCFStringCreate(u"CFBoolean");
        case kTbxTypeIDArray: return TbxCFStringCreate(u"CFArray");
        case kTbxTypeIDDictionary: return TbxCFStringCreate(u"CFDictionary");
        case kTbxTypeIDData: return TbxCFStringCreate(u"CFData");
        case kTbxTypeIDDate: return TbxCFStringCreate(u"CFDate");
        case kTbxTypeIDURL: return TbxCFStringCreate(u"CFURL");
        case kTbxTypeIDBundle: return TbxCFStringCreate(u"CFBundle");
        default: return nullptr;
    }
}

void CFShow(CFTypeRef obj) {
    std::string text = TbxCFDescribe(obj, 0);
    std::fprintf(stderr, "%s\n", text.c_str());
}
