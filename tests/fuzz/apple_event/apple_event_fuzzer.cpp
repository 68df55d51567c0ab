// libFuzzer target: the decoders of what arrives on a process's port (flattened Apple events and Carbon events).
// A decoded Apple event must flatten back to exactly the bytes it came from.
#include <toolbox/apple_events.h>
#include <toolbox/carbon_events.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AEDesc desc{typeNull, nullptr};
    if (TbxUnflattenDesc(data, size, &desc) == noErr) {
        std::vector<UInt8> again;
        TbxFlattenDesc(&desc, again);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
        long count = 0;
        if (AECountItems(&desc, &count) == noErr)
            for (long i = 1; i <= count; ++i) {
                AEDesc item{typeNull, nullptr};
                AEGetNthDesc(&desc, i, typeSInt32, nullptr, &item);  // coercions on whatever came
                AEDisposeDesc(&item);
            }
        AEDisposeDesc(&desc);
    }
    if (EventRef event = TbxUnflattenEvent(data, size)) ReleaseEvent(event);
    return 0;
}
