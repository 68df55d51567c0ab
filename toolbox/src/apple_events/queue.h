// Internal: the queue of received Apple events and the frames on a process's port.
#pragma once

#include "desc_tree.h"

#include <optional>

namespace tbx::ae {

// A received event and, when its sender waits, the connection to answer on.
struct ReceivedEvent {
    DescValue event;
    int replyFd = -1;
};

// Starts receiving when the process is registered and has not yet (queues the launch event).
void EnsureReceiving();
// Adds an event to the queue (events sent to ourselves, the launch event).
void Enqueue(ReceivedEvent received);
std::optional<ReceivedEvent> Dequeue();
const ReceivedEvent* QueueHead();
// Sends the reply to a waiting sender and closes the connection.
void SendReply(int fd, const DescValue& reply);

// Frames: u32 body length (big-endian), u8 kind, u8 flags, u16 reserved (0), then the body.
enum : UInt8 { kFrameWantsReply = 0x01 };
const size_t kFrameHeaderSize = 8;
const size_t kMaxFrameBody = 1u << 20;
std::vector<UInt8> MakeFrame(UInt8 kind, UInt8 flags, const std::vector<UInt8>& body);
// Writes all bytes to a blocking descriptor; false on error or after `seconds`.
bool WriteAll(int fd, const std::vector<UInt8>& bytes, double seconds);

// The class and id attributes of an event (0 when missing).
AEEventClass EventClassOf(const DescValue& event);
AEEventID EventIDOf(const DescValue& event);

}  // namespace tbx::ae
