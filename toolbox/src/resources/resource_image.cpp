// The classic resource file format, read and written whole.
//
//   0x000  header: data offset, map offset, data length, map length (u32 each)
//   0x010  112 system bytes, 128 application bytes (zeros)
//   0x100  data: per resource a u32 length and the bytes
//   map    16 bytes repeating the header, u32 next-map handle, u16 file reference, u16 attributes,
//          u16 type-list offset (28), u16 name-list offset; type list (count - 1, then 8-byte entries),
//          reference lists (12-byte entries), name list (Pascal strings)
//
// Reading trusts nothing: every offset and length is checked against the file before it is used, so a
// truncated or corrupt file is refused with mapReadErr and nothing outside it is ever read.
#include "resource_state.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>

namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDataStart = 0x100;
constexpr size_t kMapHeaderSize = 28;
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kRefEntrySize = 12;
constexpr size_t kMaxDataSize = size_t(1) << 24;  // data offsets are 24 bits

UInt16 readU16(const UInt8* p) { return UInt16((p[0] << 8) | p[1]); }
UInt32 readU24(const UInt8* p) { return (UInt32(p[0]) << 16) | (UInt32(p[1]) << 8) | p[2]; }
UInt32 readU32(const UInt8* p) { return (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3]; }

void putU16(std::vector<UInt8>& out, size_t at, UInt32 v) {
    out[at] = UInt8(v >> 8);
    out[at + 1] = UInt8(v);
}
void putU24(std::vector<UInt8>& out, size_t at, UInt32 v) {
    out[at] = UInt8(v >> 16);
    out[at + 1] = UInt8(v >> 8);
    out[at + 2] = UInt8(v);
}
void putU32(std::vector<UInt8>& out, size_t at, UInt32 v) {
    out[at] = UInt8(v >> 24);
    out[at + 1] = UInt8(v >> 16);
    out[at + 2] = UInt8(v >> 8);
    out[at + 3] = UInt8(v);
}

// A half-open byte range [begin, end) of the file.
struct Span {
    UInt64 begin, end;
};

// Whether no two spans overlap (the spans are put in order; those of a file laid out in map order already are).
bool disjoint(std::vector<Span>& spans) {
    auto byBegin = [](const Span& a, const Span& b) { return a.begin < b.begin; };
    if (!std::is_sorted(spans.begin(), spans.end(), byBegin)) std::sort(spans.begin(), spans.end(), byBegin);
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].begin < spans[i - 1].end) return false;
    return true;
}

}  // namespace

namespace tbx_resources {

OSErr ParseResourcePositions(const UInt8* bytes, size_t size, UInt16& mapAttributes,
                             const std::function<void(size_t)>& reserve,
                             const std::function<void(ResourcePosition&&)>& visit) {
    if (size < kHeaderSize) return mapReadErr;
    const UInt64 dataOffset = readU32(bytes), mapOffset = readU32(bytes + 4);
    const UInt64 dataLength = readU32(bytes + 8), mapLength = readU32(bytes + 12);
    if (dataOffset + dataLength > size || mapOffset + mapLength > size) return mapReadErr;
    if (mapLength < kMapHeaderSize + 2 || mapOffset < kHeaderSize) return mapReadErr;
    if (dataLength > 0 && dataOffset < kHeaderSize) return mapReadErr;
    if (dataLength > kMaxDataSize) return mapReadErr;
    std::vector<Span> parts{{dataOffset, dataOffset + dataLength}, {mapOffset, mapOffset + mapLength}};
    if (!disjoint(parts)) return mapReadErr;

    const UInt8* map = bytes + mapOffset;
    // The map's first 16 bytes are a copy of the header or zeros.
    static const UInt8 zeros[kHeaderSize] = {};
    if (std::memcmp(map, bytes, kHeaderSize) != 0 && std::memcmp(map, zeros, kHeaderSize) != 0) return mapReadErr;

    const UInt64 typeListOffset = readU16(map + 24), nameListOffset = readU16(map + 26);
    if (typeListOffset < kMapHeaderSize || typeListOffset + 2 > mapLength || nameListOffset > mapLength)
        return mapReadErr;
    const UInt16 countWord = readU16(map + typeListOffset);
    const UInt64 typeCount = countWord == 0xFFFF ? 0 : UInt64(countWord) + 1;
    const UInt64 typeEntriesEnd = typeListOffset + 2 + typeCount * kTypeEntrySize;
    // References lie between the type list and the name list (or the map's end when the names come first).
    const UInt64 refAreaEnd = nameListOffset >= typeEntriesEnd ? nameListOffset : mapLength;
    if (typeEntriesEnd > refAreaEnd) return mapReadErr;

    mapAttributes = readU16(map + 22);
    std::vector<Span> refSpans{{typeListOffset, typeEntriesEnd}};
    std::vector<Span> dataSpans;
    // Room for every reference at once (no more than the map can hold, whatever a corrupt count says).
    UInt64 references = 0;
    for (UInt64 t = 0; t < typeCount; ++t) references += UInt64(readU16(map + typeListOffset + 2 + t * kTypeEntrySize + 4)) + 1;
    references = std::min(references, (refAreaEnd - typeEntriesEnd) / kRefEntrySize);
    reserve(size_t(references));
    dataSpans.reserve(size_t(references));
    std::vector<ResType> seenTypes;
    for (UInt64 t = 0; t < typeCount; ++t) {
        const UInt8* entry = map + typeListOffset + 2 + t * kTypeEntrySize;
        const ResType type = readU32(entry);
        const UInt64 refCount = UInt64(readU16(entry + 4)) + 1;
        const UInt64 refListOffset = typeListOffset + readU16(entry + 6);
        const UInt64 refListEnd = refListOffset + refCount * kRefEntrySize;
        if (refListOffset < typeEntriesEnd || refListEnd > refAreaEnd) return mapReadErr;
        if (std::find(seenTypes.begin(), seenTypes.end(), type) != seenTypes.end()) return mapReadErr;
        seenTypes.push_back(type);
        refSpans.push_back({refListOffset, refListEnd});
        for (UInt64 r = 0; r < refCount; ++r) {
            const UInt8* ref = map + refListOffset + r * kRefEntrySize;
            ResourcePosition at;
            TbxResource& res = at.resource;
            res.type = type;
            res.id = ResID(readU16(ref));
            const UInt16 nameOffset = readU16(ref + 2);
            res.attributes = UInt8(ref[4] & ~resChanged);  // "changed" means nothing on disk
            const UInt64 dataAt = readU24(ref + 5);
            if (dataAt + 4 > dataLength) return mapReadErr;
            const UInt64 length = readU32(bytes + dataOffset + dataAt);
            if (dataAt + 4 + length > dataLength) return mapReadErr;
            dataSpans.push_back({dataAt, dataAt + 4 + length});
            at.dataAt = size_t(dataOffset + dataAt + 4);
            at.length = size_t(length);
            if (nameOffset != 0xFFFF) {
                const UInt64 nameAt = nameListOffset + nameOffset;
                if (nameAt + 1 > mapLength) return mapReadErr;
                const UInt64 nameLength = map[nameAt];
                if (nameAt + 1 + nameLength > mapLength) return mapReadErr;
                res.hasName = true;
                res.name.assign(reinterpret_cast<const char*>(map + nameAt + 1), size_t(nameLength));
            }
            visit(std::move(at));
        }
    }
    if (!disjoint(refSpans) || !disjoint(dataSpans)) return mapReadErr;
    return noErr;
}

}  // namespace tbx_resources

OSErr TbxParseResourceImage(const UInt8* bytes, size_t size, TbxResourceImage& image) {
    if (!bytes && size) return paramErr;
    TbxResourceImage parsed;
    OSErr err = tbx_resources::ParseResourcePositions(
        bytes, size, parsed.mapAttributes, [&parsed](size_t references) { parsed.resources.reserve(references); },
        [&parsed, bytes](tbx_resources::ResourcePosition&& at) {
            at.resource.data.assign(bytes + at.dataAt, bytes + at.dataAt + at.length);
            parsed.resources.push_back(std::move(at.resource));
        });
    if (err != noErr) return err;
    image = std::move(parsed);
    return noErr;
}

OSErr TbxBuildResourceImage(const TbxResourceImage& image, std::vector<UInt8>& bytes) {
    // Group by type in the order types first appear, keeping each type's resources in their order.
    std::vector<ResType> types;
    std::map<ResType, std::vector<const TbxResource*>> byType;
    for (const TbxResource& res : image.resources) {
        if (res.name.size() > 255) return paramErr;
        auto& list = byType[res.type];
        if (list.empty()) types.push_back(res.type);
        list.push_back(&res);
    }
    for (ResType type : types)
        if (byType[type].size() > 0x10000) return dskFulErr;

    // Data section and name list.
    std::vector<UInt8> data, names;
    std::vector<UInt32> dataOffsets, nameOffsets;
    for (ResType type : types) {
        for (const TbxResource* res : byType[type]) {
            dataOffsets.push_back(UInt32(data.size()));
            const size_t length = res->data.size();
            if (length > 0xFFFFFFFFu) return dskFulErr;
            data.insert(data.end(), {UInt8(length >> 24), UInt8(length >> 16), UInt8(length >> 8), UInt8(length)});
            data.insert(data.end(), res->data.begin(), res->data.end());
            if (res->hasName) {
                nameOffsets.push_back(UInt32(names.size()));
                names.push_back(UInt8(res->name.size()));
                names.insert(names.end(), res->name.begin(), res->name.end());
            } else {
                nameOffsets.push_back(0xFFFF);
            }
        }
    }
    // The whole data section stays within 16 MiB, so every 24-bit offset is valid.
    if (data.size() > kMaxDataSize) return dskFulErr;

    const size_t refCount = image.resources.size();
    const size_t typeListSize = 2 + types.size() * kTypeEntrySize;
    const size_t nameListOffset = kMapHeaderSize + typeListSize + refCount * kRefEntrySize;
    const size_t mapLength = nameListOffset + names.size();
    if (nameListOffset > 0xFFFF) return dskFulErr;
    for (UInt32 offset : nameOffsets)
        if (offset != 0xFFFF && offset >= 0xFFFF) return dskFulErr;

    const size_t mapOffset = kDataStart + data.size();
    std::vector<UInt8> out(mapOffset + mapLength, 0);
    putU32(out, 0, kDataStart);
    putU32(out, 4, UInt32(mapOffset));
    putU32(out, 8, UInt32(data.size()));
    putU32(out, 12, UInt32(mapLength));
    std::copy(data.begin(), data.end(), out.begin() + kDataStart);

    const size_t map = mapOffset;
    std::copy(out.begin(), out.begin() + kHeaderSize, out.begin() + map);
    putU16(out, map + 22, image.mapAttributes & ~mapChanged);
    putU16(out, map + 24, kMapHeaderSize);
    putU16(out, map + 26, UInt32(nameListOffset));
    const size_t typeList = map + kMapHeaderSize;
    putU16(out, typeList, types.empty() ? 0xFFFF : UInt32(types.size() - 1));
    size_t refListOffset = typeListSize;  // from the type list's start
    size_t index = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        const auto& list = byType[types[t]];
        const size_t entry = typeList + 2 + t * kTypeEntrySize;
        putU32(out, entry, types[t]);
        putU16(out, entry + 4, UInt32(list.size() - 1));
        putU16(out, entry + 6, UInt32(refListOffset));
        for (size_t r = 0; r < list.size(); ++r, ++index) {
            const size_t ref = typeList + refListOffset + r * kRefEntrySize;
            putU16(out, ref, UInt16(list[r]->id));
            putU16(out, ref + 2, nameOffsets[index]);
            out[ref + 4] = UInt8(list[r]->attributes & ~resChanged);
            putU24(out, ref + 5, dataOffsets[index]);
        }
        refListOffset += list.size() * kRefEntrySize;
    }
    std::copy(names.begin(), names.end(), out.begin() + map + nameListOffset);
    bytes = std::move(out);
    return noErr;
}
