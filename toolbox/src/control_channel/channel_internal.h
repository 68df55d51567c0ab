// Internal: what the control channel's files share.
#pragma once

#include <toolbox/control_channel.h>
