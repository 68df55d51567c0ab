// Layout files: a view tree in JSON (docs/formats.md, "Layout files"), made into views whose outlets and actions
// are connected to an owner by name.
#include <toolbox/appkit.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>

namespace {

using nlohmann::json;

// Limits on a layout: the text's size in bytes (1 MiB), the nesting depth below the top view, the
// total number of views, and the magnitude of frame coordinates.
constexpr size_t kMaxLayoutBytes = 1 << 20;
constexpr int kMaxDepth = 16;
constexpr int kMaxViews = 1000;
constexpr long kMaxCoordinate = 10000;

// Thrown with a message that already names the JSON position. TbxLoadLayoutFromText catches it and
// reports that message unchanged.
struct Failure {
    std::string why;
};

// Gathered while the tree is made. It holds the outlets waiting to be set on the owner once every
// view exists, and the running view count checked against kMaxViews.
struct Connections {
    std::vector<std::pair<std::string, NSView*>> outlets;
    int views = 0;
};

std::string describe(const std::string& where, const std::string& what) { return where + ": " + what; }


// Throws a Failure naming the key when it is absent. The returned reference lives as long as the
// parsed document.
const json& member(const json& view, const char* key, const std::string& where) {
    auto it = view.find(key);
    if (it == view.end()) throw Failure{describe(where, std::string("\"") + key + "\" is missing")};
    return *it;
}

std::string text(const json& value, const std::string& where, const char* key) {
    if (!value.is_string()) throw Failure{describe(where, std::string("\"") + key + "\" must be a string")};
    return value.get<std::string>();
}

bool flag(const json& value, const std::string& where, const char* key) {
    if (!value.is_boolean()) throw Failure{describe(where, std::string("\"") + key + "\" must be true or false")};
    return value.get<bool>();
}

// The bounds are inclusive and are checked on the value as a long long. Floats, even 3.0, fail the
// integer test. Example: 10001 with a high of 10000 fails.
long integer(const json& value, long low, long high, const std::string& where, const char* what) {
    if (!value.is_number_integer() || value.get<long long>() < low || value.get<long long>() > high)
        throw Failure{describe(where, std::string(what) + " must be a whole number from " + std::to_string(low) +
                                          " to " + std::to_string(high))};
    return long(value.get<long long>());
}

// Width and height may be zero but not negative, and x and y may range from -10000 to 10000.
NSRect frameOf(const json& value, const std::string& where) {
    if (!value.is_array() || value.size() != 4)
        throw Failure{describe(where, "\"frame\" must be [x, y, width, height]")};
    long x = integer(value[0], -kMaxCoordinate, kMaxCoordinate, where, "the frame's x");
    long y = integer(value[1], -kMaxCoordinate, kMaxCoordinate, where, "the frame's y");
    long w = integer(value[2], 0, kMaxCoordinate, where, "the frame's width");
    long h = integer(value[3], 0, kMaxCoordinate, where, "the frame's height");
    return NSMakeRect(CGFloat(x), CGFloat(y), CGFloat(w), CGFloat(h));
}

// Each call counts itself before any other check, so the depth and count limits hold even for
// malformed nodes. The view stays owned by a unique_ptr until it and all its subviews are made. A
// Failure thrown anywhere below deletes it, and NSView's destructor deletes the subviews already
// added.
NSView* makeView(const json& node, id owner, Connections& connections, const std::string& where, int depth) {
    if (depth > kMaxDepth) throw Failure{describe(where, "views are nested too deeply")};
    if (++connections.views > kMaxViews) throw Failure{describe(where, "too many views")};
    if (!node.is_object()) throw Failure{describe(where, "a view must be an object")};
    std::string className = text(member(node, "class", where), where, "class");
    const NSClass* cls = TbxClassNamed(className);
    const NSClass* viewClass = TbxClassNamed("NSView");
    // Only registered classes that descend from NSView, NSView itself included, may be named.
    if (!cls || !cls->isSubclassOfClass(viewClass)) throw Failure{describe(where, "no view class " + className)};
    std::unique_ptr<NSObject> object(cls->alloc());
    auto* view = dynamic_cast<NSView*>(object.get());
    // This catches a class whose allocator gives nothing, or gives an object that is not an
    // NSView.
    if (!view) throw Failure{describe(where, "the class " + className + " cannot be made")};
    auto* control = dynamic_cast<NSControl*>(view);
    auto* field = dynamic_cast<NSTextField*>(view);
    auto* button = dynamic_cast<NSButton*>(view);

    // The keys a node may use depend on the view's type: control keys only for an NSControl, and
    // text-field or button keys only for those types. An unknown key is an error, not ignored.
    // This check is what the uses of control, field and button below depend on.
    std::set<std::string> allowed{"class", "frame", "tag", "hidden", "outlet", "subviews"};
    if (control) allowed.insert({"action", "enabled"});
    if (field) allowed.insert({"stringValue", "bezeled"});
    if (button) allowed.insert({"title", "bordered"});
    for (const auto& item : node.items())
        if (!allowed.count(item.key()))
            throw Failure{describe(where, "\"" + item.key() + "\" is not a key of a " + className + " view")};

    view->setFrame(frameOf(member(node, "frame", where), where));
    // The range is that of a signed 32-bit integer, matching the SInt32 control ID a view's tag
    // becomes.
    if (node.contains("tag")) view->setTag(integer(node["tag"], -2147483647L - 1, 2147483647L, where, "\"tag\""));
    if (node.contains("hidden")) view->setHidden(flag(node["hidden"], where, "hidden"));
    if (node.contains("enabled")) control->setEnabled(flag(node["enabled"], where, "enabled"));
    if (node.contains("bezeled")) field->setBezeled(flag(node["bezeled"], where, "bezeled"));
    if (node.contains("bordered")) button->setBordered(flag(node["bordered"], where, "bordered"));
    // Both keys set the control's string value: stringValue for a text field, title for a button.
    for (const char* key : {"stringValue", "title"}) {
        if (!node.contains(key)) continue;
        CFStringRef value = TbxNSStringFromUTF8(text(node[key], where, key));
        if (!value) throw Failure{describe(where, std::string("\"") + key + "\" is not valid UTF-8")};
        control->setStringValue(value);
        CFRelease(value);
    }
    // The action must be a method of the owner's class or one of its superclasses. A missing owner
    // is reported without a class name.
    if (node.contains("action")) {
        std::string selector = text(node["action"], where, "action");
        const NSClass* ownerClass = owner ? owner->class_() : nullptr;
        if (!ownerClass || !ownerClass->actionFor(selector))
            throw Failure{describe(where, "the owner" + (ownerClass ? " (" + ownerClass->name() + ")" : std::string()) +
                                              " has no action method " + selector)};
        control->setAction(selector);
        control->setTarget(owner);
    }
    // Outlets are only checked and recorded here; they are set after the whole tree is made.
    if (node.contains("outlet")) {
        std::string name = text(node["outlet"], where, "outlet");
        const NSClass* ownerClass = owner ? owner->class_() : nullptr;
        if (!ownerClass || !ownerClass->outletNamed(name))
            throw Failure{describe(where, "the owner" + (ownerClass ? " (" + ownerClass->name() + ")" : std::string()) +
                                              " has no outlet " + name)};
        connections.outlets.emplace_back(name, view);
    }
    if (node.contains("subviews")) {
        const json& subviews = node["subviews"];
        if (!subviews.is_array()) throw Failure{describe(where, "\"subviews\" must be a list of views")};
        // Each child is named in messages by its path, such as "/view/subviews/0/subviews/2", and
        // each level adds one to the depth.
        for (size_t i = 0; i < subviews.size(); ++i)
            view->addSubview(makeView(subviews[i], owner, connections, where + "/subviews/" + std::to_string(i),
                                      depth + 1));
    }
    // From here the caller owns the view, or its parent does when it is a subview.
    object.release();
    return view;
}

}  // namespace

// A failure of size, JSON syntax, shape, version or any view gives nullptr, with the reason stored
// when error is not null. The document must be an object whose only keys are "layout" and "view",
// and "layout" must be the integer 1.
NSView* TbxLoadLayoutFromText(const std::string& source, id owner, std::string* error) {
    std::string why;
    NSView* top = nullptr;
    Connections connections;
    try {
        if (source.size() > kMaxLayoutBytes) throw Failure{"the file is larger than 1 MiB"};
        json document = json::parse(source);
        if (!document.is_object()) throw Failure{"a layout is a JSON object"};
        for (const auto& item : document.items())
            if (item.key() != "layout" && item.key() != "view")
                throw Failure{"\"" + item.key() + "\" is not a key of a layout"};
        // The integer test comes first, so 1.0 and "1" are rejected.
        if (!document.contains("layout") || !document["layout"].is_number_integer() || document["layout"] != 1)
            throw Failure{"not a layout of version 1 (\"layout\": 1)"};
        top = makeView(member(document, "view", "/"), owner, connections, "/view", 0);
    } catch (const Failure& failure) {
        why = failure.why;
    } catch (const json::exception& e) {
        why = std::string("not valid JSON: ") + e.what();
    }
    if (!top) {
        if (error) *error = why;
        return nullptr;
    }
    // Outlets are set only once the whole tree is made; one that does not take its view undoes them all.
    const NSClass* ownerClass = owner ? owner->class_() : nullptr;  // outlets were only accepted with a class
    for (size_t i = 0; i < connections.outlets.size(); ++i) {
        const auto& [name, view] = connections.outlets[i];
        // Each outlet setter returns false when the view is not of a type the outlet accepts. The
        // outlets already set are then reset to nullptr before the tree is deleted, so the owner
        // keeps no pointer into it.
        if (!(*ownerClass->outletNamed(name))(owner, view)) {
            for (size_t j = 0; j < i; ++j) (*ownerClass->outletNamed(connections.outlets[j].first))(owner, nullptr);
            if (error) *error = "the outlet " + name + " cannot hold a " + (view->class_() ? view->class_()->name() : "view");
            delete top;
            return nullptr;
        }
    }
    return top;
}

// Reads in 64 KiB pieces and stops once more than 1 MiB has been read; that text then fails the
// size check. Example: after 17 pieces, 1,114,112 bytes exceed 1,048,576 and reading stops.
NSView* TbxLoadLayout(const std::filesystem::path& hostPath, id owner, std::string* error) {
    std::ifstream in(hostPath, std::ios::binary);
    if (!in) {
        if (error) *error = "the file cannot be read";
        return nullptr;
    }
    std::string source;
    char buffer[65536];
    // The gcount test keeps the final short piece, for which read reports failure at end of file.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        source.append(buffer, size_t(in.gcount()));
        if (source.size() > kMaxLayoutBytes) break;
    }
    return TbxLoadLayoutFromText(source, owner, error);
}
