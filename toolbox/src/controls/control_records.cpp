// Control records: the controls of each window, creation from 'CNTL' and by the Create... calls, embedding,
// identity, values, visibility, geometry, drawing and the control channel's listing.
#include "controls_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/cf.h>
#include <toolbox/control_channel.h>
#include <toolbox/memory.h>
#include <toolbox/resources.h>

#include <algorithm>
#include <map>
#include <set>

namespace tbx_controls {

namespace {

// A window's controls. The Window Manager's dispose hook frees them when the window goes, so a new window that
// gets a disposed window's reference starts without controls.
struct WindowControls {
    ControlRef root = nullptr;
    ControlRef focus = nullptr;
};

std::map<WindowRef, WindowControls>& windows() {
    // Created on first use as a function-local static, so any caller, hooks included, finds the
    // map already built whatever the order of static initialisation; the same holds for the
    // control registry below.
    static std::map<WindowRef, WindowControls>& map = *new std::map<WindowRef, WindowControls>;  // lives as long as the process
    return map;
}

// Every live control, roots included. IsControl checks a pointer here before reading it, so a
// pointer to a deleted or foreign object is turned away without being dereferenced.
std::set<ControlRef>& allControls() {
    static std::set<ControlRef>& set = *new std::set<ControlRef>;  // lives as long as the process
    return set;
}

// Set by MakeControl, NewControl and GetNewControl and read through TbxLastControlError; the
// OSStatus-returning calls report through their result instead.
OSStatus g_lastError = noErr;

// Post-order: children go first, so a custom definition's dispose message never reaches a parent
// that still has live children. Within a control, the standard parts are released before the
// definition's dispCntl message.
void destroyTree(ControlRef c) {
    for (ControlRef child : c->children) destroyTree(child);
    c->children.clear();
    DisposeStandard(c);
    if (c->definition) Message(c, dispCntl, 0);
    // Leaving the registry and clearing the magic make IsControl false for this pointer from here
    // on, before the memory is freed.
    allControls().erase(c);
    c->magic = 0;
    delete c;
}

// The window is about to go: its controls go now (custom definitions get their dispose message while the
// window is still whole). Nothing is drawn, the window's pixels go with it.
void windowDisposed(WindowRef window) {
    auto it = windows().find(window);
    if (it == windows().end()) return;
    ControlRef root = it->second.root;
    // The entry goes before the tree, so during the dispose messages stateOf returns nothing for
    // this window and the focus record is already gone.
    windows().erase(it);
    if (root) destroyTree(root);
}

// The Window Manager erased part of the content to the background: the controls there are drawn again.
void contentErased(WindowRef window, const Rect& localArea) {
    // The Window Manager has already erased, so this draws without erasing again, and only for
    // windows that have controls.
    if (windows().count(window)) DrawControlsInArea(window, localArea);
}

void report(void* window, std::vector<TbxControlReport>& out);

// Runs once, the first time a window gets control state, so windows that never have controls never
// reach the hooks.
void ensureHooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    TbxAddWindowDisposeHook(windowDisposed);
    TbxAddWindowEraseHook(contentErased);
    TbxSetControlReporter(report);
}

// Returns null for a null or invalid window. With create false it never adds an entry; with create
// true it installs the hooks and default-constructs an empty entry (no root, no focus).
WindowControls* stateOf(WindowRef window, bool create) {
    if (!window || !IsValidWindowPtr(window)) return nullptr;
    auto it = windows().find(window);
    if (it != windows().end()) return &it->second;
    if (!create) return nullptr;
    ensureHooks();
    return &windows()[window];
}

// Fills the control channel's listing in preorder, skipping the root. Bounds go out in global
// coordinates: a control at local {10,10,30,80} in a window whose content starts at left 100, top
// 50 is reported as {60,110,80,180}.
void report(void* window, std::vector<TbxControlReport>& out) {
    WindowRef w = static_cast<WindowRef>(window);
    Rect content{0, 0, 0, 0};
    GetWindowBounds(w, kWindowContentRgn, &content);
    for (ControlRef c : AllControls(w)) {
        if (c->kind == ControlKind::Root) continue;
        TbxControlReport r;
        r.handle = UInt64(uintptr_t(c));
        // A control sitting directly in the root is reported with parent 0, so the listing has
        // only top-level controls and real embeddings.
        r.parent = c->parent && c->parent->kind != ControlKind::Root ? UInt64(uintptr_t(c->parent)) : 0;
        r.signature = c->id.signature;
        r.id = c->id.id;
        r.kind = TbxControlKindName(c);
        r.value = c->value;
        r.minimum = c->minimum;
        r.maximum = c->maximum;
        r.highlight = GetControlHilite(c);
        r.visible = IsControlVisible(c);
        r.active = IsControlActive(c);
        r.title = TitleUtf8(c);
        r.bounds = c->bounds;
        OffsetRect(&r.bounds, content.left, content.top);
        out.push_back(std::move(r));
    }
}

// Preorder with a parent before its children and siblings in list order; this is the drawing
// order, so later siblings and children draw over earlier ones.
void collect(ControlRef c, std::vector<ControlRef>& out) {
    out.push_back(c);
    for (ControlRef child : c->children) collect(child, out);
}

}  // namespace

// Membership is tested before the magic field, so the short-circuit keeps the field from being
// read on an unregistered pointer.
bool IsControl(ControlRef c) { return c && allControls().count(c) && c->magic == 'CNTL'; }

// The root is made only on request. Its bounds cover the whole 16-bit coordinate range and it
// accepts embedding, so any control can be placed in it; it has no definition and is never drawn
// as a control by the area redraws.
ControlRef RootOf(WindowRef window, bool create) {
    WindowControls* state = stateOf(window, create);
    if (!state) return nullptr;
    if (!state->root && create) {
        auto* root = new OpaqueControlRef;
        root->window = window;
        root->kind = ControlKind::Root;
        root->bounds = Rect{-32768, -32768, 32767, 32767};
        root->features = kControlSupportsEmbedding;
        allControls().insert(root);
        state->root = root;
    }
    return state->root;
}

// Returns a reference the caller may assign. For a window without control state it refers to a
// shared static that is reset to null on each call, so a write through it is lost on the next
// call.
ControlRef& FocusOf(WindowRef window) {
    static ControlRef none = nullptr;
    WindowControls* state = stateOf(window, false);
    none = nullptr;
    return state ? state->focus : none;
}

// The root, when present, is the first element; callers skip it by kind. A window without controls
// yields an empty vector.
std::vector<ControlRef> AllControls(WindowRef window) {
    std::vector<ControlRef> out;
    if (ControlRef root = RootOf(window, false)) collect(root, out);
    return out;
}

// The new control becomes the last child of the root, so it is on top of its siblings until
// embedded elsewhere. Only window, kind, bounds and parent are set here; callers fill in the rest.
ControlRef MakeControl(WindowRef window, ControlKind kind, const Rect& bounds) {
    ControlRef root = RootOf(window, true);
    if (!root) {
        g_lastError = errInvalidWindowRef;
        return nullptr;
    }
    auto* c = new OpaqueControlRef;
    c->window = window;
    c->kind = kind;
    c->bounds = bounds;
    c->parent = root;
    root->children.push_back(c);
    allControls().insert(c);
    g_lastError = noErr;
    return c;
}

void DestroyControl(ControlRef c) {
    // Roots are refused; a root goes only with its window or through the dispose hook.
    if (!IsControl(c) || c->kind == ControlKind::Root) return;
    WindowRef window = c->window;
    // The drawn area and visibility are read now because the control is freed before the redraw.
    Rect area = DrawnArea(c);
    bool wasVisible = IsControlVisible(c);
    if (WindowControls* state = stateOf(window, false)) {
        std::vector<ControlRef> doomed;
        collect(c, doomed);
        // The focus is cleared when it is this control or any control inside it, so it never
        // points at freed memory.
        if (std::find(doomed.begin(), doomed.end(), state->focus) != doomed.end()) state->focus = nullptr;
    }
    if (c->parent) {
        auto& siblings = c->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), c), siblings.end());
        // The control is unlinked before the parent's definition hears of it, so a definition that
        // walks its children during the message no longer sees it.
        if (c->parent->definition) Message(c->parent, kControlMsgSubControlRemoved, PushParam(c)), PopParam();
    }
    destroyTree(c);
    // Erases the vacated area and redraws whatever overlapped it; a control that was hidden, on
    // its own or through an ancestor, left nothing on screen to repair.
    if (wasVisible) RedrawArea(window, area, nullptr);
}

Rect DrawnArea(ControlRef c) {
    Rect area = c->bounds;
    // The ring is drawn 4 pixels out (a 3-pixel pen on the bounds inset by -4).
    if (c->kind == ControlKind::PushButton && c->isDefault && IsControlActive(c)) InsetRect(&area, -4, -4);
    return area;
}

// Draws the control and then every descendant in preorder, each only when it and all its ancestors
// are visible, in the window's port; the caller's port and device are restored afterwards.
void DrawInWindow(ControlRef c) {
    if (!IsControl(c) || !IsValidWindowPtr(c->window)) return;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(c->window);
    std::vector<ControlRef> tree;
    collect(c, tree);
    for (ControlRef each : tree)
        if (IsControlVisible(each)) DrawOne(each);
    SetGWorld(savedPort, savedDevice);
}

// Erases the area (when asked) and draws the visible controls overlapping it, clipped to it.
static void drawArea(WindowRef window, const Rect& local, ControlRef except, bool erase) {
    if (!TbxWindowContentShown(window)) return;  // its first showing erases and draws the whole content
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    // The clip is saved and narrowed to the area so that controls only partly inside it cannot
    // paint outside, then restored before the port.
    SetPortWindowPort(window);
    RgnHandle savedClip = NewRgn();
    GetClip(savedClip);
    ClipRect(&local);
    if (erase) EraseRect(&local);
    for (ControlRef c : AllControls(window)) {
        // The excluded control lets SetControlBounds repair its old place without drawing the
        // moved control twice.
        if (c == except || c->kind == ControlKind::Root || !IsControlVisible(c)) continue;
        Rect overlap, drawn = DrawnArea(c);
        // Overlap uses the drawn area, so a default button's ring just outside the area still
        // causes it to be redrawn.
        if (SectRect(&drawn, &local, &overlap)) DrawOne(c);
    }
    SetClip(savedClip);
    DisposeRgn(savedClip);
    SetGWorld(savedPort, savedDevice);
}

// Used where something has left the area (a hidden, moved or destroyed control, a new title): the
// area is erased first so stale pixels go.
void RedrawArea(WindowRef window, const Rect& local, ControlRef except) { drawArea(window, local, except, true); }

void DrawControlsInArea(WindowRef window, const Rect& local) { drawArea(window, local, nullptr, false); }

}  // namespace tbx_controls

using namespace tbx_controls;

OSStatus TbxLastControlError() { return g_lastError; }

void TbxRedrawControlsInRect(WindowRef window, const Rect& localRect) { RedrawArea(window, localRect, nullptr); }

// ---- Creating ----

static ControlRef finishStandard(ControlRef c, bool visible) {
    c->visible = visible;
    InitStandard(c);
    if (visible && IsControlVisible(c)) DrawInWindow(c);
    return c;
}

ControlRef NewControl(WindowRef owningWindow, const Rect* boundsRect, ConstStr255Param controlTitle,
                      Boolean initiallyVisible, SInt16 initialValue, SInt16 minimumValue, SInt16 maximumValue,
                      SInt16 procID, SInt32 controlReference) {
    if (!boundsRect) {
        g_lastError = paramErr;
        return nullptr;
    }
    SInt16 variant = 0;
    bool autoToggle = false;
    // The procID packs a definition ID and a variant: 2083 gives definition 130 and variant 3.
    SInt16 defID = SInt16(procID / 16);
    // A registered custom definition takes precedence over the built-in kinds for the same
    // definition ID.
    if (const CustomDefinition* custom = FindDefinition(defID)) {
        ControlRef c = MakeControl(owningWindow, ControlKind::Custom, *boundsRect);
        if (!c) return nullptr;
        c->procID = procID;
        c->variant = SInt16(procID % 16);
        c->definition = custom->proc;
        // Value, minimum and maximum are stored as given on both paths here, without the clamping
        // that GetNewControl applies to converted templates.
        c->value = initialValue;
        c->minimum = minimumValue;
        c->maximum = maximumValue;
        c->reference = reinterpret_cast<void*>(intptr_t(controlReference));
        if (controlTitle) c->title.assign(reinterpret_cast<const char*>(controlTitle + 1), controlTitle[0]);
        c->visible = initiallyVisible;
        // initCntl is sent only after every field is filled, and the features are read after it so
        // the definition can decide them during its init.
        Message(c, initCntl, 0);
        c->features = Features(c);
        if (c->visible && IsControlVisible(c)) DrawInWindow(c);
        return c;
    }
    ControlKind kind = KindForProcID(procID, &variant, &autoToggle);
    ControlRef c = MakeControl(owningWindow, kind, *boundsRect);
    if (!c) return nullptr;
    c->procID = procID;
    c->variant = variant;
    c->autoToggle = autoToggle;
    c->value = initialValue;
    c->minimum = minimumValue;
    c->maximum = maximumValue;
    c->reference = reinterpret_cast<void*>(intptr_t(controlReference));
    if (controlTitle) c->title.assign(reinterpret_cast<const char*>(controlTitle + 1), controlTitle[0]);
    return finishStandard(c, initiallyVisible);
}

ControlRef GetNewControl(SInt16 resourceID, WindowRef owningWindow) {
    Handle h = GetResource('CNTL', resourceID);
    if (!h) {
        // A missing resource with no Resource Manager error still reports resNotFound, so a
        // failure is never reported as noErr.
        g_lastError = ResError() ? OSStatus(ResError()) : OSStatus(resNotFound);
        return nullptr;
    }
    TbxControlTemplate t;
    OSStatus err = TbxDecodeControlTemplate(reinterpret_cast<const UInt8*>(*h), size_t(GetHandleSize(h)), &t);
    if (err != noErr) {
        g_lastError = err;
        return nullptr;
    }
    const CustomDefinition* custom = FindDefinition(SInt16(t.procID / 16));
    if (custom && custom->conversion) {
        // A registered definition gets what its conversion procedure put into the creation collection; what
        // it leaves out takes the defaults.
        Str255 title;
        title[0] = UInt8(t.title.size());
        std::copy(t.title.begin(), t.title.end(), title + 1);
        Collection collection = NewCollection();
        // The conversion procedure receives the decoded template's values and a fresh collection;
        // the collection is disposed on every path after this call.
        err = custom->conversion(&t.bounds, t.value, t.visible, t.maximum, t.minimum, t.procID, t.refCon, title, collection);
        if (err != noErr) {
            DisposeCollection(collection);
            g_lastError = err;
            return nullptr;
        }
        Rect bounds{0, 0, 0, 0};
        SInt32 value = 0, minimum = 0, maximum = 0, refCon = 0;
        Boolean visible = true;
        Str255 collectionTitle{0};
        SInt32 size = sizeof bounds;
        GetCollectionItem(collection, 'bnds', 0, &size, &bounds);
        // The size is reset before each read because the call takes it in and can write the item's
        // actual size back.
        size = 4;
        GetCollectionItem(collection, 'valu', 0, &size, &value);
        size = 4;
        GetCollectionItem(collection, 'min ', 0, &size, &minimum);
        size = 4;
        GetCollectionItem(collection, 'max ', 0, &size, &maximum);
        size = 4;
        GetCollectionItem(collection, 'refc', 0, &size, &refCon);
        size = 1;
        GetCollectionItem(collection, 'visi', 0, &size, &visible);
        size = sizeof collectionTitle;
        GetCollectionItem(collection, 'titl', 0, &size, collectionTitle);
        DisposeCollection(collection);
        ControlRef c = MakeControl(owningWindow, ControlKind::Custom, bounds);
        if (!c) return nullptr;
        c->procID = t.procID;
        c->variant = SInt16(t.procID % 16);
        c->definition = custom->proc;
        c->minimum = minimum;
        // For example, converted minimum 0, maximum -5 and value 7 give maximum 0 and value 0.
        c->maximum = std::max(maximum, minimum);
        c->value = std::clamp(value, c->minimum, c->maximum);
        c->reference = reinterpret_cast<void*>(intptr_t(refCon));
        c->title.assign(reinterpret_cast<const char*>(collectionTitle + 1), collectionTitle[0]);
        c->visible = visible;
        Message(c, initCntl, 0);
        c->features = Features(c);
        if (c->visible && IsControlVisible(c)) DrawInWindow(c);
        return c;
    }
    Str255 title;
    title[0] = UInt8(t.title.size());
    std::copy(t.title.begin(), t.title.end(), title + 1);
    // Templates without a conversion procedure, custom or built-in, go through NewControl with the
    // template's fields.
    return NewControl(owningWindow, &t.bounds, title, t.visible, t.value, t.minimum, t.maximum, t.procID, t.refCon);
}

void DisposeControl(ControlRef theControl) { DestroyControl(theControl); }

void KillControls(WindowRef theWindow) {
    ControlRef root = RootOf(theWindow, false);
    if (!root) return;
    // A copy, because each DestroyControl removes its control from the root's children while the
    // loop runs; the root itself stays.
    std::vector<ControlRef> children = root->children;
    for (ControlRef c : children) DestroyControl(c);
}

OSStatus CreateRootControl(WindowRef inWindow, ControlRef* outControl) {
    if (!inWindow || !IsValidWindowPtr(inWindow)) return errInvalidWindowRef;
    ControlRef existing = RootOf(inWindow, false);
    if (existing) {
        // The existing root is handed back even though the call reports an error.
        if (outControl) *outControl = existing;
        return errRootAlreadyExists;
    }
    ControlRef root = RootOf(inWindow, true);
    if (!root) return errInvalidWindowRef;
    if (outControl) *outControl = root;
    return noErr;
}

OSStatus GetRootControl(WindowRef inWindow, ControlRef* outControl) {
    if (!outControl) return paramErr;
    ControlRef root = RootOf(inWindow, false);
    *outControl = root;
    return root ? OSStatus(noErr) : OSStatus(errNoRootControl);
}

OSStatus EmbedControl(ControlRef inControl, ControlRef inContainer) {
    if (!IsControl(inControl) || !IsControl(inContainer)) return errUnknownControl;
    if (inControl == inContainer) return errCantEmbedIntoSelf;
    if (inControl->kind == ControlKind::Root) return errCantEmbedRoot;
    if (inControl->window != inContainer->window) return paramErr;
    if (!(Features(inContainer) & kControlSupportsEmbedding)) return errControlIsNotEmbedder;
    // Walks up from the container; finding the control there means the container is inside it, and
    // embedding would make a cycle.
    for (ControlRef p = inContainer; p; p = p->parent)
        if (p == inControl) return errCantEmbedIntoSelf;
    if (inControl->parent) {
        auto& siblings = inControl->parent->children;
        // The old parent is left without a removal message; only the new container's definition is
        // told.
        siblings.erase(std::remove(siblings.begin(), siblings.end(), inControl), siblings.end());
    }
    inControl->parent = inContainer;
    inContainer->children.push_back(inControl);
    if (inContainer->definition) {
        Message(inContainer, kControlMsgSubControlAdded, PushParam(inControl));
        PopParam();
    }
    // The control's own flag is cleared rather than relying only on the inherited state that
    // IsControlActive would already report.
    if (!inContainer->active && inControl->active) inControl->active = false;
    return noErr;
}

OSStatus GetSuperControl(ControlRef inControl, ControlRef* outParent) {
    if (!IsControl(inControl) || !outParent) return errUnknownControl;
    // A control sitting directly in the root reports the root as its parent; only a root has none.
    if (!inControl->parent) return errControlIsNotEmbedder;
    *outParent = inControl->parent;
    return noErr;
}

OSStatus CountSubControls(ControlRef inControl, UInt16* outNumChildren) {
    if (!IsControl(inControl) || !outNumChildren) return errUnknownControl;
    if (!(Features(inControl) & kControlSupportsEmbedding)) return errControlIsNotEmbedder;
    *outNumChildren = UInt16(inControl->children.size());
    return noErr;
}

OSStatus GetIndexedSubControl(ControlRef inControl, UInt16 inIndex, ControlRef* outSubControl) {
    if (!IsControl(inControl) || !outSubControl) return errUnknownControl;
    // The index is one-based: 1 is the first, bottom-most child. Unlike the count, no embedding
    // check is made.
    if (inIndex < 1 || inIndex > inControl->children.size()) return paramErr;
    *outSubControl = inControl->children[inIndex - 1];
    return noErr;
}

// Titles are kept in the system encoding (Mac Roman, or MacJapanese for a Japanese user).
static std::string cfToSystemText(CFStringRef s) {
    if (!s) return {};
    char buffer[256];
    // 256 bytes hold the longest Pascal string; a string that will not fit or cannot be converted
    // gives an empty title.
    if (!CFStringGetPascalString(s, reinterpret_cast<StringPtr>(buffer), sizeof buffer, CFStringGetSystemEncoding()))
        return {};
    return std::string(buffer + 1, UInt8(buffer[0]));
}

// The caller's feature bits are stored as given and the pane is always created visible.
OSStatus CreateUserPaneControl(WindowRef window, const Rect* boundsRect, UInt32 features, ControlRef* outControl) {
    if (!boundsRect || !outControl) return paramErr;
    ControlRef c = MakeControl(window, ControlKind::UserPane, *boundsRect);
    if (!c) return errInvalidWindowRef;
    c->procID = kControlUserPaneProc;
    c->features = features;
    *outControl = finishStandard(c, true);
    return noErr;
}

// Shared by the Create calls: the kind comes from the procID, the minimum is left as MakeControl
// set it, and the control is created visible.
static OSStatus createTitled(WindowRef window, const Rect* bounds, CFStringRef title, SInt16 procID, SInt32 value,
                             SInt32 maximum, ControlRef* out) {
    if (!bounds || !out) return paramErr;
    SInt16 variant = 0;
    bool autoToggle = false;
    ControlRef c = MakeControl(window, KindForProcID(procID, &variant, &autoToggle), *bounds);
    if (!c) return errInvalidWindowRef;
    c->procID = procID;
    c->autoToggle = autoToggle;
    c->title = cfToSystemText(title);
    c->value = value;
    c->maximum = maximum;
    *out = finishStandard(c, true);
    return noErr;
}

OSStatus CreatePushButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, ControlRef* outControl) {
    return createTitled(window, boundsRect, title, kControlPushButtonProc, 0, 0, outControl);
}

OSStatus CreateCheckBoxControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                               Boolean autoToggle, ControlRef* outControl) {
    return createTitled(window, boundsRect, title, autoToggle ? kControlCheckBoxAutoToggleProc : kControlCheckBoxProc,
                        initialValue, 2, outControl);
}

OSStatus CreateRadioButtonControl(WindowRef window, const Rect* boundsRect, CFStringRef title, SInt32 initialValue,
                                  Boolean autoToggle, ControlRef* outControl) {
    return createTitled(window, boundsRect, title,
                        autoToggle ? kControlRadioButtonAutoToggleProc : kControlRadioButtonProc, initialValue, 2,
                        outControl);
}

OSStatus CreateStaticTextControl(WindowRef window, const Rect* boundsRect, CFStringRef text,
                                 const ControlFontStyleRec* style, ControlRef* outControl) {
    OSStatus err = createTitled(window, boundsRect, nullptr, kControlStaticTextProc, 0, 0, outControl);
    if (err == noErr && style) (*outControl)->fontStyle = *style;
    // The text goes in through the CFString data tag, passing the address of the reference and its
    // pointer size.
    if (err == noErr && text) SetControlData(*outControl, 0, kControlStaticTextCFStringTag, sizeof text, &text);
    return err;
}

OSStatus CreateScrollBarControl(WindowRef window, const Rect* boundsRect, SInt32 value, SInt32 minimum, SInt32 maximum,
                                SInt32 viewSize, Boolean, ControlActionUPP liveTrackingProc, ControlRef* outControl) {
    OSStatus err = createTitled(window, boundsRect, nullptr, kControlScrollBarProc, value, maximum, outControl);
    if (err != noErr) return err;
    (*outControl)->minimum = minimum;
    (*outControl)->viewSize = viewSize;
    (*outControl)->action = liveTrackingProc;
    return noErr;
}

// ---- Identity ----

OSStatus SetControlID(ControlRef inControl, const ControlID* inID) {
    if (!IsControl(inControl) || !inID) return errUnknownControl;
    inControl->id = *inID;
    return noErr;
}

OSStatus GetControlID(ControlRef inControl, ControlID* outID) {
    if (!IsControl(inControl) || !outID) return errUnknownControl;
    *outID = inControl->id;
    return noErr;
}

OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl) {
    if (!inID || !outControl) return paramErr;
    *outControl = nullptr;
    // The first match in preorder wins: with duplicate IDs, a parent is found before its children
    // and an earlier sibling before a later one.
    for (ControlRef c : AllControls(inWindow)) {
        if (c->kind != ControlKind::Root && c->id.signature == inID->signature && c->id.id == inID->id) {
            *outControl = c;
            return noErr;
        }
    }
    return errUnknownControl;
}

WindowRef GetControlOwner(ControlRef control) { return IsControl(control) ? control->window : nullptr; }

// ---- Values ----

static void valueChanged(ControlRef c) {
    if (c->kind == ControlKind::RadioGroup) {
        for (size_t i = 0; i < c->children.size(); ++i) {
            ControlRef child = c->children[i];
            if (child->kind != ControlKind::RadioButton) continue;
            SInt32 v = SInt32(i + 1) == c->value ? 1 : 0;
            if (child->value != v) {
                child->value = v;
                if (IsControlVisible(child)) DrawInWindow(child);
            }
        }
    }
    if (IsControlVisible(c)) DrawInWindow(c);
}

void SetControl32BitValue(ControlRef theControl, SInt32 newValue) {
    if (!IsControl(theControl)) return;
    // An inverted range collapses to its minimum: minimum 0, maximum 10, new 15 gives 10; minimum
    // 5, maximum 2, new 0 gives 5.
    newValue = std::clamp(newValue, theControl->minimum, std::max(theControl->minimum, theControl->maximum));
    // An unchanged value returns early, so radio groups are not re-synchronised and nothing is
    // redrawn.
    if (theControl->value == newValue) return;
    theControl->value = newValue;
    // A list box stores the new value without being redrawn here.
    if (theControl->kind == ControlKind::ListBox) return;
    valueChanged(theControl);
}

SInt32 GetControl32BitValue(ControlRef theControl) { return IsControl(theControl) ? theControl->value : 0; }

void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum) {
    if (!IsControl(theControl)) return;
    // The maximum and then the value are pushed up to the new minimum, so minimum ≤ maximum and
    // minimum ≤ value hold afterwards; the control is redrawn even if nothing changed.
    theControl->minimum = newMinimum;
    if (theControl->maximum < newMinimum) theControl->maximum = newMinimum;
    if (theControl->value < newMinimum) theControl->value = newMinimum;
    if (IsControlVisible(theControl)) DrawInWindow(theControl);
}

void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum) {
    if (!IsControl(theControl)) return;
    // A maximum below the minimum becomes the minimum, and the value is pulled down to the new
    // maximum.
    theControl->maximum = std::max(newMaximum, theControl->minimum);
    if (theControl->value > theControl->maximum) theControl->value = theControl->maximum;
    if (IsControlVisible(theControl)) DrawInWindow(theControl);
}

SInt32 GetControl32BitMinimum(ControlRef theControl) { return IsControl(theControl) ? theControl->minimum : 0; }
SInt32 GetControl32BitMaximum(ControlRef theControl) { return IsControl(theControl) ? theControl->maximum : 0; }

// The 16-bit getters saturate: a 32-bit value of 40000 reads as 32767 and -40000 as -32768.
static SInt16 clamp16(SInt32 v) { return SInt16(std::clamp<SInt32>(v, -32768, 32767)); }

SInt16 GetControlValue(ControlRef theControl) { return clamp16(GetControl32BitValue(theControl)); }
void SetControlValue(ControlRef theControl, SInt16 newValue) { SetControl32BitValue(theControl, newValue); }
SInt16 GetControlMinimum(ControlRef theControl) { return clamp16(GetControl32BitMinimum(theControl)); }
void SetControlMinimum(ControlRef theControl, SInt16 newMinimum) { SetControl32BitMinimum(theControl, newMinimum); }
SInt16 GetControlMaximum(ControlRef theControl) { return clamp16(GetControl32BitMaximum(theControl)); }
void SetControlMaximum(ControlRef theControl, SInt16 newMaximum) { SetControl32BitMaximum(theControl, newMaximum); }
SInt32 GetControlViewSize(ControlRef theControl) { return IsControl(theControl) ? theControl->viewSize : 0; }

void SetControlViewSize(ControlRef theControl, SInt32 newViewSize) {
    if (!IsControl(theControl)) return;
    theControl->viewSize = newViewSize;
    if (IsControlVisible(theControl)) DrawInWindow(theControl);
}

SInt32 GetControlReference(ControlRef theControl) {
    // The stored pointer is narrowed to 32 bits here; the Ptr variants below keep the full
    // pointer.
    return IsControl(theControl) ? SInt32(intptr_t(theControl->reference)) : 0;
}

void SetControlReference(ControlRef theControl, SInt32 data) {
    if (IsControl(theControl)) theControl->reference = reinterpret_cast<void*>(intptr_t(data));
}

void* TbxGetControlReferencePtr(ControlRef theControl) { return IsControl(theControl) ? theControl->reference : nullptr; }
void TbxSetControlReferencePtr(ControlRef theControl, void* data) {
    if (IsControl(theControl)) theControl->reference = data;
}

void SetControlTitle(ControlRef theControl, ConstStr255Param title) {
    if (!IsControl(theControl)) return;
    theControl->title = title ? std::string(reinterpret_cast<const char*>(title + 1), title[0]) : "";
    // Erases and redraws the bounds, so a shorter title leaves no old text behind.
    if (IsControlVisible(theControl)) RedrawArea(theControl->window, theControl->bounds, nullptr);
}

void GetControlTitle(ControlRef theControl, Str255 title) {
    if (!title) return;
    // Cleared first, so an invalid control yields an empty title rather than the buffer's old
    // contents.
    title[0] = 0;
    if (!IsControl(theControl)) return;
    // Titles longer than 255 bytes are cut to the Pascal string limit.
    size_t n = std::min<size_t>(theControl->title.size(), 255);
    title[0] = UInt8(n);
    std::copy_n(theControl->title.data(), n, title + 1);
}

OSStatus SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString) {
    if (!IsControl(inControl)) return errUnknownControl;
    Str255 title;
    std::string text = cfToSystemText(inString);
    title[0] = UInt8(std::min<size_t>(text.size(), 255));
    std::copy_n(text.data(), title[0], title + 1);
    SetControlTitle(inControl, title);
    return noErr;
}

OSStatus CopyControlTitleAsCFString(ControlRef inControl, CFStringRef* outString) {
    if (!IsControl(inControl) || !outString) return errUnknownControl;
    *outString = CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(inControl->title.data()),
                                         CFIndex(inControl->title.size()), CFStringGetSystemEncoding(), false);
    return *outString ? OSStatus(noErr) : OSStatus(memFullErr);
}

SInt16 GetControlHilite(ControlRef control) {
    if (!IsControl(control)) return 0;
    // An inactive control, or one inside an inactive ancestor, reports the inactive part whatever
    // hilite it has stored.
    return IsControlActive(control) ? control->hilite : SInt16(kControlInactivePart);
}

void HiliteControl(ControlRef theControl, ControlPartCode hiliteState) {
    if (!IsControl(theControl)) return;
    // The inactive part means deactivation; the stored hilite is left as it was.
    if (hiliteState == kControlInactivePart) {
        DeactivateControl(theControl);
        return;
    }
    if (theControl->hilite == hiliteState) return;
    theControl->hilite = hiliteState;
    if (IsControlVisible(theControl)) DrawInWindow(theControl);
}

Boolean IsControlHilited(ControlRef control) {
    SInt16 h = GetControlHilite(control);
    // Zero means no part is highlighted, so neither 0 nor the inactive part counts as highlighted.
    return h != 0 && h != kControlInactivePart;
}

OSStatus GetControlFeatures(ControlRef inControl, UInt32* outFeatures) {
    if (!IsControl(inControl) || !outFeatures) return errUnknownControl;
    *outFeatures = Features(inControl);
    return noErr;
}

SInt16 GetControlVariant(ControlRef theControl) { return IsControl(theControl) ? theControl->variant : 0; }

void SetControlAction(ControlRef theControl, ControlActionUPP actionProc) {
    if (IsControl(theControl)) theControl->action = actionProc;
}

ControlActionUPP GetControlAction(ControlRef theControl) { return IsControl(theControl) ? theControl->action : nullptr; }
Handle GetControlDataHandle(ControlRef control) { return IsControl(control) ? control->dataHandle : nullptr; }

void SetControlDataHandle(ControlRef control, Handle dataHandle) {
    if (IsControl(control)) control->dataHandle = dataHandle;
}

MenuRef GetControlPopupMenuHandle(ControlRef control) { return IsControl(control) ? control->popupMenu : nullptr; }

void SetControlPopupMenuHandle(ControlRef control, MenuRef popupMenu) {
    // Only popup controls take a menu. A menu the control owned is disposed unless it is the one
    // being set again; the new menu is not owned, so the control will not dispose it.
    if (!IsControl(control) || control->kind != ControlKind::Popup) return;
    if (control->ownsPopupMenu && control->popupMenu != popupMenu) DisposeMenu(control->popupMenu);
    control->popupMenu = popupMenu;
    control->ownsPopupMenu = false;
    // The maximum follows the menu's item count, so the value can select any item.
    control->maximum = CountMenuItems(popupMenu);
    if (IsControlVisible(control)) DrawInWindow(control);
}

OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize, const void* inData) {
    if (!IsControl(inControl)) return errUnknownControl;
    return SetData(inControl, inPart, inTagName, inSize, inData);
}

OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inBufferSize, void* inBuffer,
                     Size* outActualSize) {
    if (!IsControl(inControl)) return errUnknownControl;
    return GetData(inControl, inPart, inTagName, inBufferSize, inBuffer, outActualSize);
}

OSErr GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size* outMaxSize) {
    if (!IsControl(inControl)) return errUnknownControl;
    // A zero-sized null buffer asks GetData only for the size.
    return GetData(inControl, inPart, inTagName, 0, nullptr, outMaxSize);
}

// ---- Visibility and geometry ----

Boolean IsControlVisible(ControlRef inControl) {
    if (!IsControl(inControl)) return false;
    // A control is visible only when its own flag and every ancestor's flag, the root included,
    // are set.
    for (ControlRef c = inControl; c; c = c->parent)
        if (!c->visible) return false;
    return true;
}

OSErr SetControlVisibility(ControlRef inControl, Boolean inIsVisible, Boolean inDoDraw) {
    if (!IsControl(inControl)) return errUnknownControl;
    bool was = IsControlVisible(inControl);
    // Captured before the flag changes, while a default button's ring is still part of the drawn
    // area.
    Rect area = DrawnArea(inControl);
    inControl->visible = inIsVisible;
    bool now = IsControlVisible(inControl);
    // Only a change in effective visibility is drawn: hiding a control inside a hidden parent
    // changes nothing on screen.
    if (inDoDraw && was != now) {
        if (now) {
            DrawInWindow(inControl);
        } else {
            RedrawArea(inControl->window, area, nullptr);
        }
    }
    return noErr;
}

void ShowControl(ControlRef theControl) { SetControlVisibility(theControl, true, true); }
void HideControl(ControlRef theControl) { SetControlVisibility(theControl, false, true); }

Boolean IsControlActive(ControlRef inControl) {
    if (!IsControl(inControl)) return false;
    for (ControlRef c = inControl; c; c = c->parent)
        if (!c->active) return false;
    return true;
}

void MoveControl(ControlRef theControl, SInt16 h, SInt16 v) {
    if (!IsControl(theControl)) return;
    Rect r = theControl->bounds;
    // Moves the top-left to (h, v) and keeps the size: bounds {10,20,30,80} moved to h 50, v 100
    // become {100,50,120,110}.
    OffsetRect(&r, short(h - r.left), short(v - r.top));
    SetControlBounds(theControl, &r);
}

void SizeControl(ControlRef theControl, SInt16 w, SInt16 h) {
    if (!IsControl(theControl)) return;
    Rect r = theControl->bounds;
    // The top-left stays fixed; width and height are measured from it.
    r.right = short(r.left + w);
    r.bottom = short(r.top + h);
    SetControlBounds(theControl, &r);
}

Rect* GetControlBounds(ControlRef control, Rect* bounds) {
    // An invalid control gives an empty rectangle; the pointer passed in is returned either way.
    if (bounds) *bounds = IsControl(control) ? control->bounds : Rect{0, 0, 0, 0};
    return bounds;
}

void SetControlBounds(ControlRef control, const Rect* bounds) {
    if (!IsControl(control) || !bounds) return;
    // The old drawn area is taken before the bounds change so the vacated pixels can be repaired.
    Rect old = DrawnArea(control);
    control->bounds = *bounds;
    if (control->kind == ControlKind::ListBox && control->list) {
        // A list box's list is kept in step with the control's new frame.
        TbxSetListFrame(control->list, bounds);
    }
    if (control->definition) Message(control, posCntl, 0);
    if (IsControlVisible(control) && control->kind != ControlKind::Root) {
        // The old area is erased and redrawn without this control, then the control is drawn at
        // its new place on top.
        RedrawArea(control->window, old, control);
        DrawInWindow(control);
    }
}

// ---- Drawing ----

void Draw1Control(ControlRef theControl) {
    if (IsControl(theControl) && IsControlVisible(theControl)) DrawInWindow(theControl);
}

void DrawOneControl(ControlRef theControl) { Draw1Control(theControl); }

void DrawControls(WindowRef theWindow) {
    // Draws the whole tree from the root down, visible controls only.
    if (ControlRef root = RootOf(theWindow, false)) DrawInWindow(root);
}

void UpdateControls(WindowRef inWindow, RgnHandle inUpdateRegion) {
    if (!inUpdateRegion) {
        DrawControls(inWindow);
        return;
    }
    for (ControlRef c : AllControls(inWindow)) {
        if (c->kind == ControlKind::Root || !IsControlVisible(c)) continue;
        // Tests plain bounds against the region, and each drawn control switches to the window's
        // port and restores the caller's port afterwards.
        if (RectInRgn(&c->bounds, inUpdateRegion)) {
            CGrafPtr savedPort;
            GDHandle savedDevice;
            GetGWorld(&savedPort, &savedDevice);
            SetPortWindowPort(inWindow);
            DrawOne(c);
            SetGWorld(savedPort, savedDevice);
        }
    }
}

OSErr DrawControlInCurrentPort(ControlRef inControl) {
    if (!IsControl(inControl)) return errUnknownControl;
    // Draws into whatever port is current, without switching ports, and only this control, not its
    // children.
    if (IsControlVisible(inControl)) DrawOne(inControl);
    return noErr;
}
