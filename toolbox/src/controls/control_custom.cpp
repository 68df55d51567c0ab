// Registered custom control definitions, the creation collections their conversion procedures fill, and the
// pointer parameters of definition messages.
#include "controls_internal.h"

#include <cstring>
#include <map>
#include <vector>

// A Collection: items keyed by the pair of tag and id, kept in insertion order, each holding its
// own copy of the bytes.
struct OpaqueCollection {
    struct Item {
        OSType tag;
        SInt32 id;
        std::vector<UInt8> bytes;
    };
    std::vector<Item> items;
};

namespace tbx_controls {

namespace {

// Keyed by definition resource id. One definition is kept per id, and registering again replaces
// it.
std::map<SInt16, CustomDefinition>& definitions() {
    static std::map<SInt16, CustomDefinition>& map = *new std::map<SInt16, CustomDefinition>;  // lives as long as the process
    return map;
}

// Pointers passed in the 32-bit parameter of a message: the parameter is 0x7F000000 + the index in this stack.
constexpr SInt32 kParamBase = 0x7F000000;
// The pointers form a stack. PushParam and PopParam must pair up around each message, so a message
// sent from inside another gets the next index.
std::vector<void*>& params() {
    static std::vector<void*>& stack = *new std::vector<void*>;  // lives as long as the process
    return stack;
}

}  // namespace

const CustomDefinition* FindDefinition(SInt16 id) {
    auto it = definitions().find(id);
    return it == definitions().end() ? nullptr : &it->second;
}

// Returns the encoded index of the new top. On an empty stack, the first push gives 0x7F000000,
// and a second push before its pop gives 0x7F000001.
SInt32 PushParam(void* pointer) {
    params().push_back(pointer);
    return kParamBase + SInt32(params().size() - 1);
}

void PopParam() {
    if (!params().empty()) params().pop_back();
}

}  // namespace tbx_controls

using namespace tbx_controls;

void* TbxControlMessageParam(SInt32 param) {
    size_t index = size_t(param - kParamBase);
    // Values below the base, or past the top of the stack, give null.
    if (param < kParamBase || index >= params().size()) return nullptr;
    return params()[index];
}

OSStatus RegisterControlDefinition(SInt16 inCDEFResID, const ControlDefSpec* inControlDef,
                                   ControlCNTLToCollectionUPP inConversionProc) {
    // A null spec unregisters the id, even if nothing was registered. Only procedure-pointer specs
    // that have a procedure are accepted.
    if (!inControlDef) {
        definitions().erase(inCDEFResID);
        return noErr;
    }
    if (inControlDef->defType != kControlDefProcPtr || !inControlDef->u.defProc) return paramErr;
    definitions()[inCDEFResID] = CustomDefinition{inControlDef->u.defProc, inConversionProc};
    return noErr;
}

Collection NewCollection() { return new OpaqueCollection; }
void DisposeCollection(Collection c) { delete c; }

OSErr AddCollectionItem(Collection c, OSType tag, SInt32 id, SInt32 itemSize, const void* itemData) {
    // A size of zero needs no data.
    if (!c || itemSize < 0 || (itemSize && !itemData)) return paramErr;
    const UInt8* bytes = static_cast<const UInt8*>(itemData);
    for (auto& item : c->items) {
        // An existing tag and id pair has its bytes replaced in place and keeps its position;
        // otherwise the item is appended.
        if (item.tag == tag && item.id == id) {
            item.bytes.assign(bytes, bytes + itemSize);
            return noErr;
        }
    }
    c->items.push_back(OpaqueCollection::Item{tag, id, std::vector<UInt8>(bytes, bytes + itemSize)});
    return noErr;
}

OSErr GetCollectionItem(Collection c, OSType tag, SInt32 id, SInt32* itemSize, void* itemData) {
    if (!c) return paramErr;
    for (const auto& item : c->items) {
        if (item.tag != tag || item.id != id) continue;
        SInt32 available = SInt32(item.bytes.size());
        // Copies at most *itemSize bytes, then reports the item's full size in *itemSize. With
        // null data, only the size is reported.
        if (itemData && itemSize) std::memcpy(itemData, item.bytes.data(), size_t(std::min(*itemSize, available)));
        if (itemSize) *itemSize = available;
        return noErr;
    }
    return collectionItemNotFoundErr;
}

SInt32 CountCollectionItems(Collection c) { return c ? SInt32(c->items.size()) : 0; }
