// CF numbers, booleans, dates and data.
#include "runtime.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

// Holds either an integer or a double, and isFloat says which field counts. type is the
// CFNumberType reported back, always one of SInt8, SInt16, SInt32, SInt64, Float32 or Float64,
// whatever alias the caller created the number with.
struct __CFNumber : __CFRuntimeBase {
    __CFNumber() : __CFRuntimeBase(kTbxTypeIDNumber) {}
    bool isFloat = false;
    bool isUnsigned64 = false;  // an integer above INT64_MAX, kept in integer as its bit pattern
    SInt64 integer = 0;
    double real = 0;
    // SInt64 is the default so that numbers made by TbxCFNumberCreateUnsigned64, which never set
    // type, report as 64-bit integers.
    CFNumberType type = kCFNumberSInt64Type;

    // Widens to long double so integers and floats can be compared in one domain. For the unsigned
    // case the stored bits are read back as UInt64, so an integer field of -1 with the flag set
    // yields 18446744073709551615.
    long double value() const {
        if (isFloat) return real;
        return isUnsigned64 ? (long double)UInt64(integer) : (long double)integer;
    }
    // Two integers compare by bits and by flag, so SInt64 -1 and unsigned 18446744073709551615
    // stay distinct. Any pair involving a float compares by value, so 3 equals 3.0.
    bool equal(const __CFRuntimeBase* other) const override {
        auto* o = static_cast<const __CFNumber*>(other);
        if (!isFloat && !o->isFloat) return integer == o->integer && isUnsigned64 == o->isUnsigned64;
        return value() == o->value();
    }
    // Whole floats below 9e18 in magnitude hash as their integer value, so 3.0 and 3 get the same
    // hash, as equal requires. Other floats (fractions, huge values, infinities, NaN) hash by
    // their raw bit pattern.
    CFHashCode hash() const override {
        if (!isFloat || (std::isfinite(real) && real == std::floor(real) && std::fabs(real) < 9e18))
            return CFHashCode(isFloat ? SInt64(real) : integer);
        CFHashCode bits;
        std::memcpy(&bits, &real, sizeof bits);
        return bits;
    }
    // %.17g prints enough digits to read the same double back, so 0.1 prints as
    // 0.10000000000000001.
    std::string describe(int) const override {
        char text[64];
        if (isFloat) std::snprintf(text, sizeof text, "%.17g", real);
        else if (isUnsigned64) std::snprintf(text, sizeof text, "%llu", (unsigned long long)UInt64(integer));
        else std::snprintf(text, sizeof text, "%lld", (long long)integer);
        return text;
    }
};

// Only the two static instances below are built, and both are marked immortal. Equality and
// hashing keep the base identity behaviour, which is enough with just two objects.
struct __CFBoolean : __CFRuntimeBase {
    explicit __CFBoolean(bool v) : __CFRuntimeBase(kTbxTypeIDBoolean), value(v) { immortal = true; }
    bool value;
    std::string describe(int) const override { return value ? "true" : "false"; }
};

struct __CFDate : __CFRuntimeBase {
    explicit __CFDate(CFAbsoluteTime t) : __CFRuntimeBase(kTbxTypeIDDate), at(t) {}
    CFAbsoluteTime at;
    bool equal(const __CFRuntimeBase* other) const override { return at == static_cast<const __CFDate*>(other)->at; }
    // Hashing truncates to whole seconds, so equal dates hash alike while 10.2 and 10.7 collide.
    CFHashCode hash() const override { return CFHashCode(SInt64(at)); }
    std::string describe(int) const override {
        char text[64];
        std::snprintf(text, sizeof text, "<date %.3f>", at);
        return text;
    }
};

namespace {

// Clamps out-of-range values to the limits of T and always writes. It returns true only for an
// in-range, fraction-free value that survives the round trip. 300 into SInt8 writes 127 and
// returns false. 2.5 into SInt32 writes 2 and returns false because exact is false. NaN fails both
// bound tests, so it writes the maximum and returns false.
template <typename T>
bool storeInteger(long double value, bool exact, void* out) {
    bool fits = value >= (long double)std::numeric_limits<T>::min() && value <= (long double)std::numeric_limits<T>::max();
    T v = fits ? T(value) : (value < 0 ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max());
    std::memcpy(out, &v, sizeof v);
    return fits && exact && (long double)v == value;
}

}  // namespace

// Numbers.

CFTypeID CFNumberGetTypeID() { return kTbxTypeIDNumber; }

// Every creation allocates a new object. The value is read with memcpy, so valuePtr needs no
// particular alignment. An unknown type frees the object and returns NULL.
CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType theType, const void* valuePtr) {
    if (!valuePtr) return nullptr;
    auto* n = new __CFNumber();
    auto setInt = [&](SInt64 v, CFNumberType t) {
        n->integer = v;
        n->type = t;
    };
    auto setReal = [&](double v) {
        n->isFloat = true;
        n->real = v;
        n->type = kCFNumberFloat64Type;
    };
    switch (theType) {
        // Alias types collapse to their sized form, so a number created as kCFNumberCharType
        // reports kCFNumberSInt8Type.
        case kCFNumberSInt8Type: case kCFNumberCharType: { SInt8 v; std::memcpy(&v, valuePtr, 1); setInt(v, kCFNumberSInt8Type); break; }
        case kCFNumberSInt16Type: case kCFNumberShortType: { SInt16 v; std::memcpy(&v, valuePtr, 2); setInt(v, kCFNumberSInt16Type); break; }
        case kCFNumberSInt32Type: case kCFNumberIntType: { SInt32 v; std::memcpy(&v, valuePtr, 4); setInt(v, kCFNumberSInt32Type); break; }
        case kCFNumberSInt64Type: case kCFNumberLongLongType: case kCFNumberLongType: case kCFNumberCFIndexType:
        case kCFNumberNSIntegerType: { SInt64 v; std::memcpy(&v, valuePtr, 8); setInt(v, kCFNumberSInt64Type); break; }
        // setReal marks the number Float64, and the type is then overridden to Float32 so that
        // CFNumberGetByteSize reports 4. The value itself is kept widened to double.
        case kCFNumberFloat32Type: case kCFNumberFloatType: { float v; std::memcpy(&v, valuePtr, 4); setReal(v); n->type = kCFNumberFloat32Type; break; }
        case kCFNumberFloat64Type: case kCFNumberDoubleType: case kCFNumberCGFloatType: { double v; std::memcpy(&v, valuePtr, 8); setReal(v); break; }
        default: delete n; return nullptr;
    }
    return n;
}

// An integer beyond INT64_MAX, as the property-list readers meet them.
CFNumberRef TbxCFNumberCreateUnsigned64(UInt64 value) {
    // The value is stored as a bit pattern. The flag is set only above INT64_MAX, so 5 becomes an
    // ordinary SInt64 number that equals one made by CFNumberCreate.
    auto* n = new __CFNumber();
    n->integer = SInt64(value);
    n->isUnsigned64 = value > UInt64(std::numeric_limits<SInt64>::max());
    return n;
}

bool TbxCFNumberIsUnsigned64(CFNumberRef number) { return number && number->isUnsigned64; }

// Converts through long double and returns true only when the stored value arrives unchanged. The
// clamped or rounded value is still written on failure.
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType theType, void* valuePtr) {
    if (!number || !valuePtr) return false;
    long double v = number->value();
    // Integers are always whole. A float counts as whole only when it is finite and has no
    // fraction, so 7.0 converts to 7 and succeeds.
    bool whole = !number->isFloat || (std::isfinite(number->real) && number->real == std::floor(number->real));
    switch (theType) {
        case kCFNumberSInt8Type: case kCFNumberCharType: return storeInteger<SInt8>(v, whole, valuePtr);
        case kCFNumberSInt16Type: case kCFNumberShortType: return storeInteger<SInt16>(v, whole, valuePtr);
        case kCFNumberSInt32Type: case kCFNumberIntType: return storeInteger<SInt32>(v, whole, valuePtr);
        case kCFNumberSInt64Type: case kCFNumberLongLongType: case kCFNumberLongType: case kCFNumberCFIndexType:
        case kCFNumberNSIntegerType:
            if (number->isUnsigned64) {  // keep the bit pattern, as the classic call does, but report the loss
                std::memcpy(valuePtr, &number->integer, 8);
                return false;
            }
            // A plain integer is copied bit for bit, skipping the long double round trip.
            if (!number->isFloat) {
                std::memcpy(valuePtr, &number->integer, 8);
                return true;
            }
            return storeInteger<SInt64>(v, whole, valuePtr);
        // Success means the narrowed value widens back to the same number: 0.1 and the integer
        // 16777217 both fail. NaN never equals itself, so a stored NaN is reported as converted
        // explicitly.
        case kCFNumberFloat32Type: case kCFNumberFloatType: {
            float f = float(v);
            std::memcpy(valuePtr, &f, 4);
            return (long double)f == v || (number->isFloat && std::isnan(number->real));
        }
        case kCFNumberFloat64Type: case kCFNumberDoubleType: case kCFNumberCGFloatType: {
            double d = double(v);
            std::memcpy(valuePtr, &d, 8);
            return (long double)d == v || (number->isFloat && std::isnan(number->real));
        }
        default: return false;
    }
}

// A NULL number yields 0.
CFNumberType CFNumberGetType(CFNumberRef number) { return number ? number->type : 0; }

// Derived from the normalized type. The default covers SInt64 and Float64.
CFIndex CFNumberGetByteSize(CFNumberRef number) {
    if (!number) return 0;
    switch (number->type) {
        case kCFNumberSInt8Type: return 1;
        case kCFNumberSInt16Type: return 2;
        case kCFNumberSInt32Type: case kCFNumberFloat32Type: return 4;
        default: return 8;
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number) { return number && number->isFloat; }

// Both arguments must be non-NULL, and the context pointer is unused. If either value is NaN, both
// tests are false and the result is kCFCompareEqualTo.
CFComparisonResult CFNumberCompare(CFNumberRef number, CFNumberRef otherNumber, void*) {
    long double a = number->value(), b = otherNumber->value();
    return a < b ? kCFCompareLessThan : a > b ? kCFCompareGreaterThan : kCFCompareEqualTo;
}

// Booleans.

namespace {
// Static objects, so the two boolean constants exist for the whole process without allocation.
const __CFBoolean kTrueObject(true);
const __CFBoolean kFalseObject(false);
}  // namespace

const CFBooleanRef kCFBooleanTrue = &kTrueObject;
const CFBooleanRef kCFBooleanFalse = &kFalseObject;
CFTypeID CFBooleanGetTypeID() { return kTbxTypeIDBoolean; }
// NULL reads as false.
Boolean CFBooleanGetValue(CFBooleanRef boolean) { return boolean && boolean->value; }

// Dates.

const CFTimeInterval kCFAbsoluteTimeIntervalSince1970 = 978307200.0;
CFTypeID CFDateGetTypeID() { return kTbxTypeIDDate; }

// Seconds on the system clock since the Unix epoch, shifted by the fixed offset into CF absolute
// time.
CFAbsoluteTime CFAbsoluteTimeGetCurrent() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count() - kCFAbsoluteTimeIntervalSince1970;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }
// NULL yields 0.
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef theDate) { return theDate ? theDate->at : 0; }

// Data.

bool __CFData::equal(const __CFRuntimeBase* other) const { return bytes == static_cast<const __CFData*>(other)->bytes; }

// Mixes each byte in with xor and multiply, the same scheme as the string hash, but over at most
// the first 80 bytes. The length is then folded in, so long data sharing the first 80 bytes still
// differs when the lengths differ.
CFHashCode __CFData::hash() const {
    CFHashCode h = 14695981039346656037ul;
    for (size_t i = 0; i < bytes.size() && i < 80; i++) h = (h ^ bytes[i]) * 1099511628211ul;
    return h ^ bytes.size();
}

// Two hex digits per byte with a space after every fourth byte, so bytes 1 2 3 4 5 print as
// <01020304 05>.
std::string __CFData::describe(int) const {
    static const char hex[] = "0123456789abcdef";
    std::string out = "<";
    for (size_t i = 0; i < bytes.size(); i++) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out + ">";
}

// Moves the vector in, so the caller's buffer is taken over rather than copied again. The result
// is immutable.
CFDataRef TbxCFDataCreate(std::vector<UInt8> bytes) { return new __CFData(std::move(bytes), false); }

CFTypeID CFDataGetTypeID() { return kTbxTypeIDData; }

// A negative length, or NULL bytes with a positive length, returns NULL. NULL bytes with length 0
// give empty data.
CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
    if (length < 0 || (!bytes && length > 0)) return nullptr;
    return TbxCFDataCreate(length ? std::vector<UInt8>(bytes, bytes + length) : std::vector<UInt8>());
}

// The bytes are copied, and the deallocator argument is never used.
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef allocator, const UInt8* bytes, CFIndex length, CFAllocatorRef) {
    return CFDataCreate(allocator, bytes, length);
}

// Immutable data is shared by retaining it. Mutable data gets a snapshot, so later edits to the
// source do not show through the copy.
CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef theData) {
    if (!theData) return nullptr;
    if (!theData->mutableData) return static_cast<CFDataRef>(CFRetain(theData));
    return TbxCFDataCreate(theData->bytes);
}

// The capacity argument is ignored, and the data can grow without limit.
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex) { return new __CFData({}, true); }

// A NULL source gives empty mutable data.
CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef theData) {
    return new __CFData(theData ? theData->bytes : std::vector<UInt8>(), true);
}

CFIndex CFDataGetLength(CFDataRef theData) { return theData ? CFIndex(theData->bytes.size()) : 0; }
const UInt8* CFDataGetBytePtr(CFDataRef theData) { return theData ? theData->bytes.data() : nullptr; }
// Returns NULL for immutable data. The pointer comes from the vector, so any later resize, append
// or replace can invalidate it.
UInt8* CFDataGetMutableBytePtr(CFMutableDataRef theData) {
    return theData && theData->mutableData ? theData->bytes.data() : nullptr;
}

// Any out-of-range request does nothing and leaves the buffer untouched.
void CFDataGetBytes(CFDataRef theData, CFRange range, UInt8* buffer) {
    if (!theData || !buffer || range.location < 0 || range.length < 0 ||
        range.location + range.length > CFIndex(theData->bytes.size()))
        return;
    if (range.length) std::memcpy(buffer, theData->bytes.data() + range.location, size_t(range.length));
}

// Growing pads with zero bytes, and shrinking truncates.
void CFDataSetLength(CFMutableDataRef theData, CFIndex length) {
    if (theData && theData->mutableData && length >= 0) theData->bytes.resize(size_t(length), 0);
}

// Goes through CFDataSetLength, so immutable data is ignored here too.
void CFDataIncreaseLength(CFMutableDataRef theData, CFIndex extraLength) {
    if (theData && extraLength > 0) CFDataSetLength(theData, CFDataGetLength(theData) + extraLength);
}

void CFDataAppendBytes(CFMutableDataRef theData, const UInt8* bytes, CFIndex length) {
    if (theData && theData->mutableData && bytes && length > 0) theData->bytes.insert(theData->bytes.end(), bytes, bytes + length);
}

// Erases the range and then inserts the new bytes, so the lengths may differ: "abcdef" with range
// {1,2} and "XYZ" becomes "aXYZdef". NULL newBytes is accepted only when newLength is 0.
void CFDataReplaceBytes(CFMutableDataRef theData, CFRange range, const UInt8* newBytes, CFIndex newLength) {
    if (!theData || !theData->mutableData || range.location < 0 || range.length < 0 || newLength < 0 ||
        range.location + range.length > CFIndex(theData->bytes.size()) || (!newBytes && newLength))
        return;
    auto& b = theData->bytes;
    b.erase(b.begin() + range.location, b.begin() + range.location + range.length);
    if (newLength) b.insert(b.begin() + range.location, newBytes, newBytes + newLength);
}

// Deleting is replacing with nothing, and it gets the same range checks.
void CFDataDeleteBytes(CFMutableDataRef theData, CFRange range) { CFDataReplaceBytes(theData, range, nullptr, 0); }
