#include "ioregd_link.h"

#include "ioregd_socket.h"

#include <toolbox/root.h>

#include <unistd.h>

#include <cstring>

std::shared_ptr<IoregdLink> IoregdLink::Connect(std::string& error) {
    std::string root = TbxRootDir().native();
    int fd = IoregdConnectTo(IoregdSocketPath(), error);
    if (fd < 0) return nullptr;
    std::shared_ptr<IoregdLink> link(new IoregdLink(fd));
    link->rootDir_ = std::move(root);
    return link;
}

IoregdLink::~IoregdLink() { Close(); }

void IoregdLink::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    readAhead_.clear();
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
    bool answered = false;
    while (nextFrame(reply)) {
        uint16_t got = 0;
        std::memcpy(&got, reply.data(), 2);
        if (got & kIoregdEventBit && !(got & kIoregdReplyBit)) {
            kept_.push_back(std::move(reply));
            continue;
        }
        answered = got == (op | kIoregdReplyBit) || got == (kIoregdOpError | kIoregdReplyBit);
        if (!answered) Close();  // out of step: nothing on this link can be trusted any more
        break;
    }
    if (HasKeptEvents()) raiseKeptSignal();
    return answered;
}

bool IoregdLink::ReadEvent(std::vector<uint8_t>& body) {
    if (!kept_.empty()) {
        body = std::move(kept_.front());
        kept_.pop_front();
        return true;
    }
    return nextFrame(body);
}

bool IoregdLink::HasKeptEvents() const { return !kept_.empty() || IoregdBufferedFrameSize(readAhead_) > 0; }

bool IoregdLink::nextFrame(std::vector<uint8_t>& body) {
    if (fd_ < 0) return false;
    long size;
    while ((size = IoregdBufferedFrameSize(readAhead_)) == 0)
        if (!IoregdReceiveSome(fd_, readAhead_)) break;
    if (size < 6) {  // the link broke, the frame is too long or has no operation code
        Close();
        return false;
    }
    body.assign(readAhead_.begin() + 4, readAhead_.begin() + size);
    readAhead_.erase(readAhead_.begin(), readAhead_.begin() + size);
    return true;
}

void IoregdLink::raiseKeptSignal() {
    if (keptSignal_ < 0) return;
    uint64_t one = 1;
    if (write(keptSignal_, &one, 8) < 0) { /* already raised */ }
}

IoregdReply IoregdParseReplyHead(IoregdReader& reader) {
    IoregdReply head;
    head.op = reader.u16();
    head.status = reader.i32();
    if (reader.failed()) head.status = int32_t(0xe00002bf);  // kIOReturnIPCError
    return head;
}
