// Internal: what the control channel's files share.
#pragma once

#include <toolbox/control_channel.h>

// Serves a connected stream socket as a connection of the channel, as if it had been accepted from a peer of
// the same user (accepting does this; the request reader's fuzzer hands it one end of a socket pair). The
// channel owns the descriptor from then on and closes it when the connection ends.
void TbxControlChannelAdopt(int fd);
