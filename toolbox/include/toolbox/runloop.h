// The run-loop core every event loop of the world is built on: file-descriptor sources and timers, dispatched
// from poll() on the thread that owns the loop. The application event loop, the GUI event queue (WaitNextEvent),
// the CoreFoundation run loop and IOKit notification ports all add their sources here.
//
// One loop per thread, created on first use; everything of the emulated Mac runs on the main thread. Callbacks may
// add and remove sources and timers, stop the loop and run it again (nested runs: a handler may run the loop for a
// moment, as the agent's session handler does). Times are seconds on the monotonic clock.
#pragma once

#include <toolbox/types.h>

#include <functional>

typedef UInt64 TbxRunLoopItemID;  // 0 is never a valid id
enum : TbxRunLoopItemID { kTbxNoRunLoopItem = 0 };

// What a descriptor source waits for (poll() event bits: POLLIN, POLLOUT); the callback gets the descriptor and
// the bits that came (POLLIN, POLLOUT, POLLHUP, POLLERR).
typedef std::function<void(int fd, short revents)> TbxFdCallback;
typedef std::function<void()> TbxTimerCallback;

// Why TbxRunLoopRun returned; the values are those of CFRunLoopRunInMode.
enum TbxRunLoopResult : SInt32 {
    kTbxRunLoopFinished = 1,       // nothing to wait for: no sources, no timers
    kTbxRunLoopStopped = 2,        // TbxRunLoopStop
    kTbxRunLoopTimedOut = 3,       // the time was up
    kTbxRunLoopHandledSource = 4,  // a source or timer was dispatched and returnAfterSourceHandled was set
};

// Seconds on the monotonic clock.
double TbxMonotonicSeconds();

// A descriptor source: the callback runs whenever poll() reports one of the events. The descriptor stays the
// caller's; remove the source before closing it.
TbxRunLoopItemID TbxRunLoopAddDescriptor(int fd, short events, TbxFdCallback callback);
// Changes what an existing descriptor source waits for (e.g. POLLOUT only while there is something to write).
void TbxRunLoopSetDescriptorEvents(TbxRunLoopItemID source, short events);

// A timer: first fires after `delay` seconds, then every `interval` seconds (0: once, then it is removed).
// A repeating timer that falls behind skips the missed firings instead of firing in a burst.
TbxRunLoopItemID TbxRunLoopAddTimer(double delay, double interval, TbxTimerCallback callback);
// Moves a timer's next firing to `delay` seconds from now (an invalidated or fired one-shot timer is not revived).
void TbxRunLoopSetTimerNextFire(TbxRunLoopItemID timer, double delay);

// Removes a source or a timer; safe from inside its own callback and for ids already gone.
void TbxRunLoopRemove(TbxRunLoopItemID item);
bool TbxRunLoopContains(TbxRunLoopItemID item);

// Runs the current thread's loop for at most `seconds` (negative: no limit), dispatching sources and timers.
// Returns at the first dispatch when returnAfterSourceHandled is set. With seconds 0 it dispatches what is ready
// and returns (kTbxRunLoopTimedOut when nothing was).
TbxRunLoopResult TbxRunLoopRun(double seconds, bool returnAfterSourceHandled = false);

// Makes the innermost active run return kTbxRunLoopStopped once the running callback returns. A stop while no
// run is active is remembered and ends the next run at once, as a quit that arrives early must not be lost.
void TbxRunLoopStop();

// Nesting depth of the current thread's loop (0 when it is not running).
int TbxRunLoopDepth();
