// The hooks of the managers above the Window Manager: told when a window is disposed of and when part of its
// content was erased to the background.
#include "window_internal.h"

#include <algorithm>
#include <vector>

namespace {

// Never destroyed: a window disposed of by a static destructor at exit still finds the lists.
template <typename Hook>
std::vector<Hook>& hooks() {
    static auto& list = *new std::vector<Hook>;
    return list;
}

template <typename Hook>
void addHook(Hook hook) {
    auto& list = hooks<Hook>();
    if (hook && std::find(list.begin(), list.end(), hook) == list.end()) list.push_back(hook);
}

}  // namespace

void TbxAddWindowDisposeHook(TbxWindowDisposeHook hook) { addHook(hook); }
void TbxAddWindowEraseHook(TbxWindowEraseHook hook) { addHook(hook); }

void RunDisposeHooks(WindowRecord* w) {
    // A copy: a hook may add another one while it runs.
    std::vector<TbxWindowDisposeHook> list = hooks<TbxWindowDisposeHook>();
    for (TbxWindowDisposeHook hook : list) hook(w->ref);
}

void RunEraseHooks(WindowRecord* w, const Rect& local) {
    std::vector<TbxWindowEraseHook> list = hooks<TbxWindowEraseHook>();
    for (TbxWindowEraseHook hook : list) hook(w->ref, local);
}
