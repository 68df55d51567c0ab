// The layout windows' life: creation, content, applying the edited table, closing and disposal.
#include "editor/layout_window_variant.h"

#include "editor/usprefwindow.h"

#include "core/app_preferences.h"
#include "core/keycode_tables.h"
#include "framework/control_utilities.h"

#include <toolbox/memory.h>
#include <toolbox/resources.h>

// The US window's ids, handlers and error codes in the order LayoutVariant declares them; true
// selects the DIP switch steps in creation and content building.
const LayoutVariant kLayoutwindowUs = {
    kLayoutUs, kWindowkindLayoutUs, kUsContentDlog, kUsPicture, kUsLabels, kUsApply, kUsCancel, kUsInit, kUsKeylist,
    kUsMainPane, kUsMainBase, kUsFnPane, kUsFnBase, true,
    Close_Layoutwindow_Us, Click_Layoutwindow_Us, Keydown_Layoutwindow_Us, Idle_Layoutwindow_Us,
    Menuselect_Layoutwindow_Us, Makemenu_Layoutwindow_Us, Dragtrack_Layoutwindow_Us, Dragreceive_Layoutwindow_Us,
    Setup_Keylist_Us, Start_Tracking_Layoutwindow_Us, Active_Initbtn_Layoutwindow_Us, Repare_Vircode_Layoutwindow_Us,
    Change_Keycodetable_Layoutwindow_Us, Dispose_Layoutwindow_Us,
    170029, 170034, 170049, 170067, 170070, 170072, 170074, 170076, 170079, 170089, 170095,
    172458, 172461, 172475, 172478,
    170172, 170184, 170193, 170210, 170212, 170215, 170332, 170334, 170341,
};
// false turns off the switch steps and the first-run switch dialog, and makes creation store the
// extension block before the content is made.
const LayoutVariant kLayoutwindowJis = {
    kLayoutJis, kWindowkindLayoutJis, kJisContentDlog, kJisPicture, kJisLabels, kJisApply, kJisCancel, kJisInit,
    kJisKeylist, kJisMainPane, kJisMainBase, kJisFnPane, kJisFnBase, false,
    Close_Layoutwindow_Jis, Click_Layoutwindow_Jis, Keydown_Layoutwindow_Jis, Idle_Layoutwindow_Jis,
    Menuselect_Layoutwindow_Jis, Makemenu_Layoutwindow_Jis, Dragtrack_Layoutwindow_Jis, Dragreceive_Layoutwindow_Jis,
    Setup_Keylist_Jis, Start_Tracking_Layoutwindow_Jis, Active_Initbtn_Layoutwindow_Jis,
    Repare_Vircode_Layoutwindow_Jis, Change_Keycodetable_Layoutwindow_Jis, Dispose_Layoutwindow_Jis,
    160025, 160030, 160045, 160063, 160066, 160068, 160070, 160072, 160081, 160078, 0,
    162433, 162436, 162450, 162453,
    160161, 160173, 160182, 160199, 160201, 160204, 0, 0, 160299,
};

namespace {

// Reads a big-endian 16-bit value whatever the host's byte order; e.g. bytes 0x01 0x02 give 258.
SInt16 Read16(const UInt8* bytes) { return SInt16((bytes[0] << 8) | bytes[1]); }

// The stored switch settings of the preference file ('DSsw' 128); both off when there are none.
void Read_Dipswitches(SInt16* sw3, SInt16* sw4) {
    *sw3 = *sw4 = 0;
    // Get1Resource searches only the current resource file, so that file decides where the
    // settings come from.
    Handle settings = Get1Resource(kDipswitchResType, kDipswitchResId);
    // A record shorter than 8 bytes leaves both switches off; only bytes 4 to 7 are read.
    if (!settings || GetHandleSize(settings) < 8) return;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*settings);
    *sw3 = Read16(bytes + 4);
    *sw4 = Read16(bytes + 6);
}

// Keeps the underlying error on the error stack while the caller gets the code that names the
// failing step.
ErrorCode Pushed(ErrorCode received, ErrorCode own) {
    Stack_Error(received);
    return own;
}

// What both windows build: the pictures, the root control, the buttons and the key list, both panes with
// their keys and labels (the US window applies its switches to the main pane before its labels), the Fn pane
// hidden. Each window has its own codes for the steps.
struct ContentCodes {
    ErrorCode picture, labels, root, apply, cancel, init, keylistControl, keylistSetup, mainPane, mainKeys, stored,
        sw3, sw4, mainLabels, fnPane, fnKeys, fnLabels, hideFn;
};
const ContentCodes kUsContent = {.picture = 172037, .labels = 172039, .root = 172045, .apply = 172049,
                                 .cancel = 172052, .init = 172055, .keylistControl = 172059, .keylistSetup = 172061,
                                 .mainPane = 172065, .mainKeys = 172075, .stored = 172078, .sw3 = 172087,
                                 .sw4 = 172092, .mainLabels = 172099, .fnPane = 172104, .fnKeys = 172114,
                                 .fnLabels = 172120, .hideFn = 172123};
// The JIS variant runs no switch steps, so its zero sw3 and sw4 codes are never returned.
const ContentCodes kJisContent = {.picture = 162033, .labels = 162036, .root = 162044, .apply = 162048,
                                  .cancel = 162051, .init = 162054, .keylistControl = 162059, .keylistSetup = 162061,
                                  .mainPane = 162066, .mainKeys = 162076, .stored = 162081, .sw3 = 0, .sw4 = 0,
                                  .mainLabels = 162087, .fnPane = 162091, .fnKeys = 162101, .fnLabels = 162107,
                                  .hideFn = 162111};

// Builds into *ext in a fixed order and stops at the first failure; whatever was made before stays
// in *ext for the caller to store or release. Both sheets must exist before the key list and the
// panes, which are handed them.
ErrorCode Make_Content(const LayoutVariant& v, const ContentCodes& c, WindowRef window,
                       LayoutExtdata* ext) {
    ErrorCode err = Create_Pict_Gworld(v.picture, &ext->pict_gworld);
    if (err) return Pushed(err, c.picture);
    err = Create_Pict_Gworld(v.labels, &ext->keytop_gworld);
    if (err) return Pushed(err, c.labels);
    ControlRef root = nullptr;
    // A window may already have a root control; one is created only when none exists.
    if (GetRootControl(window, &root) != noErr) {
        OSStatus status = CreateRootControl(window, &root);
        if (status != noErr) return Pushed(status, c.root);
    }
    ControlRef control = nullptr;
    if ((err = Create_Control(window, v.apply, &control))) return Pushed(err, c.apply);
    if ((err = Create_Control(window, v.cancel, &control))) return Pushed(err, c.cancel);
    // control now holds the initialise button, which starts inactive; the variable is reused for
    // the key list next.
    if ((err = Create_Control(window, v.init, &control))) return Pushed(err, c.init);
    DeactivateControl(control);
    if ((err = Create_Control(window, v.keylist, &control))) return Pushed(err, c.keylistControl);
    if ((err = v.setupKeylist(control, ext->keytop_gworld))) return Pushed(err, c.keylistSetup);

    ControlRef pane = nullptr;
    if ((err = Create_Keyboardpane(window, v.mainPane, ext->pict_gworld, &pane))) return Pushed(err, c.mainPane);
    if ((err = Build_Keycontrol(pane, ext->pict_gworld, ext->keytop_gworld, v.mainBase, SInt16(v.mainBase + 2),
                                v.mainBase, v.mainBase, &ext->keycontrols)))
        return Pushed(err, c.mainKeys);
    Keycodetable stored;
    // The stored table is read once and labels both panes.
    if ((err = Get_Keycodetable_Fromres(v.layout, stored))) return Pushed(err, c.stored);
    if (v.dipSwitches) {
        // The switches change the keys' usages before the labels are given, so a swapped key shows the stored
        // code of its new usage.
        SInt16 sw3 = 0, sw4 = 0;
        Read_Dipswitches(&sw3, &sw4);
        if ((err = Dipsw3_Layoutwindow_Us(ext->keycontrols, sw3))) return Pushed(err, c.sw3);
        if ((err = Dipsw4_Layoutwindow_Us(ext->keycontrols, sw4))) return Pushed(err, c.sw4);
    }
    if ((err = Setkeytop_Keycontrol(ext->keycontrols, stored, v.labels, v.layout))) return Pushed(err, c.mainLabels);
    if ((err = Create_Keyboardpane(window, v.fnPane, ext->pict_gworld, &pane))) return Pushed(err, c.fnPane);
    if ((err = Build_Keycontrol(pane, ext->pict_gworld, ext->keytop_gworld, v.fnBase, SInt16(v.fnBase + 2), v.fnBase,
                                v.fnBase, &ext->fn_keycontrols)))
        return Pushed(err, c.fnKeys);
    if ((err = Setkeytop_Keycontrol(ext->fn_keycontrols, stored, v.labels, v.layout))) return Pushed(err, c.fnLabels);
    // The Fn pane is built and then hidden, so the window opens on the main pane, matching fn_mode
    // 0.
    if ((err = Visible_Keyboardpane(window, v.fnPane, false))) return Pushed(err, c.hideFn);
    return 0;
}

// The window size comes from the content DLOG's bounds, read as big-endian top, left, bottom,
// right; e.g. 0, 0, 300, 500 gives width 500 and height 300.
ErrorCode Create_Layoutwindow(const LayoutVariant& v) {
    Handle dlog = GetResource('DLOG', v.contentDlog);
    if (!dlog || GetHandleSize(dlog) < 8) return v.noDlog;
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*dlog);
    SInt16 width = SInt16(Read16(bytes + 6) - Read16(bytes + 2)), height = SInt16(Read16(bytes + 4) - Read16(bytes));
    // Only those four numbers are needed, so the resource is released before the window is made.
    ReleaseResource(dlog);

    WindowRef window = GetNewCWindow(kLayoutWind, nullptr, kFirstWindowOfClass);
    if (!window) return v.noWindow;
    SetThemeWindowBackground(window, kThemeBrushDialogBackgroundActive, false);
    SizeWindow(window, width, height, false);

    Rect position;
    // Without a saved rectangle the window goes to left 10, top 50; ConstrainWindowToScreen then
    // brings a saved position that is off-screen at least partly back onto a screen.
    if (Get_Preference(kMainWindowRectKey, &position, sizeof position)) SetRect(&position, 10, 50, 10, 50);
    MoveWindow(window, position.left, position.top, false);
    OSStatus status = ConstrainWindowToScreen(window, kWindowStructureRgn,
                                              kWindowConstrainMoveRegardlessOfFit | kWindowConstrainAllowPartial,
                                              nullptr, nullptr);
    if (status != noErr) return Pushed(status, v.constrain);

    ErrorCode err = Set_Windowdata(window, v.kind, v.close, nullptr, nullptr, v.click, nullptr, nullptr, nullptr,
                                   nullptr, v.keydown, v.idle, nullptr, v.menuselect, v.makemenu);
    if (err) return Pushed(err, v.windowdata);

    // Zeroed so that any part not yet made reads as null when the block is later read for
    // disposal.
    LayoutExtdata ext{};
    ext.tracking_upp = NewDragTrackingHandlerUPP(v.dragtrack);
    if (!ext.tracking_upp) return v.trackingRef;
    if ((status = InstallTrackingHandler(ext.tracking_upp, window, nullptr)) != noErr)
        return Pushed(status, v.trackingInstall);
    ext.receive_upp = NewDragReceiveHandlerUPP(v.dragreceive);
    if (!ext.receive_upp) return v.receiveRef;
    if ((status = InstallReceiveHandler(ext.receive_upp, window, nullptr)) != noErr)
        return Pushed(status, v.receiveInstall);

    // The US content is built into ext through out-pointers, and the block is stored only after
    // the build succeeds.
    if (v.dipSwitches) {
        if ((err = Makecontent_Layoutwindow_Us(window, &ext.pict_gworld, &ext.keytop_gworld, &ext.keycontrols,
                                               &ext.fn_keycontrols)))
            return Pushed(err, v.content);
        ext.fn_mode = 0;
        if ((err = Set_Windowextdata(window, &ext, sizeof ext))) return Pushed(err, v.storeExt);
    } else {
        // The JIS window stores the block with its handler references first; its content fills it in.
        if ((err = Set_Windowextdata(window, &ext, sizeof ext))) return Pushed(err, v.storeExt);
        // This reads the stored block, adds what it makes and stores the block back.
        if ((err = Makecontent_Layoutwindow_Jis(window))) return Pushed(err, v.content);
    }
    ShowWindow(window);

    // On the first run the switches have never been set: the dialog asks for them.
    if (v.dipSwitches && !Get1Resource(kDipswitchResType, kDipswitchResId)) {
        LayoutExtdata stored{};
        // The key table is read back from the stored block, the one the switch dialog is given.
        Get_Windowextdata(window, &stored);
        if ((err = Create_Usprefwindow(stored.keycontrols))) return Pushed(err, v.prefwindow);
    }
    return 0;
}

// Releases both panes' keys and contents and both pictures, then stores the block with those
// fields null so it no longer refers to them; the drag handler references stay for Dispose_Window.
void Clear_Content(const LayoutVariant& v, WindowRef window) {
    LayoutExtdata ext{};
    // With no stored block there is nothing to release.
    if (Get_Windowextdata(window, &ext)) return;
    Clear_All_Keycontrol(ext.keycontrols);
    Clear_Keyboardpane(Find_Control_Byid(window, v.mainPane));
    Clear_All_Keycontrol(ext.fn_keycontrols);
    Clear_Keyboardpane(Find_Control_Byid(window, v.fnPane));
    if (ext.pict_gworld) DisposeGWorld(ext.pict_gworld);
    if (ext.keytop_gworld) DisposeGWorld(ext.keytop_gworld);
    LayoutExtdata cleared = ext;
    cleared.keycontrols = cleared.fn_keycontrols = nullptr;
    cleared.pict_gworld = cleared.keytop_gworld = nullptr;
    Set_Windowextdata(window, &cleared, sizeof cleared);
}

void Dispose_Window(const LayoutVariant& v, WindowRef window) {
    // A switch dialog still open refers to this window's key table: it goes first.
    LayoutExtdata ext{};
    // This copy is taken before Clear_Content nulls the stored key tables, so the key table and
    // the handler references are still at hand.
    bool haveExt = Get_Windowextdata(window, &ext) == 0;
    if (haveExt && ext.keycontrols) Close_Usprefwindow_Of(ext.keycontrols);
    Clear_Content(v, window);
    if (haveExt) {
        if (ext.tracking_upp) {
            // Each handler is removed from the window before its UPP is disposed.
            RemoveTrackingHandler(ext.tracking_upp, window);
            DisposeDragTrackingHandlerUPP(ext.tracking_upp);
        }
        if (ext.receive_upp) {
            RemoveReceiveHandler(ext.receive_upp, window);
            DisposeDragReceiveHandlerUPP(ext.receive_upp);
        }
    }
    Dispose_Windowdata(window);
    DisposeWindow(window);
}

// Starts from the stored table and overwrites the entry at each key's usage (its control value)
// with the key's code, for both panes; usages outside 0 to 255 are skipped. E.g. a key with value
// 12 and code 40 sets table[12] = 40. A usage present in both panes ends with the Fn pane's code,
// since that pane is applied second.
ErrorCode Change_Keycodetable(const LayoutVariant& v, WindowRef window) {
    LayoutExtdata ext{};
    ErrorCode err = Get_Windowextdata(window, &ext);
    if (err) return Pushed(err, v.applyNoExt);
    Keycodetable table;
    if ((err = Get_Keycodetable_Fromres(v.layout, table))) return Pushed(err, v.applyStored);
    for (KeycontrolTable keys : {ext.keycontrols, ext.fn_keycontrols}) {
        for (SInt16 position = 0; position < kKeycontrolCount; ++position) {
            ControlRef key = Keycontrol_At(keys, position);
            if (!key) continue;
            SInt16 usage = GetControlValue(key);
            if (usage >= 0 && usage < 256) table[usage] = Get_Vircode_Keycontrol(key);
        }
    }
    // The table is saved to the resource first, and sent to the driver only if that succeeds.
    if ((err = Change_Keycodetable_Res(v.layout, table))) return Pushed(err, v.applyStore);
    if ((err = Set_Keycodetable_Indriver(table))) return Pushed(err, v.applyDriver);
    return 0;
}

}  // namespace

// Saves the global port rectangle as the position that Create_Layoutwindow reads, hides the window
// and lets the variant dispose of it; a null window is ignored, and the result is always 0.
ErrorCode Layout_Close(const LayoutVariant& v, WindowRef window) {
    if (!window) return 0;
    Rect bounds;
    if (GetWindowBounds(window, kWindowGlobalPortRgn, &bounds) == noErr)
        Save_Preference(kMainWindowRectKey, &bounds, sizeof bounds);
    HideWindow(window);
    v.dispose(window);
    return 0;
}

ErrorCode Create_Layoutwindow_Us() { return Create_Layoutwindow(kLayoutwindowUs); }
ErrorCode Create_Layoutwindow_Jis() { return Create_Layoutwindow(kLayoutwindowJis); }

// Every out-pointer must be non-null before anything is made; the four results are copied out only
// on success.
ErrorCode Makecontent_Layoutwindow_Us(WindowRef window, GWorldPtr* pictGworld, GWorldPtr* keytopGworld,
                                      KeycontrolTable* keycontrols, KeycontrolTable* fnKeycontrols) {
    if (!pictGworld || !keytopGworld || !keycontrols || !fnKeycontrols) return 172034;
    LayoutExtdata ext{};
    ErrorCode err = Make_Content(kLayoutwindowUs, kUsContent, window, &ext);
    if (err) return err;
    *pictGworld = ext.pict_gworld;
    *keytopGworld = ext.keytop_gworld;
    *keycontrols = ext.keycontrols;
    *fnKeycontrols = ext.fn_keycontrols;
    return 0;
}

ErrorCode Makecontent_Layoutwindow_Jis(WindowRef window) {
    LayoutExtdata ext{};
    // The block, with its handler references, must already be stored by Create_Layoutwindow;
    // Make_Content adds to it.
    ErrorCode err = Get_Windowextdata(window, &ext);
    if (err) return Pushed(err, 162029);
    err = Make_Content(kLayoutwindowJis, kJisContent, window, &ext);
    // What was made is stored even after a failure, so that the window's disposal releases it.
    ErrorCode stored = Set_Windowextdata(window, &ext, sizeof ext);
    // When both steps fail, the content's error is the one returned.
    if (err) return err;
    if (stored) return Pushed(stored, 162115);
    return 0;
}

// Entry points binding the shared steps to each variant; Layout_Close reaches disposal through the
// variant's dispose entry.
void Clearcontent_Layoutwindow_Us(WindowRef window) { Clear_Content(kLayoutwindowUs, window); }
void Clearcontent_Layoutwindow_Jis(WindowRef window) { Clear_Content(kLayoutwindowJis, window); }
void Dispose_Layoutwindow_Us(WindowRef window) { Dispose_Window(kLayoutwindowUs, window); }
void Dispose_Layoutwindow_Jis(WindowRef window) { Dispose_Window(kLayoutwindowJis, window); }
ErrorCode Close_Layoutwindow_Us(WindowRef window) { return Layout_Close(kLayoutwindowUs, window); }
ErrorCode Close_Layoutwindow_Jis(WindowRef window) { return Layout_Close(kLayoutwindowJis, window); }
ErrorCode Change_Keycodetable_Layoutwindow_Us(WindowRef window) { return Change_Keycodetable(kLayoutwindowUs, window); }
ErrorCode Change_Keycodetable_Layoutwindow_Jis(WindowRef window) { return Change_Keycodetable(kLayoutwindowJis, window); }
