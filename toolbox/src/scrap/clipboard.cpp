// The system clipboard: one file per user in the root's run directory, "clipboard-<user>", holding a generation
// number and the flavours. Every change rewrites it atomically (temporary file, fsync, rename), so another
// process never reads half a clipboard. A ScrapRef names one generation: once any process clears the clipboard,
// older references are refused (badScrapRefErr).
//
// File layout (big-endian): "TbxClip1", u64 generation, u32 flavour count, then per flavour: type, flags, u32
// size and the bytes.
#include <toolbox/files.h>
#include <toolbox/root.h>
#include <toolbox/scrap.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

// Holds only the generation the holder believes current.
struct OpaqueScrapRef {
    UInt64 generation = 0;
};

namespace {

struct Flavor {
    ScrapFlavorType type;
    ScrapFlavorFlags flags;
    std::vector<UInt8> data;
};

struct Clipboard {
    UInt64 generation = 0;
    std::vector<Flavor> flavors;
};

constexpr char kMagic[8] = {'T', 'b', 'x', 'C', 'l', 'i', 'p', '1'};

// Reads four bytes big-endian, the reverse of putU32.
UInt32 readU32(const UInt8* p) { return UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | p[3]; }

void putU32(std::vector<UInt8>& out, UInt32 v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(UInt8(v >> shift));
}

// A missing or unreadable file is an empty clipboard of generation 0.
Clipboard readClipboard() {
    Clipboard clip;
    std::ifstream in(TbxClipboardPath(), std::ios::binary);
    std::vector<UInt8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The smallest valid file is 20 bytes: the 8-byte magic, the 8-byte generation and the 4-byte
    // count.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), kMagic, 8) != 0) return clip;
    Clipboard parsed;
    // The generation is stored as two big-endian halves, high half first.
    parsed.generation = UInt64(readU32(bytes.data() + 8)) << 32 | readU32(bytes.data() + 12);
    UInt32 count = readU32(bytes.data() + 16);
    size_t pos = 20;
    for (UInt32 i = 0; i < count; ++i) {
        // Each flavour header is 12 bytes. A file cut short anywhere gives an empty clipboard of
        // generation 0, never a partial list of flavours.
        if (bytes.size() - pos < 12) return clip;
        Flavor f{readU32(bytes.data() + pos), readU32(bytes.data() + pos + 4), {}};
        UInt32 size = readU32(bytes.data() + pos + 8);
        pos += 12;
        if (bytes.size() - pos < size) return clip;
        f.data.assign(bytes.begin() + long(pos), bytes.begin() + long(pos + size));
        pos += size;
        parsed.flavors.push_back(std::move(f));
    }
    return parsed;
}

OSStatus writeClipboard(const Clipboard& clip) {
    std::vector<UInt8> out(kMagic, kMagic + 8);
    putU32(out, UInt32(clip.generation >> 32));
    putU32(out, UInt32(clip.generation));
    putU32(out, UInt32(clip.flavors.size()));
    for (const Flavor& f : clip.flavors) {
        putU32(out, f.type);
        putU32(out, f.flags);
        putU32(out, UInt32(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    // Any write failure is reported as internalScrapErr.
    return TbxWriteFileAtomically(TbxClipboardPath(), out) == noErr ? OSStatus(noErr) : OSStatus(internalScrapErr);
}

OpaqueScrapRef& currentRef() {
    // Every ScrapRef handed out points to this one object, so each GetCurrentScrap call changes
    // what all earlier references hold.
    static OpaqueScrapRef ref;
    return ref;
}

}  // namespace

std::string TbxClipboardPath() { return (TbxRunDir() / ("clipboard-" + TbxUserName())).string(); }

OSStatus GetCurrentScrap(ScrapRef* scrap) {
    if (!scrap) return paramErr;
    currentRef().generation = readClipboard().generation;
    *scrap = &currentRef();
    return noErr;
}

OSStatus ClearCurrentScrap() {
    Clipboard clip;
    // The new generation is one more than the file's and has no flavours: for example, 7 becomes
    // 8, and references still holding 7 are then refused.
    clip.generation = readClipboard().generation + 1;
    OSStatus err = writeClipboard(clip);
    if (err == noErr) currentRef().generation = clip.generation;
    return err;
}

OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags, Size flavorSize,
                        const void* flavorData) {
    if (!scrap) return badScrapRefErr;
    if (flavorSize < 0) return illegalScrapFlavorSizeErr;
    if (flavorSize > 0 && !flavorData) return nilScrapFlavorDataErr;
    // Read, check, append, write: a reference whose generation differs from the file's is refused
    // before anything is written.
    Clipboard clip = readClipboard();
    if (clip.generation != scrap->generation) return badScrapRefErr;
    for (const Flavor& f : clip.flavors)
        if (f.type == flavorType) return duplicateScrapFlavorErr;
    const UInt8* bytes = static_cast<const UInt8*>(flavorData);
    clip.flavors.push_back(Flavor{flavorType, flavorFlags, std::vector<UInt8>(bytes, bytes + flavorSize)});
    return writeClipboard(clip);
}

OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount) {
    if (!scrap) return badScrapRefErr;
    Clipboard clip = readClipboard();
    if (clip.generation != scrap->generation) return badScrapRefErr;
    for (const Flavor& f : clip.flavors) {
        if (f.type != flavorType) continue;
        if (byteCount) *byteCount = Size(f.data.size());
        return noErr;
    }
    return noTypeErr;
}

OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination) {
    if (!scrap) return badScrapRefErr;
    // On entry byteCount is the capacity, and on return it is the number of bytes copied. A
    // 10-byte flavour with a capacity of 4 copies 4 and reports 4. A null destination copies
    // nothing but still reports that count.
    if (!byteCount || *byteCount < 0) return paramErr;
    Clipboard clip = readClipboard();
    if (clip.generation != scrap->generation) return badScrapRefErr;
    for (const Flavor& f : clip.flavors) {
        if (f.type != flavorType) continue;
        Size n = std::min<Size>(*byteCount, Size(f.data.size()));
        if (n > 0 && destination) std::memcpy(destination, f.data.data(), size_t(n));
        *byteCount = n;
        return noErr;
    }
    return noTypeErr;
}
