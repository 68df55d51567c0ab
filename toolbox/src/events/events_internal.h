// Internal: what the Event Manager's files share.
#pragma once

#include <toolbox/events.h>

#include <cstring>

// Takes one raw input event (display.h) and applies it to the mouse, keyboard and event queues; false when
// none was waiting.
bool TbxTakeEventInputStep();
