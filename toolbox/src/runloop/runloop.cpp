// The poll()-based run loop: one per thread.
#include <toolbox/runloop.h>

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace {

struct DescriptorSource {
    int fd;
    short events;
    TbxFdCallback callback;
};

// fireAt is on the TbxMonotonicSeconds scale. An interval of 0 means one-shot.
struct Timer {
    double fireAt;
    double interval;
    TbxTimerCallback callback;
};

// Sources and timers share one ID counter, so an ID names at most one item in either map. Items
// are kept in shared_ptr so a callback can remove its own item while it runs.
class RunLoop {
public:
    TbxRunLoopItemID addDescriptor(int fd, short events, TbxFdCallback callback) {
        TbxRunLoopItemID id = nextId_++;
        sources_.emplace(id, std::make_shared<DescriptorSource>(DescriptorSource{fd, events, std::move(callback)}));
        return id;
    }

    void setEvents(TbxRunLoopItemID id, short events) {
        if (auto it = sources_.find(id); it != sources_.end()) it->second->events = events;
    }

    TbxRunLoopItemID addTimer(double delay, double interval, TbxTimerCallback callback) {
        TbxRunLoopItemID id = nextId_++;
        double now = TbxMonotonicSeconds();
        timers_.emplace(id, std::make_shared<Timer>(Timer{now + std::max(0.0, delay), std::max(0.0, interval),
                                                          std::move(callback)}));
        return id;
    }

    void setNextFire(TbxRunLoopItemID id, double delay) {
        if (auto it = timers_.find(id); it != timers_.end())
            it->second->fireAt = TbxMonotonicSeconds() + std::max(0.0, delay);
    }

    // The ID lives in at most one map, and erasing a missing key does nothing, so removing an
    // unknown ID or kTbxNoRunLoopItem is harmless.
    void remove(TbxRunLoopItemID id) {
        sources_.erase(id);
        timers_.erase(id);
    }

    bool contains(TbxRunLoopItemID id) const { return sources_.count(id) || timers_.count(id); }

    void stop() { stopRequested_ = true; }
    int depth() const { return depth_; }

    TbxRunLoopResult run(double seconds, bool returnAfterSourceHandled) {
        struct Depth {
            int& d;
            explicit Depth(int& depth) : d(depth) { ++d; }
            ~Depth() { --d; }
        } nesting(depth_);
        // A negative time means no deadline.
        const double deadline = seconds < 0 ? std::numeric_limits<double>::infinity()
                                            : TbxMonotonicSeconds() + seconds;
        for (;;) {
            // A stop requested while no run was active ends the next run at once, and clears the
            // request.
            if (stopRequested_) {
                stopRequested_ = false;
                return kTbxRunLoopStopped;
            }
            // With no sources and no timers left, the loop returns instead of waiting forever.
            if (sources_.empty() && timers_.empty()) return kTbxRunLoopFinished;
            bool handled = turn(deadline);
            if (stopRequested_) {
                stopRequested_ = false;
                return kTbxRunLoopStopped;
            }
            if (handled && returnAfterSourceHandled) return kTbxRunLoopHandledSource;
            // Checked after a turn, so a call with 0 seconds still polls once.
            if (TbxMonotonicSeconds() >= deadline) return kTbxRunLoopTimedOut;
        }
    }

private:
    // One wait and the dispatch of what became ready. True when anything was dispatched.
    bool turn(double deadline) {
        double now = TbxMonotonicSeconds();
        // Wakes for the earliest of the deadline and every timer. Milliseconds are rounded up so
        // poll never wakes before a timer is due: for example, 2.3 ms waits 3. With no finite wake
        // time, -1 makes poll block.
        double wakeAt = deadline;
        for (const auto& [id, timer] : timers_) wakeAt = std::min(wakeAt, timer->fireAt);
        int timeoutMs = -1;
        if (std::isfinite(wakeAt)) {
            double wait = std::max(0.0, wakeAt - now);
            timeoutMs = int(std::min(std::ceil(wait * 1000.0), double(std::numeric_limits<int>::max())));
        }

        // Built again on every turn from the current sources, with IDs kept in parallel so each
        // result can be traced back.
        std::vector<pollfd> fds;
        std::vector<TbxRunLoopItemID> ids;
        for (const auto& [id, source] : sources_) {
            fds.push_back(pollfd{source->fd, source->events, 0});
            ids.push_back(id);
        }
        int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        // A failure other than EINTR counts as nothing ready. On EINTR ready stays negative, which
        // also skips dispatch.
        if (ready < 0 && errno != EINTR) ready = 0;

        bool handled = false;
        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = sources_.find(ids[i]);  // an earlier callback may have removed it
            if (it == sources_.end()) continue;
            std::shared_ptr<DescriptorSource> keep = it->second;
            keep->callback(keep->fd, fds[i].revents);
            handled = true;
            // A stop from a callback ends the turn before any timer fires.
            if (stopRequested_) return true;
        }
        return fireTimers() || handled;
    }

    bool fireTimers() {
        double now = TbxMonotonicSeconds();
        std::vector<std::pair<double, TbxRunLoopItemID>> due;
        for (const auto& [id, timer] : timers_)
            if (timer->fireAt <= now) due.emplace_back(timer->fireAt, id);
        // Sorted by due time and then by ID, so the most overdue timer fires first. Timers added
        // by callbacks are not in this list and wait for a later turn.
        std::sort(due.begin(), due.end());
        bool fired = false;
        for (const auto& [at, id] : due) {
            auto it = timers_.find(id);
            if (it == timers_.end() || it->second->fireAt > now) continue;  // removed or rescheduled meanwhile
            std::shared_ptr<Timer> keep = it->second;
            // A repeating timer is rescheduled before its callback, so a new date set inside the
            // callback wins. When whole intervals were missed, it keeps its phase: fireAt 10,
            // interval 3 and now 17 give 13, which is not after now, so 17 + 3 − (7 mod 3) = 19.
            if (keep->interval > 0) {
                double next = keep->fireAt + keep->interval;
                if (next <= now) next = now + keep->interval - std::fmod(now - keep->fireAt, keep->interval);
                keep->fireAt = next;
            } else {
                // A one-shot timer is erased before its callback, and keep holds it alive for the
                // call.
                timers_.erase(it);
            }
            keep->callback();
            fired = true;
            if (stopRequested_) break;
        }
        return fired;
    }

    std::map<TbxRunLoopItemID, std::shared_ptr<DescriptorSource>> sources_;
    std::map<TbxRunLoopItemID, std::shared_ptr<Timer>> timers_;
    TbxRunLoopItemID nextId_ = 1;
    bool stopRequested_ = false;
    int depth_ = 0;
};

RunLoop& current() {
    // One loop per thread: every Tbx function below works on the calling thread's loop.
    thread_local RunLoop loop;
    return loop;
}

}  // namespace

double TbxMonotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TbxRunLoopItemID TbxRunLoopAddDescriptor(int fd, short events, TbxFdCallback callback) {
    if (fd < 0 || !callback) return kTbxNoRunLoopItem;
    return current().addDescriptor(fd, events, std::move(callback));
}

void TbxRunLoopSetDescriptorEvents(TbxRunLoopItemID source, short events) { current().setEvents(source, events); }

TbxRunLoopItemID TbxRunLoopAddTimer(double delay, double interval, TbxTimerCallback callback) {
    if (!callback) return kTbxNoRunLoopItem;
    return current().addTimer(delay, interval, std::move(callback));
}

void TbxRunLoopSetTimerNextFire(TbxRunLoopItemID timer, double delay) { current().setNextFire(timer, delay); }
void TbxRunLoopRemove(TbxRunLoopItemID item) { current().remove(item); }
bool TbxRunLoopContains(TbxRunLoopItemID item) { return current().contains(item); }
TbxRunLoopResult TbxRunLoopRun(double seconds, bool returnAfterSourceHandled) {
    return current().run(seconds, returnAfterSourceHandled);
}
void TbxRunLoopStop() { current().stop(); }
int TbxRunLoopDepth() { return current().depth(); }
