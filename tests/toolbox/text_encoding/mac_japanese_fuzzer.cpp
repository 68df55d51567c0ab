// Fuzzer: MacJapanese bytes read strictly and for display. Whatever reads strictly writes back to the same
// bytes (apart from 0xFF, the read-only ellipsis), and display reading never fails or reads past the input.
#include <toolbox/text_encoding.h>

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string shown = TbxUnicodeFromMacText(data, size, kTextEncodingMacJapanese);
    if (shown.size() > size) std::abort();
    std::string input(reinterpret_cast<const char*>(data), size), utf8, back;
    if (TbxUtf8FromMacJapanese(input, utf8)) {
        if (!TbxMacJapaneseFromUtf8(utf8, back, nullptr)) std::abort();
        if (input.find('\xFF') == std::string::npos && back != input) std::abort();
    }
    return 0;
}
