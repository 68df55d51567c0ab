// Volume parameters of the one volume, the system disk.
#include "internal.h"

#include <cstddef>
#include <cstring>

namespace {

// Written into vMVersion of the caller's buffer.
const short kVolParmsVersion = 3;

}  // namespace

// The result goes into ioResult as well as being returned. ioActCount is set only when the volume
// and buffer are accepted.
OSErr PBHGetVolParmsSync(HParmBlkPtr paramBlock) {
    if (!paramBlock) return paramErr;
    OSErr result = noErr;
    if (!tbx_files::IsOurVolume(paramBlock->ioVRefNum)) {
        result = nsvErr;
    } else if (!paramBlock->ioBuffer || paramBlock->ioReqCount < 0) {
        // A null buffer or a negative request size is refused before anything is written.
        result = paramErr;
    } else {
        GetVolParmsInfoBuffer parms{};
        parms.vMVersion = kVolParmsVersion;
        parms.vMServerAdr = 0;  // local
        // Only the fields that fit whole into the caller's buffer are written.
        size_t wanted = size_t(paramBlock->ioReqCount);
        size_t given = 0;
        struct Field {
            size_t offset, size;
        };
        // Fields are listed in buffer order, and copying stops at the first field that does not
        // end within ioReqCount. ioActCount is the end offset of the last field copied, so an
        // ioReqCount of 0 copies nothing and reports 0.
        const Field fields[] = {
            {offsetof(GetVolParmsInfoBuffer, vMVersion), sizeof parms.vMVersion},
            {offsetof(GetVolParmsInfoBuffer, vMAttrib), sizeof parms.vMAttrib},
            {offsetof(GetVolParmsInfoBuffer, vMLocalHand), sizeof parms.vMLocalHand},
            {offsetof(GetVolParmsInfoBuffer, vMServerAdr), sizeof parms.vMServerAdr},
            {offsetof(GetVolParmsInfoBuffer, vMVolumeGrade), sizeof parms.vMVolumeGrade},
            {offsetof(GetVolParmsInfoBuffer, vMForeignPrivID), sizeof parms.vMForeignPrivID},
            {offsetof(GetVolParmsInfoBuffer, vMExtendedAttributes), sizeof parms.vMExtendedAttributes},
            {offsetof(GetVolParmsInfoBuffer, vMDeviceID), sizeof parms.vMDeviceID},
        };
        const auto* source = reinterpret_cast<const char*>(&parms);
        for (const Field& field : fields) {
            if (field.offset + field.size > wanted) break;
            std::memcpy(paramBlock->ioBuffer + field.offset, source + field.offset, field.size);
            given = field.offset + field.size;
        }
        paramBlock->ioActCount = long(given);
    }
    paramBlock->ioResult = result;
    return result;
}
