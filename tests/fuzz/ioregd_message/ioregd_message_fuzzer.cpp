// Feeds arbitrary frame bodies to the registry daemon's decoder and, when one decodes, to its request handler
// (a registry without kexts, a session without a socket): no input may crash, hang or leak.
#include "ioregd_protocol.h"
#include "registry.h"
#include "server.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IoregdRequest request;
    if (!IoregdDecodeRequest(data, size, request)) return 0;
    if (request.op == kIoregdOpReload) return 0;  // reads the root's kexts: not a function of the input
    Registry registry;
    Server server(registry);
    Session session;
    // a plugged device first, so that requests naming device 1 and handle 1 reach real objects
    registry.Plug(0x7A5C, 0x65, "", false);
    IoregdWriter match(kIoregdOpMatch);
    match.matching({});
    const std::vector<uint8_t>& frame = match.Finish();
    server.HandleFrame(session, frame.data() + 4, frame.size() - 4);
    server.HandleFrame(session, data, size);
    return 0;
}
