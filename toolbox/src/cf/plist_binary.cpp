// Binary property lists ("bplist00"): reader with full bounds checks, and writer.
#include "plist_internal.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

// Combines n bytes, most significant first, into one value, so bytes 01 2C with n 2 give 300. It
// is called with n between 0 and 8, and n 0 gives 0.
UInt64 readBig(const UInt8* p, size_t n) {
    UInt64 v = 0;
    for (size_t i = 0; i < n; i++) v = v << 8 | p[i];
    return v;
}

// Decodes a bplist00 buffer into Core Foundation objects. It holds references to the caller's
// builder and error string, so both must outlive the reader.
class BinaryReader {
public:
    BinaryReader(const UInt8* b, size_t n, const TbxPlistBuilder& builder, std::string& e)
        : bytes(b), length(n), build(builder), error(e) {}

    // The cache holds the only reference to each object parsed so far, including objects left over
    // from a failed read. Those references are dropped here.
    ~BinaryReader() {
        for (CFTypeRef o : cache)
            if (o) CFRelease(o);
    }

    // The trailer is the last 32 bytes: offset size and reference size at bytes 6 and 7, then the
    // object count, the top index and the offset-table position as 8-byte big-endian values. The
    // 40-byte minimum allows for the 8-byte magic plus the trailer.
    CFPropertyListRef read() {
        if (length < 8 + 32 || std::memcmp(bytes, "bplist00", 8) != 0) return fail("not a bplist00 list");
        const UInt8* trailer = bytes + length - 32;
        offsetSize = trailer[6];
        refSize = trailer[7];
        UInt64 count = readBig(trailer + 8, 8);
        UInt64 top = readBig(trailer + 16, 8);
        UInt64 tableOffset = readBig(trailer + 24, 8);
        // Objects and the offset table must lie before the trailer, so every later bounds check
        // measures against limit rather than length.
        limit = length - 32;
        if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8) return fail("bad trailer sizes");
        if (count == 0 || top >= count) return fail("bad object count or top object");
        // Dividing instead of multiplying count by offsetSize keeps the check from overflowing.
        // For example, limit 100, tableOffset 90 and offsetSize 2 allow at most 5 entries.
        if (tableOffset < 8 || tableOffset > limit || count > (limit - tableOffset) / offsetSize)
            return fail("offset table outside the list");
        objectCount = size_t(count);
        table = bytes + tableOffset;
        cache.assign(objectCount, nullptr);
        state.assign(objectCount, 0);
        // object() returns a reference still owned by the cache, so an extra retain is taken for
        // the caller before the destructor releases the cache.
        CFTypeRef result = object(top, 0);
        return result ? CFRetain(result) : nullptr;
    }

private:
    // Keeps only the first message, because outer levels fail again as the nullptr propagates up.
    // Returning nullptr lets callers write return fail(...).
    CFTypeRef fail(const std::string& text) {
        if (error.empty()) error = "binary property list: " + text;
        return nullptr;
    }

    // Reads the count that follows a marker whose low nibble is 0xF; pos advances past it.
    bool count(UInt8 marker, size_t& pos, UInt64& n) {
        // A low nibble below 15 is the count itself. Otherwise an integer object with marker 0x10
        // to 0x13 follows, holding the count in 1, 2, 4 or 8 bytes. For example, 0x5F 0x10 0x14 is
        // an ASCII string of 20 characters.
        n = marker & 0x0F;
        if (n != 0x0F) return true;
        if (pos >= limit) return false;
        UInt8 intMarker = bytes[pos++];
        if ((intMarker & 0xF0) != 0x10 || (intMarker & 0x0F) > 3) return false;
        size_t size = size_t(1) << (intMarker & 0x0F);
        if (size > limit - pos) return false;
        n = readBig(bytes + pos, size);
        pos += size;
        return true;
    }

    // Reads n object references of refSize bytes each, starting at pos. It rejects a run that
    // crosses limit, using division to avoid overflow, and any index at or past objectCount.
    bool refs(size_t pos, UInt64 n, std::vector<UInt64>& out) {
        if (n > (limit - pos) / refSize) return false;
        out.resize(size_t(n));
        for (size_t i = 0; i < size_t(n); i++) {
            out[i] = readBig(bytes + pos + i * refSize, refSize);
            if (out[i] >= objectCount) return false;
        }
        return true;
    }

    // state guards against reference cycles (1 means the object is still being parsed) and lets an
    // object shared by several containers be parsed once (2 returns the cached one). The returned
    // reference is borrowed from the cache.
    CFTypeRef object(UInt64 index, int depth) {
        if (index >= objectCount) return fail("object reference out of range");
        if (state[index] == 2) return cache[index];
        if (state[index] == 1) return fail("object refers to itself");
        if (depth > kTbxPlistMaxDepth) return fail("nesting too deep");
        UInt64 offset = readBig(table + index * offsetSize, offsetSize);
        // The offset must lie past the 8-byte magic and strictly below limit, so parse() can
        // always read at least the marker byte.
        if (offset < 8 || offset >= limit) return fail("object offset out of range");
        state[index] = 1;
        CFTypeRef made = parse(size_t(offset), depth);
        // On failure the state stays at 1. That is harmless because the whole read is already
        // failing.
        if (!made) return nullptr;
        state[index] = 2;
        cache[index] = made;
        return made;
    }

    CFTypeRef parse(size_t pos, int depth) {
        UInt8 marker = bytes[pos++];
        // The high nibble selects the type. The low nibble holds either a size exponent or a
        // count.
        UInt8 high = marker >> 4, low = marker & 0x0F;
        switch (high) {
            case 0x0:
                if (marker == 0x08) return CFRetain(kCFBooleanFalse);
                if (marker == 0x09) return CFRetain(kCFBooleanTrue);
                return fail("null or fill object");
            // The low nibble is the base-2 logarithm of the byte count, so 0 to 4 give 1 to 16
            // bytes.
            case 0x1: {
                if (low > 4) return fail("bad integer size");
                size_t size = size_t(1) << low;
                if (size > limit - pos) return fail("integer runs past the end");
                // 16-byte integers are accepted only when they fit 64 bits. A zero high half is a
                // non-negative value, and values above INT64_MAX become unsigned 64-bit numbers.
                // An all-ones high half with the top bit set in the low half is a negative value
                // that has been sign-extended.
                if (size == 16) {
                    UInt64 hi = readBig(bytes + pos, 8), lo = readBig(bytes + pos + 8, 8);
                    if (hi == 0) return lo > UInt64(INT64_MAX) ? TbxCFNumberCreateUnsigned64(lo) : makeInt(SInt64(lo));
                    if (hi == UINT64_MAX && lo > UInt64(INT64_MAX)) return makeInt(SInt64(lo));
                    return fail("integer beyond 64 bits");
                }
                // Values of 1, 2 or 4 bytes stay below 2^32, so they remain positive as SInt64.
                // The 8-byte value FF FF FF FF FF FF FF FF becomes -1.
                UInt64 v = readBig(bytes + pos, size);
                return makeInt(SInt64(v));  // 1, 2 and 4 bytes are unsigned, 8 bytes signed
            }
            case 0x2: {
                if (low != 2 && low != 3) return fail("bad real size");
                size_t size = size_t(1) << low;
                if (size > limit - pos) return fail("real runs past the end");
                double v;
                // A 4-byte real is reinterpreted as a float and widened. Both sizes are stored as
                // a Float64 number.
                if (size == 4) {
                    UInt32 bits = UInt32(readBig(bytes + pos, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    v = f;
                } else {
                    UInt64 bits = readBig(bytes + pos, 8);
                    std::memcpy(&v, &bits, 8);
                }
                return CFNumberCreate(nullptr, kCFNumberFloat64Type, &v);
            }
            case 0x3: {
                // Only the 8-byte form 0x33 is accepted. Its bits are a double counting seconds of
                // CFAbsoluteTime.
                if (marker != 0x33 || 8 > limit - pos) return fail("bad date");
                UInt64 bits = readBig(bytes + pos, 8);
                double v;
                std::memcpy(&v, &bits, 8);
                return CFDateCreate(nullptr, v);
            }
            case 0x4: {
                UInt64 n;
                if (!count(marker, pos, n) || n > limit - pos) return fail("data runs past the end");
                return CFDataCreate(nullptr, bytes + pos, CFIndex(n));
            }
            case 0x5: {
                UInt64 n;
                if (!count(marker, pos, n) || n > limit - pos) return fail("string runs past the end");
                CFStringRef s = CFStringCreateWithBytes(nullptr, bytes + pos, CFIndex(n), kCFStringEncodingASCII, false);
                // CFStringCreateWithBytes returns NULL for bytes that the ASCII encoding cannot
                // represent, and that NULL is turned into an error here.
                return s ? s : fail("ASCII string with non-ASCII bytes");
            }
            case 0x6: {
                UInt64 n;
                // n counts UTF-16 code units of 2 bytes each, which is why the remaining space is
                // halved.
                if (!count(marker, pos, n) || n > (limit - pos) / 2) return fail("string runs past the end");
                return CFStringCreateWithBytes(nullptr, bytes + pos, CFIndex(n * 2), kCFStringEncodingUTF16BE, false);
            }
            case 0xA: {
                UInt64 n;
                std::vector<UInt64> items;
                if (!count(marker, pos, n) || !refs(pos, n, items)) return fail("array runs past the end");
                std::vector<CFTypeRef> values;
                for (UInt64 r : items) {
                    CFTypeRef v = object(r, depth + 1);
                    if (!v) {
                        TbxReleaseAll(values);
                        return nullptr;
                    }
                    // Each child is retained because the cache keeps its own reference. The
                    // builder takes over these extra references.
                    values.push_back(CFRetain(v));
                }
                return build.array(values);
            }
            case 0xD: {
                UInt64 n;
                std::vector<UInt64> keyRefs, valueRefs;
                // The n value references follow the n key references directly. The second refs()
                // call cannot start past limit because the first one succeeded.
                if (!count(marker, pos, n) || !refs(pos, n, keyRefs) || !refs(pos + size_t(n) * refSize, n, valueRefs))
                    return fail("dictionary runs past the end");
                std::vector<CFTypeRef> keys, values;
                for (size_t i = 0; i < size_t(n); i++) {
                    CFTypeRef k = object(keyRefs[i], depth + 1);
                    // Only string keys are accepted. Turning k into nullptr routes a non-string
                    // key into the same cleanup path as a failed parse.
                    if (k && !TbxCFIs(k, kTbxTypeIDString)) k = fail("dictionary key is not a string");
                    CFTypeRef v = k ? object(valueRefs[i], depth + 1) : nullptr;
                    if (!k || !v) {
                        TbxReleaseAll(keys);
                        TbxReleaseAll(values);
                        return nullptr;
                    }
                    keys.push_back(CFRetain(k));
                    values.push_back(CFRetain(v));
                }
                return build.dictionary(keys, values);
            }
            case 0x8: return fail("keyed-archiver UIDs are not property-list objects");
            default: return fail("unknown object marker");
        }
    }

    // All integers up to 64 bits, signed or not, are stored as SInt64 numbers.
    CFTypeRef makeInt(SInt64 v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }

    const UInt8* bytes;
    size_t length;
    const TbxPlistBuilder& build;
    std::string& error;
    // The byte offset where the trailer starts. Every object and reference must end at or before
    // it.
    size_t limit = 0;
    size_t offsetSize = 0, refSize = 0, objectCount = 0;
    // Points at the offset table inside bytes. read() has checked that the table holds objectCount
    // entries of offsetSize bytes.
    const UInt8* table = nullptr;
    std::vector<CFTypeRef> cache;
    std::vector<UInt8> state;  // 0 unread, 1 being read, 2 read
};

// Writer: every object once per occurrence (no sharing), refs and offsets sized to fit.

class BinaryWriter {
public:
    // Object index 0 is always the root, so the trailer writes top as 0. The reference width is
    // the smallest of 1, 2 or 4 bytes that can index every object.
    bool write(CFPropertyListRef plist, std::vector<UInt8>& out, std::string& error) {
        collect(plist);
        size_t count = objects.size();
        refSize = count < 0x100 ? 1 : count < 0x10000 ? 2 : 4;
        body.assign({'b', 'p', 'l', 'i', 's', 't', '0', '0'});
        for (size_t i = 0; i < count; i++) {
            // Each object's starting position is recorded before it is encoded, so offsets[i] is
            // where object i begins.
            offsets.push_back(body.size());
            if (!encode(i, error)) return false;
        }
        size_t tableOffset = body.size();
        // Every object offset is smaller than tableOffset, so a width that fits tableOffset fits
        // all of them. For example, a 300-byte body gets 2-byte offsets.
        size_t offsetSize = tableOffset < 0x100 ? 1 : tableOffset < 0x10000 ? 2 : tableOffset < 0x100000000ull ? 4 : 8;
        for (size_t o : offsets) appendBig(o, offsetSize);
        // The first six trailer bytes are zero. Next come the two widths and three 8-byte fields
        // in the order read() expects.
        for (int i = 0; i < 6; i++) body.push_back(0);
        body.push_back(UInt8(offsetSize));
        body.push_back(UInt8(refSize));
        appendBig(count, 8);
        appendBig(0, 8);
        appendBig(tableOffset, 8);
        // On failure out is left untouched. After a success, body holds whatever out held before
        // the swap.
        out.swap(body);
        return true;
    }

private:
    // Numbers the objects depth-first; children's indexes are recorded per container.
    size_t collect(CFPropertyListRef plist) {
        // An index is reserved before recursing, so a container always comes before its children.
        // Nested array [a, [b]] numbers the outer array 0, a 1, the inner array 2 and b 3.
        size_t index = objects.size();
        objects.push_back(plist);
        children.emplace_back();
        CFTypeID type = CFGetTypeID(plist);
        if (type == kTbxTypeIDArray) {
            auto a = static_cast<CFArrayRef>(plist);
            std::vector<size_t> kids;
            for (CFIndex i = 0; i < CFArrayGetCount(a); i++) kids.push_back(collect(CFArrayGetValueAtIndex(a, i)));
            // Assigned after the recursion because nested calls grow children, which could
            // invalidate a reference taken earlier.
            children[index] = kids;
        } else if (type == kTbxTypeIDDictionary) {
            auto d = static_cast<CFDictionaryRef>(plist);
            CFIndex n = CFDictionaryGetCount(d);
            std::vector<const void*> keys(static_cast<size_t>(n)), values(static_cast<size_t>(n));
            CFDictionaryGetKeysAndValues(d, keys.data(), values.data());
            std::vector<size_t> kids;
            // All keys come first, then all values, matching the
            // key-references-then-value-references layout that the reader expects.
            for (auto k : keys) kids.push_back(collect(k));
            for (auto v : values) kids.push_back(collect(v));
            children[index] = kids;
        }
        return index;
    }

    void appendBig(UInt64 v, size_t n) {
        // Writes the low n bytes of v, most significant first, so appendBig(0x1234, 2) appends 12
        // 34.
        for (size_t i = n; i-- > 0;) body.push_back(UInt8(v >> (i * 8)));
    }

    // Counts below 15 fit in the low nibble. Larger counts use 0xF followed by an integer object
    // of 1, 2, 4 or 8 bytes, so 20 ASCII characters become 0x5F 0x10 0x14.
    void marker(UInt8 high, size_t n) {
        if (n < 15) {
            body.push_back(UInt8(high << 4 | n));
            return;
        }
        body.push_back(UInt8(high << 4 | 0xF));
        if (n < 0x100) body.push_back(0x10), appendBig(n, 1);
        else if (n < 0x10000) body.push_back(0x11), appendBig(n, 2);
        else if (n < 0x100000000ull) body.push_back(0x12), appendBig(n, 4);
        else body.push_back(0x13), appendBig(n, 8);
    }

    bool encode(size_t index, std::string& error) {
        CFPropertyListRef plist = objects[index];
        CFTypeID type = CFGetTypeID(plist);
        if (type == kTbxTypeIDBoolean) {
            body.push_back(CFBooleanGetValue(static_cast<CFBooleanRef>(plist)) ? 0x09 : 0x08);
        } else if (type == kTbxTypeIDNumber) {
            auto n = static_cast<CFNumberRef>(plist);
            // Every floating-point number is written as an 8-byte double, marker 0x23.
            if (CFNumberIsFloatType(n)) {
                double v;
                CFNumberGetValue(n, kCFNumberFloat64Type, &v);
                UInt64 bits;
                std::memcpy(&bits, &v, 8);
                body.push_back(0x23);
                appendBig(bits, 8);
            } else {
                SInt64 v;
                CFNumberGetValue(n, kCFNumberSInt64Type, &v);
                // An unsigned 64-bit number is written in the 16-byte form with a zero high half,
                // which the reader maps back to an unsigned number.
                if (TbxCFNumberIsUnsigned64(n)) {
                    body.push_back(0x14);
                    appendBig(0, 8);
                    // Non-negative values use the smallest fitting width, so 300 becomes 0x11 01
                    // 2C. Negative values always take 8 bytes because the reader treats 1, 2 and 4
                    // bytes as unsigned, so -1 becomes 0x13 followed by eight FF bytes.
                    appendBig(UInt64(v), 8);
                } else if (v >= 0 && v < 0x100) body.push_back(0x10), appendBig(UInt64(v), 1);
                else if (v >= 0 && v < 0x10000) body.push_back(0x11), appendBig(UInt64(v), 2);
                else if (v >= 0 && v < 0x100000000ll) body.push_back(0x12), appendBig(UInt64(v), 4);
                else body.push_back(0x13), appendBig(UInt64(v), 8);
            }
        } else if (type == kTbxTypeIDDate) {
            double v = CFDateGetAbsoluteTime(static_cast<CFDateRef>(plist));
            UInt64 bits;
            std::memcpy(&bits, &v, 8);
            body.push_back(0x33);
            appendBig(bits, 8);
        } else if (type == kTbxTypeIDData) {
            auto d = static_cast<CFDataRef>(plist);
            marker(0x4, size_t(CFDataGetLength(d)));
            body.insert(body.end(), CFDataGetBytePtr(d), CFDataGetBytePtr(d) + CFDataGetLength(d));
        } else if (type == kTbxTypeIDString) {
            const std::u16string& units = TbxCFStringUnits(static_cast<CFStringRef>(plist));
            bool ascii = true;
            // The string is written one byte per unit only if every UTF-16 unit is below 0x80.
            // Otherwise each unit becomes two big-endian bytes. The count is in units either way.
            for (char16_t c : units) ascii = ascii && c < 0x80;
            marker(ascii ? 0x5 : 0x6, units.size());
            for (char16_t c : units) {
                if (!ascii) body.push_back(UInt8(c >> 8));
                body.push_back(UInt8(c));
            }
        } else if (type == kTbxTypeIDArray || type == kTbxTypeIDDictionary) {
            const auto& kids = children[index];
            // A dictionary's count is its number of pairs, which is half its recorded children.
            marker(type == kTbxTypeIDArray ? 0xA : 0xD, type == kTbxTypeIDArray ? kids.size() : kids.size() / 2);
            for (size_t k : kids) appendBig(k, refSize);
        } else {
            error = "not a property-list object";
            return false;
        }
        return true;
    }

    // These pointers are borrowed from the caller's plist, which must stay alive until write()
    // returns.
    std::vector<CFPropertyListRef> objects;
    std::vector<std::vector<size_t>> children;
    std::vector<size_t> offsets;
    std::vector<UInt8> body;
    size_t refSize = 1;
};

}  // namespace

CFPropertyListRef TbxReadBinaryPlist(const UInt8* bytes, size_t length, const TbxPlistBuilder& builder,
                                     std::string& error) {
    BinaryReader reader(bytes, length, builder, error);
    return reader.read();
}

bool TbxWriteBinaryPlist(CFPropertyListRef plist, std::vector<UInt8>& out, std::string& error) {
    BinaryWriter writer;
    return writer.write(plist, out, error);
}
