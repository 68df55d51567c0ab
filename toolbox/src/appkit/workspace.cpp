// NSWorkspace: opening files and applications through Launch Services; NSImage's PNG files.
#include <toolbox/appkit.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/quickdraw.h>
#include <toolbox/root.h>

NSWorkspace* NSWorkspace::sharedWorkspace() {
    // The function-local static is created on the first call and never deleted, so every call
    // returns the same pointer.
    static NSWorkspace* shared = new NSWorkspace;
    return shared;
}

BOOL NSWorkspace::openFile(NSString* fullPath) {
    if (!fullPath) return NO;
    std::string path = TbxCFStringUTF8(fullPath);
    // Only absolute paths are accepted, so an empty or relative path returns NO before any URL is
    // created.
    if (path.empty() || path[0] != '/') return NO;
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.data()), CFIndex(path.size()), false);
    if (!url) return NO;
    OSStatus status = LSOpenCFURLRef(url, nullptr);
    CFRelease(url);
    return status == noErr;
}

NSImage* NSImage::imageWithContentsOfFile(NSString* path) {
    if (!path) return nullptr;
    std::filesystem::path host;
    if (TbxHostPath(TbxCFStringUTF8(path), host) != noErr) return nullptr;
    auto image = std::make_unique<NSImage>();
    if (TbxReadPng(host, &image->width_, &image->height_, image->pixels_) != noErr) return nullptr;
    // Rejects images with a zero or negative size and pixel buffers whose element count is not
    // width times height (a 4×3 image needs exactly 12 entries); the unique_ptr frees the image on
    // each early return, and release hands ownership to the caller.
    if (image->width_ <= 0 || image->height_ <= 0 ||
        image->pixels_.size() != size_t(image->width_) * size_t(image->height_))
        return nullptr;
    return image.release();
}
