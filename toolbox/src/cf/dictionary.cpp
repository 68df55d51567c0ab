// CF dictionaries: key-value pairs under the dictionary's key and value callbacks, kept in insertion order.
#include "runtime.h"

#include <cstdio>
#include <unordered_map>

namespace {

// Key callback used by kCFTypeDictionaryKeyCallBacks and kCFTypeDictionaryValueCallBacks: takes
// one reference on the stored object and returns that same object.
const void* retainType(CFAllocatorRef, const void* value) { return CFRetain(value); }
void releaseType(CFAllocatorRef, const void* value) { CFRelease(value); }
Boolean equalType(const void* a, const void* b) { return CFEqual(a, b); }
CFHashCode hashType(const void* value) { return CFHash(value); }
// Strings are stored as a copy made at insertion, so later edits to a mutable string used as a key
// cannot change a key already in the table and leave it under a stale hash; any other key is only
// retained.
const void* copyStringKey(CFAllocatorRef, const void* value) {
    if (TbxCFIs(value, kTbxTypeIDString)) return CFStringCreateCopy(nullptr, static_cast<CFStringRef>(value));
    return CFRetain(value);
}

}  // namespace

// Fields in order: version 0, retain, release, copy-description, equal, hash; the value callbacks
// have no hash field.
const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks = {0, retainType, releaseType, CFCopyDescription,
                                                                 equalType, hashType};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks = {0, copyStringKey, releaseType, CFCopyDescription,
                                                                       equalType, hashType};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks = {0, retainType, releaseType, CFCopyDescription,
                                                                     equalType};

// Entries are kept in a vector in insertion order, and index maps each stored hash to a vector
// position so lookups do not scan the whole vector.
struct __CFDictionary : __CFRuntimeBase {
    struct Entry {
        const void* key;
        const void* value;
        // Cached result of hashOf at insertion, so rebuildIndex never calls the hash callback
        // again.
        CFHashCode hash;
    };

    // A null callback pointer gives a zeroed callback set: keys are then compared and hashed by
    // pointer identity, and nothing is retained or released.
    __CFDictionary(const CFDictionaryKeyCallBacks* k, const CFDictionaryValueCallBacks* v, bool isMutable)
        : __CFRuntimeBase(kTbxTypeIDDictionary),
          keyCallbacks(k ? *k : CFDictionaryKeyCallBacks{}),
          valueCallbacks(v ? *v : CFDictionaryValueCallBacks{}),
          mutableDictionary(isMutable) {}
    ~__CFDictionary() override {
        for (auto& e : entries) {
            releaseKey(e.key);
            releaseValue(e.value);
        }
    }

    CFHashCode hashOf(const void* key) const {
        // With no hash callback the pointer value itself is the hash, matching the pointer
        // comparison in sameKey.
        return keyCallbacks.hash ? keyCallbacks.hash(key) : CFHashCode(reinterpret_cast<uintptr_t>(key));
    }
    bool sameKey(const void* a, const void* b) const { return keyCallbacks.equal ? keyCallbacks.equal(a, b) : a == b; }
    bool sameValue(const void* a, const void* b) const {
        return valueCallbacks.equal ? valueCallbacks.equal(a, b) : a == b;
    }
    const void* retainKey(const void* k) const { return keyCallbacks.retain ? keyCallbacks.retain(nullptr, k) : k; }
    const void* retainValue(const void* v) const {
        return valueCallbacks.retain ? valueCallbacks.retain(nullptr, v) : v;
    }
    void releaseKey(const void* k) const {
        if (keyCallbacks.release) keyCallbacks.release(nullptr, k);
    }
    void releaseValue(const void* v) const {
        if (valueCallbacks.release) valueCallbacks.release(nullptr, v);
    }

    // Several keys may share a hash, so each candidate in the bucket is confirmed with sameKey;
    // the result is a position in entries, or -1 when the key is absent.
    long find(const void* key) const {
        CFHashCode h = hashOf(key);
        auto range = index.equal_range(h);
        for (auto it = range.first; it != range.second; ++it)
            if (sameKey(entries[it->second].key, key)) return long(it->second);
        return -1;
    }
    void rebuildIndex() {
        index.clear();
        for (size_t i = 0; i < entries.size(); i++) index.emplace(entries[i].hash, i);
    }
    // For an existing key only the value is replaced and the original key object stays in place.
    // The new value is retained before the old one is released, so setting the value a slot
    // already holds does not free it in between.
    void set(const void* key, const void* value) {
        long at = find(key);
        if (at >= 0) {
            const void* retained = retainValue(value);
            releaseValue(entries[size_t(at)].value);
            entries[size_t(at)].value = retained;
            return;
        }
        CFHashCode h = hashOf(key);
        // A new pair goes at the end, so its position is entries.size() - 1 after the push.
        entries.push_back({retainKey(key), retainValue(value), h});
        index.emplace(h, entries.size() - 1);
    }
    void remove(const void* key) {
        long at = find(key);
        if (at < 0) return;
        // The entry is copied out before erase so its key and value can still be released
        // afterwards.
        Entry gone = entries[size_t(at)];
        entries.erase(entries.begin() + at);
        // Erasing shifts every later entry down one place, so all positions stored in index past
        // the erased one are stale and the index is rebuilt from the cached hashes.
        rebuildIndex();
        // Releasing only after the vector and index are consistent means a release callback never
        // sees the dictionary half-updated.
        releaseKey(gone.key);
        releaseValue(gone.value);
    }

    bool equal(const __CFRuntimeBase* other) const override {
        auto* o = static_cast<const __CFDictionary*>(other);
        // Equal counts plus every key of this dictionary found in the other with an equal value is
        // enough; order of insertion does not matter.
        if (entries.size() != o->entries.size()) return false;
        for (auto& e : entries) {
            long at = o->find(e.key);
            if (at < 0 || !sameValue(e.value, o->entries[size_t(at)].value)) return false;
        }
        return true;
    }
    // The count is used as the hash because equal dictionaries always have equal counts, so it
    // stays consistent with equal(), at the cost of many collisions.
    CFHashCode hash() const override { return entries.size(); }
    std::string describe(int indent) const override {
        // Each level indents by four spaces: at indent 1 the closing brace gets 4 spaces and
        // entries get 8, and nested values are described at indent + 1.
        std::string pad(size_t(indent) * 4, ' ');
        std::string out = "{\n";
        for (auto& e : entries) {
            out += pad + "    " + TbxCFDescribe(e.key, indent + 1) + " = " + TbxCFDescribe(e.value, indent + 1) + ";\n";
        }
        return out + pad + "}";
    }

    CFDictionaryKeyCallBacks keyCallbacks;
    CFDictionaryValueCallBacks valueCallbacks;
    bool mutableDictionary;
    std::vector<Entry> entries;
    std::unordered_multimap<CFHashCode, size_t> index;
};

namespace {
// Yields null for an immutable dictionary as well as for null, so every mutating call below
// silently does nothing on an immutable one.
__CFDictionary* mutableDictionary(CFMutableDictionaryRef d) { return d && d->mutableDictionary ? d : nullptr; }

// A null source yields an empty dictionary with the CF-type callbacks; otherwise the source's
// callbacks are reused and each pair is re-added through set, so the copy takes its own
// references.
__CFDictionary* copyOf(CFDictionaryRef source, bool isMutable) {
    auto* d = new __CFDictionary(source ? &source->keyCallbacks : &kCFTypeDictionaryKeyCallBacks,
                                 source ? &source->valueCallbacks : &kCFTypeDictionaryValueCallBacks, isMutable);
    if (source)
        for (auto& e : source->entries) d->set(e.key, e.value);
    return d;
}
}  // namespace

CFTypeID CFDictionaryGetTypeID() { return kTbxTypeIDDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex numValues,
                                   const CFDictionaryKeyCallBacks* keyCallBacks,
                                   const CFDictionaryValueCallBacks* valueCallBacks) {
    // A negative count is refused, and so are missing key or value arrays unless the count is
    // zero.
    if (numValues < 0 || ((!keys || !values) && numValues > 0)) return nullptr;
    auto* d = new __CFDictionary(keyCallBacks, valueCallBacks, false);
    // Duplicate keys collapse: a later value replaces an earlier one and the key keeps its first
    // position.
    for (CFIndex i = 0; i < numValues; i++) d->set(keys[i], values[i]);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef theDict) {
    // Unlike CFDictionaryCreateMutableCopy, which turns a null source into an empty mutable
    // dictionary, a null source here yields null.
    return theDict ? copyOf(theDict, false) : nullptr;
}

// The capacity argument is ignored; the vector grows as needed.
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks* keyCallBacks,
                                                 const CFDictionaryValueCallBacks* valueCallBacks) {
    return new __CFDictionary(keyCallBacks, valueCallBacks, true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef theDict) {
    return copyOf(theDict, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef theDict) { return theDict ? CFIndex(theDict->entries.size()) : 0; }

const void* CFDictionaryGetValue(CFDictionaryRef theDict, const void* key) {
    if (!theDict) return nullptr;
    long at = theDict->find(key);
    return at < 0 ? nullptr : theDict->entries[size_t(at)].value;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef theDict, const void* key, const void** value) {
    if (!theDict) return false;
    long at = theDict->find(key);
    if (at < 0) return false;
    // The value pointer is optional; presence is reported either way.
    if (value) *value = theDict->entries[size_t(at)].value;
    return true;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef theDict, const void* key) { return theDict && theDict->find(key) >= 0; }

Boolean CFDictionaryContainsValue(CFDictionaryRef theDict, const void* value) {
    if (!theDict) return false;
    // A linear scan in insertion order, comparing with the value callbacks.
    for (auto& e : theDict->entries)
        if (theDict->sameValue(e.value, value)) return true;
    return false;
}

// Each non-null output array must hold CFDictionaryGetCount elements; both are filled in insertion
// order, so keys[i] pairs with values[i].
void CFDictionaryGetKeysAndValues(CFDictionaryRef theDict, const void** keys, const void** values) {
    if (!theDict) return;
    for (size_t i = 0; i < theDict->entries.size(); i++) {
        if (keys) keys[i] = theDict->entries[i].key;
        if (values) values[i] = theDict->entries[i].value;
    }
}

void CFDictionaryApplyFunction(CFDictionaryRef theDict, CFDictionaryApplierFunction applier, void* context) {
    if (!theDict || !applier) return;
    // The loop runs over a copy of the entry list, so an applier that adds or removes pairs does
    // not disturb the iteration.
    std::vector<__CFDictionary::Entry> snapshot = theDict->entries;
    for (auto& e : snapshot) applier(e.key, e.value, context);
}

void CFDictionaryAddValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    // Adds only when the key is absent; an existing value is left untouched.
    if (auto* d = mutableDictionary(theDict); d && d->find(key) < 0) d->set(key, value);
}

void CFDictionarySetValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    if (auto* d = mutableDictionary(theDict)) d->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef theDict, const void* key, const void* value) {
    // Changes only an existing key; an absent key is not added.
    if (auto* d = mutableDictionary(theDict); d && d->find(key) >= 0) d->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef theDict, const void* key) {
    if (auto* d = mutableDictionary(theDict)) d->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef theDict) {
    auto* d = mutableDictionary(theDict);
    if (!d) return;
    // The entries are moved out and the index cleared before any release callback runs, so the
    // dictionary is already empty when they execute.
    std::vector<__CFDictionary::Entry> gone;
    gone.swap(d->entries);
    d->index.clear();
    for (auto& e : gone) {
        d->releaseKey(e.key);
        d->releaseValue(e.value);
    }
}
