// Fuzzes the 'CNTL' and 'ldes' decoders: the first byte chooses the decoder, the rest is the resource.
#include <toolbox/controls.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const UInt8* body = data + 1;
    size_t length = size - 1;
    if (data[0] & 1) {
        TbxListDescription description;
        if (TbxDecodeListDescription(body, length, &description) == noErr && length < 18) std::abort();
    } else {
        TbxControlTemplate control;
        if (TbxDecodeControlTemplate(body, length, &control) == noErr && 23 + control.title.size() > length) std::abort();
    }
    return 0;
}
