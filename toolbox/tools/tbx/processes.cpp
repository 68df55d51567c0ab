// tbx ps: the live processes of the world; tbx send-ae: sends an Apple event and reports the reply.
#include "command.h"

#include <toolbox/apple_events.h>
#include <toolbox/errors.h>
#include <toolbox/processes.h>

#include <nlohmann/json.hpp>

#include <cstring>
#include <iomanip>
#include <iostream>
#include <memory>

namespace {

// Most significant byte first, so 0x61657674 prints as "aevt"; bytes are copied raw, with no hex
// fallback for unprintable ones.
std::string codeText(UInt32 code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char(code >> shift);
    return s;
}

// A four-character code as given on the command line: exactly four bytes ("PCxa", "psn " with its space).
UInt32 parseCode(const std::string& text, const char* what) {
    // Counts bytes, not characters: a four-byte code may not contain a multi-byte UTF-8 character.
    if (text.size() != 4) throw TbxExit(2, std::string(what) + " must be four characters: \"" + text + "\"");
    UInt32 code = 0;
    // The inverse of codeText: the first byte ends up in the high eight bits, so "quit" gives
    // 0x71756974.
    for (char c : text) code = code << 8 | UInt8(c);
    return code;
}

// Both forms show only the low long of each serial number; the JSON form adds type, system and
// launcher fields that the table leaves out.
void ps(bool json) {
    std::vector<TbxProcessEntry> live = TbxListProcesses();
    if (json) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& e : live)
            list.push_back({{"serial", e.psn.lowLongOfPSN},
                            {"pid", e.pid},
                            {"signature", codeText(e.signature)},
                            {"type", codeText(e.type)},
                            {"name", e.name},
                            {"bundle", e.bundlePath},
                            {"backgroundOnly", e.backgroundOnly},
                            {"systemProcess", e.systemProcess},
                            {"launcher", e.launcher.lowLongOfPSN}});
        // Invalid UTF-8 in a name or bundle path is replaced by U+FFFD instead of making dump
        // throw.
        std::cout << list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    // setw only pads, so a name longer than 28 characters pushes the BUNDLE column right rather
    // than being cut.
    std::cout << std::left << std::setw(8) << "SERIAL" << std::setw(8) << "PID" << std::setw(6) << "SIGN"
              << std::setw(4) << "BG" << std::setw(28) << "NAME"
              << "BUNDLE\n";
    for (const auto& e : live)
        std::cout << std::setw(8) << e.psn.lowLongOfPSN << std::setw(8) << e.pid << std::setw(6)
                  << codeText(e.signature) << std::setw(4) << (e.backgroundOnly ? "yes" : "no") << std::setw(28)
                  << e.name << e.bundlePath << "\n";
}

// Disposes its descriptor when it leaves scope, including when one of the TbxExit throws below
// unwinds the function.
struct DescGuard {
    AEDesc desc{typeNull, nullptr};
    ~DescGuard() { AEDisposeDesc(&desc); }
};

void sendAppleEvent(const std::string& signatureText, const std::string& classText, const std::string& idText,
                    double waitSeconds, const std::string& text) {
    OSType signature = parseCode(signatureText, "the signature");
    AEEventClass eventClass = parseCode(classText, "the event class");
    AEEventID eventID = parseCode(idText, "the event id");
    DescGuard address, event, reply;
    // The event is addressed to whichever process has this application signature.
    AECreateDesc(typeApplSignature, &signature, sizeof signature, &address.desc);
    OSErr err = AECreateAppleEvent(eventClass, eventID, &address.desc, kAutoGenerateReturnID, kAnyTransactionID,
                                   &event.desc);
    if (err == noErr && !text.empty())
        err = AEPutParamPtr(&event.desc, keyDirectObject, typeUTF8Text, text.data(), Size(text.size()));
    if (err != noErr) throw TbxExit(1, "cannot make the event: " + TbxErrorText(err));
    // Any positive --wait asks for a reply; the timeout is in ticks of 1/60 s, so 2.5 gives 150
    // and 0.01 truncates to 0.
    bool wait = waitSeconds > 0;
    err = AESend(&event.desc, &reply.desc, wait ? kAEWaitReply : kAENoReply, kAENormalPriority,
                 wait ? SInt32(waitSeconds * 60) : kAEDefaultTimeout, nullptr, nullptr);
    if (err != noErr) throw TbxExit(1, "AESend failed: " + TbxErrorText(err));
    if (!wait) {
        std::cout << "sent\n";
        return;
    }
    SInt32 handlerError = 0;
    // The result of this lookup is ignored, so a reply without an error number leaves handlerError
    // at 0 and counts as success.
    AEGetParamPtr(&reply.desc, keyErrorNumber, typeSInt32, nullptr, &handlerError, sizeof handlerError, nullptr);
    std::cout << "reply " << handlerError << "\n";
    char answer[1024];
    Size size = 0;
    // size is the result's full length, which may exceed the buffer; printing is clamped, so a
    // 3000-byte text shows its first 1024 bytes.
    if (AEGetParamPtr(&reply.desc, keyDirectObject, typeUTF8Text, nullptr, answer, sizeof answer, &size) == noErr)
        std::cout << "result " << std::string(answer, size_t(std::min<Size>(size, sizeof answer))) << "\n";
    // The reply and any result are printed before the exit with status 3.
    if (handlerError != 0) throw TbxExit(3, "the handler answered " + TbxErrorText(handlerError));
}

// The flag lives in a shared_ptr so it outlives the builder for the callback that reads it.
static TbxCommand psRegistration("ps", "List the live processes of the world", [](CLI::App& command) {
    auto json = std::make_shared<bool>(false);
    command.add_flag("--json", *json, "Print a JSON array");
    command.callback([json] { ps(*json); });
});

static TbxCommand sendRegistration(
    "send-ae", "Send an Apple event to the process with a signature and report the reply",
    [](CLI::App& command) {
        struct Options {
            std::string signature, eventClass, eventID, text;
            double wait = 0;
        };
        auto o = std::make_shared<Options>();
        command.add_option("SIGNATURE", o->signature, "The receiver's signature (four characters)")->required();
        command.add_option("CLASS", o->eventClass, "The event class (four characters), e.g. aevt")->required();
        command.add_option("ID", o->eventID, "The event id (four characters), e.g. quit")->required();
        // The default 0 sends without asking for a reply.
        command.add_option("--wait", o->wait,
                           "Wait up to this many seconds for the reply and print its error number (exit 3 when it "
                           "is not 0); without it the event is sent without a reply");
        command.add_option("--text", o->text, "A text direct object (typeUTF8Text)");
        command.footer("Exit status: 0 sent or answered without error, 1 not sent (no such process: -600), 3 the "
                       "handler answered with an error.");
        command.callback([o] { sendAppleEvent(o->signature, o->eventClass, o->eventID, o->wait, o->text); });
    });

}  // namespace
