// What a window carries: title, reference constant, kind, properties, background; its port; update regions
// and BeginUpdate / EndUpdate.
#include "window_internal.h"

#include <toolbox/cf.h>
#include <toolbox/display.h>
#include <toolbox/text_encoding.h>

#include <cstring>

namespace {

// Maps a theme brush to a fixed colour. `*known` is set true first and cleared only in the default
// case, which still returns white, so callers must test the flag rather than the colour. For
// example, kThemeBrushSheetBackgroundOpaque yields 0xE8E8 on each channel with known left true.
RGBColor brushColor(ThemeBrush brush, bool* known) {
    *known = true;
    switch (brush) {
    case kThemeBrushDialogBackgroundActive:
    case kThemeBrushDialogBackgroundInactive:
    case kThemeBrushAlertBackgroundActive:
    case kThemeBrushAlertBackgroundInactive:
    case kThemeBrushModelessDialogBackgroundActive:
    case kThemeBrushModelessDialogBackgroundInactive:
    case kThemeBrushUtilityWindowBackgroundActive:
    case kThemeBrushUtilityWindowBackgroundInactive:
        return RGBColor{0xECEC, 0xECEC, 0xECEC};
    case kThemeBrushSheetBackgroundOpaque: return RGBColor{0xE8E8, 0xE8E8, 0xE8E8};
    case kThemeBrushDocumentWindowBackground:
    case kThemeBrushFinderWindowBackground:
    case kThemeBrushWhite: return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    case kThemeBrushBlack: return RGBColor{0, 0, 0};
    default: *known = false; return RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    }
}

// Runs drawing calls in the window's port and restores the caller's port.
template <typename F>
void inPort(WindowRecord* w, F draw) {
    CGrafPtr saved;
    GDHandle device;
    // Both the port and the device are recorded, so the caller's device comes back afterwards even
    // though the window port is set with a null device.
    GetGWorld(&saved, &device);
    SetGWorld(w->port, nullptr);
    draw();
    SetGWorld(saved, device);
}

}  // namespace


// Swaps in the window's background colour and a clip covering every coordinate, so the erase
// reaches the whole given rectangle whatever clip the port had. It then restores the clip and the
// back colour in the reverse order.
void EraseContent(WindowRecord* w, const Rect& local) {
    inPort(w, [&] {
        RGBColor saved;
        GetBackColor(&saved);
        RGBBackColor(&w->background);
        // ClipRect below replaces the clip, so the caller's clip is first copied into a fresh
        // region; that region is disposed of once SetClip has put it back.
        RgnHandle savedClip = NewRgn();
        GetClip(savedClip);
        // The order is top, left, bottom, right; at ±32767, any short local rectangle lies inside
        // it.
        Rect all{-32767, -32767, 32767, 32767};
        ClipRect(&all);
        EraseRect(&local);
        SetClip(savedClip);
        DisposeRgn(savedClip);
        RGBBackColor(&saved);
    });
    // Hooks run after inPort has restored the caller's port, and only for a non-empty rectangle:
    // {10, 10, 10, 50} has bottom <= top, so no hook is called.
    if (!RectIsEmpty(local)) RunEraseHooks(w, local);
}

// The Mac Roman copy is cut to 255 bytes so that GetWTitle can store its length in the one Pascal
// length byte. The UTF-8 copy is kept whole and is what the frame draws. InvalFrame marks the
// frame for redrawing.
void SetWindowTitleText(WindowRecord* w, const std::string& macRoman, const std::string& utf8) {
    w->title = macRoman.substr(0, 255);
    w->titleUtf8 = utf8;
    InvalFrame(w);
}

CGrafPtr GetWindowPort(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w ? w->port : nullptr;
}

// The port's ref-con is taken as a WindowRef and accepted only if RecordOf resolves it, so a port
// whose ref-con is not a known window gives null.
WindowRef GetWindowFromPort(CGrafPtr port) {
    if (!port) return nullptr;
    auto* window = static_cast<WindowRef>(TbxGetPortRefCon(port));
    return RecordOf(window) ? window : nullptr;
}

void SetPortWindowPort(WindowRef window) {
    if (WindowRecord* w = RecordOf(window)) SetPort(w->port);
}

Rect* GetWindowPortBounds(WindowRef window, Rect* bounds) {
    WindowRecord* w = RecordOf(window);
    // The output pointer is checked before the window; an unknown window still fills bounds with
    // an all-zero rectangle and returns it.
    if (!bounds) return nullptr;
    if (!w) {
        *bounds = Rect{0, 0, 0, 0};
        return bounds;
    }
    return GetPortBounds(w->port, bounds);
}

void SetWTitle(WindowRef window, ConstStr255Param title) {
    WindowRecord* w = RecordOf(window);
    if (!w || !title) return;
    // Byte 0 of the Pascal string is the length; bytes 1 to length become both the Mac Roman copy
    // and the input of the UTF-8 conversion.
    SetWindowTitleText(w, std::string(reinterpret_cast<const char*>(title + 1), title[0]), TbxUtf8FromSystemText(title + 1, title[0]));
}

void GetWTitle(WindowRef window, Str255 title) {
    if (!title) return;
    WindowRecord* w = RecordOf(window);
    // The length is zeroed before the window is checked, so an unknown window yields an empty
    // string.
    title[0] = 0;
    if (!w) return;
    title[0] = UInt8(w->title.size());
    std::memcpy(title + 1, w->title.data(), w->title.size());
}

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
    WindowRecord* w = RecordOf(inWindow);
    if (!w) return errInvalidWindowRef;
    if (!inString) return paramErr;
    CFIndex length = CFStringGetLength(inString);
    // Four bytes per UTF-16 unit, plus the terminator, covers any UTF-8 output. A length of 3
    // gives 13 bytes.
    std::string utf8(size_t(length) * 4 + 1, '\0');
    if (!CFStringGetCString(inString, utf8.data(), CFIndex(utf8.size()), kCFStringEncodingUTF8)) return paramErr;
    // The buffer was filled with zeros, so strlen trims it to the bytes actually converted.
    utf8.resize(std::strlen(utf8.c_str()));
    // The classic title keeps what Mac Roman can hold.
    std::string macRoman;
    Str255 pascal;
    if (CFStringGetPascalString(inString, pascal, sizeof pascal, kCFStringEncodingMacRoman))
        macRoman.assign(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
    else
        for (char c : utf8) macRoman.push_back((static_cast<unsigned char>(c) < 0x80) ? c : '?');
    SetWindowTitleText(w, macRoman, utf8);
    return noErr;
}

OSStatus CopyWindowTitleAsCFString(WindowRef inWindow, CFStringRef* outString) {
    WindowRecord* w = RecordOf(inWindow);
    if (!w) return errInvalidWindowRef;
    if (!outString) return paramErr;
    *outString = CFStringCreateWithCString(nullptr, w->titleUtf8.c_str(), kCFStringEncodingUTF8);
    // CFStringCreateWithCString returns null on failure, which is reported as memFullErr. Under
    // the CF Copy naming rule, the caller releases a returned string.
    return *outString ? OSStatus(noErr) : OSStatus(memFullErr);
}

void SetWRefCon(WindowRef window, long data) {
    if (WindowRecord* w = RecordOf(window)) w->refCon = data;
}

long GetWRefCon(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    // An unknown window reads as 0, the same value as a ref-con that was set to zero.
    return w ? w->refCon : 0;
}

short GetWindowKind(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    return w ? w->kind : 0;
}

void SetWindowKind(WindowRef window, short kind) {
    if (WindowRecord* w = RecordOf(window)) w->kind = kind;
}

// Properties are keyed by the (creator, tag) pair, and setting one again replaces its bytes. A
// null buffer is accepted only with size 0, which stores an empty value.
OSStatus SetWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag, UInt32 size, const void* buffer) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!buffer && size > 0) return paramErr;
    const UInt8* bytes = static_cast<const UInt8*>(buffer);
    // The bytes are copied into the record, so the caller's buffer need not outlive the call.
    w->properties[{creator, tag}] = std::vector<UInt8>(bytes, bytes + size);
    return noErr;
}

OSStatus GetWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag, UInt32 bufferSize,
                           UInt32* actualSize, void* buffer) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    auto it = w->properties.find({creator, tag});
    if (it == w->properties.end()) return errWindowPropertyNotFound;
    UInt32 size = UInt32(it->second.size());
    // The size is reported before the capacity check, so a caller can learn the needed size from a
    // short buffer. With 8 bytes stored and bufferSize 4, actualSize becomes 8 and
    // errInvalidWindowProperty is returned.
    if (actualSize) *actualSize = size;
    if (bufferSize < size) return errInvalidWindowProperty;  // the buffer cannot hold it: nothing copied
    // A null buffer is allowed only when the stored value is empty.
    if (!buffer && size > 0) return paramErr;
    if (size > 0) std::memcpy(buffer, it->second.data(), size);
    return noErr;
}

OSStatus GetWindowPropertySize(WindowRef window, PropertyCreator creator, PropertyTag tag, UInt32* size) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    auto it = w->properties.find({creator, tag});
    if (it == w->properties.end()) return errWindowPropertyNotFound;
    if (size) *size = UInt32(it->second.size());
    return noErr;
}

OSStatus RemoveWindowProperty(WindowRef window, PropertyCreator creator, PropertyTag tag) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    // erase returns the count removed, 0 or 1; zero means no such property.
    return w->properties.erase({creator, tag}) ? OSStatus(noErr) : OSStatus(errWindowPropertyNotFound);
}

// The second and third arguments are ignored, so the colour depends only on the brush. A null
// outColor still validates the brush.
OSStatus GetThemeBrushAsColor(ThemeBrush inBrush, SInt16, Boolean, RGBColor* outColor) {
    bool known;
    RGBColor colour = brushColor(inBrush, &known);
    if (!known) return paramErr;
    if (outColor) *outColor = colour;
    return noErr;
}

OSStatus SetThemeWindowBackground(WindowRef inWindow, ThemeBrush inBrush, Boolean inUpdate) {
    WindowRecord* w = RecordOf(inWindow);
    if (!w) return errInvalidWindowRef;
    bool known;
    RGBColor colour = brushColor(inBrush, &known);
    if (!known) return paramErr;
    // The stored background is what EraseContent and renderFrame erase with. It is also set as the
    // port's back colour. frameDirty is set because the frame is filled with this colour.
    w->background = colour;
    inPort(w, [&] { RGBBackColor(&colour); });
    w->frameDirty = true;
    // With inUpdate set, the whole content is erased at once and then invalidated, so the
    // application redraws it at its next update.
    if (inUpdate) {
        Rect local;
        GetPortBounds(w->port, &local);
        EraseContent(w, local);
        InvalWindowRect(inWindow, &local);
    }
    return noErr;
}

OSStatus InvalWindowRect(WindowRef window, const Rect* bounds) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!bounds) return paramErr;
    RgnHandle rgn = NewRgn();
    RectRgn(rgn, bounds);
    // The temporary region is disposed of whatever InvalWindowRgn returns.
    OSStatus err = InvalWindowRgn(window, rgn);
    DisposeRgn(rgn);
    return err;
}

// Regions arrive in the port's local coordinates; the update region is kept relative to the content's top left.
OSStatus InvalWindowRgn(WindowRef window, RgnHandle region) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!region) return paramErr;
    Rect portRect;
    GetPortBounds(w->port, &portRect);
    RgnHandle copy = NewRgn();
    CopyRgn(region, copy);
    // The region is shifted from port coordinates to the content origin. With port bounds {5, 10,
    // 105, 210}, local point (10, 5) becomes (0, 0), and `all` is {0, 0, 100, 200}.
    OffsetRgn(copy, short(-portRect.left), short(-portRect.top));
    Rect all{0, 0, short(portRect.bottom - portRect.top), short(portRect.right - portRect.left)};
    RgnHandle bounds = NewRgn();
    RectRgn(bounds, &all);
    // Clipping to the content keeps the update region from growing beyond the window, however
    // large the invalidated area.
    SectRgn(copy, bounds, copy);
    // Invalidations accumulate by union until BeginUpdate consumes them.
    UnionRgn(w->updateRgn, copy, w->updateRgn);
    DisposeRgn(bounds);
    DisposeRgn(copy);
    return noErr;
}

OSStatus ValidWindowRect(WindowRef window, const Rect* bounds) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!bounds) return paramErr;
    RgnHandle rgn = NewRgn();
    RectRgn(rgn, bounds);
    OSStatus err = ValidWindowRgn(window, rgn);
    DisposeRgn(rgn);
    return err;
}

OSStatus ValidWindowRgn(WindowRef window, RgnHandle region) {
    WindowRecord* w = RecordOf(window);
    if (!w) return errInvalidWindowRef;
    if (!region) return paramErr;
    Rect portRect;
    GetPortBounds(w->port, &portRect);
    RgnHandle copy = NewRgn();
    CopyRgn(region, copy);
    OffsetRgn(copy, short(-portRect.left), short(-portRect.top));
    // The same shift as in InvalWindowRgn; no clipping is needed here because a difference can
    // only shrink the update region.
    DiffRgn(w->updateRgn, copy, w->updateRgn);
    DisposeRgn(copy);
    return noErr;
}

void BeginUpdate(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    // A nested BeginUpdate is ignored while one is in progress. The current visible region is
    // copied into savedVisRgn for EndUpdate to restore.
    if (!w || w->inUpdate) return;
    w->inUpdate = true;
    GetPortVisibleRegion(w->port, w->savedVisRgn);
    Rect portRect;
    GetPortBounds(w->port, &portRect);
    RgnHandle visible = NewRgn();
    CopyRgn(w->updateRgn, visible);
    // This reverses InvalWindowRgn's shift, so the visible region is in port coordinates and
    // drawing is limited to the invalid area.
    OffsetRgn(visible, portRect.left, portRect.top);
    SetPortVisibleRegion(w->port, visible);
    DisposeRgn(visible);
    // The update region is emptied when the update starts, so invalidations made while drawing
    // wait for the next update instead of being lost.
    SetEmptyRgn(w->updateRgn);
}

void EndUpdate(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    // An EndUpdate with no matching BeginUpdate does nothing.
    if (!w || !w->inUpdate) return;
    w->inUpdate = false;
    SetPortVisibleRegion(w->port, w->savedVisRgn);
    QDFlushPortBuffer(w->port, nullptr);
}

Boolean IsWindowUpdatePending(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    // This is true only for a known window whose update region is not empty.
    return w && !EmptyRgn(w->updateRgn);
}

void DrawWindowNow(WindowRef window) {
    WindowRecord* w = RecordOf(window);
    if (!w) return;
    // The port's buffer is flushed before the screen is asked to update, so the window's latest
    // drawing is what gets shown.
    QDFlushPortBuffer(w->port, nullptr);
    TbxUpdateScreen();
}
