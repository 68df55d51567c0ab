/*
 * Encodes and decodes the frames exchanged with the registry daemon. IoregdWriter builds a frame
 * as a 32-bit body length followed by a 16-bit operation code and its fields, and IoregdReader
 * reads fields back in the same order with a sticky failure flag. IoregdDecodeRequest turns a body
 * into an IoregdRequest. It accepts the body only when every field of its operation was read and
 * no byte is left over.
 */
#include "ioregd_protocol.h"

#include <cstring>

// The length word starts as zero and only Finish fills it, so a frame taken before Finish carries
// a wrong length.
IoregdWriter::IoregdWriter(uint16_t op) {
    frame_.reserve(64);
    u32(0);
    u16(op);
}

// Copies a value's bytes as they lie in memory, so fields travel in the host's byte order; the
// reader's memcpy relies on the same order.
void IoregdWriter::raw(const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    frame_.insert(frame_.end(), p, p + size);
}

IoregdWriter& IoregdWriter::u8(uint8_t v) { raw(&v, 1); return *this; }
IoregdWriter& IoregdWriter::u16(uint16_t v) { raw(&v, 2); return *this; }
IoregdWriter& IoregdWriter::u32(uint32_t v) { raw(&v, 4); return *this; }
IoregdWriter& IoregdWriter::u64(uint64_t v) { raw(&v, 8); return *this; }

// A 32-bit count followed by the bytes; an empty field is just a zero count.
IoregdWriter& IoregdWriter::bytes(const void* data, size_t size) {
    u32(uint32_t(size));
    if (size) raw(data, size);
    return *this;
}

// Both optionals are always written, with 0 for an absent one, so the part after the class name is
// always ten bytes; IoregdReader::matching reads it in this order.
IoregdWriter& IoregdWriter::matching(const IoregdMatching& m) {
    str(m.className);
    u8(m.vendor.has_value());
    u32(m.vendor.value_or(0));
    u8(m.product.has_value());
    u32(m.product.value_or(0));
    return *this;
}

// The length excludes its own four bytes: a frame holding only an operation code is 6 bytes long
// and stores 2.
const std::vector<uint8_t>& IoregdWriter::Finish() {
    uint32_t body = uint32_t(frame_.size() - 4);
    std::memcpy(frame_.data(), &body, 4);
    return frame_;
}

// Failure is sticky: once a read falls short, every later read also fails and yields zeros, so a
// caller can check failed() once after a run of reads.
bool IoregdReader::take(void* out, size_t n) {
    if (failed_ || size_ - pos_ < n) {
        failed_ = true;
        std::memset(out, 0, n);
        return false;
    }
    std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return true;
}

uint8_t IoregdReader::u8() { uint8_t v; take(&v, 1); return v; }
uint16_t IoregdReader::u16() { uint16_t v; take(&v, 2); return v; }
uint32_t IoregdReader::u32() { uint32_t v; take(&v, 4); return v; }
uint64_t IoregdReader::u64() { uint64_t v; take(&v, 8); return v; }

std::vector<uint8_t> IoregdReader::bytes(size_t limit) {
    uint32_t n = u32();
    // A count above limit, or above the bytes left, fails the reader before anything is allocated.
    if (failed_ || n > limit || size_ - pos_ < n) {
        failed_ = true;
        return {};
    }
    std::vector<uint8_t> out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
}

std::string IoregdReader::str(size_t limit) {
    std::vector<uint8_t> b = bytes(limit);
    return std::string(b.begin(), b.end());
}

// Vendor and product are read even when absent, which keeps the reader in step with the writer's
// fixed layout.
IoregdMatching IoregdReader::matching() {
    IoregdMatching m;
    m.className = str(255);
    bool hasVendor = u8() != 0;
    uint32_t vendor = u32();
    bool hasProduct = u8() != 0;
    uint32_t product = u32();
    if (hasVendor) m.vendor = vendor;
    if (hasProduct) m.product = product;
    return m;
}

bool IoregdIsOneWay(uint16_t op) {
    return op == kIoregdOpRelease || op == kIoregdOpClose || op == kIoregdOpUnsubscribe;
}

// body begins at the operation code; the length word has already been taken off the frame.
bool IoregdDecodeRequest(const uint8_t* body, size_t size, IoregdRequest& out) {
    IoregdReader r(body, size);
    out = IoregdRequest{};
    out.op = r.u16();
    switch (out.op) {
    case kIoregdOpMatch:
        out.matching = r.matching();
        break;
    case kIoregdOpRelease: {
        uint32_t count = r.u32();
        // Bounds the count before the loop, and the loop also stops at the first short read.
        if (count > kIoregdMaxFrame / 4) return false;
        for (uint32_t i = 0; i < count && !r.failed(); ++i) out.handles.push_back(r.u32());
        break;
    }
    case kIoregdOpOpen:
        out.handle = r.u32();
        out.number = r.u32();
        break;
    case kIoregdOpClose:
    case kIoregdOpGetService:
    case kIoregdOpGetClass:
    case kIoregdOpUnsubscribe:
    case kIoregdOpUsbUnplug:
    case kIoregdOpUsbTable:
        out.handle = r.u32();
        break;
    case kIoregdOpCallMethod: {
        out.handle = r.u32();
        out.number = r.u32();
        out.flag = r.u8();
        uint32_t count = r.u32();
        if (count > kIoregdMaxScalars) return false;
        for (uint32_t i = 0; i < count && !r.failed(); ++i) out.scalars.push_back(r.u64());
        out.number2 = r.u32();  // scalar outputs wanted, or the structure output's size
        out.structure = r.bytes(kIoregdMaxStructure);
        // Reading the whole request before checking the shape still leaves the reader at its end.
        // The shape then decides whether number2 is held to the scalar limit or the structure
        // limit.
        if (out.flag < kIoregdShapeScalarIScalarO || out.flag > kIoregdShapeScalarIStructureO) return false;
        if (out.flag == kIoregdShapeScalarIScalarO && out.number2 > kIoregdMaxScalars) return false;
        if (out.flag == kIoregdShapeScalarIStructureO && out.number2 > kIoregdMaxStructure) return false;
        break;
    }
    case kIoregdOpGetProperty:
        out.handle = r.u32();
        out.text = r.str(255);
        break;
    case kIoregdOpSubscribe:
        out.flag = r.u8();
        out.matching = r.matching();
        if (out.flag < kIoregdNotifyFirstMatch || out.flag > kIoregdNotifyTerminated) return false;
        break;
    case kIoregdOpUsbPlug:
        out.number = r.u32();
        out.number2 = r.u32();
        out.text = r.str(255);
        out.flag = r.u8();
        break;
    case kIoregdOpUsbKey:
        out.handle = r.u32();
        out.number = r.u32();
        out.flag = r.u8();
        break;
    case kIoregdOpUsbEvents:
        out.handle = r.u32();
        out.flag = r.u8();
        break;
    case kIoregdOpPowerWake:
        out.flag = r.u8();
        break;
    case kIoregdOpPowerSleep:
    case kIoregdOpUsbList:
    case kIoregdOpBridgeStatus:
    case kIoregdOpStatus:
    case kIoregdOpReload:
    case kIoregdOpShutdown:
        break;
    default:
        return false;
    }
    // Trailing bytes reject the request just as a short read does, so a body must hold exactly its
    // operation's fields.
    return !r.failed() && r.atEnd();
}
