// Requests of the tbx commands to the registry daemon: one link, one request, a reply whose status must be
// success (anything else ends the command with a message naming the request).
#pragma once

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <memory>
#include <string>
#include <vector>

// The reply's body and a reader positioned after its status.
struct DaemonAnswer {
    std::vector<uint8_t> body;
    IoregdReader reader{nullptr, 0};
};

// A link to the daemon of the current root; ends the command (status 3) when none runs.
std::shared_ptr<IoregdLink> ConnectDaemon();
// Sends the request and reads its reply; ends the command (status 1) when there is none or it failed.
void AskDaemon(IoregdLink& link, IoregdWriter& request, DaemonAnswer& answer, const std::string& what);
