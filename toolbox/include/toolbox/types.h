// Basic toolbox types and the status codes shared by every manager.
// Values of constants are the classic Mac OS ones; code written against the Mac toolbox relies on them.
#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integer aliases, the classic scalar, handle and Pascal-string types, geometry and
// process records, and one 16-bit status enum that the managers share, so values pass between them
// unconverted. The string types are byte arrays whose first byte is the length.
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;

typedef unsigned char Boolean;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef SInt16 ResID;
// Size is long, so its width follows the host ABI (64 bits on LP64 hosts), unlike ByteCount and
// ItemCount, which stay 32 bits.
typedef long Size;
typedef char* Ptr;
// A Handle is a pointer to a Ptr, so the block's bytes are reached through two indirections, as
// *theHandle.
typedef Ptr* Handle;
typedef UInt32 ByteCount;
typedef UInt32 ItemCount;
typedef SInt16 ScriptCode;
typedef SInt32 Fixed;
typedef UInt32 OptionBits;

// Each StrN array has N+1 bytes: byte 0 holds the count, so Str255 fits up to 255 characters and
// Str15 up to 15.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str32[33];
typedef unsigned char Str31[32];
typedef unsigned char Str27[28];
typedef unsigned char Str15[16];
typedef unsigned char* StringPtr;
typedef StringPtr* StringHandle;
typedef const unsigned char* ConstStringPtr;
typedef const unsigned char* ConstStr255Param;
typedef const unsigned char* ConstStr63Param;
typedef const unsigned char* ConstStr31Param;
typedef const unsigned char* ConstStr15Param;

typedef UInt16 UniChar;
typedef UInt32 UniCharCount;
typedef UniChar* UniCharPtr;
typedef const UniChar* ConstUniCharPtr;

// A file name as the file system's Unicode API gives it: a count of UTF-16 units and room for 255.
struct HFSUniStr255 {
    UInt16 length;
    // length counts the UTF-16 units used in unicode (0 to 255); at full length no slot is left
    // for a terminator.
    UniChar unicode[255];
};
typedef const HFSUniStr255* ConstHFSUniStr255Param;

// Vertical comes first: v before h here, and top, left, bottom, right in Rect, an order that brace
// initialisers rely on.
struct Point {
    short v;
    short h;
};
typedef Point* PointPtr;

struct Rect {
    short top;
    short left;
    short bottom;
    short right;
};
typedef Rect* RectPtr;

struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
};
typedef ProcessSerialNumber* ProcessSerialNumberPtr;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

enum : OSErr {
    // Errors are negative and noErr is 0, so a zero test tells success; each value fits SInt16.
    noErr = 0,
    // general
    paramErr = -50,
    unimpErr = -4,
    userCanceledErr = -128,
    // memory
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    memPurErr = -112,
    memLockedErr = -117,
    // files
    dirFulErr = -33,
    dskFulErr = -34,
    nsvErr = -35,
    ioErr = -36,
    bdNamErr = -37,
    fnOpnErr = -38,
    eofErr = -39,
    posErr = -40,
    tmfoErr = -42,
    fnfErr = -43,
    wPrErr = -44,
    fLckdErr = -45,
    vLckdErr = -46,
    fBsyErr = -47,
    dupFNErr = -48,
    opWrErr = -49,
    rfNumErr = -51,
    permErr = -54,
    wrPermErr = -61,
    dirNFErr = -120,
    badMovErr = -122,
    wrgVolTypErr = -123,
    afpAccessDenied = -5000,
    afpObjectTypeErr = -5025,
    errFSBadFSRef = -1401,
    errFSBadForkName = -1402,
    errFSBadBuffer = -1403,
    errFSBadForkRef = -1404,
    errFSBadInfoBitmap = -1405,
    errFSMissingCatInfo = -1406,
    errFSNotAFolder = -1407,
    errFSForkNotFound = -1409,
    errFSNameTooLong = -1410,
    errFSMissingName = -1411,
    errFSBadPosMode = -1412,
    errFSBadAllocFlags = -1413,
    errFSNoMoreItems = -1417,
    errFSBadItemCount = -1418,
    errFSBadSearchParams = -1419,
    errFSRefsDifferent = -1420,
    errFSForkExists = -1421,
    errFSBadIteratorFlags = -1422,
    errFSIteratorNotFound = -1423,
    errFSIteratorNotSupported = -1424,
    // resources
    resourceInMemory = -188,
    writingPastEnd = -189,
    inputOutOfBounds = -190,
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194,
    rmvResFailed = -196,
    resAttrErr = -198,
    mapReadErr = -199,
    // Gestalt
    gestaltUnknownErr = -5550,
    gestaltUndefSelectorErr = -5551,
};

// Four-character codes are written as multi-character literals ('PCxp'): first character in the high byte.
#define FOUR_CHAR_CODE(x) (x)
