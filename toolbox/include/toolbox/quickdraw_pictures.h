// Pictures ('PICT' version 2), colour icons ('cicn') and PNG files. Included by quickdraw.h.
//
// A PicHandle holds the picture's bytes exactly as stored in a 'PICT' resource or a PICT file without its
// 512-byte file header: big-endian. Read the frame with QDGetPictureBounds, not from (**pic).picFrame.
#pragma once

#include <toolbox/quickdraw.h>

#include <filesystem>
#include <string>
#include <vector>

struct Picture {
    SInt16 picSize;
    Rect picFrame;  // big-endian, as stored
};
typedef Picture* PicPtr;
typedef PicPtr* PicHandle;

// A colour icon in memory (host order). iconMaskData holds the mask rows and then the one-bit icon rows;
// iconMask.baseAddr and iconBMap.baseAddr point into it. iconData holds the pixel rows of iconPMap, whose
// pmTable is the icon's colour table.
struct CIcon {
    PixMap iconPMap;
    BitMap iconMask;
    BitMap iconBMap;
    Handle iconData;
    SInt16 iconMaskData[1];
};
typedef CIcon* CIconPtr;
typedef CIconPtr* CIconHandle;

// ---- Pictures ----
// GetResource('PICT', picID); null when there is none.
PicHandle GetPicture(short picID);
// Disposes of a picture that is not a resource (a resource picture is released with ReleaseResource).
void KillPicture(PicHandle myPicture);
// Draws the picture into the current port, scaled from its frame to dstRect. Supported: version 2 with the
// header, clip region, colours, pen and pattern state, rectangle, round-rectangle and oval drawing, comments,
// DefHilite, the pixel opcodes BitsRect/BitsRgn/PackBitsRect/PackBitsRgn (1, 2, 4, 8 bits with a colour table,
// or one-bit bitmaps) and DirectBitsRect/DirectBitsRgn (16 and 32 bits, pack types 0 to 4). Other opcodes whose
// length is known are skipped; anything else stops drawing. QDError tells: noErr, pictureDataErr (corrupt or
// unsupported data: what came before it is drawn) or paramErr.
void DrawPicture(PicHandle myPicture, const Rect* dstRect);
// The picture's frame in host order; paramErr for a handle too short to hold one.
OSStatus QDGetPictureBounds(PicHandle picH, Rect* outRect);

// Draws PICT bytes (no 512-byte file header) like DrawPicture and returns the status; why receives a short
// explanation of a failure (may be null).
OSErr TbxDrawPictureData(const UInt8* data, size_t size, const Rect* dstRect, std::string* why);

// Encodes 32-bit pixels (0x00RRGGBB, rowPixels apart) as a version 2 picture with one DirectBitsRect:
// depth 32 = pack type 4 with three components, depth 16 = pack type 3 (1-5-5-5). The frame is
// (0, 0, height, width) at 72 dpi. paramErr for other depths or sizes, memFullErr without memory.
OSErr TbxEncodePict(const UInt32* pixels, short width, short height, long rowPixels, short depth,
                    PicHandle* picture);
// The same, as bytes.
OSErr TbxEncodePictBytes(const UInt32* pixels, short width, short height, long rowPixels, short depth,
                         std::vector<UInt8>& bytes);

// ---- Colour icons ----
// GetResource('cicn', iconID) decoded into a new CIconHandle (not a resource); null when there is none or it
// is corrupt (QDError tells).
CIconHandle GetCIcon(SInt16 iconID);
void DisposeCIcon(CIconHandle theIcon);
// Draws the icon's pixel map into the current port, scaled to theRect, through its mask.
void PlotCIcon(const Rect* theRect, CIconHandle theIcon);
// Decodes 'cicn' resource bytes: pictureDataErr when corrupt, memFullErr without memory.
OSErr TbxDecodeCIcon(const UInt8* data, size_t size, CIconHandle* icon);
// The icon's mask as a one-bit BitMap pointing into the raw resource bytes (the mask rows that follow the
// 82-byte header), for BitMapToRegion. The handle must stay alive and unchanged while the BitMap is used.
// pictureDataErr when the resource is too short for its mask.
OSErr TbxGetCIconMaskBitMap(Handle cicnResource, BitMap* mask);
// Encodes pixels (0x00RRGGBB) and a one-bit mask of the same size as 'cicn' bytes: an indexed pixel map of
// 1, 2, 4 or 8 bits with a colour table of the colours used (images with more than 256 colours are reduced to
// a 6x6x6 colour cube), the mask, and a one-bit icon of the masked dark pixels.
OSErr TbxEncodeCIcon(const UInt32* pixels, short width, short height, long rowPixels, const BitMap* mask,
                     std::vector<UInt8>& bytes);

// ---- PNG files (host paths) ----
// Writes rect of the pixel map as an 8-bit RGB PNG: written to a temporary file beside the target, synced and
// renamed over it, so a crash never leaves half a file. paramErr for an empty rectangle or a bad pixel map,
// the File Manager's status when the file cannot be written (fnfErr for a missing folder, ioErr, ...).
OSErr TbxWritePixMapPng(PixMapHandle pixMap, const Rect* rect, const std::filesystem::path& path);
// Reads a PNG as 0x00RRGGBB pixels (alpha dropped onto white); ioErr or pictureDataErr on failure.
OSErr TbxReadPng(const std::filesystem::path& path, int* width, int* height, std::vector<UInt32>& pixels);
// The same from PNG bytes in memory (an icon family's image); pictureDataErr when they are no PNG.
OSErr TbxReadPngData(const UInt8* bytes, size_t size, int* width, int* height, std::vector<UInt32>& pixels);
