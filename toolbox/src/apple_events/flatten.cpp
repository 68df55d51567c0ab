// The flattened form of a descriptor tree, as Apple events travel between processes. Big-endian throughout:
//
//   descriptor := type (4 bytes) | length (u32) | payload (length bytes)
//   payload of 'list'  := count (u32) | count descriptors
//   payload of 'reco'  := count (u32) | count × (keyword (4 bytes) | descriptor)
//   payload of 'aevt'  := attribute count (u32) | attributes as keyword + descriptor | parameter count | parameters
//   payload of any other type := its data bytes ('null' has none)
//
// Decoding is strict: every length must lie inside its container, a container's items must fill its payload
// exactly, counts cannot exceed what the bytes could hold, and trees nest at most kMaxDepth deep.
#include "desc_tree.h"

namespace tbx::ae {

namespace {

const int kMaxDepth = 32;

void flattenKeyed(const std::vector<KeyedValue>& items, bool withKeys, std::vector<UInt8>& out) {
    AppendBE32(out, UInt32(items.size()));
    for (const auto& [key, value] : items) {
        if (withKeys) AppendBE32(out, key);
        Flatten(value, out);
    }
}

class Decoder {
public:
    Decoder(const UInt8* data, size_t size) : p_(data), end_(data + size) {}

    bool descriptor(DescValue& value, int depth) {
        if (depth > kMaxDepth || remaining() < 8) return false;
        value.type = ReadBE32(p_);
        UInt32 length = ReadBE32(p_ + 4);
        p_ += 8;
        if (length > remaining()) return false;
        const UInt8* payloadEnd = p_ + length;
        if (value.type == typeNull) return length == 0;
        if (!IsContainer(value.type)) {
            value.bytes.assign(p_, payloadEnd);
            p_ = payloadEnd;
            return true;
        }
        Decoder inner(p_, length);
        bool ok;
        if (IsEvent(value.type))
            ok = inner.keyed(value.attributes, true, depth) && inner.keyed(value.items, true, depth);
        else
            ok = inner.keyed(value.items, IsRecord(value.type), depth);
        if (!ok || inner.p_ != inner.end_) return false;
        p_ = payloadEnd;
        return true;
    }

    bool atEnd() const { return p_ == end_; }

private:
    size_t remaining() const { return size_t(end_ - p_); }

    bool keyed(std::vector<KeyedValue>& items, bool withKeys, int depth) {
        if (remaining() < 4) return false;
        UInt32 count = ReadBE32(p_);
        p_ += 4;
        size_t smallest = withKeys ? 12 : 8;  // the least one item can take
        if (count > remaining() / smallest) return false;
        items.reserve(count);
        for (UInt32 i = 0; i < count; ++i) {
            AEKeyword key = 0;
            if (withKeys) {
                if (remaining() < 4) return false;
                key = ReadBE32(p_);
                p_ += 4;
            }
            DescValue item;
            if (!descriptor(item, depth + 1)) return false;
            items.push_back(KeyedValue{key, std::move(item)});
        }
        return true;
    }

    const UInt8* p_;
    const UInt8* end_;
};

}  // namespace

void Flatten(const DescValue& value, std::vector<UInt8>& out) {
    AppendBE32(out, value.type);
    size_t lengthAt = out.size();
    AppendBE32(out, 0);
    if (IsEvent(value.type)) {
        flattenKeyed(value.attributes, true, out);
        flattenKeyed(value.items, true, out);
    } else if (IsContainer(value.type)) {
        flattenKeyed(value.items, IsRecord(value.type), out);
    } else {
        out.insert(out.end(), value.bytes.begin(), value.bytes.end());
    }
    UInt32 length = UInt32(out.size() - lengthAt - 4);
    for (int i = 0; i < 4; ++i) out[lengthAt + size_t(i)] = UInt8(length >> (24 - 8 * i));
}

bool Unflatten(const UInt8* data, size_t size, DescValue& value) {
    if (!data && size) return false;
    Decoder decoder(data, size);
    DescValue decoded;
    if (!decoder.descriptor(decoded, 0) || !decoder.atEnd()) return false;
    value = std::move(decoded);
    return true;
}

}  // namespace tbx::ae

using namespace tbx::ae;

OSErr TbxFlattenDesc(const AEDesc* desc, std::vector<UInt8>& out) {
    if (!desc) return paramErr;
    out.clear();
    Flatten(ValueOf(desc), out);
    return noErr;
}

OSErr TbxUnflattenDesc(const UInt8* data, size_t size, AEDesc* result) {
    if (!result) return paramErr;
    DescValue value;
    if (!Unflatten(data, size, value)) return errAECorruptData;
    MakeDesc(std::move(value), result);
    return noErr;
}
