// Reaching the registry daemon's socket, and moving frames over a blocking socket.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The daemon's socket in the root's run directory.
std::filesystem::path IoregdSocketPath();

// Binds (listen) or connects a Unix stream socket to a path. A path longer than a socket address can hold is
// reached through the folder's descriptor (/proc/self/fd/N/name), so deep roots work too. -1 with a message
// in error on failure.
int IoregdListenAt(const std::filesystem::path& socketPath, std::string& error);
int IoregdConnectTo(const std::filesystem::path& socketPath, std::string& error);

// Blocking frame I/O on a connected socket: false on a broken link.
bool IoregdSendAll(int fd, const void* data, size_t size);
// Reads one whole frame (length and body); the body lands in body. False at end of stream, on an error or on a
// body longer than kIoregdMaxFrame.
bool IoregdReadFrame(int fd, std::vector<uint8_t>& body);

// Waits until the socket has input and appends what has arrived to buffer, in one read (a whole frame as a
// rule); false at end of stream or on an error.
bool IoregdReceiveSome(int fd, std::vector<uint8_t>& buffer);

// The first frame in bytes read from a socket: its whole size (length word and body) once all of it has arrived,
// 0 while it has not, -1 when its length is beyond kIoregdMaxFrame.
long IoregdBufferedFrameSize(const std::vector<uint8_t>& buffer);
