// The key controls of a keyboard pane: building them from their resources, their labels, and the operations
// that change a key's usage or code, answer questions about a key and tear the keys down.
#include "editor/keycontrol.h"

#include "editor/item_list.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <vector>

namespace {

// A key's KeycontrolData is its control's data handle. The result is null for a null control or
// for a control whose record has been cleared.
KeycontrolDataHandle Record_Of(ControlRef control) {
    return control ? reinterpret_cast<KeycontrolDataHandle>(GetControlDataHandle(control)) : nullptr;
}

// Points into the handle's block, so it is only valid until the handle moves. Callers recompute it
// rather than keep it.
ControlRef* Table_Entries(KeycontrolTable table) { return reinterpret_cast<ControlRef*>(*table); }

// Usage u's code in a table; usages beyond the table produce nothing.
UInt8 Code_Of(const UInt8* table, SInt32 usage) { return usage >= 0 && usage < 256 ? table[usage] : UInt8(kVircodeNone); }

}  // namespace

ControlRef Keycontrol_At(KeycontrolTable table, SInt16 position) {
    // Rejects a null or empty handle and positions outside 0..255; for example, 256 or -1 give
    // null.
    if (!table || !*table || position < 0 || position >= kKeycontrolCount) return nullptr;
    return Table_Entries(table)[position];
}

// ---- Module 12: building ----

ErrorCode Build_Keycontrol(ControlRef pane, GWorldPtr pictGworld, GWorldPtr keytopGworld, SInt16 keyItemsId,
                           SInt16 keytopItemsId, SInt16 controlBase, SInt16 outlineBase, KeycontrolTable* table) {
    if (!pane || !pictGworld || !keytopGworld || !table) return 12034;
    WindowRef window = GetControlOwner(pane);
    Rect paneBounds;
    GetControlBounds(pane, &paneBounds);

    // Zero-filled, so positions whose key is never created stay null.
    KeycontrolTable keys = NewHandleClear(kKeycontrolCount * sizeof(ControlRef));
    if (!keys) {
        Stack_Error(MemError());
        return 12042;
    }
    std::vector<Rect> keyRects, keytopRects;
    if (!Load_Itemrects(keyItemsId, &keyRects)) {
        DisposeHandle(keys);
        return 12045;
    }
    if (!Load_Itemrects(keytopItemsId, &keytopRects)) {
        DisposeHandle(keys);
        return 12048;
    }

    // A half-built table is not handed out: the records made so far are released with it.
    auto fail = [&](ErrorCode code) {
        Clear_All_Keycontrol(keys);
        return code;
    };
    // The counter advances only for keys that exist. If positions 0, 1 and 3 exist and 2 does not,
    // they use items 2, 3 and 4, that is rects[1], rects[2] and rects[3].
    size_t item = 2;  // the k-th key (from 0) uses item k + 2 of both lists
    for (SInt16 position = 0; position < kKeycontrolCount; ++position) {
        ControlRef key = nullptr;
        ErrorCode err = Create_Keycontrol(window, controlBase, position, &key);
        if (err) {
            Stack_Error(err);
            return fail(12054);
        }
        // Stored before setup so that a later failure's cleanup also releases this key's record.
        Table_Entries(keys)[position] = key;
        if (!key) continue;
        // Running past the end of either list reports that list's own load error.
        if (item > keyRects.size()) return fail(12045);
        if (item > keytopRects.size()) return fail(12048);
        Rect keyRect = keyRects[item - 1];
        Rect keytopRect = keytopRects[item - 1];
        // Item rectangles are relative to the pane. Offsetting by the pane's top-left puts them in
        // the window coordinates that the record and the mask use.
        OffsetRect(&keyRect, paneBounds.left, paneBounds.top);
        OffsetRect(&keytopRect, paneBounds.left, paneBounds.top);
        err = Setup_Keycontrol(key, pictGworld, keytopGworld, &keyRect, &keytopRect, outlineBase);
        if (err) {
            Stack_Error(err);
            return fail(12066);
        }
        OSStatus status = EmbedControl(key, pane);
        if (status != noErr) {
            Stack_Error(status);
            return fail(12069);
        }
        ++item;
    }
    *table = keys;
    return 0;
}

ErrorCode Create_Keycontrol(WindowRef window, SInt16 controlBase, SInt16 position, ControlRef* control) {
    // The 'CNTL' id is controlBase + position. A missing resource is not an error; it gives a null
    // key.
    ControlRef key = GetNewControl(SInt16(controlBase + position), window);
    if (!key) {
        if (control) *control = nullptr;
        return 0;
    }
    // Zero-filled, so keymask starts null and Setup_Keycontrol has nothing to dispose on a key's
    // first setup.
    Handle record = NewHandleClear(sizeof(KeycontrolData));
    if (!record) return 12134;
    SetControlDataHandle(key, record);
    if (control) *control = key;
    return 0;
}

ErrorCode Setup_Keycontrol(ControlRef control, GWorldPtr pictGworld, GWorldPtr keytopGworld, const Rect* keyRect,
                           const Rect* keytopRect, SInt16 outlineBase) {
    KeycontrolDataHandle record = Record_Of(control);
    if (!record || !keyRect || !keytopRect) return 12098;
    RgnHandle mask = Create_Keymask(outlineBase, GetControlValue(control), keyRect);
    KeycontrolData& data = **record;
    // Replaces any earlier mask, so setting a key up again does not keep the old region.
    if (data.keymask) DisposeRgn(data.keymask);
    data.keytop_rect = *keytopRect;
    data.pict_gworld = pictGworld;
    data.keytop_gworld = keytopGworld;
    data.keymask = mask;
    SizeControl(control, SInt16(keyRect->right - keyRect->left), SInt16(keyRect->bottom - keyRect->top));
    MoveControl(control, keyRect->left, keyRect->top);
    return 0;
}

RgnHandle Create_Keymask(SInt16 outlineBase, SInt16 usage, const Rect* keyRect) {
    if (usage < 0 || usage >= 256 || !keyRect) return nullptr;
    // The outline 'cicn' id is outlineBase + usage. A key with no such icon gets no mask.
    Handle icon = GetResource('cicn', SInt16(outlineBase + usage));
    if (!icon) return nullptr;
    HLock(icon);
    BitMap mask;
    RgnHandle region = NewRgn();
    OSErr status = TbxGetCIconMaskBitMap(icon, &mask);
    // A failed NewRgn leaves status at noErr, which is why the check below also tests region.
    if (status == noErr && region) status = BitMapToRegion(region, &mask);
    HUnlock(icon);
    ReleaseResource(icon);
    if (status != noErr || !region) {
        if (region) DisposeRgn(region);
        return nullptr;
    }
    // Moved by the key rectangle's top-left into window coordinates.
    OffsetRgn(region, keyRect->left, keyRect->top);
    return region;
}

// ---- Module 13: codes and labels ----

ErrorCode Setkeytop_Keycontrol(KeycontrolTable table, const UInt8* keycodetable, SInt16 labelListId, SInt32 layout) {
    if (!table || !keycodetable) return 13030;
    Keycodetable defaults;
    // Defaults come from the layout's standard table and current codes from keycodetable, both
    // looked up by usage. Usages outside 0..255 give kVircodeNone.
    Get_Def_Keycodetable(layout, defaults);
    std::vector<Rect> labels;
    if (!Load_Itemrects(labelListId, &labels)) return 13035;
    for (SInt16 position = 0; position < kKeycontrolCount; ++position) {
        ControlRef key = Keycontrol_At(table, position);
        if (!key) continue;
        KeycontrolDataHandle record = Record_Of(key);
        // A key without a record stops the loop, leaving the keys before it already updated.
        if (!record) return 13044;
        SInt16 usage = GetControlValue(key);
        UInt8 current = Code_Of(keycodetable, usage);
        UInt8 standard = Code_Of(defaults, usage);
        KeycontrolData& data = **record;
        data.vircode = current;  // exactly as stored (a stored 0x80 stays 0x80 until changed)
        // Both codes take their label corner from the same list. For example, code 0x05 uses item
        // 7, and any code with bit 0x80 uses the last item.
        data.keytop_pt = Label_Point(labels, current);
        data.def_vircode = standard;
        data.def_keytop_pt = Label_Point(labels, standard);
    }
    return 0;
}

ErrorCode Changeusbcode_Keycontrol(ControlRef control, UInt16 usage, SInt16 labelListId, SInt32 layout) {
    if (!control) return 13090;
    std::vector<Rect> labels;
    if (!Load_Itemrects(labelListId, &labels)) return 13097;
    KeycontrolDataHandle record = Record_Of(control);
    if (!record) return 13110;
    Keycodetable defaults;
    Get_Def_Keycodetable(layout, defaults);
    // The new usage's default becomes both the default code and the current code, so the key is
    // drawn as unchanged.
    UInt8 standard = Code_Of(defaults, usage);
    Point point = Label_Point(labels, standard);
    SetControlValue(control, SInt16(usage));
    (**record).def_vircode = standard;
    (**record).def_keytop_pt = point;
    ErrorCode err = Changevircode_Keycontrol(control, standard, point);
    if (err) {
        Stack_Error(err);
        return 13115;
    }
    return 0;
}

ErrorCode Changevircode_Keycontrol(ControlRef control, UInt8 vircode, Point keytopPt) {
    if (!control) return 13127;
    KeycontrolDataHandle record = Record_Of(control);
    if (!record) return 13132;
    // Any code with bit 0x80 set, such as 0x80 or 0xC3, is stored as 0xFF, the no-code value.
    if (vircode & kVircodeNoneBit) vircode = kVircodeNone;
    (**record).vircode = vircode;
    (**record).keytop_pt = keytopPt;
    // Redrawn at once so the new label and tint show without waiting for an update event.
    Draw1Control(control);
    return 0;
}

void Clear_All_Keycontrol(KeycontrolTable table) {
    if (!table) return;
    // Each record and its mask are released, then the table itself. The controls are not disposed
    // here.
    for (SInt16 position = 0; position < kKeycontrolCount; ++position) Clear_Keycontrol(Keycontrol_At(table, position));
    DisposeHandle(table);
}

void Clear_Keycontrol(ControlRef control) {
    KeycontrolDataHandle record = Record_Of(control);
    if (!record) return;
    if ((**record).keymask) DisposeRgn((**record).keymask);
    DisposeHandle(reinterpret_cast<Handle>(record));
    // Detaching the handle makes later Record_Of calls return null, so clearing the key again does
    // nothing.
    SetControlDataHandle(control, nullptr);
}

Boolean Is_Vircode_Changed_Keycontrol(ControlRef control) {
    KeycontrolDataHandle record = Record_Of(control);
    return record && (**record).vircode != (**record).def_vircode;
}

void Get_Def_Info_Keycontrol(ControlRef control, UInt8* vircode, Point* keytopPt) {
    // A null control leaves both outputs untouched. A missing record sets only the code, so the
    // point keeps whatever the caller put there.
    if (!control) return;
    KeycontrolDataHandle record = Record_Of(control);
    if (!record) {
        if (vircode) *vircode = kVircodeNone;
        return;
    }
    if (vircode) *vircode = (**record).def_vircode;
    if (keytopPt) *keytopPt = (**record).def_keytop_pt;
}

UInt8 Get_Vircode_Keycontrol(ControlRef control) {
    KeycontrolDataHandle record = Record_Of(control);
    return record ? (**record).vircode : UInt8(kVircodeNone);
}
