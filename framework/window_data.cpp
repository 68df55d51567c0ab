// Window records (module 80) and, in the editor, the window command-event handler (module 52).
#include "framework/window_data.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include <toolbox/memory.h>

#include <cstring>

namespace {

// Handed out for windows without a record. Every handler is the default, and Get_Windowdata
// overwrites the kind.
const WindowData kDefaultWindowdata = {Default_Close,      Default_Activate, Default_Update,     Default_Click,
                                       Default_Mousemove,  Default_Windowmove, Default_Grow,     Default_Zoom,
                                       Default_Keydown,    Default_Idle,     Default_Drop,       Default_Menuselect,
                                       Default_Makemenu,   kWindowkindNone};

template <typename Handler>
Handler orDefault(Handler handler, Handler fallback) {
    // Keeps the caller's handler unless it is null, so a stored record never holds a null handler
    // and dispatch can call any entry without a check.
    return handler ? handler : fallback;
}

#if VELKORA_VARIANT_EDITOR
// The record handle in the window's reference constant. A reference constant that is not a live handle large
// enough for a record (a window of someone else's that keeps a number there) counts as no record.
Handle recordHandle(WindowRef window) {
    Handle handle = reinterpret_cast<Handle>(GetWRefCon(window));
    if (!handle) return nullptr;
    Size size = GetHandleSize(handle);
    // A larger handle is accepted because an extension block may follow the record.
    if (MemError() != noErr || size < Size(sizeof(WindowData))) return nullptr;
    return handle;
}
#else
// Installer records live in window properties under this creator: tag 0 holds the record and tag 1
// the extension data.
const PropertyCreator kPropertyCreator = 'PCxp';
const PropertyTag kRecordTag = 0, kExtensionTag = 1;
#endif

}  // namespace

ErrorCode Set_Windowdata(WindowRef window, SInt16 kind, CloseHandler close, ActivateHandler activate,
                         UpdateHandler update, ClickHandler click, MousemoveHandler mousemove,
                         WindowmoveHandler windowmove, GrowHandler grow, ZoomHandler zoom, KeydownHandler keydown,
                         IdleHandler idle, DropHandler drop, MenuselectHandler menuselect, MakemenuHandler makemenu) {
#if VELKORA_VARIANT_EDITOR
    if (window == nullptr) return 80032;
#else
    if (window == nullptr) return 80034;
#endif
    // Null handlers are replaced by the defaults. Example: passing only close and update leaves
    // the other eleven handlers as defaults.
    WindowData record = {orDefault(close, Default_Close),
                         orDefault(activate, Default_Activate),
                         orDefault(update, Default_Update),
                         orDefault(click, Default_Click),
                         orDefault(mousemove, Default_Mousemove),
                         orDefault(windowmove, Default_Windowmove),
                         orDefault(grow, Default_Grow),
                         orDefault(zoom, Default_Zoom),
                         orDefault(keydown, Default_Keydown),
                         orDefault(idle, Default_Idle),
                         orDefault(drop, Default_Drop),
                         orDefault(menuselect, Default_Menuselect),
                         orDefault(makemenu, Default_Makemenu),
                         kind};
#if VELKORA_VARIANT_EDITOR
    // An existing record handle is reused, so a repeated call replaces the handlers without losing
    // the extension block.
    Handle handle = recordHandle(window);
    if (handle == nullptr) {
        // The new handle is zeroed, and its address goes into the reference constant, where
        // recordHandle reads it back.
        handle = NewHandleClear(sizeof(WindowData));
        if (handle == nullptr) return 80079;
        SetWRefCon(window, reinterpret_cast<long>(handle));
    }
    // Any extension block behind the record stays.
    std::memcpy(*handle, &record, sizeof record);
    // Its failure is reported after the record has already been stored.
    ErrorCode err = Install_Window_Event(window, kEventClassCommand, kEventCommandProcess, Default_Command_Process);
    if (err != 0) {
        Stack_Error(err);
        return 80090;
    }
#else
    // Each call overwrites the property with the new record.
    OSStatus status = SetWindowProperty(window, kPropertyCreator, kRecordTag, sizeof record, &record);
    if (status != noErr) {
        Stack_Error(status);
        return 80083;
    }
#endif
    return 0;
}

void Get_Windowdata(WindowRef window, WindowData* out) {
    if (out == nullptr) return;
    if (window != nullptr) {
#if VELKORA_VARIANT_EDITOR
        if (Handle handle = recordHandle(window)) {
            std::memcpy(out, *handle, sizeof *out);
            return;
        }
#else
        UInt32 actual = 0;
        // A property of a different size counts as no record.
        if (GetWindowProperty(window, kPropertyCreator, kRecordTag, sizeof *out, &actual, out) == noErr &&
            actual == sizeof *out)
            return;
#endif
    }
    *out = kDefaultWindowdata;
    // The kind tells a null window apart from a window that has no record.
    out->kind = window ? kWindowkindUnregistered : kWindowkindNone;
}

#if VELKORA_VARIANT_EDITOR

void Dispose_Windowdata(WindowRef window) {
    if (window == nullptr) return;
    if (Handle handle = recordHandle(window)) DisposeHandle(handle);
    // The reference constant is cleared either way, so later lookups find no record.
    SetWRefCon(window, 0);
}

SInt16 Get_Windowkind(WindowRef window) {
    WindowData record;
    Get_Windowdata(window, &record);
    return record.kind;
}

ErrorCode Set_Windowextdata(WindowRef window, const void* data, long size) {
    if (window == nullptr || data == nullptr) return 80156;
    if (size <= 0) return 80157;
    Handle handle = recordHandle(window);
    if (handle == nullptr) return 80160;
    // Example: 40 bytes of data make the handle sizeof(WindowData) + 40; any old extension,
    // whether shorter or longer, is replaced.
    Size wanted = Size(sizeof(WindowData)) + size;
    if (GetHandleSize(handle) != wanted) {
        SetHandleSize(handle, wanted);
        if (OSErr err = MemError(); err != noErr) {
            Stack_Error(err);
            return 80165;
        }
    }
    std::memcpy(*handle + sizeof(WindowData), data, size_t(size));
    return 0;
}

ErrorCode Get_Windowextdata(WindowRef window, void* buffer) {
    if (window == nullptr || buffer == nullptr) return 80181;
    Handle handle = recordHandle(window);
    if (handle == nullptr) return 80184;
    // Precondition: the buffer must hold the whole extension, whose size is the one last given to
    // Set_Windowextdata.
    Size extension = GetHandleSize(handle) - Size(sizeof(WindowData));
    if (extension <= 0) return 80187;
    std::memcpy(buffer, *handle + sizeof(WindowData), size_t(extension));
    return 0;
}

ErrorCode Install_Window_Event(WindowRef window, UInt32 eventClass, UInt32 eventKind, EventHandlerProcPtr handler) {
    if (window == nullptr || handler == nullptr) return 52017;
    EventTypeSpec type = {eventClass, eventKind};
    // The handler goes with the window: its reference is not kept.
    OSStatus status = InstallEventHandler(GetWindowEventTarget(window), NewEventHandlerUPP(handler), 1, &type,
                                          window, nullptr);
    if (status != noErr) {
        Stack_Error(status);
        return 52027;
    }
    return 0;
}

// Runs for command events sent to the window. Preferences and Quit become menu items and go to the
// record's menu-select handler; any other command passes on to the next handler.
OSStatus Default_Command_Process(EventHandlerCallRef nextHandler, EventRef event, void* userData) {
    HICommand command;
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr)
        return eventNotHandledErr;
    SInt16 item;
    if (command.commandID == kHICommandPreferences)
        item = kMenuitemPreferences;
    else if (command.commandID == kHICommandQuit)
        item = kMenuitemQuit;
    else
        return eventNotHandledErr;
    // userData is the window given at installation.
    WindowRef window = static_cast<WindowRef>(userData);
    WindowData record;
    Get_Windowdata(window, &record);
    // 128 is the same value as kMenuApplication.
    record.menuselect(window, 128, item);
    return noErr;
}

#else  // the installer

ErrorCode Set_Windowextdata(WindowRef window, const void* data, long size) {
    if (window == nullptr || data == nullptr) return 80140;
    // The property takes the caller's size, so each call replaces the stored extension whole.
    OSStatus status = SetWindowProperty(window, kPropertyCreator, kExtensionTag, UInt32(size), data);
    if (status != noErr) {
        Stack_Error(status);
        return 80147;
    }
    return 0;
}

ErrorCode Get_Windowextdata(WindowRef window, void* buffer) {
    if (window == nullptr || buffer == nullptr) return 80159;
    UInt32 size = 0;
    // The stored size is read first and the whole property is copied, so the buffer must hold the
    // size last set.
    OSStatus status = GetWindowPropertySize(window, kPropertyCreator, kExtensionTag, &size);
    if (status != noErr) {
        Stack_Error(status);
        return 80165;
    }
    status = GetWindowProperty(window, kPropertyCreator, kExtensionTag, size, nullptr, buffer);
    if (status != noErr) {
        Stack_Error(status);
        return 80173;
    }
    return 0;
}

#endif

#endif
