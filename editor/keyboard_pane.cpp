// The keyboard panes: the offscreen pictures a layout window draws its keyboard from, and the user panes that
// show the keyboard picture and embed the keys.
#include "editor/keycontrol.h"

#include "framework/control_utilities.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

namespace {

// Grey ink for an inactive pane. CopyBits tints the copy with the port's foreground colour.
const RGBColor kInactiveGrey = {0x7FFF, 0x7FFF, 0x7FFF};

// Resource data is big-endian: the bytes 0x12 0x34 read as 0x1234 on any host.
SInt16 ReadBigEndian16(const UInt8* bytes) { return SInt16((bytes[0] << 8) | bytes[1]); }

// The first 8 bytes of a 'CNTL': its rectangle. False when the resource is missing or too short.
bool Read_Cntl_Rect(SInt16 id, Rect* rect) {
    Handle resource = GetResource('CNTL', id);
    if (!resource) return false;
    // A resource shorter than 8 bytes leaves rect untouched and returns false.
    bool ok = GetHandleSize(resource) >= 8;
    if (ok) {
        const UInt8* bytes = reinterpret_cast<const UInt8*>(*resource);
        rect->top = ReadBigEndian16(bytes);
        rect->left = ReadBigEndian16(bytes + 2);
        rect->bottom = ReadBigEndian16(bytes + 4);
        rect->right = ReadBigEndian16(bytes + 6);
    }
    ReleaseResource(resource);
    return ok;
}

}  // namespace

// Module 60: the picture is drawn once into a 16-bit offscreen world of its frame's size.
ErrorCode Create_Pict_Gworld(SInt16 pictId, GWorldPtr* gworld) {
    if (!gworld) return 60021;
    PicHandle picture = GetPicture(pictId);
    if (!picture) return 60024;
    // Stops the picture from being purged while it is measured and drawn. The picture is released
    // on the failure path and after drawing.
    HNoPurge(reinterpret_cast<Handle>(picture));
    Rect frame{0, 0, 0, 0};
    QDGetPictureBounds(picture, &frame);

    GWorldPtr world = nullptr;
    QDErr status = NewGWorld(&world, 16, &frame, nullptr, nullptr, 0);
    if (status != noErr || !world) {
        // If NewGWorld reports success but returns no world, the error is recorded as memFullErr.
        Stack_Error(status != noErr ? status : SInt32(memFullErr));
        ReleaseResource(reinterpret_cast<Handle>(picture));
        return 60038;
    }
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    // The current port and device are saved and restored, so the caller's drawing target is the
    // same after the offscreen draw.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    PixMapHandle pixels = GetGWorldPixMap(world);
    // The offscreen pixels must stay locked while QuickDraw draws into them.
    LockPixels(pixels);
    DrawPicture(picture, &frame);
    UnlockPixels(pixels);
    SetGWorld(savedPort, savedDevice);

    ReleaseResource(reinterpret_cast<Handle>(picture));
    *gworld = world;
    return 0;
}

// Module 16.
ErrorCode Create_Keyboardpane(WindowRef window, SInt16 paneId, GWorldPtr pictGworld, ControlRef* pane) {
    if (!window || !pictGworld || !pane) return 16027;
    Rect bounds;
    if (!Read_Cntl_Rect(paneId, &bounds)) return 16030;

    ControlRef control = nullptr;
    // Embedding lets the keys become children of the pane. Activation lets the pane's hilite turn
    // inactive, which Draw_Keyboardpane shows as grey.
    OSStatus status = CreateUserPaneControl(window, &bounds, kControlSupportsEmbedding | kControlWantsActivate, &control);
    if (status != noErr) {
        Stack_Error(status);
        return 16039;
    }
    // The id uses signature 0 and the pane's resource id, so Visible_Keyboardpane can find the
    // pane again by that id.
    ControlID id = {0, paneId};
    status = SetControlID(control, &id);
    if (status != noErr) {
        Stack_Error(status);
        return 16044;
    }
    ControlUserPaneDrawUPP draw = NewControlUserPaneDrawUPP(Draw_Keyboardpane);
    if (!draw) return 16047;
    status = SetControlData(control, kControlEntireControl, kControlUserPaneDrawProcTag, sizeof draw, &draw);
    if (status != noErr) {
        // Once the draw routine is attached, Clear_Keyboardpane is what disposes it; here it is
        // disposed only because attaching failed.
        DisposeControlUserPaneDrawUPP(draw);
        Stack_Error(status);
        return 16053;
    }

    // The picture's coordinates become the window's: its top-left is the pane's.
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(pictGworld, nullptr);
    SetOrigin(bounds.left, bounds.top);
    SetGWorld(savedPort, savedDevice);

    // The pane keeps only a pointer to the offscreen world. No function here disposes the world.
    TbxSetControlReferencePtr(control, pictGworld);
    *pane = control;
    return 0;
}

void Draw_Keyboardpane(ControlRef pane, SInt16 part) {
    if (!pane || !IsControlVisible(pane)) return;
    GWorldPtr image = static_cast<GWorldPtr>(TbxGetControlReferencePtr(pane));
    if (!image) return;
    if (GetControlHilite(pane) == kControlInactivePart) RGBForeColor(&kInactiveGrey);
    Rect bounds;
    GetControlBounds(pane, &bounds);
    CGrafPtr port = nullptr;
    GetPort(&port);
    // The same rectangle serves as source and destination because the offscreen origin was moved
    // to the pane's top-left when the pane was built.
    CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(port), &bounds, &bounds, srcCopy, nullptr);
    ForeColor(blackColor);
}

void Clear_Keyboardpane(ControlRef pane) {
    if (!pane) return;
    ControlUserPaneDrawUPP draw = nullptr;
    Size actual = 0;
    if (GetControlData(pane, kControlEntireControl, kControlUserPaneDrawProcTag, sizeof draw, &draw, &actual) == noErr &&
        draw) {
        DisposeControlUserPaneDrawUPP(draw);
    }
}

ErrorCode Visible_Keyboardpane(WindowRef window, SInt16 paneId, Boolean visible) {
    ControlRef pane = Find_Control_Byid(window, paneId);
    if (!pane) return 16138;
    // The final true makes the change draw at once.
    OSErr status = SetControlVisibility(pane, visible, true);
    if (status != noErr) {
        Stack_Error(status);
        return 16140;
    }
    return 0;
}
