// CFRunLoop, its sources, file-descriptor sources and timers over the run-loop core.
#include <toolbox/cf_runloop.h>

#include "runtime.h"  // the CF object model of toolbox_cf

#include <poll.h>
#include <unistd.h>

#include <algorithm>

struct __CFRunLoop : __CFRuntimeBase {
    __CFRunLoop() : __CFRuntimeBase(kTbxTypeIDRunLoop) { immortal = true; }
    bool waiting = false;
};

// A source: a descriptor the core loop watches while the source is in a run loop.
struct __CFRunLoopSource : __CFRuntimeBase {
    __CFRunLoopSource() : __CFRuntimeBase(kTbxTypeIDRunLoopSource) {}
    // Removing the item from the core loop here stops any later dispatch of the lambda that holds
    // this pointer, and the retain taken on the file descriptor in
    // CFFileDescriptorCreateRunLoopSource is given back.
    ~__CFRunLoopSource() override {
        TbxRunLoopRemove(item);
        if (fileDescriptor) CFRelease(fileDescriptor);
    }
    // Copied from the file descriptor or from the caller when the source is made, and never
    // changed afterwards.
    int fd = -1;
    std::function<void()> perform;        // a plain descriptor source
    CFFileDescriptorRef fileDescriptor = nullptr;  // or the file descriptor it belongs to
    // The core loop's ID while the source is added; membership is always asked of the core through
    // TbxRunLoopContains, not read from this value.
    TbxRunLoopItemID item = kTbxNoRunLoopItem;
    bool valid = true;

    short events() const;
    void fire(short revents);
};

struct __CFFileDescriptor : __CFRuntimeBase {
    __CFFileDescriptor() : __CFRuntimeBase(kTbxTypeIDFileDescriptor) {}
    ~__CFFileDescriptor() override {
        invalidate();
    }
    // Idempotent through valid. The context is released first, then the descriptor is closed, then
    // the source is detached, so a source still in the core loop is never polled on a closed
    // descriptor.
    void invalidate() {
        if (!valid) return;
        valid = false;
        if (context.release && context.info) context.release(context.info);
        if (closeOnInvalidate && fd >= 0) ::close(fd);
        if (source) {  // the source stays an object, but never fires again
            source->valid = false;
            TbxRunLoopRemove(source->item);
            source->item = kTbxNoRunLoopItem;
        }
    }
    // Pushes the new mask only to a source that is in the core loop; a source added later reads
    // the mask through events() when CFRunLoopAddSource registers it.
    void updateEvents() {
        if (source && TbxRunLoopContains(source->item)) TbxRunLoopSetDescriptorEvents(source->item, source->events());
    }
    int fd = -1;
    bool closeOnInvalidate = false;
    CFFileDescriptorCallBack callout = nullptr;
    CFFileDescriptorContext context{};
    // Holds at most the read and write callback bits, each of which is cleared when it fires.
    CFOptionFlags enabled = 0;
    bool valid = true;
    __CFRunLoopSource* source = nullptr;  // not retained: the source retains us
};

// A plain source always waits for input. A file descriptor source waits only for the types now
// enabled, so with both disabled its mask is 0.
short __CFRunLoopSource::events() const {
    if (!fileDescriptor) return POLLIN;
    short e = 0;
    if (fileDescriptor->enabled & kCFFileDescriptorReadCallBack) e |= POLLIN;
    if (fileDescriptor->enabled & kCFFileDescriptorWriteCallBack) e |= POLLOUT;
    return e;
}

// Maps poll results onto the enabled callback types. For example, POLLHUP with only reading
// enabled gives the read type, POLLERR with both enabled gives both, and POLLOUT with only reading
// enabled gives nothing and calls nothing.
void __CFRunLoopSource::fire(short revents) {
    if (!valid) return;
    if (!fileDescriptor) {
        if (perform) perform();
        return;
    }
    __CFFileDescriptor* f = fileDescriptor;
    CFOptionFlags types = 0;
    if ((revents & (POLLIN | POLLHUP | POLLERR)) && (f->enabled & kCFFileDescriptorReadCallBack))
        types |= kCFFileDescriptorReadCallBack;
    if ((revents & (POLLOUT | POLLERR)) && (f->enabled & kCFFileDescriptorWriteCallBack))
        types |= kCFFileDescriptorWriteCallBack;
    if (!types) return;
    f->enabled &= ~types;  // one-shot until enabled again
    // The mask drops the fired types before the callout, so the callout may enable them again and
    // have its change kept.
    f->updateEvents();
    // The callout may release or invalidate f, so a retain keeps f alive until the call returns.
    CFRetain(f);
    if (f->callout) f->callout(f, types, f->context.info);
    CFRelease(f);
}

struct __CFRunLoopTimer : __CFRuntimeBase {
    __CFRunLoopTimer() : __CFRuntimeBase(kTbxTypeIDRunLoopTimer) {}
    ~__CFRunLoopTimer() override {
        TbxRunLoopRemove(item);
        if (context.release && context.info) context.release(context.info);
    }
    // A wall-clock date, while the core counts monotonic seconds: it is turned into a delay from
    // CFAbsoluteTimeGetCurrent each time it is handed to the core.
    CFAbsoluteTime fireDate = 0;
    // Zero means one-shot, and CFRunLoopTimerCreate turns any negative interval into zero.
    CFTimeInterval interval = 0;
    CFRunLoopTimerCallBack callout = nullptr;
    CFRunLoopTimerContext context{};
    TbxRunLoopItemID item = kTbxNoRunLoopItem;
    bool inLoop = false;  // the core drops a one-shot timer before it fires: this says whether we hold a reference
    bool valid = true;
};

// No function here reads a mode argument: each thread has a single set of sources and timers.
const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");
const CFStringRef kCFRunLoopCommonModes = CFSTR("kCFRunLoopCommonModes");

namespace {

// The run loop keeps one reference to what is in it.
void removeTimerFromLoop(__CFRunLoopTimer* timer) {
    // The inLoop check makes removal idempotent, so the reference taken by CFRunLoopAddTimer is
    // released exactly once.
    if (!timer->inLoop) return;
    timer->inLoop = false;
    TbxRunLoopRemove(timer->item);
    timer->item = kTbxNoRunLoopItem;
    CFRelease(timer);
}

// The core never drops a descriptor item on its own, so its membership test can stand in for a
// flag. A second call finds the item gone and releases nothing.
void removeSourceFromLoop(__CFRunLoopSource* source) {
    if (!TbxRunLoopContains(source->item)) return;
    TbxRunLoopRemove(source->item);
    source->item = kTbxNoRunLoopItem;
    CFRelease(source);
}

void fireTimer(__CFRunLoopTimer* timer) {
    // The callout may invalidate the timer, which releases the loop's reference, so this retain
    // keeps it alive to the end.
    CFRetain(timer);
    if (timer->interval > 0) {
        // Moves the CF-side date forward in whole intervals until it passes now. For example, a
        // date of 100 with an interval of 10 and a current time of 125 goes to 110, 120 and then
        // 130.
        timer->fireDate += timer->interval;
        CFAbsoluteTime now = CFAbsoluteTimeGetCurrent();
        while (timer->fireDate <= now) timer->fireDate += timer->interval;
    }
    if (timer->callout) timer->callout(timer, timer->context.info);
    // a one-shot timer is done unless its callback gave it a new date
    if (timer->interval <= 0 && !TbxRunLoopContains(timer->item)) CFRunLoopTimerInvalidate(timer);
    CFRelease(timer);
}

}  // namespace

CFTypeID CFRunLoopGetTypeID() { return kTbxTypeIDRunLoop; }
CFTypeID CFRunLoopSourceGetTypeID() { return kTbxTypeIDRunLoopSource; }
CFTypeID CFRunLoopTimerGetTypeID() { return kTbxTypeIDRunLoopTimer; }
CFTypeID CFFileDescriptorGetTypeID() { return kTbxTypeIDFileDescriptor; }

CFRunLoopRef CFRunLoopGetCurrent() {
    // Each thread's loop is created on its first call and never deleted.
    thread_local __CFRunLoop* loop = new __CFRunLoop;
    return loop;
}

CFRunLoopRef CFRunLoopGetMain() {
    // Fixed on the first call. If that call comes from the thread whose ID equals the process ID,
    // it is that thread's own loop; if not, it is a separate object.
    static CFRunLoopRef main = ::gettid() == ::getpid() ? CFRunLoopGetCurrent() : new __CFRunLoop;
    return main;
}

void CFRunLoopRun() {
    // The call repeats as long as the result is timed out, so it returns only when the loop is
    // stopped, runs empty or ends a call some other way.
    while (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 1.0e10, false) == kCFRunLoopRunTimedOut) {
    }
}

SInt32 CFRunLoopRunInMode(CFStringRef mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    auto* loop = static_cast<__CFRunLoop*>(CFRunLoopGetCurrent());
    bool wasWaiting = loop->waiting;
    loop->waiting = true;
    // A negative time is clamped to 0 so that it never reaches the core, which would take it as no
    // deadline.
    SInt32 result = TbxRunLoopRun(std::max(0.0, seconds), returnAfterSourceHandled);
    // The earlier flag is put back rather than cleared, so a nested run leaves an outer run still
    // shown as waiting.
    loop->waiting = wasWaiting;
    return result;
}

void CFRunLoopStop(CFRunLoopRef rl) {
    // Stops whatever core run the calling thread is in; rl is only checked for null.
    if (rl) TbxRunLoopStop();
}

Boolean CFRunLoopIsWaiting(CFRunLoopRef rl) { return rl && rl->waiting; }
void CFRunLoopWakeUp(CFRunLoopRef) {}  // main thread only: nothing can be asleep while we run

void CFRunLoopAddSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    // Adding a source that is already in the loop does nothing, so the loop holds one reference at
    // most.
    if (!rl || !source || !source->valid || TbxRunLoopContains(source->item)) return;
    // The loop's reference, released by removeSourceFromLoop or by CFFileDescriptorInvalidate.
    CFRetain(source);
    source->item = TbxRunLoopAddDescriptor(source->fd, source->events(),
                                           [source](int, short revents) { source->fire(revents); });
}

void CFRunLoopRemoveSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    if (rl && source) removeSourceFromLoop(source);
}

Boolean CFRunLoopContainsSource(CFRunLoopRef rl, CFRunLoopSourceRef source, CFStringRef mode) {
    return rl && source && TbxRunLoopContains(source->item);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
    if (!source || !source->valid) return;
    // valid is cleared first, so fire ignores any dispatch that is still under way.
    source->valid = false;
    removeSourceFromLoop(source);
}

Boolean CFRunLoopSourceIsValid(CFRunLoopSourceRef source) { return source && source->valid; }

CFRunLoopSourceRef TbxRunLoopSourceCreateWithDescriptor(int fd, std::function<void()> perform) {
    // A negative descriptor or an empty callback gives null. The new source fires only after
    // CFRunLoopAddSource.
    if (fd < 0 || !perform) return nullptr;
    auto* source = new __CFRunLoopSource;
    source->fd = fd;
    source->perform = std::move(perform);
    return source;
}

CFFileDescriptorRef CFFileDescriptorCreate(CFAllocatorRef, CFFileDescriptorNativeDescriptor fd,
                                           Boolean closeOnInvalidate, CFFileDescriptorCallBack callout,
                                           const CFFileDescriptorContext* context) {
    if (fd < 0) return nullptr;
    auto* f = new __CFFileDescriptor;
    f->fd = fd;
    f->closeOnInvalidate = closeOnInvalidate;
    f->callout = callout;
    if (context) {
        f->context = *context;
        // info is kept through the context's retain when both are given, and released once by
        // invalidate.
        if (f->context.retain && f->context.info) f->context.info = const_cast<void*>(f->context.retain(f->context.info));
    }
    return f;
}

CFFileDescriptorNativeDescriptor CFFileDescriptorGetNativeDescriptor(CFFileDescriptorRef f) { return f ? f->fd : -1; }

void CFFileDescriptorEnableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
    if (!f || !f->valid) return;
    f->enabled |= callBackTypes & (kCFFileDescriptorReadCallBack | kCFFileDescriptorWriteCallBack);
    f->updateEvents();
}

void CFFileDescriptorDisableCallBacks(CFFileDescriptorRef f, CFOptionFlags callBackTypes) {
    if (!f) return;
    // Unlike enabling, this also runs on an invalid object, and it can clear any bits.
    f->enabled &= ~callBackTypes;
    f->updateEvents();
}

void CFFileDescriptorInvalidate(CFFileDescriptorRef f) {
    if (!f || !f->valid) return;
    __CFRunLoopSource* source = f->source;
    // The core item is removed and reset before invalidate, so invalidate's own detach finds
    // nothing to remove. The loop's reference is released last because nothing touches f after
    // that.
    if (source && TbxRunLoopContains(source->item)) {
        TbxRunLoopRemove(source->item);
        source->item = kTbxNoRunLoopItem;
        f->invalidate();
        CFRelease(source);  // the run loop's reference; may free the source and with it f
        return;
    }
    f->invalidate();
}

Boolean CFFileDescriptorIsValid(CFFileDescriptorRef f) { return f && f->valid; }

CFRunLoopSourceRef CFFileDescriptorCreateRunLoopSource(CFAllocatorRef, CFFileDescriptorRef f, CFIndex) {
    if (!f || !f->valid) return nullptr;
    // A file descriptor has at most one source: asking again returns the same source, retained
    // once more for the caller.
    if (f->source) return static_cast<CFRunLoopSourceRef>(const_cast<void*>(CFRetain(f->source)));
    auto* source = new __CFRunLoopSource;
    source->fd = f->fd;
    // The source retains f, which keeps f alive at least as long as the source.
    source->fileDescriptor = static_cast<CFFileDescriptorRef>(const_cast<void*>(CFRetain(f)));
    f->source = source;
    return source;
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef, CFAbsoluteTime fireDate, CFTimeInterval interval,
                                       CFOptionFlags, CFIndex, CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
    auto* timer = new __CFRunLoopTimer;
    timer->fireDate = fireDate;
    // The flags and order arguments are ignored.
    timer->interval = interval > 0 ? interval : 0;
    timer->callout = callout;
    if (context) {
        timer->context = *context;
        if (timer->context.retain && timer->context.info)
            timer->context.info = const_cast<void*>(timer->context.retain(timer->context.info));
    }
    return timer;
}

void CFRunLoopAddTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    if (!rl || !timer || !timer->valid || timer->inLoop) return;
    CFRetain(timer);
    timer->inLoop = true;
    // A date in the past gives a negative delay, which the core clamps to zero. For example, a
    // date 5 s ago fires on the next turn.
    double delay = timer->fireDate - CFAbsoluteTimeGetCurrent();
    timer->item = TbxRunLoopAddTimer(delay, timer->interval, [timer] { fireTimer(timer); });
}

void CFRunLoopRemoveTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    if (rl && timer) removeTimerFromLoop(timer);
}

Boolean CFRunLoopContainsTimer(CFRunLoopRef rl, CFRunLoopTimerRef timer, CFStringRef mode) {
    // Reads inLoop rather than the core, so a one-shot timer still counts as in the loop while its
    // own callout runs after the core dropped it.
    return rl && timer && timer->inLoop;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
    if (!timer || !timer->valid) return;
    timer->valid = false;
    removeTimerFromLoop(timer);
}

Boolean CFRunLoopTimerIsValid(CFRunLoopTimerRef timer) { return timer && timer->valid; }
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) { return timer ? timer->fireDate : 0; }
CFTimeInterval CFRunLoopTimerGetInterval(CFRunLoopTimerRef timer) { return timer ? timer->interval : 0; }

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer, CFAbsoluteTime fireDate) {
    if (!timer || !timer->valid) return;
    timer->fireDate = fireDate;
    // A repeating or pending timer is rescheduled in place.
    if (TbxRunLoopContains(timer->item)) {
        TbxRunLoopSetTimerNextFire(timer->item, fireDate - CFAbsoluteTimeGetCurrent());
    } else if (timer->inLoop) {  // a one-shot timer being fired: it goes on with its new date
        // Adding the timer again makes the core contain it, so fireTimer does not invalidate it
        // after the callout. A timer that is not in a loop only stores the date, for a later
        // CFRunLoopAddTimer.
        timer->item = TbxRunLoopAddTimer(fireDate - CFAbsoluteTimeGetCurrent(), timer->interval,
                                         [timer] { fireTimer(timer); });
    }
}
