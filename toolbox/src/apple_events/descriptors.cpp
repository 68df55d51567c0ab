// Descriptors, lists, records and the parameters and attributes of Apple events.
#include "desc_tree.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace tbx::ae {

// Returns a copy, so the caller's value never aliases the descriptor's storage; a null pointer
// gives a default typeNull value.
DescValue ValueOf(const AEDesc* desc) {
    if (!desc) return DescValue{};
    // Without storage, the value keeps the descriptor's own type field but has no bytes, items or
    // attributes.
    if (!desc->dataHandle) {
        DescValue empty;
        empty.type = desc->descriptorType;
        return empty;
    }
    return desc->dataHandle->value;
}

DescValue* MutableValueOf(AEDesc* desc) {
    if (!desc || !desc->dataHandle) return nullptr;
    return &desc->dataHandle->value;
}

// Overwrites result's dataHandle without freeing it, so callers pass a descriptor that holds no
// storage of its own.
void MakeDesc(DescValue value, AEDesc* result) {
    result->descriptorType = value.type;
    // typeNull values get no storage, which lets AEDisposeDesc delete a null pointer for them.
    result->dataHandle = value.type == typeNull ? nullptr : new OpaqueAEDataStorageType{std::move(value)};
}

// Linear search where the first matching keyword wins, e.g. if decoded data holds the same keyword
// twice.
const DescValue* FindKeyed(const std::vector<KeyedValue>& items, AEKeyword key) {
    for (const auto& [k, v] : items)
        if (k == key) return &v;
    return nullptr;
}

// An existing keyword is replaced in its current position and a new one is appended, so insertion
// order is kept and a keyword added here appears once.
void PutKeyed(std::vector<KeyedValue>& items, AEKeyword key, DescValue value) {
    for (auto& [k, v] : items)
        if (k == key) {
            v = std::move(value);
            return;
        }
    items.push_back(KeyedValue{key, std::move(value)});
}

namespace {

bool isInteger(DescType t) { return t == typeSInt16 || t == typeSInt32 || t == typeUInt32 || t == typeSInt64; }
bool isText(DescType t) { return t == typeChar || t == typeUTF8Text; }

// Copies the stored bytes in host byte order; a byte count that does not match the type, or a
// non-integer type, fails. __int128 holds every value of all four types, from the SInt64 minimum
// to the UInt32 maximum, without loss.
bool readInteger(const DescValue& v, __int128& out) {
    const std::vector<UInt8>& b = v.bytes;
    switch (v.type) {
    case typeSInt16: {
        if (b.size() != 2) return false;
        SInt16 x;
        std::memcpy(&x, b.data(), 2);
        out = x;
        return true;
    }
    case typeSInt32: {
        if (b.size() != 4) return false;
        SInt32 x;
        std::memcpy(&x, b.data(), 4);
        out = x;
        return true;
    }
    case typeUInt32: {
        if (b.size() != 4) return false;
        UInt32 x;
        std::memcpy(&x, b.data(), 4);
        out = x;
        return true;
    }
    case typeSInt64: {
        if (b.size() != 8) return false;
        SInt64 x;
        std::memcpy(&x, b.data(), 8);
        out = x;
        return true;
    }
    }
    return false;
}

template <typename T>
bool writeInteger(__int128 value, DescType type, DescValue& result) {
    // The range check is done in __int128 before narrowing: SInt32 70000 to SInt16 fails because
    // 70000 > 32767, and SInt32 -1 to UInt32 fails because -1 < 0.
    if (value < __int128(std::numeric_limits<T>::min()) || value > __int128(std::numeric_limits<T>::max()))
        return false;
    T x = T(value);
    result.type = type;
    result.bytes.resize(sizeof x);
    std::memcpy(result.bytes.data(), &x, sizeof x);
    return true;
}

}  // namespace

// Cases are tried in order: unchanged copy, single-item list, integer widening or narrowing,
// true/false to boolean, then ASCII text relabelling.
bool Coerce(const DescValue& from, DescType to, DescValue& result) {
    // Wildcard or identical type copies the whole value, containers included, with no further
    // checks.
    if (to == typeWildCard || to == from.type) {
        result = from;
        return true;
    }
    // A one-item list coerces as its only item, recursively, so a list holding a list holding an
    // SInt16 still coerces to SInt32; empty or longer lists fall through and fail.
    if (IsList(from.type) && from.items.size() == 1) return Coerce(from.items[0].second, to, result);
    if (isInteger(from.type) && isInteger(to)) {
        __int128 value;
        if (!readInteger(from, value)) return false;
        switch (to) {
        case typeSInt16: return writeInteger<SInt16>(value, to, result);
        case typeSInt32: return writeInteger<SInt32>(value, to, result);
        case typeUInt32: return writeInteger<UInt32>(value, to, result);
        // Only typeSInt64 reaches default, since isInteger(to) limits the target to four types.
        default: return writeInteger<SInt64>(value, to, result);
        }
    }
    // The result is reset so that no items or attributes from an earlier value remain; typeTrue
    // gives the byte 1 and typeFalse gives 0.
    if ((from.type == typeTrue || from.type == typeFalse) && to == typeBoolean) {
        result = DescValue{};
        result.type = typeBoolean;
        result.bytes = {UInt8(from.type == typeTrue)};
        return true;
    }
    // Text: Mac Roman and UTF-8 agree on ASCII; other text needs the Text Encoding Converter, which is not here.
    if (isText(from.type) && isText(to)) {
        // Any byte of 0x80 or above refuses the coercion; pure ASCII keeps its bytes and only
        // changes type.
        if (std::any_of(from.bytes.begin(), from.bytes.end(), [](UInt8 c) { return c >= 0x80; })) return false;
        result = from;
        result.type = to;
        return true;
    }
    // Every other pair fails, including typeBoolean back to typeTrue and numbers to text.
    return false;
}

}  // namespace tbx::ae

using namespace tbx::ae;

namespace {

// Plain values copy their bytes; containers are flattened and the 8-byte type and length header is
// dropped, so the caller receives the payload (count, then items) in flattened layout.
OSErr copyOut(const DescValue& value, void* dataPtr, Size maximumSize, Size* actualSize) {
    std::vector<UInt8> flat;
    const std::vector<UInt8>* bytes = &value.bytes;
    if (IsContainer(value.type)) {
        Flatten(value, flat);
        flat.erase(flat.begin(), flat.begin() + 8);
        bytes = &flat;
    }
    if (actualSize) *actualSize = Size(bytes->size());
    // actualSize is already set, so a negative maximumSize still reports the size while returning
    // paramErr.
    if (maximumSize < 0) return paramErr;
    // Truncates silently: a 10-byte payload with maximumSize 4 copies 4 bytes, reports 10 and
    // returns noErr, which lets callers learn the size with a null or short buffer first.
    if (dataPtr && maximumSize > 0) std::memcpy(dataPtr, bytes->data(), std::min(size_t(maximumSize), bytes->size()));
    return noErr;
}

OSErr plainValue(DescType typeCode, const void* dataPtr, Size dataSize, DescValue& value) {
    // A null pointer is allowed only with dataSize 0, which gives a value with no bytes.
    if (dataSize < 0 || (!dataPtr && dataSize > 0)) return paramErr;
    if (IsContainer(typeCode)) return paramErr;  // lists, records and events are built with their own calls
    value = DescValue{};
    value.type = typeCode;
    if (dataSize > 0) value.bytes.assign(static_cast<const UInt8*>(dataPtr), static_cast<const UInt8*>(dataPtr) + dataSize);
    return noErr;
}

// Shared by parameter and attribute reads; coercion happens before anything is written, and
// typeCode reports the coerced type, which is the stored type when typeWildCard is requested.
OSErr getKeyed(const std::vector<KeyedValue>& items, AEKeyword keyword, DescType desiredType, DescType* typeCode,
               void* dataPtr, Size maximumSize, Size* actualSize) {
    const DescValue* found = FindKeyed(items, keyword);
    if (!found) return errAEDescNotFound;
    DescValue coerced;
    if (!Coerce(*found, desiredType, coerced)) return errAECoercionFail;
    if (typeCode) *typeCode = coerced.type;
    return copyOut(coerced, dataPtr, maximumSize, actualSize);
}

// result is written only on success; on a missing keyword or failed coercion it is left as it was.
OSErr getKeyedDesc(const std::vector<KeyedValue>& items, AEKeyword keyword, DescType desiredType, AEDesc* result) {
    if (!result) return paramErr;
    const DescValue* found = FindKeyed(items, keyword);
    if (!found) return errAEDescNotFound;
    DescValue coerced;
    if (!Coerce(*found, desiredType, coerced)) return errAECoercionFail;
    MakeDesc(std::move(coerced), result);
    return noErr;
}

// The keyed items of a record or the parameters of an event.
std::vector<KeyedValue>* keyedItems(AEDesc* desc) {
    // Lists are refused because their items are positional; a null or storage-less descriptor also
    // gives nullptr, which callers report as errAEWrongDataType.
    DescValue* v = MutableValueOf(desc);
    return v && (IsRecord(v->type) || IsEvent(v->type)) ? &v->items : nullptr;
}

// Cycles through 1..0x7FFE so the ID fits SInt16 and is never 0: call 1 gives 1, call 0x7FFE gives
// 0x7FFE, and call 0x7FFF wraps to 1. The atomic increment gives concurrent callers distinct
// counter values.
AEReturnID nextReturnID() {
    static std::atomic<int> counter{0};
    int n = ++counter;
    return AEReturnID(1 + (n - 1) % 0x7FFE);
}

}  // namespace

void AEInitializeDesc(AEDesc* desc) {
    // Frees nothing; it only resets the fields.
    if (!desc) return;
    desc->descriptorType = typeNull;
    desc->dataHandle = nullptr;
}

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result) {
    if (!result) return paramErr;
    // Cleared first so that on a plainValue error result is a valid empty descriptor.
    AEInitializeDesc(result);
    DescValue value;
    if (OSErr err = plainValue(typeCode, dataPtr, dataSize, value); err != noErr) return err;
    MakeDesc(std::move(value), result);
    return noErr;
}

OSErr AEDisposeDesc(AEDesc* desc) {
    if (!desc) return paramErr;
    // Deleting a null handle is a no-op, so disposing an already disposed descriptor returns
    // noErr.
    delete desc->dataHandle;
    AEInitializeDesc(desc);
    return noErr;
}

OSErr AEDuplicateDesc(const AEDesc* source, AEDesc* result) {
    if (!source || !result) return paramErr;
    // Deep copy: source and result share no storage and must each be disposed.
    MakeDesc(ValueOf(source), result);
    return noErr;
}

Size AEGetDescDataSize(const AEDesc* desc) {
    Size size = 0;
    // Reports the byte count AEGetDescData would write, which for containers is the flattened
    // payload without its header.
    if (desc && desc->dataHandle) copyOut(desc->dataHandle->value, nullptr, 0, &size);
    return size;
}

OSErr AEGetDescData(const AEDesc* desc, void* dataPtr, Size maximumSize) {
    if (!desc) return paramErr;
    // A storage-less descriptor copies nothing and still succeeds.
    if (!desc->dataHandle) return noErr;
    return copyOut(desc->dataHandle->value, dataPtr, maximumSize, nullptr);
}

OSErr AECoerceDesc(const AEDesc* desc, DescType toType, AEDesc* result) {
    if (!desc || !result) return paramErr;
    DescValue coerced;
    // On failure result is untouched; with typeWildCard the result is a full copy.
    if (!Coerce(ValueOf(desc), toType, coerced)) return errAECoercionFail;
    MakeDesc(std::move(coerced), result);
    return noErr;
}

OSErr AECreateList(const void* factoringPtr, Size factoredSize, Boolean isRecord, AEDescList* resultList) {
    if (!resultList) return paramErr;
    DescValue value;
    // The container starts with no items.
    value.type = isRecord ? typeAERecord : typeAEList;
    MakeDesc(std::move(value), resultList);
    return noErr;
}

OSErr AECountItems(const AEDescList* list, long* count) {
    if (!list || !count) return paramErr;
    // Apple events count their parameters, not their attributes.
    if (!list->dataHandle || !IsContainer(list->dataHandle->value.type)) return errAEWrongDataType;
    *count = long(list->dataHandle->value.items.size());
    return noErr;
}

OSErr AEPutDesc(AEDescList* list, long index, const AEDesc* desc) {
    if (!desc) return paramErr;
    DescValue* v = MutableValueOf(list);
    // Only typeAEList is accepted here; records and events take keyed items through AEPutKeyDesc.
    if (!v || !IsList(v->type)) return errAEWrongDataType;
    long count = long(v->items.size());
    // Index 0 or count+1 appends, 1..count replaces: with 3 items, index 4 appends, index 2
    // replaces the second, and index 5 fails.
    if (index < 0 || index > count + 1) return errAEIllegalIndex;
    if (index == 0 || index == count + 1)
        v->items.push_back(KeyedValue{0, ValueOf(desc)});
    else
        v->items[size_t(index - 1)].second = ValueOf(desc);
    return noErr;
}

OSErr AEPutPtr(AEDescList* list, long index, DescType typeCode, const void* dataPtr, Size dataSize) {
    AEDesc item;
    if (OSErr err = AECreateDesc(typeCode, dataPtr, dataSize, &item); err != noErr) return err;
    OSErr err = AEPutDesc(list, index, &item);
    // The temporary descriptor is disposed whether or not the insertion succeeded.
    AEDisposeDesc(&item);
    return err;
}

OSErr AEGetNthPtr(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, DescType* typeCode,
                  void* dataPtr, Size maximumSize, Size* actualSize) {
    if (!list) return paramErr;
    // Indexing also works on records and on event parameters, not just lists.
    if (!list->dataHandle || !IsContainer(list->dataHandle->value.type)) return errAEWrongDataType;
    const auto& items = list->dataHandle->value.items;
    if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
    const KeyedValue& item = items[size_t(index - 1)];
    DescValue coerced;
    if (!Coerce(item.second, desiredType, coerced)) return errAECoercionFail;
    // keyword and typeCode are written only after coercion succeeds; list items report keyword 0.
    if (keyword) *keyword = item.first;
    if (typeCode) *typeCode = coerced.type;
    return copyOut(coerced, dataPtr, maximumSize, actualSize);
}

OSErr AEGetNthDesc(const AEDescList* list, long index, DescType desiredType, AEKeyword* keyword, AEDesc* result) {
    if (!list || !result) return paramErr;
    if (!list->dataHandle || !IsContainer(list->dataHandle->value.type)) return errAEWrongDataType;
    const auto& items = list->dataHandle->value.items;
    if (index < 1 || size_t(index) > items.size()) return errAEIllegalIndex;
    const KeyedValue& item = items[size_t(index - 1)];
    DescValue coerced;
    // Nothing is written to keyword or result when the item cannot be coerced.
    if (!Coerce(item.second, desiredType, coerced)) return errAECoercionFail;
    if (keyword) *keyword = item.first;
    MakeDesc(std::move(coerced), result);
    return noErr;
}

OSErr AEPutKeyDesc(AERecord* record, AEKeyword keyword, const AEDesc* desc) {
    if (!desc) return paramErr;
    std::vector<KeyedValue>* items = keyedItems(record);
    if (!items) return errAEWrongDataType;
    // Works on records and Apple events alike; an existing keyword is replaced in place.
    PutKeyed(*items, keyword, ValueOf(desc));
    return noErr;
}

OSErr AEPutKeyPtr(AERecord* record, AEKeyword keyword, DescType typeCode, const void* dataPtr, Size dataSize) {
    DescValue value;
    // The data is validated before the target, so bad data reports paramErr even when record has
    // the wrong type.
    if (OSErr err = plainValue(typeCode, dataPtr, dataSize, value); err != noErr) return err;
    std::vector<KeyedValue>* items = keyedItems(record);
    if (!items) return errAEWrongDataType;
    PutKeyed(*items, keyword, std::move(value));
    return noErr;
}

OSErr AEGetKeyPtr(const AERecord* record, AEKeyword keyword, DescType desiredType, DescType* typeCode, void* dataPtr,
                  Size maximumSize, Size* actualSize) {
    // const_cast only lets the shared helper be reused; the items are read, not changed.
    std::vector<KeyedValue>* items = keyedItems(const_cast<AERecord*>(record));
    if (!items) return errAEWrongDataType;
    return getKeyed(*items, keyword, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEGetKeyDesc(const AERecord* record, AEKeyword keyword, DescType desiredType, AEDesc* result) {
    std::vector<KeyedValue>* items = keyedItems(const_cast<AERecord*>(record));
    if (!items) return errAEWrongDataType;
    return getKeyedDesc(*items, keyword, desiredType, result);
}

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID returnID, AETransactionID transactionID, AppleEvent* result) {
    if (!result) return paramErr;
    // Cleared before the target check, so even a paramErr leaves result as an empty descriptor.
    AEInitializeDesc(result);
    if (!target) return paramErr;
    DescValue event;
    event.type = typeAppleEvent;
    auto put = [&](AEKeyword key, DescType type, const void* data, size_t size) {
        DescValue v;
        v.type = type;
        v.bytes.assign(static_cast<const UInt8*>(data), static_cast<const UInt8*>(data) + size);
        PutKeyed(event.attributes, key, std::move(v));
    };
    // Class and ID are stored as 4-byte typeType values in host byte order, copied straight from
    // the arguments.
    put(keyEventClassAttr, typeType, &theAEEventClass, 4);
    put(keyEventIDAttr, typeType, &theAEEventID, 4);
    // The target is copied, so the caller keeps and disposes its own address descriptor.
    PutKeyed(event.attributes, keyAddressAttr, ValueOf(target));
    // Only kAutoGenerateReturnID is replaced; any other return ID is kept as given.
    if (returnID == kAutoGenerateReturnID) returnID = nextReturnID();
    put(keyReturnIDAttr, typeSInt16, &returnID, sizeof returnID);
    put(keyTransactionIDAttr, typeSInt32, &transactionID, sizeof transactionID);
    MakeDesc(std::move(event), result);
    return noErr;
}

OSErr AEPutParamPtr(AppleEvent* theAppleEvent, AEKeyword keyword, DescType typeCode, const void* dataPtr,
                    Size dataSize) {
    // Parameters are the event's keyed items, so these wrappers reuse the record code and also
    // accept a plain record.
    return AEPutKeyPtr(theAppleEvent, keyword, typeCode, dataPtr, dataSize);
}

OSErr AEPutParamDesc(AppleEvent* theAppleEvent, AEKeyword keyword, const AEDesc* desc) {
    return AEPutKeyDesc(theAppleEvent, keyword, desc);
}

OSErr AEGetParamPtr(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, DescType* typeCode,
                    void* dataPtr, Size maximumSize, Size* actualSize) {
    return AEGetKeyPtr(theAppleEvent, keyword, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEGetParamDesc(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, AEDesc* result) {
    return AEGetKeyDesc(theAppleEvent, keyword, desiredType, result);
}

OSErr AEDeleteParam(AppleEvent* theAppleEvent, AEKeyword keyword) {
    std::vector<KeyedValue>* items = keyedItems(theAppleEvent);
    if (!items) return errAEWrongDataType;
    // Removes the first matching keyword; records are accepted as well as events.
    auto it = std::find_if(items->begin(), items->end(), [&](const KeyedValue& kv) { return kv.first == keyword; });
    if (it == items->end()) return errAEDescNotFound;
    items->erase(it);
    return noErr;
}

namespace {

std::vector<KeyedValue>* attributesOf(const AppleEvent* event) {
    DescValue* v = MutableValueOf(const_cast<AppleEvent*>(event));
    // Only typeAppleEvent has attributes; records and lists give nullptr.
    return v && IsEvent(v->type) ? &v->attributes : nullptr;
}

}  // namespace

OSErr AEPutAttributeDesc(AppleEvent* theAppleEvent, AEKeyword keyword, const AEDesc* desc) {
    if (!desc) return paramErr;
    std::vector<KeyedValue>* attributes = attributesOf(theAppleEvent);
    if (!attributes) return errAEWrongDataType;
    // Standard attributes such as keyReturnIDAttr can be overwritten this way.
    PutKeyed(*attributes, keyword, ValueOf(desc));
    return noErr;
}

OSErr AEPutAttributePtr(AppleEvent* theAppleEvent, AEKeyword keyword, DescType typeCode, const void* dataPtr,
                        Size dataSize) {
    DescValue value;
    if (OSErr err = plainValue(typeCode, dataPtr, dataSize, value); err != noErr) return err;
    std::vector<KeyedValue>* attributes = attributesOf(theAppleEvent);
    if (!attributes) return errAEWrongDataType;
    PutKeyed(*attributes, keyword, std::move(value));
    return noErr;
}

// keyMissedKeywordAttr is never present: handlers that check for required parameters they did not read learn
// that there are none (parameter reads are not tracked).
OSErr AEGetAttributePtr(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType,
                        DescType* typeCode, void* dataPtr, Size maximumSize, Size* actualSize) {
    std::vector<KeyedValue>* attributes = attributesOf(theAppleEvent);
    if (!attributes) return errAEWrongDataType;
    // Attributes are looked up and coerced exactly as parameters are.
    return getKeyed(*attributes, keyword, desiredType, typeCode, dataPtr, maximumSize, actualSize);
}

OSErr AEGetAttributeDesc(const AppleEvent* theAppleEvent, AEKeyword keyword, DescType desiredType, AEDesc* result) {
    std::vector<KeyedValue>* attributes = attributesOf(theAppleEvent);
    if (!attributes) return errAEWrongDataType;
    // result is written only when the attribute exists and coerces.
    return getKeyedDesc(*attributes, keyword, desiredType, result);
}
