// Resource files named by the File Manager: creating a file with an empty map, opening by FSRef.
// Only the data fork (the empty fork name) holds a resource map here.
#include "resource_state.h"

#include <toolbox/files.h>

using namespace tbx_resources;

OSErr FSCreateResourceFile(const FSRef* parentRef, UniCharCount nameLength, const UniChar* name,
                           FSCatalogInfoBitmap whichInfo, const FSCatalogInfo* catalogInfo,
                           UniCharCount forkNameLength, const UniChar* forkName, FSRef* newRef, FSSpec* newSpec) {
    if (forkNameLength != 0) return setError(errFSBadForkName);
    FSRef created;
    if (OSErr err = FSCreateFileUnicode(parentRef, nameLength, name, whichInfo, catalogInfo, &created, newSpec);
        err != noErr)
        return setError(err);
    std::filesystem::path hostPath;
    std::vector<UInt8> bytes;
    OSErr err = TbxFSRefHostPath(&created, hostPath);
    if (err == noErr) err = TbxBuildResourceImage(TbxResourceImage{}, bytes);
    if (err == noErr) err = TbxWriteFileAtomically(hostPath, bytes);
    if (err != noErr) {
        FSDeleteObject(&created);  // no file without a map is left behind
        return setError(err);
    }
    if (newRef) *newRef = created;
    return setError(noErr);
}

OSErr FSOpenResourceFile(const FSRef* ref, UniCharCount forkNameLength, const UniChar* forkName, SInt8 permissions,
                         ResFileRefNum* refNum) {
    if (refNum) *refNum = -1;
    if (forkNameLength != 0) return setError(errFSBadForkName);
    if (!ref) return setError(paramErr);
    std::filesystem::path hostPath;
    if (OSErr err = TbxFSRefHostPath(ref, hostPath); err != noErr) return setError(err);
    return TbxOpenResFileAtPath(hostPath, permissions, refNum);
}

ResFileRefNum FSOpenResFile(const FSRef* ref, SInt8 permission) {
    ResFileRefNum refNum = -1;
    FSOpenResourceFile(ref, 0, nullptr, permission, &refNum);
    return refNum;
}
