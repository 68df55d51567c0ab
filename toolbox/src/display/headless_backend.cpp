// The headless display: shows nothing. Input comes from the control channel; the screen stays readable as
// pixels and PNG screenshots.
#include "display_internal.h"

namespace {

class HeadlessBackend final : public TbxDisplayBackend {
public:
    const char* Name() const override { return "headless"; }
    void Present(const UInt32*, int, int, long, const Rect&) override {}
};

}  // namespace

std::unique_ptr<TbxDisplayBackend> TbxMakeHeadlessBackend() { return std::make_unique<HeadlessBackend>(); }
