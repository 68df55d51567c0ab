// The AppKit runtime and layout files: classes registered by name with outlets and actions, views made from a
// layout and connected to their owner, and layouts refused with the reason.
#include <toolbox/appkit_prefpane.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The owner a layout connects to. Its two outlets and its press: action are registered under
// TestLayoutOwner below, so a layout's "outlet" and "action" keys reach these members; presses and
// lastSender record each action a test triggers.
class LayoutOwner : public NSObject {
public:
    NSTextField* field = nullptr;
    NSButton* button = nullptr;
    int presses = 0;
    id lastSender = nullptr;
    void press(id sender) {
        ++presses;
        lastSender = sender;
    }
};

// A subclass of NSPreferencePane registered as TestLayoutPane, used to check that lookups follow
// the superclass chain and that outlets of an unrelated class are not found from it.
class LayoutPane : public NSPreferencePane {
public:
    NSTextField* version_text = nullptr;
    void open(id) {}
};

// Namespace-scope registrations, made as the program starts and before any test runs, so
// NSClassFromString and TbxClassNamed already know both names; the outlet and action calls are
// chained onto the one registration value.
NSClassRegistration<LayoutOwner, NSObject> g_owner = NSClassRegistration<LayoutOwner, NSObject>("TestLayoutOwner")
                                                         .outlet("field", &LayoutOwner::field)
                                                         .outlet("button", &LayoutOwner::button)
                                                         .action("press:", &LayoutOwner::press);
// The superclass is given twice, as a C++ type and as the registered name; open: maps to
// LayoutPane::open, which ignores its sender.
NSClassRegistration<LayoutPane, NSPreferencePane> g_pane =
    NSClassRegistration<LayoutPane, NSPreferencePane>("TestLayoutPane")
        .outlet("version_text", &LayoutPane::version_text)
        .action("open:", &LayoutPane::open);

// Three subviews. The first field has tag 1 and non-ASCII text, to check that UTF-8 comes back
// unchanged; the second sets bezeled to false; the button is tagged 2, disabled, and wired both as
// the button outlet and to press:.
const char kGood[] = R"({"layout": 1, "view": {"class": "NSView", "frame": [0, 0, 300, 100], "subviews": [
  {"class": "NSTextField", "frame": [10, 10, 100, 20], "tag": 1, "outlet": "field", "stringValue": "Versión"},
  {"class": "NSTextField", "frame": [10, 40, 100, 20], "bezeled": false, "stringValue": "label"},
  {"class": "NSButton", "frame": [10, 70, 100, 20], "tag": 2, "title": "Go", "action": "press:", "outlet": "button",
   "enabled": false}]}})";

// Checks the class registry: lookups by name, the superclass chain, outlet lookup by name, and
// allocation through the class object.
TEST(AppKitRuntime, ClassesByNameWithTheirSuperclasses) {
    const NSClass* owner = NSClassFromString(CFSTR("TestLayoutOwner"));
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->superclass(), TbxClassNamed("NSObject"));
    const NSClass* pane = TbxClassNamed("TestLayoutPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_TRUE(pane->isSubclassOfClass(TbxClassNamed("NSPreferencePane")));
    EXPECT_FALSE(pane->isSubclassOfClass(TbxClassNamed("NSView")));
    EXPECT_TRUE(TbxClassNamed("NSTextField")->isSubclassOfClass(TbxClassNamed("NSControl")));
    // Outlets and actions of a superclass are found from the subclass's name.
    EXPECT_NE(pane->outletNamed("version_text"), nullptr);
    // field is an outlet of TestLayoutOwner, an unrelated class, so the pane's class does not find
    // it.
    EXPECT_EQ(pane->outletNamed("field"), nullptr);

    // alloc returns a new object that this test owns through unique_ptr; the dynamic_cast shows
    // that its C++ type is LayoutPane and not merely NSObject.
    std::unique_ptr<NSObject> made(pane->alloc());
    auto* typed = dynamic_cast<LayoutPane*>(made.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(made->class_(), pane);
    EXPECT_TRUE(made->isKindOfClass(TbxClassNamed("NSPreferencePane")));
    // Selectors match by their full text, colon included: open: is the registered action and open
    // is not.
    EXPECT_TRUE(made->respondsToSelector("open:"));
    EXPECT_FALSE(made->respondsToSelector("open"));

    // A second class of a taken name, or one whose superclass is unknown, is refused.
    EXPECT_EQ(TbxRegisterClass("TestLayoutOwner", "NSObject", typeid(int), nullptr), nullptr);
    // An unknown superclass refuses the registration and leaves no entry behind, as the lookup
    // just after it shows.
    EXPECT_EQ(TbxRegisterClass("TestOrphan", "NoSuchClass", typeid(long), nullptr), nullptr);
    EXPECT_EQ(TbxClassNamed("TestOrphan"), nullptr);
    EXPECT_EQ(NSClassFromString(CFSTR("NoSuchClass")), nullptr);
}

// Loads kGood against an owner and checks that frames, tags, strings and flags are applied, and
// that the outlets and the action are connected to that owner.
TEST(AppKitLayout, MakesTheViewsAndConnectsOutletsAndActions) {
    LayoutOwner owner;
    std::string why;
    std::unique_ptr<NSView> top(TbxLoadLayoutFromText(kGood, &owner, &why));
    ASSERT_NE(top, nullptr) << why;
    EXPECT_EQ(top->frame().size.width, 300);
    ASSERT_EQ(top->subviews().size(), 3u);
    ASSERT_NE(owner.field, nullptr);
    // viewWithTag(1) returns the same pointer, so the outlet points into the loaded tree itself.
    EXPECT_EQ(owner.field, top->viewWithTag(1));
    EXPECT_EQ(TbxCFStringUTF8(owner.field->stringValue()), "Versión");
    EXPECT_TRUE(owner.field->isBezeled());
    // The label has no outlet, so it is reached by position; subviews keep the order of the
    // layout's list.
    auto* label = dynamic_cast<NSTextField*>(top->subviews()[1]);
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->isBezeled());
    ASSERT_NE(owner.button, nullptr);
    EXPECT_EQ(TbxCFStringUTF8(owner.button->title()), "Go");
    EXPECT_FALSE(owner.button->isEnabled());
    // The owner passed to the loader becomes the button's target, and action() holds the selector
    // text.
    EXPECT_EQ(owner.button->target(), &owner);
    EXPECT_EQ(owner.button->action(), "press:");
    EXPECT_EQ(owner.button->frame().origin.y, 70);

    // A disabled button sends nothing; an enabled one sends its action to the owner with itself as sender.
    owner.button->performClick(nullptr);
    // Still zero, because the layout's "enabled": false keeps performClick from calling press:.
    EXPECT_EQ(owner.presses, 0);
    owner.button->setEnabled(YES);
    owner.button->performClick(nullptr);
    EXPECT_EQ(owner.presses, 1);
    EXPECT_EQ(owner.lastSender, owner.button);
    owner.field->setStringValue(CFSTR("2.1"));
    EXPECT_EQ(TbxCFStringUTF8(owner.field->stringValue()), "2.1");
}

// Every malformed layout must give a null view and a reason that contains the expected text;
// SCOPED_TRACE names the input of each failing case.
TEST(AppKitLayout, RefusesWhatItCannotMakeAndSaysWhy) {
    struct Case {
        const char* text;
        const char* why;
    };
    const std::string frame = R"("frame": [0, 0, 10, 10])";
    // Wraps a view's inner keys in a valid version-1 layout, so the cases below vary only the view
    // object.
    auto view = [&](const std::string& inner) { return R"({"layout": 1, "view": {)" + inner + "}}"; };
    // Errors of the outer object: JSON that does not parse, a value that is not an object, a wrong
    // version, a missing view and an unknown key.
    const std::vector<Case> cases{
        {"{", "not valid JSON"},
        {"[]", "a layout is a JSON object"},
        {R"({"layout": 2, "view": {}})", "not a layout of version 1"},
        {R"({"layout": 1})", "\"view\" is missing"},
        {R"({"layout": 1, "view": {}, "extra": 1})", "\"extra\" is not a key of a layout"},
    };
    // Errors inside a view: the class, the frame's shape, whole non-negative coordinates, keys
    // foreign to the class, wrong value types, and outlets or actions the owner lacks. NSBundle is
    // a class but not a view class, so it is refused like an unknown name. The last case shows
    // that the reason carries the JSON path of the failing subview.
    const std::vector<std::pair<std::string, std::string>> views{
        {R"("frame": [0, 0, 10, 10])", "\"class\" is missing"},
        {R"("class": "NSNothing", )" + frame, "no view class NSNothing"},
        {R"("class": "NSBundle", )" + frame, "no view class NSBundle"},
        {R"("class": "NSView")", "\"frame\" is missing"},
        {R"("class": "NSView", "frame": [0, 0, 10])", "\"frame\" must be [x, y, width, height]"},
        {R"("class": "NSView", "frame": [0, 0, -1, 10])", "the frame's width must be a whole number"},
        {R"("class": "NSView", "frame": [0, 0.5, 1, 10])", "the frame's y must be a whole number"},
        {R"("class": "NSView", "title": "x", )" + frame, "\"title\" is not a key of a NSView view"},
        {R"("class": "NSTextField", "stringValue": 3, )" + frame, "\"stringValue\" must be a string"},
        {R"("class": "NSButton", "bordered": "no", )" + frame, "\"bordered\" must be true or false"},
        {R"("class": "NSView", "subviews": {}, )" + frame, "\"subviews\" must be a list of views"},
        {R"("class": "NSTextField", "outlet": "nothing", )" + frame, "has no outlet nothing"},
        {R"("class": "NSButton", "action": "nothing:", )" + frame, "has no action method nothing:"},
        {R"("class": "NSView", "subviews": [{"class": "NSButton", "frame": [0, 0, 1, 1], "tag": "x"}], )" + frame,
         "/view/subviews/0: \"tag\" must be a whole number"},
    };
    // One owner serves every case; none of these layouts is expected to load.
    LayoutOwner owner;
    auto check = [&](const std::string& text, const std::string& expected) {
        SCOPED_TRACE(text);
        std::string why;
        std::unique_ptr<NSView> top(TbxLoadLayoutFromText(text, &owner, &why));
        EXPECT_EQ(top, nullptr);
        EXPECT_NE(why.find(expected), std::string::npos) << why;
    };
    for (const Case& c : cases) check(c.text, c.why);
    {
        // Without an owner, views are made but nothing can be connected.
        std::string why;
        // A layout with no outlet or action loads with a null owner.
        std::unique_ptr<NSView> plain(TbxLoadLayoutFromText(view(R"("class": "NSTextField", )" + frame), nullptr, &why));
        EXPECT_NE(plain, nullptr) << why;
        // why is reused; the loader is expected to overwrite it with a reason that names the
        // owner.
        std::unique_ptr<NSView> connected(
            TbxLoadLayoutFromText(view(R"("class": "NSTextField", "outlet": "field", )" + frame), nullptr, &why));
        EXPECT_EQ(connected, nullptr);
        EXPECT_NE(why.find("the owner has no outlet field"), std::string::npos) << why;
    }
    for (const auto& [inner, expected] : views) check(view(inner), expected);

    // Nesting without end is refused, not followed.
    std::string deep = R"({"class": "NSView", "frame": [0, 0, 1, 1]})";
    // Wraps the view in 40 more levels, 41 views deep, which must be refused with a reason rather
    // than recursed through.
    for (int i = 0; i < 40; ++i) deep = R"({"class": "NSView", "frame": [0, 0, 1, 1], "subviews": [)" + deep + "]}";
    check(R"({"layout": 1, "view": )" + deep + "}", "nested too deeply");
}

// An outlet that cannot hold the view it is connected to undoes every outlet the layout set.
TEST(AppKitLayout, AWrongKindOfViewForAnOutletSetsNoOutlet) {
    LayoutOwner owner;
    std::string why;
    // field can take its NSTextField, but the second NSTextField cannot go into button, an
    // NSButton*; both outlets must still read null after the refusal.
    const char text[] = R"({"layout": 1, "view": {"class": "NSView", "frame": [0, 0, 10, 10], "subviews": [
      {"class": "NSTextField", "frame": [0, 0, 1, 1], "outlet": "field"},
      {"class": "NSTextField", "frame": [0, 0, 1, 1], "outlet": "button"}]}})";
    std::unique_ptr<NSView> top(TbxLoadLayoutFromText(text, &owner, &why));
    EXPECT_EQ(top, nullptr);
    EXPECT_NE(why.find("the outlet button cannot hold a NSTextField"), std::string::npos) << why;
    EXPECT_EQ(owner.field, nullptr);
    EXPECT_EQ(owner.button, nullptr);
}

}  // namespace
