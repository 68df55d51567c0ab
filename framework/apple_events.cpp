// The required Apple events (module 3) and, in the installer, events sent to the system process (module 4).
#include "framework/apple_events.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

#include "framework/event_loop.h"

// One UPP serves both 'oapp' and 'odoc', another both 'pdoc' and 'quit'. Each step returns its own
// code, and handlers installed before a failing step stay installed.
ErrorCode Install_Appleevent() {
    // The installation status is not pushed: the caller ends the program with the returned code.
    AEEventHandlerUPP start = NewAEEventHandlerUPP(Start_Appleevent);
    if (start == nullptr) return 3017;
    if (AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, start, nullptr, false) != noErr) return 3019;
    if (AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, start, nullptr, false) != noErr) return 3021;
    AEEventHandlerUPP quit = NewAEEventHandlerUPP(Quit_Appleevent);
    if (quit == nullptr) return 3024;
    if (AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, quit, nullptr, false) != noErr) return 3026;
    if (AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, quit, nullptr, false) != noErr) return 3028;
    return 0;
}

// The event and reply are not read; printing and quitting both just set the end flag, and the loop
// acts on it.
OSErr Quit_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) {
    Set_Endflag();
    return noErr;
}

#if VELKORA_VARIANT_INSTALLER

ErrorCode Send_Appleevent_To_System(AEEventClass eventClass, AEEventID eventId) {
    // A high half of 0 and kSystemProcess in the low half address the system process.
    ProcessSerialNumber system = {0, kSystemProcess};
    AEAddressDesc address;
    AEInitializeDesc(&address);
    OSErr err = AECreateDesc(typeProcessSerialNumber, &system, sizeof system, &address);
    AppleEvent event;
    AEInitializeDesc(&event);
    // The address is needed only to make the event, so it is disposed as soon as the event exists.
    if (err == noErr) {
        err = AECreateAppleEvent(eventClass, eventId, &address, kAutoGenerateReturnID, kAnyTransactionID, &event);
        AEDisposeDesc(&address);
    }
    if (err != noErr) {
        Stack_Error(err);
        return 4027;
    }
    AppleEvent reply;
    AEInitializeDesc(&reply);
    const AESendMode mode = kAENoReply | kAEAlwaysInteract | kAECanSwitchLayer;  // 0x71
    // No reply is asked for, so the reply stays a null descriptor and disposing it costs nothing.
    err = AESend(&event, &reply, mode, kAENormalPriority, kAEDefaultTimeout, nullptr, nullptr);
    AEDisposeDesc(&event);
    AEDisposeDesc(&reply);
    if (err != noErr) {
        Stack_Error(err);
        return 4037;
    }
    return 0;
}

#endif

#endif
