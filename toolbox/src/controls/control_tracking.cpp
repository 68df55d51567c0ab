// The mouse and the keyboard: finding controls, tracking presses with live highlighting, keys, the keyboard
// focus and activation.
#include "controls_internal.h"

#include <toolbox/appearance.h>
#include <toolbox/events.h>

#include <algorithm>

using namespace tbx_controls;

namespace {

// Half-open test: a point on the right or bottom edge, e.g. h == right, is outside.
bool inside(Point p, const Rect& r) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// The deepest visible control under the point, the last embedded first.
ControlRef deepestUnder(ControlRef c, Point p) {
    // Children are scanned from the last embedded, so a later sibling wins an overlap. A child's
    // descendants are tried before its own bounds, so a descendant lying outside its parent's rect
    // can still be hit.
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
        ControlRef child = *it;
        if (!child->visible) continue;
        if (ControlRef hit = deepestUnder(child, p)) return hit;
        if (inside(p, child->bounds)) return child;
    }
    return nullptr;
}

Point localMouse(WindowRef window) {
    Point p;
    GetGlobalMouse(&p);
    Rect content{0, 0, 0, 0};
    GetWindowBounds(window, kWindowContentRgn, &content);
    // Makes the global mouse window-local by subtracting the content region's top-left. Point's
    // fields are built in {v, h} order.
    return Point{short(p.v - content.top), short(p.h - content.left)};
}

ControlPartCode sendFocus(ControlRef c, ControlFocusPart part) {
    switch (c->kind) {
    case ControlKind::UserPane:
        if (c->focusProc) return c->focusProc(c, part);
        return kControlFocusNoPart;
    case ControlKind::Custom: return ControlPartCode(Message(c, kControlMsgFocus, part));
    default: {
        // For built-in kinds, kControlFocusNoPart clears the focus, a negative part toggles it,
        // and any other part sets it. The nonzero kControlListBoxPart is then returned to mean the
        // focus was taken.
        bool focus = part == kControlFocusNoPart ? false : part < 0 ? !c->focused : true;
        c->focused = focus;
        if (IsControlVisible(c)) DrawInWindow(c);
        return focus ? ControlPartCode(kControlListBoxPart) : ControlPartCode(kControlFocusNoPart);
    }
    }
}

bool canFocus(ControlRef c) {
    // The root never takes focus. A control must also be visible, active and advertise
    // kControlSupportsFocus.
    return c->kind != ControlKind::Root && IsControlVisible(c) && IsControlActive(c) && (Features(c) & kControlSupportsFocus);
}

ControlPartCode trackStandard(ControlRef c, Point start, ControlActionUPP action) {
    // The part under the initial press decides the whole track. A press on no part returns at
    // once, without highlighting.
    ControlPartCode part = Test(c, start);
    if (part == kControlNoPart) return kControlNoPart;
    // kControlUseDefaultActionProc selects the control's stored action. Any other value, null
    // included, is used as given.
    ControlActionUPP act = action == kControlUseDefaultActionProc ? c->action : action;
    bool scrollBar = c->kind == ControlKind::ScrollBar;
    // The thumb's middle follows the mouse.
    short grab = short(std::min(c->bounds.bottom - c->bounds.top, c->bounds.right - c->bounds.left) / 2);
    HiliteControl(c, part);
    while (StillDown()) {
        Point p = localMouse(c->window);
        // Dragging a scroll bar's indicator sets the value from every mouse sample and calls the
        // action each time, with no in/out highlighting.
        if (scrollBar && part == kControlIndicatorPart) {
            SetControl32BitValue(c, TbxScrollBarValueAt(c->bounds, p, c->minimum, c->maximum, c->viewSize, grab));
            if (act) act(c, part);
            continue;
        }
        // Other parts stay highlighted, and the action runs, only while the mouse is over the part
        // first pressed.
        bool in = Test(c, p) == part;
        HiliteControl(c, in ? part : ControlPartCode(kControlNoPart));
        if (in && act) act(c, part);
    }
    Point end = localMouse(c->window);
    HiliteControl(c, kControlNoPart);
    // The indicator's value was already applied during the drag, so the part is reported even if
    // the mouse is released elsewhere.
    if (scrollBar && part == kControlIndicatorPart) return part;
    if (Test(c, end) != part) return kControlNoPart;
    // With no action proc a scroll bar steps itself: the arrows move by 1, the page areas by
    // viewSize but at least 1. viewSize 20 on page up gives -20, and any part other than up, down
    // or page up gives +page.
    if (scrollBar && !act) {
        SInt32 page = std::max<SInt32>(1, c->viewSize);
    SInt32 step = part == kControlUpButtonPart ? -1 : part == kControlDownButtonPart ? 1 : part == kControlPageUpPart ? -page : page;
        SetControl32BitValue(c, c->value + step);
    }
    // An auto-toggling check box becomes 0 from 1, and 1 from any other value, e.g. a mixed value
    // of 2 becomes 1.
    if (c->autoToggle && c->kind == ControlKind::CheckBox) SetControl32BitValue(c, c->value == 1 ? 0 : 1);
    if (c->kind == ControlKind::RadioButton) {
        // Inside a radio group the group's value becomes the button's 1-based position: the third
        // child sets it to 3.
        if (c->parent && c->parent->kind == ControlKind::RadioGroup) {
            auto& siblings = c->parent->children;
            auto it = std::find(siblings.begin(), siblings.end(), c);
            SetControl32BitValue(c->parent, SInt32(it - siblings.begin()) + 1);
        } else if (c->autoToggle) {
            SetControl32BitValue(c, 1);
        }
    }
    return part;
}

ControlPartCode trackPopup(ControlRef c) {
    if (!c->popupMenu) return kControlNoPart;
    HiliteControl(c, kControlMenuPart);
    Rect content{0, 0, 0, 0};
    GetWindowBounds(c->window, kWindowContentRgn, &content);
    // The box starts after the title plus a 4-pixel gap: left 10 and title width 60 give 74, while
    // no title gives 10.
    short boxLeft = short(c->bounds.left + c->popupTitleWidth + (c->popupTitleWidth ? 4 : 0));
    // PopUpMenuSelect takes global coordinates, so the content origin is added to the local box
    // position.
    short left = short(content.left + boxLeft);
    short top = short(content.top + c->bounds.top);
    // The minimum width holds only for this one menu selection and is reset to 0 right after.
    TbxSetMenuMinimumWidth(c->popupMenu, short(c->bounds.right - boxLeft));  // the menu covers the whole box
    long chosen = PopUpMenuSelect(c->popupMenu, top, left, short(c->value));
    TbxSetMenuMinimumWidth(c->popupMenu, 0);
    HiliteControl(c, kControlNoPart);
    // The low 16 bits hold the chosen item. 0 means the menu was dismissed, and the value stays as
    // it was.
    if ((chosen & 0xFFFF) == 0) return kControlNoPart;
    SetControl32BitValue(c, SInt32(chosen & 0xFFFF));
    return kControlMenuPart;
}

}  // namespace

ControlRef FindControlUnderMouse(Point inWhere, WindowRef inWindow, ControlPartCode* outPart) {
    // Cleared first so that every early return reports no part.
    if (outPart) *outPart = kControlNoPart;
    ControlRef root = RootOf(inWindow, false);
    if (!root) return nullptr;
    ControlRef hit = deepestUnder(root, inWhere);
    // A control can be returned even when Test finds no part in it, because deepestUnder checks
    // only visibility and bounds.
    if (hit && outPart) *outPart = Test(hit, inWhere);
    return hit;
}

ControlPartCode FindControl(Point testPoint, WindowRef theWindow, ControlRef* theControl) {
    if (theControl) *theControl = nullptr;
    ControlPartCode part = kControlNoPart;
    ControlRef hit = FindControlUnderMouse(testPoint, theWindow, &part);
    // Unlike FindControlUnderMouse, a hit on an inactive control or on no part yields nothing at
    // all.
    if (!hit || part == kControlNoPart || !IsControlActive(hit)) return kControlNoPart;
    if (theControl) *theControl = hit;
    return part;
}

ControlPartCode TestControl(ControlRef theControl, Point testPoint) {
    return IsControl(theControl) ? Test(theControl, testPoint) : ControlPartCode(kControlNoPart);
}

ControlPartCode HandleControlClick(ControlRef inControl, Point inWhere, EventModifiers inModifiers,
                                   ControlActionUPP inAction) {
    // Hidden or inactive controls are not tracked.
    if (!IsControl(inControl) || !IsControlVisible(inControl) || !IsControlActive(inControl)) return kControlNoPart;
    // Focus is requested before tracking starts, with kControlButtonPart as the part.
    if (Features(inControl) & kControlGetsFocusOnClick) SetKeyboardFocus(inControl->window, inControl, kControlButtonPart);
    switch (inControl->kind) {
    case ControlKind::ListBox: {
        if (!inControl->list) return kControlNoPart;
        CGrafPtr savedPort;
        GDHandle savedDevice;
        // The current port is saved and restored around LClick, which runs with the window's port
        // set.
        GetGWorld(&savedPort, &savedDevice);
        SetPortWindowPort(inControl->window);
        Boolean doubleClick = LClick(inWhere, inModifiers, inControl->list);
        SetGWorld(savedPort, savedDevice);
        return ControlPartCode(doubleClick ? kControlListBoxDoubleClickPart : kControlListBoxPart);
    }
    // Any nonzero part under the click opens the menu. A click elsewhere does nothing.
    case ControlKind::Popup: return Test(inControl, inWhere) ? trackPopup(inControl) : ControlPartCode(kControlNoPart);
    case ControlKind::UserPane:
        // A user pane's tracking proc replaces standard tracking entirely.
        if (inControl->trackingProc) return inControl->trackingProc(inControl, inWhere, inAction);
        return trackStandard(inControl, inWhere, inAction);
    case ControlKind::Custom:
        if (Features(inControl) & kControlHandlesTracking) {
            ControlTrackingRec record{inWhere, inModifiers, inAction};
            // The record is pushed for the message and popped right after, so pushes and pops stay
            // paired.
            SInt32 part = Message(inControl, kControlMsgHandleTracking, PushParam(&record));
            PopParam();
            return ControlPartCode(part);
        }
        return trackStandard(inControl, inWhere, inAction);
    default: return trackStandard(inControl, inWhere, inAction);
    }
}

ControlPartCode TrackControl(ControlRef theControl, Point startPoint, ControlActionUPP actionProc) {
    // Supplies the current modifier keys for the click.
    return HandleControlClick(theControl, startPoint, EventModifiers(GetCurrentKeyModifiers()), actionProc);
}

ControlPartCode HandleControlKey(ControlRef inControl, SInt16 inKeyCode, SInt16 inCharCode, EventModifiers inModifiers) {
    if (!IsControl(inControl) || !IsControlActive(inControl)) return kControlNoPart;
    // The filter can rewrite the key, character and modifiers through the pointers before
    // dispatch, or block the key. Custom controls skip it.
    if (inControl->keyFilter && inControl->kind != ControlKind::Custom) {
        if (inControl->keyFilter(inControl, &inKeyCode, &inCharCode, &inModifiers) == kControlKeyFilterBlockKey)
            return kControlNoPart;
    }
    switch (inControl->kind) {
    case ControlKind::UserPane:
        return inControl->keyDownProc ? inControl->keyDownProc(inControl, inKeyCode, inCharCode, inModifiers)
                                      : ControlPartCode(kControlNoPart);
    case ControlKind::Custom: {
        ControlKeyDownRec record{inModifiers, inKeyCode, inCharCode};
        SInt32 part = Message(inControl, kControlMsgKeyDown, PushParam(&record));
        PopParam();
        return ControlPartCode(part);
    }
    case ControlKind::ListBox: {
        // The list box's own keys: up and down move a single selection by one row.
        if (!inControl->list || (inCharCode != 0x1E && inCharCode != 0x1F)) return kControlNoPart;
        Cell cell{0, 0};
        // Finds the first selected cell, searching from (0,0). With none selected, row is the
        // list's first row and the column is bounds.left.
        bool any = LGetSelect(true, &cell, inControl->list);
        ListBounds bounds;
        GetListDataBounds(inControl->list, &bounds);
        // 0x1F moves down a row and 0x1E up: from row 3, down gives 4.
        short row = any ? short(cell.v + (inCharCode == 0x1F ? 1 : -1)) : bounds.top;
        // Moving past the first or last row changes nothing but still reports the list box part.
        if (row < bounds.top || row >= bounds.bottom) return kControlListBoxPart;
        // Only the selected cell that was found is deselected before the new one is selected.
        if (any) LSetSelect(false, cell, inControl->list);
        LSetSelect(true, Cell{row, any ? cell.h : bounds.left}, inControl->list);
        LAutoScroll(inControl->list);
        Draw1Control(inControl);
        return kControlListBoxPart;
    }
    default: return kControlNoPart;
    }
}

void IdleControls(WindowRef inWindow) {
    for (ControlRef c : AllControls(inWindow)) {
        // Only user panes with an idle proc and custom controls asking for idle get anything.
        if (c->kind == ControlKind::UserPane && c->idleProc) c->idleProc(c);
        else if (c->kind == ControlKind::Custom && (Features(c) & kControlWantsIdle)) Message(c, kControlMsgIdle, 0);
    }
}

// ---- Activation ----

static void setActive(ControlRef c, bool active) {
    if (!IsControl(c)) return;
    // Collects c and all its descendants breadth-first. The loop indexes the vector because
    // push_back grows it during the walk.
    std::vector<ControlRef> tree{c};
    for (size_t i = 0; i < tree.size(); ++i)
        for (ControlRef child : tree[i]->children) tree.push_back(child);
    std::vector<Rect> drawnBefore;  // a default button's ring, outside its bounds, goes when it becomes inactive
    // Each drawn area is recorded before the change, at the same index as its control in tree.
    for (ControlRef each : tree) drawnBefore.push_back(DrawnArea(each));
    bool was = IsControlActive(c);
    c->active = active;
    bool now = IsControlActive(c);
    // When a non-root control's effective state did not change, no handler runs and nothing is
    // drawn.
    if (was == now && c->kind != ControlKind::Root) return;
    for (ControlRef each : tree) {
        // Each control is told its own current state as IsControlActive reports it.
        bool eachActive = IsControlActive(each);
        if (each->kind == ControlKind::UserPane && each->activateProc) each->activateProc(each, eachActive);
        else if (each->kind == ControlKind::Custom && (Features(each) & kControlWantsActivate))
            Message(each, kControlMsgActivate, eachActive ? 1 : 0);
        else if (each->kind == ControlKind::ListBox && each->list) LActivate(eachActive, each->list);
    }
    // The root hands every activation on (a window's activate event reaches its controls' handlers even when
    // they were active already), but what did not change needs no drawing.
    if (was == now || !IsControlVisible(c)) return;
    DrawInWindow(c);
    // where a control now draws less than before (a ring gone), the area is erased and drawn again
    for (size_t i = 0; i < tree.size(); ++i) {
        // If the union with the earlier area is larger than the current area, the control now
        // draws less: a ring 3 pixels outside its bounds has gone, so the earlier area is redrawn.
        Rect drawn = DrawnArea(tree[i]), covered;
        UnionRect(&drawn, &drawnBefore[i], &covered);
        if (IsControlVisible(tree[i]) && !EqualRect(&covered, &drawn)) RedrawArea(tree[i]->window, drawnBefore[i], nullptr);
    }
}

OSErr ActivateControl(ControlRef inControl) {
    if (!IsControl(inControl)) return errUnknownControl;
    setActive(inControl, true);
    return noErr;
}

OSErr DeactivateControl(ControlRef inControl) {
    if (!IsControl(inControl)) return errUnknownControl;
    setActive(inControl, false);
    return noErr;
}

// ---- Keyboard focus ----

OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart) {
    if (!RootOf(inWindow, false)) return errNoRootControl;
    // The root check comes first, then the control must belong to this window.
    if (!IsControl(inControl) || inControl->window != inWindow) return errUnknownControl;
    ControlRef& focus = FocusOf(inWindow);
    // A no-part request clears the focus only when this control holds it. Otherwise it succeeds
    // and does nothing.
    if (inPart == kControlFocusNoPart) {
        if (focus == inControl) return ClearKeyboardFocus(inWindow);
        return noErr;
    }
    if (!canFocus(inControl)) return errControlDoesntSupportFocus;
    if (focus && focus != inControl) {
        ControlRef old = focus;
        // The stored focus is emptied before the old control is told, so while it handles the
        // message the window records no focus.
        focus = nullptr;
        sendFocus(old, kControlFocusNoPart);
    }
    ControlPartCode got = sendFocus(inControl, inPart);
    // A control that refuses leaves the window with no focus at all, since the old focus was
    // already dropped.
    FocusOf(inWindow) = got != kControlFocusNoPart ? inControl : nullptr;
    return got != kControlFocusNoPart ? OSErr(noErr) : OSErr(errCouldntSetFocus);
}

OSErr GetKeyboardFocus(WindowRef inWindow, ControlRef* outControl) {
    if (!outControl) return paramErr;
    *outControl = nullptr;
    if (!RootOf(inWindow, false)) return errNoRootControl;
    *outControl = FocusOf(inWindow);
    return noErr;
}

OSErr ClearKeyboardFocus(WindowRef inWindow) {
    if (!RootOf(inWindow, false)) return errNoRootControl;
    ControlRef& focus = FocusOf(inWindow);
    if (focus) {
        ControlRef old = focus;
        // Emptied before the old control is told, as in SetKeyboardFocus.
        focus = nullptr;
        sendFocus(old, kControlFocusNoPart);
    }
    return noErr;
}

static OSErr moveFocus(WindowRef inWindow, bool forward) {
    if (!RootOf(inWindow, false)) return errNoRootControl;
    std::vector<ControlRef> order;
    for (ControlRef c : AllControls(inWindow))
        if (canFocus(c)) order.push_back(c);
    if (order.empty()) return noErr;
    ControlRef current = FocusOf(inWindow);
    if (current) {
        // The focused control first gets a chance to move focus between its own parts.
        ControlPartCode part = sendFocus(current, forward ? kControlFocusNextPart : kControlFocusPrevPart);
        if (part != kControlFocusNoPart) return noErr;  // it moved to another part of the same control
        FocusOf(inWindow) = nullptr;
    }
    auto it = std::find(order.begin(), order.end(), current);
    // When the current control is missing from order, the start index makes the first step land on
    // the first control going forward (size 3: index 2, step 1 gives 0) or on the last going back.
    size_t index = it == order.end() ? (forward ? order.size() - 1 : 0) : size_t(it - order.begin());
    for (size_t step = 1; step <= order.size(); ++step) {
        // Backward, step equal to size gives the index itself, so from index 1 of 3 the steps
        // visit 0, 2, then 1. Each candidate is tried once, the current one last.
        size_t next = forward ? (index + step) % order.size() : (index + order.size() - step % order.size()) % order.size();
        ControlRef candidate = order[next];
        if (sendFocus(candidate, forward ? kControlFocusNextPart : kControlFocusPrevPart) != kControlFocusNoPart) {
            FocusOf(inWindow) = candidate;
            return noErr;
        }
    }
    // If every candidate refuses, the call still succeeds, and the window keeps no focus if the
    // current one gave it up.
    return noErr;
}

OSErr AdvanceKeyboardFocus(WindowRef inWindow) { return moveFocus(inWindow, true); }
OSErr ReverseKeyboardFocus(WindowRef inWindow) { return moveFocus(inWindow, false); }
