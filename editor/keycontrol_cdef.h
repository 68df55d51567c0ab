// The key-control definition (registered as definition 128, so 'CNTL' procIDs 2048 + variation select it):
// draws a key from the window's keyboard picture and label sheet, tinted pressed (grey background), inactive
// (grey ink) or changed from its default (light blue background), with an azure focus outline; hit-tests the
// key's rectangle; takes the keyboard focus with its single part 10.
#pragma once

#include "core/error_stack.h"

#include <toolbox/controls.h>

enum : SInt16 { kKeycontrolDefId = 128 };

ErrorCode Regist_Cdef(SInt16 defId);
SInt32 Cdef_Main(SInt16 variation, ControlRef control, ControlDefProcMessage message, SInt32 param);
OSStatus Cdef_Convert(const Rect* bounds, SInt16 value, Boolean visible, SInt16 max, SInt16 min, SInt16 procId,
                      SInt32 refCon, ConstStr255Param title, Collection collection);
ErrorCode Cdef_Draw_Control(ControlRef control, SInt16 variation);
ControlPartCode Cdef_Test_Control(ControlRef control, Point point);
ControlPartCode Cdef_Focus_Control(SInt16 variation, ControlRef control, ControlFocusPart part);

// The tints, as the definition draws them.
extern const RGBColor kKeycontrolGrey;       // pressed background, inactive ink
extern const RGBColor kKeycontrolChanged;    // background of a key whose code differs from its default
extern const RGBColor kKeycontrolFocus;      // the focus outline
