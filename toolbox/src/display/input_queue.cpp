// The raw input queue shared by the SDL back end and the control channel, and the host key hook.
#include "display_internal.h"

#include <deque>

namespace {

std::deque<TbxInputEvent>& queue() {
    static std::deque<TbxInputEvent> q;
    return q;
}

std::function<bool(const TbxHostKeyEvent&)>& hostKeyHook() {
    static std::function<bool(const TbxHostKeyEvent&)> hook;
    return hook;
}

// A person (or a runaway script) cannot usefully queue more than this; older moves are dropped first.
constexpr size_t kMaxQueued = 100000;

}  // namespace

void TbxQueueInput(const TbxInputEvent& event) {
    auto& q = queue();
    if (q.size() >= kMaxQueued) {
        for (auto it = q.begin(); it != q.end(); ++it) {
            if (it->kind == TbxInputKind::MouseMove) {
                q.erase(it);
                break;
            }
        }
        if (q.size() >= kMaxQueued) return;
    }
    q.push_back(event);
}

bool TbxTakeInput(TbxInputEvent* event) {
    auto& q = queue();
    if (q.empty()) return false;
    if (event) *event = q.front();
    q.pop_front();
    return true;
}

size_t TbxPendingInput() { return queue().size(); }

void TbxSetHostKeyHook(std::function<bool(const TbxHostKeyEvent&)> hook) { hostKeyHook() = std::move(hook); }

bool TbxHostKeyHookConsumes(const TbxHostKeyEvent& event) {
    auto& hook = hostKeyHook();
    return hook && hook(event);
}
