// CF arrays: an ordered list of values under the array's callbacks.
#include "runtime.h"

#include <cstdio>

namespace {

// Implements CF arrays as a runtime object holding a vector of raw value pointers whose ownership
// follows the array's callbacks. Each value going in passes through retain, and each value
// leaving, by removal, replacement or destruction of the array, passes through release.
// kCFTypeArrayCallBacks connect these to CFRetain, CFRelease and CFEqual, while null callbacks
// leave values unowned and compare them by address. Mutating calls act only on arrays created
// mutable. Each call checks its index or range first and does nothing, or returns null or
// kCFNotFound, when it is out of bounds.
const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalType(const void* a, const void* b) { return CFEqual(a, b); }

}  // namespace

// Arrays using CFCopyDescription here get nested descriptions from describe(); others print
// addresses.
const CFArrayCallBacks kCFTypeArrayCallBacks = {0, retainType, releaseType, CFCopyDescription, equalType};

struct __CFArray : __CFRuntimeBase {
    __CFArray(const CFArrayCallBacks* cb, bool isMutable)
        : __CFRuntimeBase(kTbxTypeIDArray), callbacks(cb ? *cb : CFArrayCallBacks{}), mutableArray(isMutable) {}
    ~__CFArray() override {
        for (const void* v : values) release(v);
    }
    // The allocator argument is always passed as null.
    const void* retain(const void* v) const { return callbacks.retain ? callbacks.retain(nullptr, v) : v; }
    void release(const void* v) const {
        if (callbacks.release) callbacks.release(nullptr, v);
    }
    bool same(const void* a, const void* b) const { return callbacks.equal ? callbacks.equal(a, b) : a == b; }
    // Compares element by element with this array's equal callback; the other array's callbacks
    // are not consulted.
    bool equal(const __CFRuntimeBase* other) const override {
        auto* o = static_cast<const __CFArray*>(other);
        if (values.size() != o->values.size()) return false;
        for (size_t i = 0; i < values.size(); i++)
            if (!same(values[i], o->values[i])) return false;
        return true;
    }
    // The hash is the count alone, which keeps it consistent with equal, since equal arrays have
    // the same count.
    CFHashCode hash() const override { return values.size(); }
    std::string describe(int indent) const override {
        // Four spaces per level, with elements one level deeper: at indent 1 the closing
        // parenthesis gets 4 spaces and each element 8.
        std::string pad(size_t(indent) * 4, ' ');
        std::string out = "(\n";
        for (size_t i = 0; i < values.size(); i++) {
            out += pad + "    ";
            if (callbacks.copyDescription == CFCopyDescription) out += TbxCFDescribe(values[i], indent + 1);
            else {
                char text[32];
                std::snprintf(text, sizeof text, "%p", values[i]);
                out += text;
            }
            out += i + 1 < values.size() ? ",\n" : "\n";
        }
        return out + pad + ")";
    }

    CFArrayCallBacks callbacks;
    bool mutableArray;
    std::vector<const void*> values;
};

namespace {

// Returns null for immutable arrays, which is how every mutating call ignores them.
__CFArray* mutableArray(CFMutableArrayRef a) { return a && a->mutableArray ? a : nullptr; }

bool validRange(CFArrayRef a, CFRange r) {
    // A range may be empty and may end exactly at the count; with 3 values, {3, 0} is valid and
    // {2, 2} is not.
    return a && r.location >= 0 && r.length >= 0 && r.location + r.length <= CFIndex(a->values.size());
}

}  // namespace

CFTypeID CFArrayGetTypeID() { return kTbxTypeIDArray; }

CFArrayRef CFArrayCreate(CFAllocatorRef, const void** values, CFIndex numValues, const CFArrayCallBacks* callBacks) {
    // A negative count, or a positive count with null values, gives null; zero values with a null
    // pointer is fine.
    if (numValues < 0 || (!values && numValues > 0)) return nullptr;
    auto* a = new __CFArray(callBacks, false);
    a->values.reserve(size_t(numValues));
    for (CFIndex i = 0; i < numValues; i++) a->values.push_back(a->retain(values[i]));
    return a;
}

CFArrayRef CFArrayCreateCopy(CFAllocatorRef, CFArrayRef theArray) {
    if (!theArray) return nullptr;
    auto* a = new __CFArray(&theArray->callbacks, false);
    for (const void* v : theArray->values) a->values.push_back(a->retain(v));
    return a;
}

// The capacity hint is ignored; the vector grows as needed.
CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef, CFIndex, const CFArrayCallBacks* callBacks) {
    return new __CFArray(callBacks, true);
}

CFMutableArrayRef CFArrayCreateMutableCopy(CFAllocatorRef, CFIndex, CFArrayRef theArray) {
    // A null source gives an empty mutable array with the CF type callbacks.
    auto* a = new __CFArray(theArray ? &theArray->callbacks : &kCFTypeArrayCallBacks, true);
    if (theArray)
        for (const void* v : theArray->values) a->values.push_back(a->retain(v));
    return a;
}

CFIndex CFArrayGetCount(CFArrayRef theArray) { return theArray ? CFIndex(theArray->values.size()) : 0; }

const void* CFArrayGetValueAtIndex(CFArrayRef theArray, CFIndex idx) {
    if (!theArray || idx < 0 || idx >= CFIndex(theArray->values.size())) return nullptr;
    return theArray->values[size_t(idx)];
}

void CFArrayGetValues(CFArrayRef theArray, CFRange range, const void** values) {
    if (!values || !validRange(theArray, range)) return;
    // values must have room for range.length pointers; they are handed out without being retained.
    for (CFIndex i = 0; i < range.length; i++) values[i] = theArray->values[size_t(range.location + i)];
}

CFIndex CFArrayGetFirstIndexOfValue(CFArrayRef theArray, CFRange range, const void* value) {
    if (!validRange(theArray, range)) return kCFNotFound;
    for (CFIndex i = range.location; i < range.location + range.length; i++)
        if (theArray->same(theArray->values[size_t(i)], value)) return i;
    return kCFNotFound;
}

Boolean CFArrayContainsValue(CFArrayRef theArray, CFRange range, const void* value) {
    return CFArrayGetFirstIndexOfValue(theArray, range, value) != kCFNotFound;
}

void CFArrayApplyFunction(CFArrayRef theArray, CFRange range, CFArrayApplierFunction applier, void* context) {
    if (!applier || !validRange(theArray, range)) return;
    for (CFIndex i = range.location; i < range.location + range.length; i++) applier(theArray->values[size_t(i)], context);
}

void CFArrayAppendValue(CFMutableArrayRef theArray, const void* value) {
    if (auto* a = mutableArray(theArray)) a->values.push_back(a->retain(value));
}

void CFArrayAppendArray(CFMutableArrayRef theArray, CFArrayRef otherArray, CFRange otherRange) {
    auto* a = mutableArray(theArray);
    if (!a || !validRange(otherArray, otherRange)) return;
    // Copied out first so that appending a range of the same array works while push_back
    // reallocates the vector.
    std::vector<const void*> taken(otherArray->values.begin() + otherRange.location,
                                   otherArray->values.begin() + otherRange.location + otherRange.length);
    for (const void* v : taken) a->values.push_back(a->retain(v));
}

void CFArrayInsertValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    auto* a = mutableArray(theArray);
    if (!a || idx < 0 || idx > CFIndex(a->values.size())) return;
    // idx may equal the count, which appends.
    a->values.insert(a->values.begin() + idx, a->retain(value));
}

void CFArraySetValueAtIndex(CFMutableArrayRef theArray, CFIndex idx, const void* value) {
    auto* a = mutableArray(theArray);
    // As with insert, idx equal to the count appends instead of failing.
    if (!a || idx < 0 || idx > CFIndex(a->values.size())) return;
    if (idx == CFIndex(a->values.size())) {
        a->values.push_back(a->retain(value));
        return;
    }
    // The new value is retained before the old one is released, so storing the value a slot
    // already holds doesn't release it first.
    const void* retained = a->retain(value);
    a->release(a->values[size_t(idx)]);
    a->values[size_t(idx)] = retained;
}

void CFArrayRemoveValueAtIndex(CFMutableArrayRef theArray, CFIndex idx) {
    auto* a = mutableArray(theArray);
    if (!a || idx < 0 || idx >= CFIndex(a->values.size())) return;
    const void* gone = a->values[size_t(idx)];
    // The slot is gone before the release callback runs.
    a->values.erase(a->values.begin() + idx);
    a->release(gone);
}

void CFArrayRemoveAllValues(CFMutableArrayRef theArray) {
    auto* a = mutableArray(theArray);
    if (!a) return;
    std::vector<const void*> gone;
    // Swapping the vector out first leaves the array empty before any release callback runs.
    gone.swap(a->values);
    for (const void* v : gone) a->release(v);
}
