// Fuzzes the layout-file reader (JSON view trees with outlets and actions connected to an owner).
#include <toolbox/appkit.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

class FuzzOwner : public NSObject {
public:
    NSTextField* field = nullptr;
    NSButton* button = nullptr;
    void act(id) {}
};

NSClassRegistration<FuzzOwner, NSObject> g_owner = NSClassRegistration<FuzzOwner, NSObject>("FuzzLayoutOwner")
                                                       .outlet("field", &FuzzOwner::field)
                                                       .outlet("button", &FuzzOwner::button)
                                                       .action("act:", &FuzzOwner::act);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzOwner owner;
    std::string why;
    std::unique_ptr<NSView> top(
        TbxLoadLayoutFromText(std::string(reinterpret_cast<const char*>(data), size), &owner, &why));
    if (!top && (owner.field || owner.button)) __builtin_trap();  // a refused layout must leave the owner alone
    return 0;
}
