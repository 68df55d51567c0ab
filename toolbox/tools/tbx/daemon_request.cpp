#include "daemon_request.h"

#include "command.h"

#include <cstdio>

std::shared_ptr<IoregdLink> ConnectDaemon() {
    std::string error;
    auto link = IoregdLink::Connect(error);
    if (!link) throw TbxExit(3, "the registry daemon is not running (tbx kernel start): " + error);
    return link;
}

void AskDaemon(IoregdLink& link, IoregdWriter& request, DaemonAnswer& answer, const std::string& what) {
    if (!link.Call(request.Finish(), answer.body)) throw TbxExit(1, "the registry daemon did not answer");
    answer.reader = IoregdReader(answer.body.data(), answer.body.size());
    IoregdReply head = IoregdParseReplyHead(answer.reader);
    if (head.status != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", unsigned(head.status));
        std::string reason = head.status == int32_t(0xe00002f0)   ? "no such device"
                             : head.status == int32_t(0xe00002d9) ? "no driver serves the device"
                             : head.status == int32_t(0xe00002c2) ? "bad argument"
                                                                  : "failed";
        throw TbxExit(1, what + ": " + reason + " (" + code + ")");
    }
}
