// AppKit subset: the classes a preference pane and the preferences application use, in C++ with the Cocoa
// classes' names and shapes, on the platform's Window, Control and Appearance Managers.
//
// - The runtime part: NSObject, classes by name (NSClass, NSClassFromString) with their outlets and action
//   methods (selectors such as "startApplication:"), registered by NSClassRegistration. A loadable bundle
//   registers its classes when its code is loaded; that is how a principal class is found by name.
// - NSBundle: a bundle folder of the root (information dictionary, resources, localised values) whose executable,
//   a shared library, is loaded at run time.
// - Views: NSView (a tree of frames), NSControl (target and action), NSTextField, NSButton, NSImage. A view tree
//   lives in a Window Manager window through NSWindow (initWithWindowRef); each view is made of Control Manager
//   controls, so it draws with the platform's pieces, takes clicks through the Control Manager's tracking and is
//   listed by the control channel like every control (controls carry the ControlID {'NSvw', tag}).
// - NSWorkspace: opening files and applications through Launch Services.
// - Layouts: a view tree read from a layout file of ours (docs/formats.md), its outlets and actions connected to
//   an owner by name.
//
// Views are flipped: a frame's origin is its top-left corner in the superview's coordinates, y grows downwards,
// as in QuickDraw. Objects are plain C++ objects: a view owns its subviews (deleting a view deletes them), the
// caller owns what it makes with new or alloc; there is no reference counting.
#pragma once

#include <toolbox/cf.h>
#include <toolbox/controls.h>
#include <toolbox/events.h>
#include <toolbox/windows.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

// Toll-free bridged: an NSString* is a CFStringRef.
typedef const struct __CFString NSString;
typedef double CGFloat;
typedef long NSInteger;
typedef bool BOOL;
constexpr BOOL YES = true;
constexpr BOOL NO = false;

struct NSPoint {
    CGFloat x = 0, y = 0;
};
struct NSSize {
    CGFloat width = 0, height = 0;
};
struct NSRect {
    NSPoint origin;
    NSSize size;
};
inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat w, CGFloat h) { return NSRect{{x, y}, {w, h}}; }
inline NSPoint NSMakePoint(CGFloat x, CGFloat y) { return NSPoint{x, y}; }
inline CGFloat NSMaxX(const NSRect& r) { return r.origin.x + r.size.width; }
inline CGFloat NSMaxY(const NSRect& r) { return r.origin.y + r.size.height; }
inline bool NSPointInRect(NSPoint p, const NSRect& r) {
    return p.x >= r.origin.x && p.y >= r.origin.y && p.x < NSMaxX(r) && p.y < NSMaxY(r);
}

// A selector: the method's name with its colons ("startApplication:").
typedef std::string SEL;
inline SEL NSSelectorFromString(NSString* name) { return TbxCFStringUTF8(name); }
// A new string from UTF-8 text (the caller releases it); nullptr when the text is not valid UTF-8.
inline NSString* TbxNSStringFromUTF8(const std::string& utf8) {
    return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                   CFIndex(utf8.size()), kCFStringEncodingUTF8, false);
}

class NSClass;
class NSObject;
typedef NSObject* id;

// ---- The runtime ----

class NSObject {
public:
    NSObject() = default;
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    // The object's class: the registered class of its C++ type (nullptr for an unregistered type).
    const NSClass* class_() const;
    BOOL isKindOfClass(const NSClass* cls) const;
    BOOL respondsToSelector(const SEL& selector) const;
    // Calls the action method `selector` with the argument; false when the class has no such method.
    BOOL performSelector(const SEL& selector, id withObject);
};

class NSClass {
public:
    using Allocator = std::function<NSObject*()>;
    using OutletSetter = std::function<BOOL(NSObject* owner, NSObject* value)>;  // false: wrong kind of object
    using ActionMethod = std::function<void(NSObject* self, id sender)>;

    NSClass(std::string name, const NSClass* superclass, std::type_index type, Allocator alloc)
        : name_(std::move(name)), superclass_(superclass), type_(type), alloc_(std::move(alloc)) {}

    const std::string& name() const { return name_; }
    const NSClass* superclass() const { return superclass_; }
    std::type_index type() const { return type_; }
    // A new instance (its default constructor); nullptr for a class that cannot be made by name.
    NSObject* alloc() const { return alloc_ ? alloc_() : nullptr; }
    BOOL isSubclassOfClass(const NSClass* other) const;

    // Outlets and actions, looked up in this class and then its superclasses.
    const OutletSetter* outletNamed(const std::string& name) const;
    const ActionMethod* actionFor(const SEL& selector) const;

    void addOutlet(const std::string& name, OutletSetter setter) { outlets_[name] = std::move(setter); }
    void addAction(const SEL& selector, ActionMethod method) { actions_[selector] = std::move(method); }

private:
    std::string name_;
    const NSClass* superclass_;
    std::type_index type_;
    Allocator alloc_;
    std::map<std::string, OutletSetter> outlets_;
    std::map<SEL, ActionMethod> actions_;
};

// The class registered under the name; nullptr when there is none.
const NSClass* NSClassFromString(NSString* name);
const NSClass* TbxClassNamed(const std::string& name);
// The class registered for a C++ type (its nearest registered base is not looked for).
const NSClass* TbxClassOfType(std::type_index type);
// Registers a class (the registry keeps it for the process). Refused (nullptr, with the reason on the standard
// error) when the name is empty or already registered, or the superclass is not registered.
NSClass* TbxRegisterClass(const std::string& name, const std::string& superclassName, std::type_index type,
                          NSClass::Allocator alloc);

// Registers T (a subclass of Super) under a name, with its outlets (members holding a pointer to an object of
// class V or a subclass) and action methods (void method(id sender)). A loadable bundle registers its classes
// with a static NSClassRegistration object, so they exist as soon as its code is loaded:
//   static NSClassRegistration<MyPane, NSPreferencePane> registration = NSClassRegistration<MyPane,
//       NSPreferencePane>("MyPane").outlet("field", &MyPane::field).action("go:", &MyPane::go);
template <class T, class Super>
class NSClassRegistration {
public:
    explicit NSClassRegistration(const char* name)
        : cls_(TbxRegisterClass(name, TbxClassOfType(typeid(Super)) ? TbxClassOfType(typeid(Super))->name() : "",
                                typeid(T), [] { return static_cast<NSObject*>(new T); })) {}
    template <class V>
    NSClassRegistration& outlet(const char* name, V* T::*member) {
        if (cls_)
            cls_->addOutlet(name, [member](NSObject* owner, NSObject* value) {
                T* self = dynamic_cast<T*>(owner);
                V* typed = dynamic_cast<V*>(value);
                if (!self || (value && !typed)) return false;
                self->*member = typed;
                return true;
            });
        return *this;
    }
    NSClassRegistration& action(const char* selector, void (T::*method)(id)) {
        if (cls_)
            cls_->addAction(selector, [method](NSObject* self, id sender) {
                if (T* typed = dynamic_cast<T*>(self)) (typed->*method)(sender);
            });
        return *this;
    }
    const NSClass* registeredClass() const { return cls_; }

private:
    NSClass* cls_;
};

// ---- Bundles ----

class NSBundle : public NSObject {
public:
    // The bundle at a Mac path of the root; nullptr when there is no such folder. Bundles are kept for the
    // process: the same path gives the same object.
    static NSBundle* bundleWithPath(NSString* path);
    static NSBundle* mainBundle();

    NSString* bundlePath() const { return path_; }
    NSString* bundleIdentifier() const;
    // A value of the information dictionary, localised by the InfoPlist.strings of the preferred language when
    // it is a string there.
    CFTypeRef objectForInfoDictionaryKey(NSString* key) const;
    // The Mac path of a resource (the preferred localisation first); nullptr when absent. The caller releases it.
    NSString* pathForResource(NSString* name, NSString* type) const;
    // The Mac path of the executable; nullptr when the bundle names none. The caller releases it.
    NSString* executablePath() const;

    // Loads the executable (a shared library) into the process; its classes register themselves. False when it
    // cannot be loaded: tbxLoadError() tells why.
    BOOL load();
    BOOL isLoaded() const { return handle_ != nullptr; }
    // The class named by NSPrincipalClass, after loading the code; nullptr when the code cannot be loaded, no
    // class is named or none of that name is registered (tbxLoadError() tells which).
    const NSClass* principalClass();
    const std::string& tbxLoadError() const { return loadError_; }
    CFBundleRef tbxCFBundle() const { return bundle_; }

    ~NSBundle() override;

private:
    NSBundle(CFBundleRef bundle, NSString* path) : bundle_(bundle), path_(path) {}
    CFBundleRef bundle_;
    NSString* path_;
    void* handle_ = nullptr;
    std::string loadError_;
};

// ---- Images ----

// A bitmap image read from a PNG file of the root.
class NSImage : public NSObject {
public:
    NSImage() = default;
    // Reads the PNG at a Mac path; nullptr when it cannot be read.
    static NSImage* imageWithContentsOfFile(NSString* path);
    NSSize size() const { return NSSize{CGFloat(width_), CGFloat(height_)}; }
    // Draws the image with its top-left corner at a point of the current port (dimmed: blended half with the
    // port's background colour, for a pressed or disabled look).
    void tbxDrawAt(Point topLeft, bool dimmed) const;

private:
    int width_ = 0, height_ = 0;
    std::vector<UInt32> pixels_;
};

// ---- Views ----

class NSWindow;

class NSView : public NSObject {
public:
    NSView() = default;
    explicit NSView(NSRect frame) : frame_(frame) {}
    ~NSView() override;
    NSView* initWithFrame(NSRect frame);

    NSRect frame() const { return frame_; }
    void setFrame(NSRect frame);
    NSRect bounds() const { return NSRect{{0, 0}, frame_.size}; }
    BOOL isFlipped() const { return YES; }

    // The view takes ownership of the subview (it is removed from its former superview first).
    void addSubview(NSView* view);
    // Takes the view out of its superview; the caller owns it again.
    void removeFromSuperview();
    NSView* superview() const { return superview_; }
    const std::vector<NSView*>& subviews() const { return subviews_; }
    NSWindow* window() const { return window_; }

    NSInteger tag() const { return tag_; }
    void setTag(NSInteger tag) { tag_ = tag; }
    // The first view with the tag in this view's tree (itself included).
    NSView* viewWithTag(NSInteger tag);
    BOOL isHidden() const { return hidden_; }
    void setHidden(BOOL hidden);

    // Draws the view again now (its controls), when it is in a window.
    void display();
    void setNeedsDisplay(BOOL flag) {
        if (flag) display();
    }
    // Custom drawing of plain views and subclasses, in the window's port (local coordinates: the view's frame
    // converted to the window).
    virtual void drawRect(NSRect dirtyRect);

    // A press on the view: plain views ignore it.
    virtual void tbxMouseDown(const EventRecord& event, Point local);

    // ---- The platform side ----
    // The view's frame in the window's local coordinates.
    Rect tbxWindowRect() const;
    // The control that stands for the view (its container for embedded subviews); nullptr outside a window.
    ControlRef tbxControl() const { return control_; }
    // The view that owns a control made by a view; nullptr for other controls.
    static NSView* tbxViewOfControl(ControlRef control);

protected:
    // Makes the view's controls in the window, embedded in parent, at the window-local rectangle; returns the
    // control that subviews embed in. Plain views are a user pane that draws through drawRect.
    virtual ControlRef tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds);
    // Takes the view's own controls away (the subviews' are taken before).
    virtual void tbxDisposeControls();
    // Records a control as part of this view (listed with ControlID {'NSvw', tag}, its reference the view).
    void tbxAdopt(ControlRef control, ControlRef parent);
    ControlRef control_ = nullptr;

private:
    friend class NSWindow;
    void attach(NSWindow* window, ControlRef parent);
    void detach();

    NSRect frame_{};
    NSView* superview_ = nullptr;
    std::vector<NSView*> subviews_;
    NSWindow* window_ = nullptr;
    NSInteger tag_ = 0;
    BOOL hidden_ = NO;
};

// A view with a target and an action, sent when the user works the control.
class NSControl : public NSView {
public:
    using NSView::NSView;
    id target() const { return target_; }
    void setTarget(id target) { target_ = target; }
    const SEL& action() const { return action_; }
    void setAction(const SEL& action) { action_ = action; }
    // Sends the action to the target (the target's class's action method); false when there is no target or
    // it has no such method.
    BOOL sendAction(const SEL& action, id target);
    BOOL isEnabled() const { return enabled_; }
    void setEnabled(BOOL enabled);
    // The control's text; the caller does not release it.
    NSString* stringValue() const { return value_; }
    virtual void setStringValue(NSString* value);
    ~NSControl() override;

protected:
    NSString* value_ = CFSTR("");

private:
    id target_ = nullptr;
    SEL action_;
    BOOL enabled_ = YES;
};

// A line of text. Bezeled fields show it in a sunken frame; plain ones are labels. Editing is not offered: the
// fields show what the program sets.
class NSTextField : public NSControl {
public:
    using NSControl::NSControl;
    void setStringValue(NSString* value) override;
    BOOL isBezeled() const { return bezeled_; }
    void setBezeled(BOOL bezeled) { bezeled_ = bezeled; }
    BOOL isEditable() const { return NO; }

protected:
    ControlRef tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds) override;
    void tbxDisposeControls() override;

private:
    ControlRef text_ = nullptr;  // the static text (inside the bezel when bezeled)
    BOOL bezeled_ = YES;
};

// A button: a push button with its title, or (not bordered, with an image) an icon with the title below it.
// A click inside it sends its action to its target.
class NSButton : public NSControl {
public:
    using NSControl::NSControl;
    NSString* title() const { return stringValue(); }
    void setTitle(NSString* title) { setStringValue(title); }
    void setStringValue(NSString* value) override;
    NSImage* image() const { return image_; }
    // The button does not own the image.
    void setImage(NSImage* image) { image_ = image; }
    BOOL isBordered() const { return bordered_; }
    void setBordered(BOOL bordered) { bordered_ = bordered; }
    // Sends the action as a click would (without tracking the mouse).
    void performClick(id sender);
    void tbxMouseDown(const EventRecord& event, Point local) override;
    void drawRect(NSRect dirtyRect) override;

protected:
    ControlRef tbxMakeControls(WindowRef window, ControlRef parent, const Rect& bounds) override;

private:
    NSImage* image_ = nullptr;
    BOOL bordered_ = YES;
};

// A Window Manager window as a home for a view tree: the content view fills the content area.
class NSWindow : public NSObject {
public:
    NSWindow() = default;
    NSWindow* initWithWindowRef(WindowRef window);
    ~NSWindow() override;
    WindowRef windowRef() const { return window_; }
    NSView* contentView() const { return contentView_; }
    // Puts the view in the window (its controls are made) and returns the former content view, which the caller
    // owns again (its controls are gone).
    NSView* setContentView(NSView* view);
    // Handles an event of the window: a press in the content goes to the view under it, an update draws the
    // views, an activate (de)activates them. True when the event was the window's.
    BOOL sendEvent(const EventRecord& event);

private:
    WindowRef window_ = nullptr;
    NSView* contentView_ = nullptr;
};

// ---- The workspace ----

class NSWorkspace : public NSObject {
public:
    static NSWorkspace* sharedWorkspace();
    // Opens a file, folder, package or application (a Mac path) as a double click would: an application is
    // started, or brought to the front when it runs. False when it cannot be opened.
    BOOL openFile(NSString* fullPath);
    BOOL launchApplication(NSString* fullPath) { return openFile(fullPath); }
};

// ---- Layouts ----

// Reads a layout file (a host path) and makes its view tree; outlets and actions are connected to the owner by
// name. nullptr with the reason in *error when the file cannot be read, is not a layout, names an unknown class,
// outlet or action, or a value of the wrong kind. The caller owns the view.
NSView* TbxLoadLayout(const std::filesystem::path& hostPath, id owner, std::string* error);
// The same from the layout's text (for tests and fuzzing).
NSView* TbxLoadLayoutFromText(const std::string& text, id owner, std::string* error);
