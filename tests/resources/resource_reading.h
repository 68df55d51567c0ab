// Reading the built resource files in tests: whole files through the toolbox's format reader, and the
// records of the resource types the keyboards use, decoded from their big-endian bytes.
#pragma once

#include <toolbox/resources.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace resources_test {

// Both paths are fixed when the tests are compiled, from the VELKORA_BINARY_DIR and
// VELKORA_SOURCE_DIR macros; EmulatedWorld::BinaryDir differs because an environment variable can
// override it.
inline std::filesystem::path BinaryDir() { return VELKORA_BINARY_DIR; }
inline std::filesystem::path SourceDir() { return VELKORA_SOURCE_DIR; }

// The field order matches the order RectAt reads. Width and height are plain differences, so {0,
// 0, 24, 24} is 24 by 24, and contains accepts shared edges, so a box contains itself.
struct Box {
    int top, left, bottom, right;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(const Box& o) const {
        return o.top >= top && o.left >= left && o.bottom <= bottom && o.right <= right;
    }
};

// Reads a big-endian signed 16-bit value: the bytes 0xFF 0xFE give -2. A read that would run past
// the end throws out_of_range and does not read stray memory.
inline int S16(const std::vector<UInt8>& d, size_t at) {
    if (at + 2 > d.size()) throw std::out_of_range("short resource");
    return int16_t(uint16_t(d[at] << 8 | d[at + 1]));
}
// Four consecutive 16-bit values, eight bytes in all, in top, left, bottom, right order.
inline Box RectAt(const std::vector<UInt8>& d, size_t at) {
    return {S16(d, at), S16(d, at + 2), S16(d, at + 4), S16(d, at + 6)};
}

struct DialogItem {
    Box bounds;
    int type;
    std::vector<UInt8> data;
};
// The first word is the item count minus one, so 0 means one item. Each item has 4 leading bytes
// that are skipped, its rectangle at +4, its type byte at +12 and its data length at +13. The data
// is padded to an even length, so an item with 5 data bytes takes 14 + 5 + 1 = 20 bytes. Leftover
// bytes are reported as a test failure, but the items are still returned.
inline std::vector<DialogItem> ParseDitl(const std::vector<UInt8>& d) {
    std::vector<DialogItem> items;
    int count = S16(d, 0) + 1;
    size_t at = 2;
    for (int i = 0; i < count; ++i) {
        DialogItem item{RectAt(d, at + 4), d.at(at + 12), {}};
        size_t length = d.at(at + 13);
        item.data.assign(d.begin() + long(at + 14), d.begin() + long(at + 14 + length));
        at += 14 + length + (length % 2);
        items.push_back(item);
    }
    EXPECT_EQ(at, d.size()) << "bytes after the last item";
    return items;
}

struct Control {
    Box bounds;
    int value, visible, max, min, proc;
    std::string title;
};
// The value is at 8, the visibility byte at 10, then max, min and proc at 12, 14 and 16. The title
// is a length byte at 22 followed by that many bytes.
inline Control ParseCntl(const std::vector<UInt8>& d) {
    Control c{RectAt(d, 0), S16(d, 8), d.at(10), S16(d, 12), S16(d, 14), S16(d, 16), ""};
    size_t length = d.at(22);
    c.title.assign(d.begin() + 23, d.begin() + long(23 + length));
    return c;
}

// The one-bit mask of a 'cicn': its bounds and rows.
struct IconMask {
    Box bounds;
    int rowBytes;
    std::vector<UInt8> rows;
    // Rows are packed most significant bit first. x = 9 in row 2 reads byte 2 * rowBytes + 1 under
    // the mask 0x40.
    bool at(int x, int y) const { return rows.at(size_t(y) * size_t(rowBytes) + size_t(x / 8)) & (0x80 >> (x % 8)); }
};
inline IconMask ParseCicnMask(const std::vector<UInt8>& d) {
    // The mask's rowBytes is at 0x36, its bounds at 0x38 and its bits at 0x52; it spans rowBytes
    // times the bounds' height bytes.
    IconMask m{RectAt(d, 0x38), S16(d, 0x36), {}};
    size_t size = size_t(m.rowBytes) * size_t(m.bounds.height());
    m.rows.assign(d.begin() + 0x52, d.begin() + long(0x52 + size));
    return m;
}

// A resource file by (type, id).
class ResourceFile {
public:
    // A read failure is only reported to gtest, so the object is still built over whatever the
    // image holds. When (type, id) repeats, the later resource wins the index entry.
    explicit ResourceFile(const std::filesystem::path& path) {
        OSErr err = TbxReadResourceImageFile(path, image_);
        EXPECT_EQ(err, noErr) << path << " cannot be read (is it built?)";
        for (auto& r : image_.resources) index_[{r.type, r.id}] = &r;
    }
    const TbxResource* find(ResType type, int id) const {
        auto it = index_.find({type, id});
        return it == index_.end() ? nullptr : it->second;
    }
    // Unlike find, a missing resource throws, and the message names only the id.
    const std::vector<UInt8>& data(ResType type, int id) const {
        const TbxResource* r = find(type, id);
        if (!r) throw std::runtime_error("missing resource " + std::to_string(id));
        return r->data;
    }
    const TbxResourceImage& image() const { return image_; }

private:
    TbxResourceImage image_;
    std::map<std::pair<ResType, int>, const TbxResource*> index_;
};

inline std::filesystem::path EditorFile() { return BinaryDir() / "gen/editor/Velkora for X.rsrc"; }
inline std::filesystem::path InstallerFile() { return BinaryDir() / "gen/installer/Velkora Installer.rsrc"; }

}  // namespace resources_test
