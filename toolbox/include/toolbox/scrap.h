// Scrap Manager and the TextEdit scrap: the system clipboard of the emulated world (one per user, in the root's
// run directory, shared by every process) and TextEdit's private text scrap that programs move to and from it.
#pragma once

#include <toolbox/types.h>

#include <string>

typedef struct OpaqueScrapRef* ScrapRef;
typedef FourCharCode ScrapFlavorType;
typedef UInt32 ScrapFlavorFlags;
enum : ScrapFlavorFlags { kScrapFlavorMaskNone = 0, kScrapFlavorMaskSenderOnly = 1, kScrapFlavorMaskTranslated = 2 };
enum : ScrapFlavorType { kScrapFlavorTypeText = 'TEXT', kScrapFlavorTypeUnicode = 'utxt' };
enum : OSStatus {
    noScrapErr = -100,
    noTypeErr = -102,
    internalScrapErr = -4988,
    duplicateScrapFlavorErr = -4989,
    badScrapRefErr = -4990,
    processStateIncorrectErr = -4991,
    scrapPromiseNotKeptErr = -4992,
    noScrapPromiseKeeperErr = -4993,
    nilScrapFlavorDataErr = -4994,
    scrapFlavorFlagsMismatchErr = -4995,
    scrapFlavorSizeMismatchErr = -4996,
    illegalScrapFlavorFlagsErr = -4997,
    illegalScrapFlavorTypeErr = -4998,
    illegalScrapFlavorSizeErr = -4999,
    scrapFlavorNotFoundErr = -102,
};

// The system clipboard. A ScrapRef stays valid until the clipboard is cleared (by any process).
OSStatus GetCurrentScrap(ScrapRef* scrap);
OSStatus ClearCurrentScrap();
OSStatus PutScrapFlavor(ScrapRef scrap, ScrapFlavorType flavorType, ScrapFlavorFlags flavorFlags, Size flavorSize,
                        const void* flavorData);
OSStatus GetScrapFlavorSize(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount);
// Copies at most *byteCount bytes; *byteCount receives the number copied.
OSStatus GetScrapFlavorData(ScrapRef scrap, ScrapFlavorType flavorType, Size* byteCount, void* destination);

// The TextEdit scrap (text of the program's own cut and paste).
// Takes the clipboard's 'TEXT' into the TextEdit scrap (empty when there is none): noErr, or the error reading.
OSErr TEFromScrap();
// Puts the TextEdit scrap onto the clipboard as 'TEXT' (clearing it first).
OSErr TEToScrap();
long TEGetScrapLength();
void TESetScrapLength(long length);
// The TextEdit scrap's handle (owned by TextEdit).
Handle TEScrapHandle();
// The host path of the clipboard file (tests and tools).
std::string TbxClipboardPath();
