// Colour icons ('cicn'): decoding into CIcon records, plotting through the mask, the mask as a BitMap over the
// raw resource, and the encoder.
//
// Resource layout (big-endian): 0x00 base address + PixMap (50 bytes), 0x32 mask BitMap, 0x40 icon BitMap
// (14 bytes each: base address, row bytes, bounds), 0x4E icon data handle; then the mask rows, the one-bit icon
// rows, the colour table and the pixel rows.
#include "bytes_out.h"
#include "qd_internal.h"

#include <toolbox/memory.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>

namespace {

// The header runs up to and including the 4-byte icon data handle at 0x4E, so 0x4E + 4 = 0x52; the
// mask rows start here.
const size_t kHeaderSize = 0x52;

// Offsets count from the start of the resource and sizes are in bytes; Layout fills every field
// only when it returns true.
struct CIconLayout {
    int pixRowBytes, pixelSize;
    Rect pixBounds;
    int maskRowBytes;
    Rect maskBounds;
    int iconRowBytes;
    Rect iconBounds;
    size_t maskOffset, maskSize, iconOffset, iconSize, tableOffset, tableEntries, pixelsOffset, pixelsSize;
    uint16_t tableFlags;
};

// Signed big-endian 16-bit read with no bounds check, so the caller must already know that at + 1
// lies inside the data.
int16_t Word(const uint8_t* p, size_t at) { return int16_t((p[at] << 8) | p[at + 1]); }
Rect RectAt(const uint8_t* p, size_t at) { return Rect{Word(p, at), Word(p, at + 2), Word(p, at + 4), Word(p, at + 6)}; }
int Height(const Rect& r) { return r.bottom - r.top; }
int Width(const Rect& r) { return r.right - r.left; }

// Validates the resource and finds its parts; false when anything lies outside the data or is inconsistent.
bool Layout(const uint8_t* p, size_t size, CIconLayout& L) {
    if (!p || size < kHeaderSize)
        return false;
    // The top two bits of the PixMap row bytes are flags (the encoder sets 0x8000), so only the
    // low 14 bits give the row length.
    L.pixRowBytes = Word(p, 0x04) & 0x3FFF;
    L.pixBounds = RectAt(p, 0x06);
    L.pixelSize = Word(p, 0x20);
    L.maskRowBytes = Word(p, 0x36);
    L.maskBounds = RectAt(p, 0x38);
    L.iconRowBytes = Word(p, 0x44);
    L.iconBounds = RectAt(p, 0x46);
    // Only indexed depths of 1, 2, 4 and 8 bits are accepted, matching what the encoder can
    // produce.
    if (L.pixelSize != 1 && L.pixelSize != 2 && L.pixelSize != 4 && L.pixelSize != 8)
        return false;
    if (Width(L.pixBounds) <= 0 || Height(L.pixBounds) <= 0 || Width(L.pixBounds) > 1024 ||
        Height(L.pixBounds) > 1024)
        return false;
    // A row must hold the whole width: 32 pixels at 4 bits need 16 bytes, so a row bytes of 15 is
    // rejected.
    if (long(L.pixRowBytes) * 8 < long(Width(L.pixBounds)) * L.pixelSize)
        return false;
    // A row bytes of 0 means that part is absent; negative heights are refused so the size
    // products below cannot wrap.
    if (L.maskRowBytes < 0 || L.iconRowBytes < 0 || Height(L.maskBounds) < 0 || Height(L.iconBounds) < 0)
        return false;
    if (L.maskRowBytes > 0 && (Width(L.maskBounds) <= 0 || long(L.maskRowBytes) * 8 < Width(L.maskBounds)))
        return false;
    if (L.iconRowBytes > 0 && (Width(L.iconBounds) <= 0 || long(L.iconRowBytes) * 8 < Width(L.iconBounds)))
        return false;
    // The parts follow one another: for a 32x32 mask with 4 row bytes, maskSize is 128, so the
    // icon rows start at 0x52 + 128 = 0xD2 and, with another 128 bytes of icon rows, the table
    // starts at 0x152.
    L.maskOffset = kHeaderSize;
    L.maskSize = size_t(L.maskRowBytes) * size_t(Height(L.maskBounds));
    L.iconOffset = L.maskOffset + L.maskSize;
    L.iconSize = size_t(L.iconRowBytes) * size_t(Height(L.iconBounds));
    L.tableOffset = L.iconOffset + L.iconSize;
    // The colour table header is 8 bytes: a 4-byte seed, 2 bytes of flags and a 2-byte count minus
    // one.
    if (L.tableOffset + 8 > size)
        return false;
    L.tableFlags = uint16_t(Word(p, L.tableOffset + 4));
    // The stored count is one less than the number of entries, so 0xFFFF (-1) gives 0 entries and
    // is allowed, while anything that gives more than 256 fails.
    int entries = Word(p, L.tableOffset + 6) + 1;
    if (entries < 0 || entries > 256)
        return false;
    L.tableEntries = size_t(entries);
    // Each ColorSpec is 8 bytes: a value word and three 16-bit components.
    L.pixelsOffset = L.tableOffset + 8 + L.tableEntries * 8;
    L.pixelsSize = size_t(L.pixRowBytes) * size_t(Height(L.pixBounds));
    // Trailing bytes after the pixel rows are allowed; only an overrun fails.
    return L.pixelsOffset + L.pixelsSize <= size;
}

}  // namespace

// Builds three handles: the record (with the mask and icon rows copied in after it), the pixel
// rows and the colour table; DisposeCIcon frees all three, and on any failure *icon stays null.
OSErr TbxDecodeCIcon(const UInt8* data, size_t size, CIconHandle* icon) {
    if (!icon)
        return paramErr;
    *icon = nullptr;
    CIconLayout L;
    if (!Layout(data, size, L)) {
        SetQDError(pictureDataErr);
        return pictureDataErr;
    }
    // The record is cut at iconMaskData and the mask rows, then the one-bit icon rows, are stored
    // from that point on, so its size grows with the data.
    const size_t recordSize = offsetof(CIcon, iconMaskData);
    Handle record = NewHandleClear(Size(recordSize + L.maskSize + L.iconSize + 2));
    Handle pixels = NewHandle(Size(std::max<size_t>(L.pixelsSize, 1)));
    // Room for at least one ColorSpec even when the table has no entries.
    Handle table = NewHandleClear(Size(offsetof(ColorTable, ctTable) + sizeof(ColorSpec) * std::max<size_t>(L.tableEntries, 1)));
    if (!record || !pixels || !table) {
        DisposeHandle(record);
        DisposeHandle(pixels);
        DisposeHandle(table);
        SetQDError(memFullErr);
        return memFullErr;
    }
    auto* t = reinterpret_cast<ColorTable*>(*table);
    // The seed is rebuilt from its two words, high word first.
    t->ctSeed = int32_t((uint32_t(uint16_t(Word(data, L.tableOffset))) << 16) | uint16_t(Word(data, L.tableOffset + 2)));
    t->ctFlags = int16_t(L.tableFlags);
    // Stored back in the count-minus-one form, so 0 entries gives -1.
    t->ctSize = int16_t(int(L.tableEntries) - 1);
    for (size_t k = 0; k < L.tableEntries; ++k) {
        size_t at = L.tableOffset + 8 + k * 8;
        t->ctTable[k].value = Word(data, at);
        t->ctTable[k].rgb = RGBColor{uint16_t(Word(data, at + 2)), uint16_t(Word(data, at + 4)),
                                     uint16_t(Word(data, at + 6))};
    }
    // The pixel rows stay packed palette indices exactly as in the resource.
    std::memcpy(*pixels, data + L.pixelsOffset, L.pixelsSize);

    auto* c = reinterpret_cast<CIcon*>(*record);
    PixMap& pm = c->iconPMap;
    pm.baseAddr = *pixels;
    // The 0x8000 flag marks the record as a PixMap for code that reads rowBytes.
    pm.rowBytes = short(0x8000 | L.pixRowBytes);
    pm.bounds = L.pixBounds;
    pm.pmVersion = Word(data, 0x0E);
    pm.packType = Word(data, 0x10);
    // 72 dots per inch in 16.16 fixed point.
    pm.hRes = pm.vRes = 72 << 16;
    pm.pixelType = 0;
    pm.pixelSize = short(L.pixelSize);
    pm.cmpCount = 1;
    pm.cmpSize = short(L.pixelSize);
    // The PixMap owns this table handle; DisposeCIcon frees it through this field.
    pm.pmTable = reinterpret_cast<CTabHandle>(table);
    auto* maskData = reinterpret_cast<uint8_t*>(c->iconMaskData);
    std::memcpy(maskData, data + L.maskOffset, L.maskSize);
    std::memcpy(maskData + L.maskSize, data + L.iconOffset, L.iconSize);
    // A null base address marks an absent mask, which makes PlotCIcon draw the icon unmasked.
    c->iconMask = BitMap{L.maskSize ? reinterpret_cast<Ptr>(maskData) : nullptr, short(L.maskRowBytes), L.maskBounds};
    c->iconBMap = BitMap{L.iconSize ? reinterpret_cast<Ptr>(maskData + L.maskSize) : nullptr, short(L.iconRowBytes),
                         L.iconBounds};
    // The same pixels handle that baseAddr dereferences; DisposeCIcon frees it through this field.
    c->iconData = pixels;
    *icon = reinterpret_cast<CIconHandle>(record);
    SetQDError(noErr);
    return noErr;
}

// The table and pixel handles are reached through the record, so they are freed first and the
// record last.
void DisposeCIcon(CIconHandle theIcon) {
    if (!theIcon || !*theIcon)
        return;
    DisposeHandle(reinterpret_cast<Handle>((**theIcon).iconPMap.pmTable));
    DisposeHandle((**theIcon).iconData);
    DisposeHandle(reinterpret_cast<Handle>(theIcon));
}

void PlotCIcon(const Rect* theRect, CIconHandle theIcon) {
    GrafPtr port = CurrentPort();
    if (!port || !theRect || !theIcon || !*theIcon)
        return;
    CIcon& icon = **theIcon;
    Region mask;
    bool masked = false;
    // The mask becomes a region mapped from the mask's bounds onto theRect, so when the icon is
    // scaled its mask scales with it.
    if (icon.iconMask.baseAddr) {
        RgnHandle rgn = NewRgn();
        if (rgn && BitMapToRegion(rgn, &icon.iconMask) == noErr) {
            // The region's contents are moved out before DisposeRgn, so they live on in mask.
            mask = std::move(rgn->region);
            RegionMap(mask, icon.iconMask.bounds, *theRect);
            masked = true;
        }
        DisposeRgn(rgn);
    }
    // Icons keep their own colours: no colourisation by the port's colours.
    RGBColor fore = port->foreColor, back = port->backColor;
    // Black on white is the one combination for which CopyBitsInternal skips colourisation.
    port->foreColor = RGBColor{0, 0, 0};
    port->backColor = RGBColor{0xFFFF, 0xFFFF, 0xFFFF};
    CopyBitsInternal(reinterpret_cast<const BitMap*>(&icon.iconPMap), reinterpret_cast<const BitMap*>(&port->pixMap),
                     &icon.iconPMap.bounds, theRect, srcCopy, masked ? &mask : nullptr);
    // The port's own colours come back once the copy is done.
    port->foreColor = fore;
    port->backColor = back;
}

// Returns a BitMap whose base address points into the resource handle's own bytes at 0x52 rather
// than a copy, so it is valid only while that handle's data stays where it is.
OSErr TbxGetCIconMaskBitMap(Handle cicnResource, BitMap* mask) {
    if (!cicnResource || !*cicnResource || !mask)
        return paramErr;
    const auto* p = reinterpret_cast<const uint8_t*>(*cicnResource);
    size_t size = size_t(std::max<Size>(GetHandleSize(cicnResource), 0));
    if (size < kHeaderSize)
        return pictureDataErr;
    int rowBytes = Word(p, 0x36);
    Rect bounds = RectAt(p, 0x38);
    // Unlike Layout, a missing mask (row bytes 0) counts as bad data here, and only the mask rows
    // themselves must fit.
    if (rowBytes <= 0 || Width(bounds) <= 0 || Height(bounds) <= 0 || long(rowBytes) * 8 < Width(bounds) ||
        kHeaderSize + size_t(rowBytes) * size_t(Height(bounds)) > size)
        return pictureDataErr;
    *mask = BitMap{reinterpret_cast<Ptr>(*cicnResource) + kHeaderSize, short(rowBytes), bounds};
    return noErr;
}

// Produces the resource layout that Layout reads back: an indexed PixMap header, the mask and
// one-bit icon rows, the colour table and the packed pixel rows.
OSErr TbxEncodeCIcon(const UInt32* pixels, short width, short height, long rowPixels, const BitMap* mask,
                     std::vector<UInt8>& bytes) {
    bytes.clear();
    Surface maskSurface;
    // The mask must be exactly as large as the image; its pixels are read relative to its own
    // bounds.
    if (!pixels || width <= 0 || height <= 0 || width > 1024 || height > 1024 || rowPixels < width ||
        !SurfaceFromBitMap(mask, maskSurface) || Width(maskSurface.bounds) != width ||
        Height(maskSurface.bounds) != height)
        return paramErr;

    // The palette: the colours used, or a 6x6x6 cube when there are more than 256.
    std::map<uint32_t, int> index;
    // Distinct colours with the top byte ignored; inserting stops once 257 are known, which is
    // enough to choose the cube.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (index.size() <= 256)
                index.emplace(pixels[long(y) * rowPixels + x] & 0x00FFFFFF, 0);
    std::vector<uint32_t> palette;
    bool cube = index.size() > 256;
    if (cube) {
        // Levels 0, 51, 102, 153, 204 and 255 per component, so the entry for (r, g, b) sits at r
        // * 36 + g * 6 + b.
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 6; ++g)
                for (int b = 0; b < 6; ++b)
                    palette.push_back(uint32_t(r * 51) << 16 | uint32_t(g * 51) << 8 | uint32_t(b * 51));
    } else {
        // std::map iterates in key order, so the palette is sorted by RGB value and each colour's
        // index is its rank.
        for (auto& [rgb, k] : index) {
            k = int(palette.size());
            palette.push_back(rgb);
        }
    }
    auto indexOf = [&](uint32_t rgb) {
        rgb &= 0x00FFFFFF;
        if (!cube)
            return index[rgb];
        // Rounds to the nearest cube level: a component of 200 gives (200 + 25) / 51 = 4, that is
        // 204.
        auto level = [](uint32_t c) { return int((c + 25) / 51); };
        return level(rgb >> 16 & 255) * 36 + level(rgb >> 8 & 255) * 6 + level(rgb & 255);
    };
    // The smallest depth able to index the palette: 3 or 4 colours give 2 bits, 5 give 4 bits, and
    // the 216-colour cube gives 8.
    int depth = palette.size() <= 2 ? 1 : palette.size() <= 4 ? 2 : palette.size() <= 16 ? 4 : 8;
    // Rows are padded to an even byte count: 20 pixels at 4 bits are 80 bits, (80 + 15) / 16 = 5
    // words, so 10 bytes.
    int pixRowBytes = ((width * depth + 15) / 16) * 2;
    int bitRowBytes = ((width + 15) / 16) * 2;
    Rect bounds{0, 0, height, width};

    std::vector<uint8_t> maskRows(size_t(bitRowBytes) * size_t(height), 0), iconRows = maskRows;
    std::vector<uint8_t> pixelRows(size_t(pixRowBytes) * size_t(height), 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t rgb = pixels[long(y) * rowPixels + x] & 0x00FFFFFF;
            // A black mask pixel (0) means the pixel belongs to the icon.
            bool inMask = SurfaceGetRGB(maskSurface, maskSurface.bounds.left + x, maskSurface.bounds.top + y) == 0;
            uint8_t bit = uint8_t(0x80 >> (x & 7));
            if (inMask) {
                maskRows[size_t(y * bitRowBytes + x / 8)] |= bit;
                // The one-bit icon gets dark pixels only where the mask is set, so it stays inside
                // the mask.
                if (IsDark(rgb))
                    iconRows[size_t(y * bitRowBytes + x / 8)] |= bit;
            }
            // Pixels are packed from the high bits down: at depth 2, x = 5 gives 4 per byte and a
            // shift of 8 - 2 * (1 + 1) = 4.
            int perByte = 8 / depth, shift = 8 - depth * (x % perByte + 1);
            pixelRows[size_t(y * pixRowBytes + x / perByte)] |= uint8_t(indexOf(rgb) << shift);
        }
    }

    BytesOut out(bytes);
    out.u32(0);  // base address
    // The 0x8000 flag marks this as a PixMap; the low bits are the row length.
    out.u16(uint16_t(0x8000 | pixRowBytes));
    out.rect(bounds);
    out.u16(0);           // pmVersion
    out.u16(0);           // packType
    out.u32(0);           // packSize
    out.u32(0x00480000);  // hRes
    out.u32(0x00480000);  // vRes
    out.u16(0);           // pixelType: indexed
    out.u16(uint16_t(depth));
    out.u16(1);  // cmpCount
    out.u16(uint16_t(depth));
    out.u32(0);  // planeBytes
    out.u32(0);  // pmTable
    out.u32(0);  // pmReserved
    // The mask and icon BitMaps share the same row bytes and bounds, and their rows follow in that
    // order.
    for (int k = 0; k < 2; ++k) {  // mask and icon BitMaps
        out.u32(0);
        out.u16(uint16_t(bitRowBytes));
        out.rect(bounds);
    }
    out.u32(0);  // icon data handle
    out.bytes(maskRows.data(), maskRows.size());
    out.bytes(iconRows.data(), iconRows.size());
    out.u32(0);  // colour table seed
    out.u16(0);  // flags
    // The count minus one, as Layout expects.
    out.u16(uint16_t(palette.size() - 1));
    for (size_t k = 0; k < palette.size(); ++k) {
        // Repeats an 8-bit component into 16 bits: 0xAB becomes 0xABAB, so 0xFF gives 0xFFFF.
        auto wide = [](uint32_t c) { return uint16_t((c << 8) | c); };
        out.u16(uint16_t(k));
        out.u16(wide(palette[k] >> 16 & 255));
        out.u16(wide(palette[k] >> 8 & 255));
        out.u16(wide(palette[k] & 255));
    }
    out.bytes(pixelRows.data(), pixelRows.size());
    return noErr;
}
