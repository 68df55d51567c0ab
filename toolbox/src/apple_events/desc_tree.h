// Internal: what an AEDesc's storage holds. Plain descriptors keep bytes; lists and records keep items (records
// and Apple events by keyword); Apple events also keep attributes.
#pragma once

#include <toolbox/apple_events.h>

#include <utility>
#include <vector>

namespace tbx::ae {

struct KeyedValue;

struct DescValue {
    DescType type = typeNull;
    std::vector<UInt8> bytes;
    std::vector<KeyedValue> items;       // list items (keyword 0), record items, event parameters
    std::vector<KeyedValue> attributes;  // Apple events only
};

struct KeyedValue {
    AEKeyword first;
    DescValue second;
};

inline bool IsList(DescType t) { return t == typeAEList; }
inline bool IsRecord(DescType t) { return t == typeAERecord; }
inline bool IsEvent(DescType t) { return t == typeAppleEvent; }
inline bool IsContainer(DescType t) { return IsList(t) || IsRecord(t) || IsEvent(t); }

// A copy of a descriptor's value (typeNull for a null handle).
DescValue ValueOf(const AEDesc* desc);
// The descriptor's value itself, for changing it in place; nullptr for typeNull.
DescValue* MutableValueOf(AEDesc* desc);
// A new descriptor holding the value.
void MakeDesc(DescValue value, AEDesc* result);

// Coerces a value (see AECoerceDesc); false when it cannot.
bool Coerce(const DescValue& from, DescType to, DescValue& result);

// The parameter or attribute with a keyword; nullptr when absent.
const DescValue* FindKeyed(const std::vector<KeyedValue>& items, AEKeyword key);
void PutKeyed(std::vector<KeyedValue>& items, AEKeyword key, DescValue value);

// Flattened form.
void Flatten(const DescValue& value, std::vector<UInt8>& out);
bool Unflatten(const UInt8* data, size_t size, DescValue& value);

// Reads a 32-bit big-endian number.
inline UInt32 ReadBE32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }
inline void AppendBE32(std::vector<UInt8>& out, UInt32 v) {
    out.push_back(UInt8(v >> 24));
    out.push_back(UInt8(v >> 16));
    out.push_back(UInt8(v >> 8));
    out.push_back(UInt8(v));
}

}  // namespace tbx::ae

struct OpaqueAEDataStorageType {
    tbx::ae::DescValue value;
};
