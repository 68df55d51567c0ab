// List Manager: two-dimensional lists of cells with data, drawn by a list definition (the standard text one or
// a program's procedure registered with RegisterListDefinition), selection, scrolling with scroll bars, clicks
// with double-click. Lists usually live in list-box controls (controls.h: CreateListBoxControl, 'CNTL' 352 with
// an 'ldes'); LNew makes a free-standing one.
//
// Cells are (h = column, v = row). The data bounds are the rows and columns that exist; the visible cells are
// the rows and columns shown in the view rectangle.
#pragma once

#include <toolbox/quickdraw.h>
#include <toolbox/types.h>
#include <toolbox/windows.h>

typedef struct OpaqueListHandle* ListHandle;
typedef ListHandle ListRef;
typedef Point Cell;
typedef Rect ListBounds;
typedef char DataArray[32001];
typedef char* DataPtr;
typedef DataPtr* DataHandle;
typedef SInt32 OptionBitsList;

// Selection flags.
enum : SInt8 {
    lExtendDrag = 0x40,
    lNoDisjoint = 0x20,
    lNoExtend = 0x10,
    lNoRect = 0x08,
    lUseSense = 0x04,
    lNoNilHilite = 0x02,
    lOnlyOne = -128,
};
// Other flags (LSetDrawingMode / automatic scrolling).
enum : SInt8 { lDrawingModeOff = 8, lDoVAutoscroll = 2, lDoHAutoscroll = 1 };

// List definition messages.
enum : SInt16 { lInitMsg = 0, lDrawMsg = 1, lHiliteMsg = 2, lCloseMsg = 3 };

typedef void (*ListDefProcPtr)(SInt16 lMessage, Boolean lSelect, Rect* lRect, Cell lCell, SInt16 lDataOffset,
                               SInt16 lDataLen, ListHandle lHandle);
typedef ListDefProcPtr ListDefUPP;
inline ListDefUPP NewListDefUPP(ListDefProcPtr p) { return p; }
inline void DisposeListDefUPP(ListDefUPP) {}

typedef Boolean (*ListClickLoopProcPtr)();
typedef ListClickLoopProcPtr ListClickLoopUPP;

typedef UInt32 ListDefType;
enum : ListDefType { kListDefUserProcType = 0, kListDefClassicType = 1, kListDefStandardTextType = 2,
                     kListDefStandardIconType = 3 };
struct ListDefSpec {
    ListDefType defType;
    union {
        ListDefUPP userProc;
        void* classRef;
        SInt16 resID;
    } u;
};
typedef ListDefSpec* ListDefSpecPtr;

// ---- Definitions ----
OSStatus RegisterListDefinition(SInt16 inResID, ListDefSpecPtr inDefSpec);

// ---- Lists ----
// A list of dataBounds' size drawn in rView of window theWindow with cells of cSize (0,0: the standard size),
// definition theProc (0 the standard text definition, else a registered id).
ListHandle LNew(const Rect* rView, const ListBounds* dataBounds, Point cSize, SInt16 theProc, WindowRef theWindow,
                Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz, Boolean scrollVert);
OSStatus CreateCustomList(const Rect* rView, const ListBounds* dataBounds, Point cellSize, const ListDefSpec* theSpec,
                          WindowRef theWindow, Boolean drawIt, Boolean hasGrow, Boolean scrollHoriz,
                          Boolean scrollVert, ListHandle* outList);
void LDispose(ListHandle lHandle);
short LAddColumn(short count, short colNum, ListHandle lHandle);
short LAddRow(short count, short rowNum, ListHandle lHandle);
void LDelColumn(short count, short colNum, ListHandle lHandle);
void LDelRow(short count, short rowNum, ListHandle lHandle);
void LCellSize(Point cSize, ListHandle lHandle);
void LSetCell(const void* dataPtr, short dataLen, Cell theCell, ListHandle lHandle);
void LAddToCell(const void* dataPtr, short dataLen, Cell theCell, ListHandle lHandle);
void LClrCell(Cell theCell, ListHandle lHandle);
// Copies at most *dataLen bytes; *dataLen receives the number copied.
void LGetCell(void* dataPtr, short* dataLen, Cell theCell, ListHandle lHandle);
// Offset and length of the cell's data inside the list's data (LGetCellDataLocation).
void LGetCellDataLocation(short* offset, short* len, Cell theCell, ListHandle lHandle);
// The cell's rectangle in the list's port (empty when the cell is not visible).
void LRect(Rect* cellRect, Cell theCell, ListHandle lHandle);
// With next, the first selected cell at or after theCell (row by row), moved into theCell; else whether theCell
// is selected.
Boolean LGetSelect(Boolean next, Cell* theCell, ListHandle lHandle);
void LSetSelect(Boolean setIt, Cell theCell, ListHandle lHandle);
void LAutoScroll(ListHandle lHandle);
void LScroll(short dCols, short dRows, ListHandle lHandle);
// Handles a press at pt (local): selection per the flags, tracking, the scroll bars; true for a double-click.
Boolean LClick(Point pt, EventModifiers modifiers, ListHandle lHandle);
Cell LLastClick(ListHandle lHandle);
void LSetDrawingMode(Boolean drawIt, ListHandle lHandle);
void LUpdate(RgnHandle theRgn, ListHandle lHandle);
void LDraw(Cell theCell, ListHandle lHandle);
void LActivate(Boolean act, ListHandle lHandle);
Boolean LSearch(const void* dataPtr, short dataLen, void* searchProc, Cell* theCell, ListHandle lHandle);
void LSize(short listWidth, short listHeight, ListHandle lHandle);
Boolean LNextCell(Boolean hNext, Boolean vNext, Cell* theCell, ListHandle lHandle);

// ---- Accessors ----
ListBounds* GetListDataBounds(ListHandle list, ListBounds* dataBounds);
Rect* GetListViewBounds(ListHandle list, Rect* view);
ListBounds* GetListVisibleCells(ListHandle list, ListBounds* visible);
Point* GetListCellSize(ListHandle list, Point* size);
OptionBits GetListSelectionFlags(ListHandle list);
void SetListSelectionFlags(ListHandle list, OptionBits selectionFlags);
OptionBits GetListFlags(ListHandle list);
void SetListFlags(ListHandle list, OptionBits listFlags);
Handle GetListUserHandle(ListHandle list);
void SetListUserHandle(ListHandle list, Handle userHandle);
SInt32 GetListRefCon(ListHandle list);
void SetListRefCon(ListHandle list, SInt32 refCon);
// The reference value as a full pointer-sized value.
void* TbxGetListRefConPtr(ListHandle list);
void TbxSetListRefConPtr(ListHandle list, void* refCon);
CGrafPtr GetListPort(ListHandle list);
Boolean GetListActive(ListHandle list);
struct OpaqueControlRef;
OpaqueControlRef* GetListVerticalScrollBar(ListHandle list);
OpaqueControlRef* GetListHorizontalScrollBar(ListHandle list);
Handle GetListDataHandle(ListHandle list);
void SetListViewBounds(ListHandle list, const Rect* view);
void SetListPort(ListHandle list, CGrafPtr port);
void SetListClickLoop(ListHandle list, ListClickLoopUPP clickLoop);

// ---- The platform side ----
// The rectangle (port coordinates) of the list with its scroll bars, and the part of it a point is in:
// 0 outside, 1 the cells, 20..23 and 129 a scroll bar's parts (vertical; +100 for the horizontal one).
Rect TbxListFrame(ListHandle list);
// Sets the view from the rectangle of the list with its scroll bars (a list box's bounds).
void TbxSetListFrame(ListHandle list, const Rect* frame);
// Draws the list whole: frame, cells, scroll bars.
void TbxDrawList(ListHandle list);
// Cells whose definition procedure was called with lDrawMsg since the counter was reset (tests of definitions).
UInt32 TbxListDrawCount(ListHandle list);
