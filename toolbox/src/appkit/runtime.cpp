// The runtime part of AppKit: classes by name with their outlets and action methods, and NSObject's questions
// about its class. AppKit's own classes are registered before the first look-up, so a loaded bundle's classes
// can name them as superclasses.
#include <toolbox/appkit.h>
#include <toolbox/appkit_prefpane.h>

#include <cstdio>

namespace {

// byName owns each class, while byType maps a C++ type to the same objects without owning them.
struct Registry {
    std::map<std::string, std::unique_ptr<NSClass>> byName;
    std::map<std::type_index, NSClass*> byType;
};

template <class T>
NSObject* make() {
    return new T;
}

// A rejected registration prints its reason to stderr and returns nullptr. The reasons are an
// empty name, a duplicate name, an unregistered superclass, or a missing superclass for any class
// but NSObject. A superclass must therefore be registered before its subclasses.
NSClass* add(Registry& registry, const std::string& name, const std::string& superclassName, std::type_index type,
             NSClass::Allocator alloc) {
    if (name.empty()) {
        std::fprintf(stderr, "AppKit: a class without a name cannot be registered\n");
        return nullptr;
    }
    if (registry.byName.count(name)) {
        std::fprintf(stderr, "AppKit: the class %s is registered already; the second one is ignored\n", name.c_str());
        return nullptr;
    }
    const NSClass* superclass = nullptr;
    if (!superclassName.empty()) {
        auto it = registry.byName.find(superclassName);
        if (it == registry.byName.end()) {
            std::fprintf(stderr, "AppKit: the class %s names the unknown superclass %s\n", name.c_str(),
                         superclassName.c_str());
            return nullptr;
        }
        superclass = it->second.get();
    } else if (name != "NSObject") {
        std::fprintf(stderr, "AppKit: the class %s has no registered superclass\n", name.c_str());
        return nullptr;
    }
    auto cls = std::make_unique<NSClass>(name, superclass, type, std::move(alloc));
    NSClass* raw = cls.get();
    registry.byName[name] = std::move(cls);
    // emplace leaves an existing entry in place, so when two names share a C++ type, the first one
    // registered answers for it.
    registry.byType.emplace(type, raw);
    return raw;
}

Registry& registry() {
    // Built on first use, in superclass order. NSObject, NSBundle and NSWorkspace get no
    // allocator.
    static Registry* instance = [] {
        auto* r = new Registry;
        add(*r, "NSObject", "", typeid(NSObject), nullptr);
        add(*r, "NSView", "NSObject", typeid(NSView), make<NSView>);
        add(*r, "NSControl", "NSView", typeid(NSControl), make<NSControl>);
        add(*r, "NSTextField", "NSControl", typeid(NSTextField), make<NSTextField>);
        add(*r, "NSButton", "NSControl", typeid(NSButton), make<NSButton>);
        add(*r, "NSImage", "NSObject", typeid(NSImage), make<NSImage>);
        add(*r, "NSWindow", "NSObject", typeid(NSWindow), make<NSWindow>);
        add(*r, "NSBundle", "NSObject", typeid(NSBundle), nullptr);
        add(*r, "NSWorkspace", "NSObject", typeid(NSWorkspace), nullptr);
        add(*r, "NSPreferencePane", "NSObject", typeid(NSPreferencePane), make<NSPreferencePane>);
        return r;
    }();
    return *instance;
}

}  // namespace

// A class counts as a subclass of itself; the walk follows superclass links until it runs out.
BOOL NSClass::isSubclassOfClass(const NSClass* other) const {
    for (const NSClass* c = this; c; c = c->superclass_)
        if (c == other) return YES;
    return NO;
}

// The nearest class in the chain that declares the name wins, so a subclass shadows a superclass's
// outlet or action of the same name.
const NSClass::OutletSetter* NSClass::outletNamed(const std::string& name) const {
    for (const NSClass* c = this; c; c = c->superclass_)
        if (auto it = c->outlets_.find(name); it != c->outlets_.end()) return &it->second;
    return nullptr;
}

const NSClass::ActionMethod* NSClass::actionFor(const SEL& selector) const {
    for (const NSClass* c = this; c; c = c->superclass_)
        if (auto it = c->actions_.find(selector); it != c->actions_.end()) return &it->second;
    return nullptr;
}

const NSClass* TbxClassNamed(const std::string& name) {
    auto& byName = registry().byName;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second.get();
}

const NSClass* NSClassFromString(NSString* name) { return name ? TbxClassNamed(TbxCFStringUTF8(name)) : nullptr; }

const NSClass* TbxClassOfType(std::type_index type) {
    auto& byType = registry().byType;
    auto it = byType.find(type);
    return it == byType.end() ? nullptr : it->second;
}

NSClass* TbxRegisterClass(const std::string& name, const std::string& superclassName, std::type_index type,
                          NSClass::Allocator alloc) {
    return add(registry(), name, superclassName, type, std::move(alloc));
}

// typeid of the object gives its most-derived type. If that exact type was not registered, class_
// gives nullptr, and isKindOfClass, respondsToSelector and performSelector all answer NO.
const NSClass* NSObject::class_() const { return TbxClassOfType(typeid(*this)); }

BOOL NSObject::isKindOfClass(const NSClass* cls) const {
    const NSClass* mine = class_();
    return mine && cls && mine->isSubclassOfClass(cls);
}

BOOL NSObject::respondsToSelector(const SEL& selector) const {
    const NSClass* mine = class_();
    return mine && mine->actionFor(selector);
}

// The method is called with this object and withObject. YES only means that a method was found and
// called.
BOOL NSObject::performSelector(const SEL& selector, id withObject) {
    const NSClass* mine = class_();
    const NSClass::ActionMethod* method = mine ? mine->actionFor(selector) : nullptr;
    if (!method) return NO;
    (*method)(this, withObject);
    return YES;
}
