/*
 * Forwards host key presses and releases, but not repeats, to the first USB keyboard the registry
 * daemon lists. HostKeyboard caches the daemon link and that keyboard's id. It drops both after
 * any failed call or nonzero reply status, so the next key looks them up again.
 */
#include "editor/host_keyboard.h"

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <toolbox/display.h>

#include <memory>
#include <string>

namespace {

// The daemon's link and the first keyboard's device id; looked up again after any failure.
struct HostKeyboard {
    std::shared_ptr<IoregdLink> link;
    UInt32 device = 0;
    bool found = false;

    bool Find() {
        if (found && link) return true;
        std::string error;
        link = IoregdLink::Connect(error);
        if (!link) return false;
        IoregdWriter request(kIoregdOpUsbList);
        std::vector<uint8_t> body;
        if (!link->Call(request.Finish(), body)) return Forget();
        IoregdReader reader(body.data(), body.size());
        // The first word after the reply head must be nonzero, and the word after it is taken as
        // the device id.
        if (IoregdParseReplyHead(reader).status != 0 || reader.u32() == 0 || reader.failed()) return Forget();
        device = reader.u32();
        found = !reader.failed();
        return found;
    }
    bool Forget() {
        link.reset();
        found = false;
        return false;
    }
    void Send(UInt16 usage, bool down) {
        if (usage == 0 || usage > 0xFF || !Find()) return;
        IoregdWriter request(kIoregdOpUsbKey);
        request.u32(device).u32(usage).u8(down);
        std::vector<uint8_t> body;
        if (!link->Call(request.Finish(), body)) {
            Forget();
            return;
        }
        IoregdReader reader(body.data(), body.size());
        if (IoregdParseReplyHead(reader).status != 0) Forget();  // the keyboard went: find the next one
    }
};

}  // namespace

void Connect_Host_Keyboard() {
    static bool connected = false;
    // A second call installs no second hook.
    if (connected) return;
    connected = true;
    // The hook holds the shared keyboard state for as long as it stays installed.
    auto keyboard = std::make_shared<HostKeyboard>();
    TbxSetHostKeyHook([keyboard](const TbxHostKeyEvent& key) {
        if (!key.repeat) keyboard->Send(key.usage, key.down);
        return false;
    });
}
