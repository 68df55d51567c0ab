// String lists ('STR#'): a u16 count, then that many Pascal strings; entries are numbered from 1.
#include "resource_state.h"

#include <toolbox/memory.h>

#include <cstring>

void GetIndString(Str255 theString, short strListID, short index) {
    if (!theString) return;
    theString[0] = 0;
    Handle list = GetResource('STR#', strListID);
    if (!list) return;  // ResError tells why; the string stays empty
    const size_t size = size_t(GetHandleSize(list));
    const UInt8* bytes = reinterpret_cast<const UInt8*>(*list);
    if (size < 2 || index < 1) return;
    const size_t count = size_t(bytes[0]) << 8 | bytes[1];
    if (size_t(index) > count) return;
    size_t at = 2;
    for (short i = 1; i < index; ++i) {
        if (at >= size) return;
        at += 1 + bytes[at];
    }
    if (at >= size || at + 1 + bytes[at] > size) return;  // a list cut short gives nothing beyond its end
    std::memcpy(theString, bytes + at, size_t(1) + bytes[at]);
}
