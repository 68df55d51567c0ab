// The TextEdit scrap: the program's own text scrap, moved to and from the clipboard's 'TEXT' flavour.
#include <toolbox/memory.h>
#include <toolbox/scrap.h>

#include <cstring>

namespace {

// Made on first use and shared by every function here, so the scrap lasts between calls; it starts
// as an empty handle.
Handle& scrapHandle() {
    static Handle h = NewHandle(0);
    return h;
}

}  // namespace

Handle TEScrapHandle() { return scrapHandle(); }
long TEGetScrapLength() { return scrapHandle() ? long(GetHandleSize(scrapHandle())) : 0; }

void TESetScrapLength(long length) {
    if (scrapHandle() && length >= 0) SetHandleSize(scrapHandle(), Size(length));
}

// Copies the clipboard's text flavour into the scrap handle; a clipboard with no text empties the
// scrap and still returns noErr.
OSErr TEFromScrap() {
    ScrapRef scrap = nullptr;
    OSStatus err = GetCurrentScrap(&scrap);
    if (err != noErr) return OSErr(err);
    Size size = 0;
    err = GetScrapFlavorSize(scrap, kScrapFlavorTypeText, &size);
    if (err == noTypeErr) {
        SetHandleSize(scrapHandle(), 0);
        return noErr;
    }
    if (err != noErr) return OSErr(err);
    SetHandleSize(scrapHandle(), size);
    if (MemError() != noErr) return MemError();
    err = GetScrapFlavorData(scrap, kScrapFlavorTypeText, &size, *scrapHandle());
    // The data call reports how many bytes it copied, so the handle is trimmed to that size.
    if (err == noErr) SetHandleSize(scrapHandle(), size);
    return OSErr(err);
}

OSErr TEToScrap() {
    OSStatus err = ClearCurrentScrap();
    if (err != noErr) return OSErr(err);
    ScrapRef scrap = nullptr;
    if ((err = GetCurrentScrap(&scrap)) != noErr) return OSErr(err);
    Size size = GetHandleSize(scrapHandle());
    // An empty scrap is put as a zero-length flavour with no data pointer.
    return OSErr(PutScrapFlavor(scrap, kScrapFlavorTypeText, kScrapFlavorMaskNone, size, size ? *scrapHandle() : nullptr));
}
