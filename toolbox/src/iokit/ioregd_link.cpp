#include "ioregd_link.h"

#include "ioregd_socket.h"

#include <unistd.h>

#include <cstring>

std::shared_ptr<IoregdLink> IoregdLink::Connect(std::string& error) {
    std::string path = IoregdSocketPath().string();
    int fd = IoregdConnectTo(path, error);
    if (fd < 0) return nullptr;
    std::shared_ptr<IoregdLink> link(new IoregdLink(fd));
    link->socketPath_ = path;
    return link;
}

IoregdLink::~IoregdLink() { Close(); }

void IoregdLink::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool IoregdLink::Send(const std::vector<uint8_t>& frame) {
    if (fd_ < 0) return false;
    if (IoregdSendAll(fd_, frame.data(), frame.size())) return true;
    Close();
    return false;
}

bool IoregdLink::Call(const std::vector<uint8_t>& frame, std::vector<uint8_t>& reply) {
    if (!Send(frame)) return false;
    uint16_t op = 0;
    std::memcpy(&op, frame.data() + 4, 2);
    for (;;) {
        if (!IoregdReadFrame(fd_, reply) || reply.size() < 2) {
            Close();
            return false;
        }
        uint16_t got = 0;
        std::memcpy(&got, reply.data(), 2);
        if (got & kIoregdEventBit && !(got & kIoregdReplyBit)) {
            kept_.push_back(std::move(reply));
            if (keptSignal_ >= 0) {
                uint64_t one = 1;
                if (write(keptSignal_, &one, 8) < 0) { /* already raised */ }
            }
            continue;
        }
        if (got == (op | kIoregdReplyBit) || got == (kIoregdOpError | kIoregdReplyBit)) return true;
        Close();  // out of step: nothing on this link can be trusted any more
        return false;
    }
}

bool IoregdLink::ReadEvent(std::vector<uint8_t>& body) {
    if (!kept_.empty()) {
        body = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    if (fd_ < 0) return false;
    if (IoregdReadFrame(fd_, body) && body.size() >= 2) return true;
    Close();
    return false;
}

IoregdReply IoregdParseReplyHead(IoregdReader& reader) {
    IoregdReply head;
    head.op = reader.u16();
    head.status = reader.i32();
    if (reader.failed()) head.status = int32_t(0xe00002bf);  // kIOReturnIPCError
    return head;
}
