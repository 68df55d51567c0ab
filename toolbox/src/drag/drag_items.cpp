// Drags, their items and flavours, and what handlers may ask about a drag.
#include "drag_internal.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace tbx_drag {

namespace {

// The registry of every live drag record; IsDrag consults it so that a pointer never made by
// NewDragRecord, or already disposed, is rejected before any of its fields is read.
std::set<DragRef>& allDrags() {
    static std::set<DragRef>& drags = *new std::set<DragRef>;  // lives as long as the process
    return drags;
}

}  // namespace

// The set lookup comes before the magic test, so the magic of an unregistered pointer is never
// read; a registered record still needs the 'DRAG' value to count.
bool IsDrag(DragRef drag) { return drag && allDrags().count(drag) && drag->magic == 'DRAG'; }

// Linear search by reference number that returns the first match; AddDragItemFlavor looks a ref up
// before appending, so it never creates a second item with the same ref.
DragItem* FindItem(DragRef drag, DragItemRef ref) {
    if (!IsDrag(drag)) return nullptr;
    for (DragItem& item : drag->items)
        if (item.ref == ref) return &item;
    return nullptr;
}

// Null means either an unknown item or an unknown type; callers that must answer badDragItemErr
// rather than badDragFlavorErr call FindItem first.
DragFlavor* FindFlavor(DragRef drag, DragItemRef ref, FlavorType type) {
    DragItem* item = FindItem(drag, ref);
    if (!item) return nullptr;
    for (DragFlavor& flavor : item->flavors)
        if (flavor.type == type) return &flavor;
    return nullptr;
}

// The record must enter the registry here, since every public call rejects an unregistered DragRef
// with badDragRefErr.
OSErr NewDragRecord(DragRef* out) {
    auto* drag = new OpaqueDragRef;
    allDrags().insert(drag);
    *out = drag;
    return noErr;
}

// Only the regions the record copied for itself are disposed; the image pixel map is the caller's
// handle, stored as given by SetDragImage, and is left alone.
void DisposeDragRecord(DragRef drag) {
    allDrags().erase(drag);
    if (drag->imageRgn) DisposeRgn(drag->imageRgn);
    if (drag->outline) DisposeRgn(drag->outline);
    if (drag->hilite) DisposeRgn(drag->hilite);
    drag->magic = 0;
    delete drag;
}

}  // namespace tbx_drag

using namespace tbx_drag;

OSErr NewDrag(DragRef* theDrag) {
    if (!theDrag) return paramErr;
    return NewDragRecord(theDrag);
}

// A drag inside TrackDrag's loop has tracking set and cannot be disposed; the call answers
// paramErr and the record stays whole.
OSErr DisposeDrag(DragRef theDrag) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (theDrag->tracking) return paramErr;
    DisposeDragRecord(theDrag);
    return noErr;
}

// Items are made implicitly: a flavor under an unknown ref appends a new item, and that order
// fixes the 1-based indexes. Adding flavors to ref 7 and then ref 3 makes index 1 give 7 and index
// 2 give 3.
OSErr AddDragItemFlavor(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr, Size dataSize,
                        FlavorFlags theFlags) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    // A null pointer with size zero is allowed and gives an empty flavor; a negative size, or a
    // positive size without bytes, fails before any item is created.
    if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
    DragItem* item = FindItem(theDrag, theItemRef);
    if (!item) {
        theDrag->items.push_back(DragItem{theItemRef, {}, Rect{0, 0, 0, 0}});
        item = &theDrag->items.back();
    }
    // A type may appear once per item; adding it again answers duplicateFlavorErr and leaves the
    // earlier data as it was.
    for (const DragFlavor& flavor : item->flavors)
        if (flavor.type == theType) return duplicateFlavorErr;
    const UInt8* bytes = static_cast<const UInt8*>(dataPtr);
    item->flavors.push_back(DragFlavor{theType, theFlags, std::vector<UInt8>(bytes, bytes + (dataPtr ? dataSize : 0))});
    return noErr;
}

OSErr SetDragItemFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, const void* dataPtr,
                            Size dataSize, UInt32 dataOffset) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!FindItem(theDrag, theItemRef)) return badDragItemErr;
    DragFlavor* flavor = FindFlavor(theDrag, theItemRef, theType);
    if (!flavor) return badDragFlavorErr;
    if (dataSize < 0 || (dataSize > 0 && !dataPtr)) return paramErr;
    // The data grows to cover the written range and never shrinks; a gap is zero-filled by resize.
    // With 10 bytes, offset 8 and size 6 it becomes 14 bytes, with bytes 8 to 13 replaced.
    if (flavor->data.size() < dataOffset + size_t(dataSize)) flavor->data.resize(dataOffset + size_t(dataSize));
    if (dataSize) std::memcpy(flavor->data.data() + dataOffset, dataPtr, size_t(dataSize));
    return noErr;
}

OSErr SetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, const Rect* itemBounds) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    DragItem* item = FindItem(theDrag, theItemRef);
    if (!item) return badDragItemErr;
    if (!itemBounds) return paramErr;
    item->bounds = *itemBounds;
    return noErr;
}

// A null output only checks that the drag and item exist; an item never given bounds reports the
// empty rectangle it was created with.
OSErr GetDragItemBounds(DragRef theDrag, DragItemRef theItemRef, Rect* itemBounds) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    DragItem* item = FindItem(theDrag, theItemRef);
    if (!item) return badDragItemErr;
    if (itemBounds) *itemBounds = item->bounds;
    return noErr;
}

OSErr SetDragImage(DragRef theDrag, PixMapHandle imagePixMap, RgnHandle imageRgn, Point imageOffsetPt,
                   DragImageFlags theImageFlags) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!imagePixMap || !*imagePixMap) return badImageErr;
    if (!imageRgn) return badImageRgnErr;
    // The region is made once and reused on later calls, while the pixel map is kept by handle, so
    // it must outlive the drag.
    if (!theDrag->imageRgn) theDrag->imageRgn = NewRgn();
    CopyRgn(imageRgn, theDrag->imageRgn);
    theDrag->image = imagePixMap;
    theDrag->imageOffset = imageOffsetPt;
    theDrag->imageFlags = theImageFlags;
    return noErr;
}

OSErr CountDragItems(DragRef theDrag, UInt16* numItems) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (numItems) *numItems = UInt16(theDrag->items.size());
    return noErr;
}

// The index is 1-based, so 0 or any value past the count answers badDragItemErr.
OSErr GetDragItemReferenceNumber(DragRef theDrag, UInt16 index, DragItemRef* theItemRef) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (index < 1 || index > theDrag->items.size()) return badDragItemErr;
    if (theItemRef) *theItemRef = theDrag->items[index - 1].ref;
    return noErr;
}

OSErr CountDragItemFlavors(DragRef theDrag, DragItemRef theItemRef, UInt16* numFlavors) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    DragItem* item = FindItem(theDrag, theItemRef);
    if (!item) return badDragItemErr;
    if (numFlavors) *numFlavors = UInt16(item->flavors.size());
    return noErr;
}

OSErr GetFlavorType(DragRef theDrag, DragItemRef theItemRef, UInt16 index, FlavorType* theType) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    DragItem* item = FindItem(theDrag, theItemRef);
    if (!item) return badDragItemErr;
    // Flavor indexes are 1-based in the order the flavors were added.
    if (index < 1 || index > item->flavors.size()) return badDragFlavorErr;
    if (theType) *theType = item->flavors[index - 1].type;
    return noErr;
}

OSErr GetFlavorFlags(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, FlavorFlags* theFlags) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!FindItem(theDrag, theItemRef)) return badDragItemErr;
    DragFlavor* flavor = FindFlavor(theDrag, theItemRef, theType);
    if (!flavor) return badDragFlavorErr;
    if (theFlags) *theFlags = flavor->flags;
    return noErr;
}

OSErr GetFlavorDataSize(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, Size* dataSize) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!FindItem(theDrag, theItemRef)) return badDragItemErr;
    DragFlavor* flavor = FindFlavor(theDrag, theItemRef, theType);
    if (!flavor) return badDragFlavorErr;
    if (dataSize) *dataSize = Size(flavor->data.size());
    return noErr;
}

OSErr GetFlavorData(DragRef theDrag, DragItemRef theItemRef, FlavorType theType, void* dataPtr, Size* dataSize,
                    UInt32 dataOffset) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (!FindItem(theDrag, theItemRef)) return badDragItemErr;
    DragFlavor* flavor = FindFlavor(theDrag, theItemRef, theType);
    if (!flavor) return badDragFlavorErr;
    // The size is in and out: it holds the buffer's capacity going in and the number of bytes
    // copied coming out.
    if (!dataSize || *dataSize < 0) return paramErr;
    // An offset equal to the data size is allowed and yields zero bytes.
    if (dataOffset > flavor->data.size()) return cantGetFlavorErr;
    // With 10 bytes, offset 4 and a 100-byte buffer, 6 bytes are copied and 6 is returned; a null
    // buffer only reports that count.
    Size n = std::min<Size>(*dataSize, Size(flavor->data.size() - dataOffset));
    if (n > 0 && dataPtr) std::memcpy(dataPtr, flavor->data.data() + dataOffset, size_t(n));
    *dataSize = n;
    return noErr;
}

// Both outputs get the same point, the last mouse position that tracking recorded.
OSErr GetDragMouse(DragRef theDrag, Point* mouse, Point* globalPinnedMouse) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (mouse) *mouse = theDrag->mouse;
    if (globalPinnedMouse) *globalPinnedMouse = theDrag->mouse;
    return noErr;
}

OSErr GetDragOrigin(DragRef theDrag, Point* globalInitialMouse) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (globalInitialMouse) *globalInitialMouse = theDrag->origin;
    return noErr;
}

// The first value follows the keys at each mouse move, the second comes from the event that
// started TrackDrag, and the third is read at release.
OSErr GetDragModifiers(DragRef theDrag, SInt16* modifiers, SInt16* mouseDownModifiers, SInt16* mouseUpModifiers) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (modifiers) *modifiers = theDrag->modifiers;
    if (mouseDownModifiers) *mouseDownModifiers = theDrag->downModifiers;
    if (mouseUpModifiers) *mouseUpModifiers = theDrag->upModifiers;
    return noErr;
}

OSErr GetDragAttributes(DragRef theDrag, DragAttributes* flags) {
    if (!IsDrag(theDrag)) return badDragRefErr;
    if (flags) *flags = theDrag->attributes;
    return noErr;
}
