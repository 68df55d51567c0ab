// A small application of the emulated world for the process tests: it registers with a signature, installs the
// required Apple-event handlers and a user-session handler, runs the application event loop and writes every
// event it receives, one line each, to the file named by --out.
//
//   tbx_test_app --signature ABCD --name NAME --out FILE [--background] [--single]
//
// --from-bundle: take signature, name and the rest from the main bundle's Info.plist instead.
// --single: quit at once when another process with the same signature runs (the login agent's rule).
// Events 'test'/'echo' answer with their direct object, 'test'/'fail' fail with -1234.
#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>
#include <toolbox/processes.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

FILE* g_out = nullptr;

std::string code(UInt32 c) {
    char s[5] = {char(c >> 24), char(c >> 16), char(c >> 8), char(c), 0};
    return s;
}

void note(const std::string& line) {
    std::fprintf(g_out, "%s\n", line.c_str());
    std::fflush(g_out);
}

// "aevt oapp from=<serial> docs=<n>"
OSErr recordEvent(const AppleEvent* event) {
    UInt32 cls = 0, id = 0;
    AEGetAttributePtr(event, keyEventClassAttr, typeType, nullptr, &cls, 4, nullptr);
    AEGetAttributePtr(event, keyEventIDAttr, typeType, nullptr, &id, 4, nullptr);
    ProcessSerialNumber from{0, 0};
    AEGetAttributePtr(event, keyOriginalAddressAttr, typeProcessSerialNumber, nullptr, &from, sizeof from, nullptr);
    std::string line = code(cls) + " " + code(id) + " from=" + std::to_string(from.lowLongOfPSN);
    AEDescList docs;
    if (AEGetParamDesc(event, keyDirectObject, typeAEList, &docs) == noErr) {
        long count = 0;
        AECountItems(&docs, &count);
        line += " docs=" + std::to_string(count);
        for (long i = 1; i <= count; ++i) {
            char path[256] = {};
            Size size = 0;
            AEGetNthPtr(&docs, i, typeUTF8Text, nullptr, nullptr, path, sizeof path - 1, &size);
            line += std::string(" ") + path;
        }
        AEDisposeDesc(&docs);
    }
    note(line);
    return noErr;
}

OSErr startHandler(const AppleEvent* event, AppleEvent*, SRefCon) { return recordEvent(event); }

OSErr quitHandler(const AppleEvent* event, AppleEvent*, SRefCon) {
    recordEvent(event);
    QuitApplicationEventLoop();
    return noErr;
}

OSErr echoHandler(const AppleEvent* event, AppleEvent* reply, SRefCon) {
    recordEvent(event);
    AEDesc direct;
    OSErr err = AEGetParamDesc(event, keyDirectObject, typeWildCard, &direct);
    if (err != noErr) return err;
    if (reply->descriptorType != typeNull) AEPutParamDesc(reply, keyDirectObject, &direct);
    AEDisposeDesc(&direct);
    return noErr;
}

OSErr failHandler(const AppleEvent* event, AppleEvent*, SRefCon) {
    recordEvent(event);
    return -1234;
}

OSStatus sessionHandler(EventHandlerCallRef, EventRef event, void*) {
    note("session " + std::to_string(GetEventKind(event)));
    if (GetEventKind(event) == kEventSystemUserSessionActivated) {
        // like the agent: let the loop run a moment before acting on the activation (longer than the agent's
        // 0.1 s, so that a test can deliver a quit inside it)
        OSStatus status = RunCurrentEventLoop(0.5);
        note(status == eventLoopQuitErr ? "nested quit" : "nested done");
    }
    return eventNotHandledErr;
}

}  // namespace

int main(int argc, char** argv) {
    TbxProcessRegistration registration;
    const char* out = nullptr;
    bool single = false;
    bool fromBundle = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--signature" && i + 1 < argc && std::strlen(argv[i + 1]) == 4) {
            const char* s = argv[++i];
            registration.signature = OSType(UInt8(s[0])) << 24 | OSType(UInt8(s[1])) << 16 |
                                     OSType(UInt8(s[2])) << 8 | UInt8(s[3]);
        } else if (arg == "--name" && i + 1 < argc) {
            registration.name = argv[++i];
        } else if (arg == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else if (arg == "--background") {
            registration.backgroundOnly = true;
        } else if (arg == "--from-bundle") {
            fromBundle = true;
        } else if (arg == "--single") {
            single = true;
        } else {
            std::fprintf(stderr, "tbx_test_app: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (!out || !(g_out = std::fopen(out, "a"))) return 2;
#ifdef TBX_TEST_APP_HAS_CF
    OSErr registered = fromBundle ? TbxRegisterMainBundleProcess() : TbxRegisterProcess(registration);
#else
    OSErr registered = fromBundle ? OSErr(unimpErr) : TbxRegisterProcess(registration);
#endif
    if (OSErr err = registered; err != noErr) {
        note("register failed " + std::to_string(err));
        return 1;
    }
    TbxAddExitHook([] { note("exit hook"); });

    if (single) {
        int count = 0;
        ProcessSerialNumber psn{0, kNoProcess};
        while (GetNextProcess(&psn) == noErr) {
            ProcessInfoRec info{};
            info.processInfoLength = kProcessInfoRecClassicLength;
            if (GetProcessInformation(&psn, &info) == noErr && info.processSignature == registration.signature)
                ++count;
        }
        if (count > 1) {
            note("duplicate");
            ExitToShell();
        }
    }

    AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, NewAEEventHandlerUPP(startHandler), nullptr, false);
    AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, NewAEEventHandlerUPP(startHandler), nullptr, false);
    for (AEEventID id : {kAEQuitApplication, kAEQuitAll, kAEPrintDocuments})
        AEInstallEventHandler(kCoreEventClass, id, NewAEEventHandlerUPP(quitHandler), nullptr, false);
    AEInstallEventHandler('test', 'echo', NewAEEventHandlerUPP(echoHandler), nullptr, false);
    AEInstallEventHandler('test', 'fail', NewAEEventHandlerUPP(failHandler), nullptr, false);
    const EventTypeSpec sessionEvents[] = {{kEventClassSystem, kEventSystemUserSessionActivated},
                                           {kEventClassSystem, kEventSystemUserSessionDeactivated}};
    InstallEventHandler(GetApplicationEventTarget(), NewEventHandlerUPP(sessionHandler), 2, sessionEvents, nullptr,
                        nullptr);
    note("ready");
    RunApplicationEventLoop();
    note("end");
    return 0;
}
