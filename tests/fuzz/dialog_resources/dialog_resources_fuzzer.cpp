// Fuzzes the 'DITL' and 'DLOG' decoders: the first byte chooses the decoder, the rest is the resource. Whatever is
// decoded must lie inside the input.
#include <toolbox/dialogs.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const UInt8* body = data + 1;
    size_t length = size - 1;
    if (data[0] & 1) {
        TbxDialogTemplate dialog;
        if (TbxDecodeDialogTemplate(body, length, &dialog) == noErr && dialog.title.size() > length) std::abort();
    } else {
        std::vector<TbxDialogItemTemplate> items;
        if (TbxDecodeItemList(body, length, &items) == noErr) {
            size_t total = 0;
            for (const auto& item : items) total += 14 + item.data.size();
            if (total + 2 > length) std::abort();
        }
    }
    return 0;
}
