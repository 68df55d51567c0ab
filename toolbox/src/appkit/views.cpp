// Views in Window Manager windows: each view is made of Control Manager controls embedded as the views are
// nested, so the platform draws them, tracks clicks in them and lists them on the control channel.
#include <toolbox/appearance.h>
#include <toolbox/appkit.h>
#include <toolbox/quickdraw.h>
#include <toolbox/quickdraw_text.h>

#include <algorithm>
#include <cmath>

namespace {

// This signature goes into the control ID of every view's controls, and the ID's number is the
// view's tag.
constexpr OSType kViewSignature = 'NSvw';

// The controls made by views, with the view each stands for.
std::map<ControlRef, NSView*>& viewControls() {
    // tbxAdopt fills this map and tbxDisposeControls empties it one view at a time. More than one
    // control may name the same view, as a bezeled text field's frame and text do.
    static auto* instance = new std::map<ControlRef, NSView*>;
    return *instance;
}

// Rounds to the nearest integer, then clamps to the QuickDraw coordinate range: 40000.4 gives
// 32767 and -2.5 gives -3.
short clampShort(CGFloat v) { return short(std::clamp(std::lround(v), -32768L, 32767L)); }

// A user pane draws by calling the drawRect of the view it stands for; a pane that no longer names
// a view draws nothing.
void drawView(ControlRef control, SInt16) {
    if (NSView* view = NSView::tbxViewOfControl(control)) view->drawRect(view->bounds());
}

// Any point inside the bounds counts as a hit on the button part, so HandleControlClick tracks the
// pane as it would a button.
ControlPartCode hitInside(ControlRef control, Point where) {
    Rect r;
    GetControlBounds(control, &r);
    return PtInRect(where, &r) ? ControlPartCode(kControlButtonPart) : ControlPartCode(kControlNoPart);
}

// A pane that embeds can hold its subviews' controls, and a hit-test proc is installed only when
// the pane should take clicks. The result is nullptr when the pane cannot be made.
ControlRef makeUserPane(WindowRef window, const Rect& bounds, bool embeds, bool hits) {
    ControlRef pane = nullptr;
    if (CreateUserPaneControl(window, &bounds, embeds ? UInt32(kControlSupportsEmbedding) : 0u, &pane) != noErr) return nullptr;
    ControlUserPaneDrawUPP draw = drawView;
    SetControlData(pane, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
    if (hits) {
        ControlUserPaneHitTestUPP hit = hitInside;
        SetControlData(pane, 0, kControlUserPaneHitTestProcTag, sizeof hit, &hit);
    }
    return pane;
}

// The sunken frame of a bezeled text field.
void drawBezel(ControlRef control, SInt16) {
    Rect r;
    GetControlBounds(control, &r);
    DrawThemeGenericWell(&r, IsControlActive(control) ? kThemeStateActive : kThemeStateInactive, false);
}

}  // namespace

// ---- NSView ----

NSView::~NSView() {
    // The window is told first so that it keeps no pointer to this view. Each subview's superview_
    // is cleared before deletion so its destructor does not call removeFromSuperview and change
    // subviews_ during this loop.
    if (window_ && window_->contentView() == this) window_->setContentView(nullptr);
    if (superview_) removeFromSuperview();
    detach();
    for (NSView* view : subviews_) {
        view->superview_ = nullptr;
        delete view;
    }
}

NSView* NSView::initWithFrame(NSRect frame) {
    frame_ = frame;
    return this;
}

// Frames are relative to the superview, so the origins are summed up the chain, with y growing
// downwards. Example: a 40×20 view at (10, 20) in a superview at (100, 50) gives top 70, left 110,
// bottom 90 and right 150.
Rect NSView::tbxWindowRect() const {
    CGFloat x = 0, y = 0;
    for (const NSView* v = this; v; v = v->superview_) x += v->frame_.origin.x, y += v->frame_.origin.y;
    return Rect{clampShort(y), clampShort(x), clampShort(y + frame_.size.height), clampShort(x + frame_.size.width)};
}

NSView* NSView::tbxViewOfControl(ControlRef control) {
    auto it = viewControls().find(control);
    return it == viewControls().end() ? nullptr : it->second;
}

// Outside a window, only the stored frame changes.
void NSView::setFrame(NSRect frame) {
    frame_ = frame;
    if (!window_ || !control_) return;
    // The controls are made again at the new place.
    NSWindow* window = window_;
    ControlRef parent = nullptr;
    // The parent is read before detach disposes of control_, and hiding first erases the old area.
    GetSuperControl(control_, &parent);
    SetControlVisibility(control_, false, true);
    detach();
    attach(window, parent);
    display();
}

// Adding a view that has a superview moves it, and adding nil or the view to itself is ignored.
// The subview gets controls only when this view already has them.
void NSView::addSubview(NSView* view) {
    if (!view || view == this) return;
    if (view->superview_) view->removeFromSuperview();
    subviews_.push_back(view);
    view->superview_ = this;
    if (window_ && control_) {
        view->attach(window_, control_);
        view->display();
    }
}

void NSView::removeFromSuperview() {
    if (!superview_) return;
    if (control_) SetControlVisibility(control_, false, true);  // erases it and draws what lies below
    detach();
    auto& siblings = superview_->subviews_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    superview_ = nullptr;
}

// Searches depth-first: this view, then each subview's tree in order. The first match is returned.
NSView* NSView::viewWithTag(NSInteger tag) {
    if (tag_ == tag) return this;
    for (NSView* view : subviews_)
        if (NSView* found = view->viewWithTag(tag)) return found;
    return nullptr;
}

void NSView::setHidden(BOOL hidden) {
    hidden_ = hidden;
    if (control_) SetControlVisibility(control_, !hidden, true);
}

void NSView::display() {
    if (control_) Draw1Control(control_);
}

void NSView::drawRect(NSRect) {}

void NSView::tbxMouseDown(const EventRecord&, Point) {}

// A plain view is an embedding user pane that draws through drawRect and takes no clicks.
// Subclasses make other controls but register each one through tbxAdopt.
ControlRef NSView::tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds) {
    ControlRef pane = makeUserPane(window, bounds, true, false);
    tbxAdopt(pane, parent);
    return pane;
}

// The tag is narrowed to SInt32, and layout files keep tags within that range.
void NSView::tbxAdopt(ControlRef control, ControlRef parent) {
    if (!control) return;
    if (parent) EmbedControl(control, parent);
    ControlID identity{kViewSignature, SInt32(tag_)};
    SetControlID(control, &identity);
    viewControls()[control] = this;
}

void NSView::tbxDisposeControls() {
    // Disposing of the view's control disposes of the controls embedded in it; none of them names the view after.
    std::erase_if(viewControls(), [this](const auto& entry) { return entry.second == this; });
    if (control_) DisposeControl(control_);
    control_ = nullptr;
}

// When this view's control cannot be made, its subviews are embedded in the parent instead. A
// hidden view's control is hidden without drawing.
void NSView::attach(NSWindow* window, ControlRef parent) {
    window_ = window;
    control_ = tbxMakeControls(window->windowRef(), parent, tbxWindowRect());
    if (control_ && hidden_) SetControlVisibility(control_, false, false);
    for (NSView* view : subviews_) view->attach(window, control_ ? control_ : parent);
}

// Subviews are detached before this view's controls are disposed of. Clearing window_ means later
// frame or subview changes make no controls.
void NSView::detach() {
    for (NSView* view : subviews_) view->detach();
    tbxDisposeControls();
    window_ = nullptr;
}

// ---- NSControl ----

NSControl::~NSControl() { CFRelease(value_); }

// The beep tells the user that the target has no method for the action. An empty action or a
// missing target returns NO without a beep.
BOOL NSControl::sendAction(const SEL& action, id target) {
    if (action.empty() || !target) return NO;
    if (target->performSelector(action, this)) return YES;
    SysBeep(1);  // nobody answers the action
    return NO;
}

void NSControl::setEnabled(BOOL enabled) {
    enabled_ = enabled;
    if (!control_) return;
    if (enabled) ActivateControl(control_);
    else DeactivateControl(control_);
}

// A null value becomes the empty string, and if the copy cannot be made the old value stays, so
// this never sets value_ to null.
void NSControl::setStringValue(NSString* value) {
    NSString* copy = value ? CFStringCreateCopy(kCFAllocatorDefault, value) : CFSTR("");
    if (!copy) return;
    CFRelease(value_);
    value_ = copy;
}

// ---- NSTextField ----

ControlRef NSTextField::tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds) {
    ControlRef outer = nullptr;
    Rect textBounds = bounds;
    if (bezeled_) {
        if (CreateUserPaneControl(window, &bounds, kControlSupportsEmbedding, &outer) != noErr) return nullptr;
        ControlUserPaneDrawUPP draw = drawBezel;
        SetControlData(outer, 0, kControlUserPaneDrawProcTag, sizeof draw, &draw);
        tbxAdopt(outer, parent);
        // The text line sits max(2, (height − 16) / 2) below the bezel's top and 4 pixels in from
        // each side. Example: a 22-high field gives a text top 3 below the field top and a text
        // bottom 2 above its bottom.
        short lineTop = short(bounds.top + std::max(2, (bounds.bottom - bounds.top - 16) / 2));
        textBounds = Rect{lineTop, short(bounds.left + 4), short(std::max<int>(lineTop, bounds.bottom - 2)),
                          short(std::max<int>(bounds.left + 4, bounds.right - 4))};
    }
    // If the text cannot be made, the bezel alone or nullptr is returned. text_ then stays null,
    // so setStringValue only stores the value.
    if (CreateStaticTextControl(window, &textBounds, value_, nullptr, &text_) != noErr) {
        text_ = nullptr;
        return outer;
    }
    tbxAdopt(text_, outer ? outer : parent);
    // The disabled state goes to the view's own control, which is the bezel when there is one.
    if (!isEnabled()) DeactivateControl(outer ? outer : text_);
    return outer ? outer : text_;
}

void NSTextField::tbxDisposeControls() {
    text_ = nullptr;  // inside the bezel, or the view's control itself
    NSView::tbxDisposeControls();
}

void NSTextField::setStringValue(NSString* value) {
    NSControl::setStringValue(value);
    if (!text_) return;
    // The static text is given a pointer to the new string and redrawn at once.
    SetControlData(text_, 0, kControlStaticTextCFStringTag, sizeof value_, &value_);
    Draw1Control(text_);
}

// ---- NSButton ----

ControlRef NSButton::tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds) {
    ControlRef control = nullptr;
    // A bordered button without an image is a standard push button. Any other button is a
    // clickable user pane drawn by drawRect.
    if (bordered_ && !image_) {
        if (CreatePushButtonControl(window, &bounds, value_, &control) != noErr) return nullptr;
    } else {
        control = makeUserPane(window, bounds, false, true);
        if (control) SetControlTitleWithCFString(control, value_);
    }
    tbxAdopt(control, parent);
    if (control && !isEnabled()) DeactivateControl(control);
    return control;
}

void NSButton::setStringValue(NSString* value) {
    NSControl::setStringValue(value);
    if (!control_) return;
    SetControlTitleWithCFString(control_, value_);
    Draw1Control(control_);
}

// The argument is not used, and a disabled button sends nothing.
void NSButton::performClick(id) {
    if (isEnabled()) sendAction(action(), target());
}

void NSButton::tbxMouseDown(const EventRecord& event, Point local) {
    if (!control_ || !isEnabled()) return;
    // HandleControlClick tracks the mouse until release, and the action is sent only when the
    // release is inside the control.
    if (HandleControlClick(control_, local, event.modifiers, nullptr) != kControlNoPart) sendAction(action(), target());
}

void NSButton::drawRect(NSRect) {
    // An icon button: the image centred at the top, the title centred below it.
    if (!control_) return;
    Rect r = tbxWindowRect();
    EraseRect(&r);
    // A hilite of none or 255 counts as not pressed; any other hilite draws the image dimmed, as
    // for a disabled button.
    bool pressed = GetControlHilite(control_) != kControlNoPart && GetControlHilite(control_) != 255;
    short textTop = r.top;
    if (image_) {
        NSSize size = image_->size();
        // Example: a 32-wide image in a 64-wide button starts 16 pixels from the left, and the
        // title starts 4 pixels below the image.
        Point at{r.top, short(r.left + (r.right - r.left - short(size.width)) / 2)};
        image_->tbxDrawAt(at, pressed || !isEnabled());
        textTop = short(r.top + short(size.height) + 4);
    }
    RGBColor saved;
    GetForeColor(&saved);
    // A disabled title is drawn in grey, and the saved foreground colour is restored afterwards.
    RGBColor colour = isEnabled() ? RGBColor{0, 0, 0} : RGBColor{0x9A9A, 0x9A9A, 0x9A9A};
    RGBForeColor(&colour);
    TextFont(systemFont);
    TextSize(11);
    Rect text{textTop, r.left, r.bottom, r.right};
    TbxDrawTextInRect(text, TbxCFStringUTF8(value_), true);
    RGBForeColor(&saved);
}

// ---- NSImage ----

void NSImage::tbxDrawAt(Point topLeft, bool dimmed) const {
    RGBColor saved, back;
    GetForeColor(&saved);
    GetBackColor(&back);
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            // Pixels are stored row by row, width_ per row, each as 0xRRGGBB in the low 24 bits;
            // the higher bits are not read.
            UInt32 p = pixels_[size_t(y) * size_t(width_) + size_t(x)];
            auto channel = [&](int shift, UInt16 backValue) {
                // Multiplying by 0x101 spreads 8 bits over 16, so 0xFF gives 0xFFFF and 0x80 gives
                // 0x8080. A dimmed pixel is averaged with the background: 0x8080 on white 0xFFFF
                // gives 0xC03F.
                UInt16 v = UInt16(((p >> shift) & 0xFF) * 0x101);
                return dimmed ? UInt16((UInt32(v) + backValue) / 2) : v;
            };
            RGBColor c{channel(16, back.red), channel(8, back.green), channel(0, back.blue)};
            SetCPixel(short(topLeft.h + x), short(topLeft.v + y), &c);
        }
    }
    RGBForeColor(&saved);
}

// ---- NSWindow ----

NSWindow* NSWindow::initWithWindowRef(WindowRef window) {
    window_ = window;
    return this;
}

// The window owns its content view and deletes it along with itself.
NSWindow::~NSWindow() {
    if (contentView_) {
        NSView* view = setContentView(nullptr);
        delete view;
    }
}

// The old view is detached and returned, not deleted, and the caller owns it. Without a WindowRef
// nothing is erased or attached, and the new view is not stored. The content area is erased with
// the window's port set, and the previous port and device are restored.
NSView* NSWindow::setContentView(NSView* view) {
    NSView* old = contentView_;
    contentView_ = nullptr;
    if (!window_) return old;
    if (old) old->detach();
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(window_);
    Rect content;
    GetWindowPortBounds(window_, &content);
    EraseRect(&content);
    SetGWorld(savedPort, savedDevice);
    contentView_ = view;
    if (!view) return old;
    if (view->superview()) view->removeFromSuperview();
    ControlRef root = nullptr;
    // A root control is created when the window has none, so the view's controls have a container.
    if (GetRootControl(window_, &root) != noErr) CreateRootControl(window_, &root);
    view->attach(this, root);
    view->display();
    return old;
}

// Returns YES when the event belonged to this window and was handled, so the caller can stop
// passing it on.
BOOL NSWindow::sendEvent(const EventRecord& event) {
    if (!window_) return NO;
    switch (event.what) {
    case mouseDown: {
        WindowRef hit = nullptr;
        if (FindWindow(event.where, &hit) != inContent || hit != window_) return NO;
        // A click in a background window only brings it to the front and does not reach a view.
        if (FrontWindow() != window_) {
            SelectWindow(window_);
            return YES;
        }
        CGrafPtr savedPort;
        GDHandle savedDevice;
        GetGWorld(&savedPort, &savedDevice);
        SetPortWindowPort(window_);
        Point local = event.where;
        GlobalToLocal(&local);
        ControlPartCode part = kControlNoPart;
        ControlRef control = FindControlUnderMouse(local, window_, &part);
        NSView* view = nullptr;
        // Climbs from the control under the mouse through its super controls to the first one that
        // a view stands for. A click that finds no view is still consumed.
        while (control && !(view = NSView::tbxViewOfControl(control))) {
            ControlRef parent = nullptr;
            if (GetSuperControl(control, &parent) != noErr) break;
            control = parent;
        }
        if (view) view->tbxMouseDown(event, local);
        SetGWorld(savedPort, savedDevice);
        return YES;
    }
    case updateEvt:
        if (TbxEventWindow(&event) != window_) return NO;
        BeginUpdate(window_);
        DrawControls(window_);
        EndUpdate(window_);
        return YES;
    case activateEvt: {
        if (TbxEventWindow(&event) != window_) return NO;
        ControlRef root = nullptr;
        if (GetRootControl(window_, &root) == noErr) {
            // The activeFlag bit decides whether the root control is activated or deactivated.
            if (event.modifiers & activeFlag) ActivateControl(root);
            else DeactivateControl(root);
        }
        return YES;
    }
    default: return NO;
    }
}
