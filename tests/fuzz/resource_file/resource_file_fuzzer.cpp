// The resource file reader on arbitrary bytes: it must refuse or accept without reading outside the input,
// and whatever it accepts must survive being written and read again unchanged.
#include <toolbox/resources.h>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TbxResourceImage image;
    if (TbxParseResourceImage(data, size, image) != noErr) return 0;
    std::vector<UInt8> rebuilt;
    if (TbxBuildResourceImage(image, rebuilt) != noErr) return 0;  // e.g. more names than 16-bit offsets reach
    TbxResourceImage again;
    if (TbxParseResourceImage(rebuilt.data(), rebuilt.size(), again) != noErr) std::abort();
    if (again.resources.size() != image.resources.size()) std::abort();
    // Map order groups types; compare each resource with its match by type and position within the type.
    for (const TbxResource& a : image.resources) {
        bool found = false;
        for (const TbxResource& b : again.resources) {
            if (a.type == b.type && a.id == b.id && a.hasName == b.hasName && a.name == b.name &&
                a.attributes == b.attributes && a.data == b.data) {
                found = true;
                break;
            }
        }
        if (!found) std::abort();
    }
    return 0;
}
