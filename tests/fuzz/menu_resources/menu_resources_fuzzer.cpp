// Fuzzes the 'MENU' and 'MBAR' decoders: the first byte chooses the decoder, the rest is the resource.
#include <toolbox/menus.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const UInt8* body = data + 1;
    size_t length = size - 1;
    if (data[0] & 1) {
        std::vector<MenuID> ids;
        if (TbxDecodeMenuBarTemplate(body, length, &ids) == noErr && 2 + 2 * ids.size() > length) std::abort();
    } else {
        TbxMenuTemplate menu;
        if (TbxDecodeMenuTemplate(body, length, &menu) == noErr) {
            size_t total = 15 + menu.title.size();
            for (const auto& item : menu.items) total += 5 + item.text.size();
            if (total + 1 > length) std::abort();
        }
    }
    return 0;
}
