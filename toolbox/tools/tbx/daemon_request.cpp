/*
 * Opens a link to the registry daemon once the root folder is confirmed to exist, and runs one
 * request over it. A missing root, a daemon not running, no answer or a non-zero reply status each
 * ends the command through TbxExit.
 */
#include "daemon_request.h"

#include "command.h"

#include <toolbox/errors.h>
#include <toolbox/root.h>

#include <filesystem>

std::shared_ptr<IoregdLink> ConnectDaemon() {
    std::error_code ec;
    if (!std::filesystem::is_directory(TbxRootDir(), ec))
        throw TbxExit(3, "there is no world at " + TbxRootDir().string() +
                             " (tbx root init makes one; scripts/run makes and starts one)");
    std::string error;
    auto link = IoregdLink::Connect(error);
    if (!link) throw TbxExit(3, "the registry daemon is not running (tbx kernel start): " + error);
    return link;
}

void AskDaemon(IoregdLink& link, IoregdWriter& request, DaemonAnswer& answer, const std::string& what) {
    if (!link.Call(request.Finish(), answer.body)) throw TbxExit(1, "the registry daemon did not answer");
    // The reader points into answer.body, so the caller must keep answer alive while it reads the
    // rest of the reply.
    answer.reader = IoregdReader(answer.body.data(), answer.body.size());
    IoregdReply head = IoregdParseReplyHead(answer.reader);
    if (head.status != 0) throw TbxExit(1, what + ": " + TbxErrorText(head.status));
}
