// Module 6: the agent's Apple events. 'oapp' and 'odoc' do nothing (the work starts in Start_Appl); 'quit',
// 'quia' and 'pdoc' end the application event loop.
#include "agent/agent_lifecycle.h"

enum : ErrorCode {
    kErrStartUpp = 6016,
    kErrInstallOapp = 6018,
    kErrInstallOdoc = 6020,
    kErrQuitUpp = 6023,
    kErrInstallQuit = 6025,
    kErrInstallQuia = 6027,
    kErrInstallPdoc = 6029,
};

// 'oapp' and 'odoc' only need a success answer, because Start_Appl has already done the work.
OSErr Start_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) { return 0; }

OSErr Quit_Appleevent(const AppleEvent* event, AppleEvent* reply, SRefCon refcon) {
    QuitApplicationEventLoop();
    return 0;
}

// One UPP serves the two opening events and another serves the three ending ones. A failure
// returns the code of the step that failed, and the handlers installed before it stay in place.
ErrorCode Install_Appleevent() {
    AEEventHandlerUPP start = NewAEEventHandlerUPP(Start_Appleevent);
    if (start == nullptr) return kErrStartUpp;
    if (AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, start, 0, false) != noErr) return kErrInstallOapp;
    if (AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, start, 0, false) != noErr) return kErrInstallOdoc;
    AEEventHandlerUPP quit = NewAEEventHandlerUPP(Quit_Appleevent);
    if (quit == nullptr) return kErrQuitUpp;
    if (AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, quit, 0, false) != noErr) return kErrInstallQuit;
    if (AEInstallEventHandler(kCoreEventClass, kAEQuitAll, quit, 0, false) != noErr) return kErrInstallQuia;
    // 'pdoc' ends the event loop exactly as 'quit' and 'quia' do.
    if (AEInstallEventHandler(kCoreEventClass, kAEPrintDocuments, quit, 0, false) != noErr) return kErrInstallPdoc;
    return 0;
}
