// PNG files through libpng's simplified interface: pixel maps out (screenshots, previews), pixels in (tests).
#include "qd_internal.h"

#include <toolbox/files.h>
#include <toolbox/host_libraries.h>

#include <png.h>

namespace {

// The list is written once and expanded twice: with TBX_HOST_FUNCTION into members of
// PngFunctions, and with TBX_RESOLVE_HOST_FUNCTION inside Resolve. A name added here is therefore
// declared and resolved together.
#define VELKORA_PNG_FUNCTIONS(F)                                                                            \
    F(png_image_write_to_memory) F(png_image_free) F(png_image_finish_read) F(png_image_begin_read_from_file) \
    F(png_image_begin_read_from_memory)

struct PngFunctions {
    VELKORA_PNG_FUNCTIONS(TBX_HOST_FUNCTION)
    void Resolve(TbxHostLibrary& library) { VELKORA_PNG_FUNCTIONS(TBX_RESOLVE_HOST_FUNCTION) }
};

// libpng, loaded the first time a PNG is read or written; null (ioErr to the caller) when the host has none.
const PngFunctions* libpng() { return TbxHostFunctions<PngFunctions>("libpng16.so.16"); }

}  // namespace

// Writes the part of the pixel map inside rect as an 8-bit RGB PNG. A missing handle or rect, an
// unreadable map, or no overlap with its bounds gives paramErr. libpng failures give ioErr. Pixels
// go through SurfaceGetRGB into tightly packed rows first.
OSErr TbxWritePixMapPng(PixMapHandle pixMap, const Rect* rect, const std::filesystem::path& path) {
    Surface s;
    Rect area;
    if (!pixMap || !*pixMap || !rect || !SurfaceFromBitMap(reinterpret_cast<const BitMap*>(*pixMap), s) ||
        !SectRect(rect, &s.bounds, &area))
        return paramErr;
    int width = area.right - area.left, height = area.bottom - area.top;
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = SurfaceGetRGB(s, area.left + x, area.top + y);
            uint8_t* q = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
            q[0] = uint8_t(p >> 16);
            q[1] = uint8_t(p >> 8);
            q[2] = uint8_t(p);
        }
    }
    const PngFunctions* png = libpng();
    if (!png) return ioErr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // A null buffer makes libpng report only the size it needs. The second call writes, and size
    // ends as the bytes actually used. Row stride 0 means the rows are tightly packed.
    if (!png->png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr))
        return ioErr;
    std::vector<uint8_t> bytes(size);
    if (!png->png_image_write_to_memory(&image, bytes.data(), &size, 0, rgb.data(), 0, nullptr))
        return ioErr;
    bytes.resize(size);
    return TbxWriteFileAtomically(path, bytes);
}

namespace {

// Finishes a read begun from a file or from memory: 0x00RRGGBB pixels, alpha dropped onto white.
OSErr finishRead(const PngFunctions& png, png_image& image, int* width, int* height, std::vector<UInt32>& pixels) {
    // The format must be set before PNG_IMAGE_SIZE below, which sizes the buffer from it at three
    // bytes per pixel. Images that are empty or wider or taller than 16384 are refused.
    image.format = PNG_FORMAT_RGB;
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png.png_image_free(&image);
        return pictureDataErr;
    }
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // Transparent pixels are composed onto this white.
    png_color white{255, 255, 255};
    if (!png.png_image_finish_read(&image, &white, rgb.data(), 0, nullptr)) {
        png.png_image_free(&image);
        return pictureDataErr;
    }
    *width = int(image.width);
    *height = int(image.height);
    pixels.resize(size_t(image.width) * image.height);
    for (size_t k = 0; k < pixels.size(); ++k)
        pixels[k] = (uint32_t(rgb[3 * k]) << 16) | (uint32_t(rgb[3 * k + 1]) << 8) | rgb[3 * k + 2];
    return noErr;
}

}  // namespace

OSErr TbxReadPng(const std::filesystem::path& path, int* width, int* height, std::vector<UInt32>& pixels) {
    // Cleared first so any error leaves pixels empty. Width and height are set only on success.
    pixels.clear();
    if (!width || !height)
        return paramErr;
    const PngFunctions* png = libpng();
    if (!png) return ioErr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // A file that cannot be opened or whose header libpng rejects gives ioErr.
    if (!png->png_image_begin_read_from_file(&image, path.c_str()))
        return ioErr;
    return finishRead(*png, image, width, height, pixels);
}

OSErr TbxReadPngData(const UInt8* bytes, size_t size, int* width, int* height, std::vector<UInt32>& pixels) {
    pixels.clear();
    if (!bytes || !width || !height)
        return paramErr;
    const PngFunctions* png = libpng();
    if (!png) return ioErr;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    // A header libpng rejects gives pictureDataErr here, not ioErr.
    if (!png->png_image_begin_read_from_memory(&image, bytes, size))
        return pictureDataErr;
    return finishRead(*png, image, width, height, pixels);
}
