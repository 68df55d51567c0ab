// Text Utilities: Pascal-string comparisons and conversions, numbers to text, text replacement in handles.
// Pascal strings are in the system encoding, Mac Roman.
#pragma once

#include <toolbox/types.h>

// Compares two Pascal strings; caseSensitive and diacSensitive as the classic call (Mac Roman letters with
// diacritical marks compare equal to their base letters when diacSensitive is false).
Boolean EqualString(ConstStr255Param str1, ConstStr255Param str2, Boolean caseSensitive, Boolean diacSensitive);

// Signed decimal text of a number, and back (StringToNum reads an optional sign and digits).
void NumToString(long theNum, Str255 theString);
void StringToNum(ConstStr255Param theString, long* theNum);

// Replaces every occurrence of key in baseText with the bytes of substitutionText; returns the number of
// replacements, or a negative Memory Manager status.
short ReplaceText(Handle baseText, Handle substitutionText, Str15 key);

void CopyPascalStringToC(ConstStr255Param src, char* dst);
void CopyCStringToPascal(const char* src, Str255 dst);
