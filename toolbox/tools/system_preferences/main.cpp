// System Preferences: the world's preferences application. It shows the preference panes of
// /Library/PreferencePanes and ~/Library/PreferencePanes as icons with their labels; choosing one (a click, or
// opening the pane's bundle, which Launch Services hands to this application as a document) loads the pane's
// bundle and shows its main view below the toolbar. A pane that cannot be loaded gets an alert naming it, and
// the application goes on with the others.
#include "panes.h"

#include <toolbox/appearance.h>
#include <toolbox/application.h>
#include <toolbox/apple_events.h>
#include <toolbox/appkit_prefpane.h>
#include <toolbox/dialogs.h>
#include <toolbox/events.h>
#include <toolbox/menus.h>
#include <toolbox/quickdraw.h>
#include <toolbox/windows.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

using namespace sysprefs;

// Runs one window whose content is a root view holding the toolbar strip and a body, either the
// grid of pane icons or a loaded pane's main view. Icon clicks, menu choices and Apple events all
// end in ShowAll or SelectPane, which both call ShowBody to swap the body, resize the window and
// retitle it. g_current and g_currentPath track the pane shown, and g_loaded keeps every pane
// loaded so a later visit reuses it. Pane callbacks keep one order: the leaving pane's
// willUnselect, the new pane's willSelect, the swap, then didUnselect and didSelect.
constexpr short kMinWidth = 595;
constexpr short kToolbarHeight = 44;
// Grid geometry in pixels: six 96-pixel cells make a 576-pixel row starting 20 pixels in, rows
// advance by 64, and a section title takes 24.
constexpr short kCellWidth = 96, kCellHeight = 64, kColumns = 6, kMargin = 20, kSectionTitle = 24;
constexpr MenuID kApplicationMenu = 128, kViewMenu = 129;
// Tag of the Show All button; its action is showAllPreferences:, so showPane never receives it.
constexpr NSInteger kShowAllTag = 1000;

bool g_quit = false;
WindowRef g_windowRef = nullptr;
NSWindow* g_window = nullptr;
NSView* g_body = nullptr;               // what shows below the toolbar
bool g_bodyIsPaneView = false;          // the body is a pane's main view (the pane owns it)
NSPreferencePane* g_current = nullptr;  // the pane shown
std::string g_currentPath;
std::map<std::string, NSPreferencePane*> g_loaded;  // panes loaded in this run, by bundle path
std::vector<PaneItem> g_items;                      // the panes shown by Show All (their tags index it)


// A text of the application's Localizable.strings (UTF-8).
std::string localized(CFStringRef key) {
    // CFCopyLocalizedString returns a copy owned here, so it is released once converted to UTF-8.
    CFStringRef text = CFCopyLocalizedString(key, nullptr);
    std::string utf8 = TbxCFStringUTF8(text);
    if (text) CFRelease(text);
    return utf8;
}

// A label or field showing fixed text.
NSTextField* label(const std::string& utf8, NSRect frame) {
    auto* field = new NSTextField(frame);
    field->setBezeled(NO);
    CFStringRef text = TbxNSStringFromUTF8(utf8);
    field->setStringValue(text);
    if (text) CFRelease(text);
    return field;
}

// The strip at the top with the Show All button and a line below it.
class ToolbarView : public NSView {
public:
    using NSView::NSView;
    void drawRect(NSRect) override {
        // Draws only a one-pixel grey rule along the strip's bottom row, from the left edge to
        // right - 1, and restores the caller's foreground colour so later QuickDraw drawing is
        // unaffected.
        Rect r = tbxWindowRect();
        RGBColor saved, line{0xB0B0, 0xB0B0, 0xB0B0};
        GetForeColor(&saved);
        RGBForeColor(&line);
        MoveTo(r.left, short(r.bottom - 1));
        LineTo(short(r.right - 1), short(r.bottom - 1));
        RGBForeColor(&saved);
    }
};

class PreferencesController;
PreferencesController* g_controller = nullptr;

void ShowAll();
bool SelectPane(const std::string& path);

// The target of the toolbar's and the icons' actions.
class PreferencesController : public NSObject {
public:
    void showAllPreferences(id) { ShowAll(); }
    void showPane(id sender) {
        // The tag is the item's index in g_items, which MakeGrid refilled when it made these
        // buttons; a sender that is not a button, or a tag out of range, is ignored.
        auto* button = dynamic_cast<NSButton*>(sender);
        if (!button || button->tag() < 0 || size_t(button->tag()) >= g_items.size()) return;
        SelectPane(g_items[size_t(button->tag())].path);
    }
};

// Registers the controller under a class name with its two action selectors, so the selector
// strings given to setAction reach these methods.
NSClassRegistration<PreferencesController, NSObject> g_controllerClass =
    NSClassRegistration<PreferencesController, NSObject>("TbxPreferencesController")
        .action("showAllPreferences:", &PreferencesController::showAllPreferences)
        .action("showPane:", &PreferencesController::showPane);

NSView* MakeToolbar(short width) {
    auto* toolbar = new ToolbarView(NSMakeRect(0, 0, width, kToolbarHeight));
    auto* showAll = new NSButton(NSMakeRect(12, 12, 110, 20));
    CFStringRef title = TbxNSStringFromUTF8(localized(CFSTR("ShowAll")));
    showAll->setTitle(title);
    if (title) CFRelease(title);
    showAll->setTag(kShowAllTag);
    // Targets g_controller, so toolbars can only be built after main has created it.
    showAll->setTarget(g_controller);
    showAll->setAction("showAllPreferences:");
    toolbar->addSubview(showAll);
    return toolbar;
}

// The icons of every pane found, in a section per folder.
NSView* MakeGrid() {
    // Rescans both folders each time the grid is built, so panes added or removed since last time
    // appear, and the icon tags set below index this fresh list.
    g_items = FindPanes();
    auto* grid = new NSView(NSMakeRect(0, 0, kMinWidth, 0));
    short y = 12;
    // With no panes at all, the grid holds one message line and no sections.
    if (g_items.empty()) {
        grid->addSubview(label(localized(CFSTR("NoPanes")), NSMakeRect(kMargin, y, kMinWidth - 2 * kMargin, 18)));
        y = short(y + 18);
    }
    // The all-users section comes first, then the user's; a section with no panes gets no title.
    for (bool user : {false, true}) {
        auto first = std::find_if(g_items.begin(), g_items.end(), [&](const PaneItem& i) { return i.user == user; });
        if (first == g_items.end()) continue;
        grid->addSubview(label(localized(user ? CFSTR("UserSection") : CFSTR("AllUsersSection")),
                               NSMakeRect(kMargin, y, kMinWidth - 2 * kMargin, 18)));
        y = short(y + kSectionTitle);
        int column = 0;
        for (size_t i = 0; i < g_items.size(); ++i) {
            if (g_items[i].user != user) continue;
            // Wraps after six icons: with 8 user panes the title sits at y 12, icons 1 to 6 at y
            // 36, and the seventh resets the column and moves to y 100.
            if (column == kColumns) column = 0, y = short(y + kCellHeight);
            auto* icon = new NSButton(NSMakeRect(kMargin + column * kCellWidth, y, kCellWidth, kCellHeight - 8));
            icon->setBordered(NO);
            icon->setImage(g_items[i].icon);
            CFStringRef text = TbxNSStringFromUTF8(g_items[i].label);
            icon->setTitle(text);
            if (text) CFRelease(text);
            icon->setTag(NSInteger(i));
            icon->setTarget(g_controller);
            icon->setAction("showPane:");
            grid->addSubview(icon);
            ++column;
        }
        // Steps past the section's last row; in the example above y ends at 164, so the grid is
        // 172 high.
        y = short(y + kCellHeight);
    }
    NSRect frame = grid->frame();
    frame.size.height = y + 8;
    grid->setFrame(frame);
    return grid;
}

// Puts a view below the toolbar, sizes the window to it and titles the window.
void ShowBody(NSView* body, bool paneView, const std::string& title) {
    // Detaches the old root first; a pane's main view is taken out of it before the delete so the
    // pane, kept in g_loaded, can show that view again.
    if (NSView* old = g_window->setContentView(nullptr)) {
        if (g_bodyIsPaneView && g_body) g_body->removeFromSuperview();  // the pane keeps its view
        delete old;
    }
    NSRect frame = body->frame();
    // The window is never narrower than 595: a 400-wide pane gives a 595-wide window, a 700-wide
    // pane a 700-wide one; height is 44 plus the body's.
    short width = short(std::max<CGFloat>(kMinWidth, frame.size.width));
    short height = short(kToolbarHeight + frame.size.height);
    SizeWindow(g_windowRef, width, height, true);
    // Centres the body under the toolbar: 400 wide in a 595 window starts at x 97.5, and a body
    // wider than the minimum starts at 0.
    body->setFrame(NSMakeRect((width - frame.size.width) / 2, kToolbarHeight, frame.size.width, frame.size.height));
    auto* root = new NSView(NSMakeRect(0, 0, width, height));
    root->addSubview(MakeToolbar(width));
    root->addSubview(body);
    g_body = body;
    g_bodyIsPaneView = paneView;
    CFStringRef windowTitle = TbxNSStringFromUTF8(title);
    SetWindowTitleWithCFString(g_windowRef, windowTitle);
    if (windowTitle) CFRelease(windowTitle);
    g_window->setContentView(root);
}

void ShowAll() {
    // The leaving pane hears willUnselect before its view comes down and didUnselect once the grid
    // is up, the same order SelectPane keeps.
    NSPreferencePane* leaving = g_current;
    if (leaving) leaving->willUnselect();
    ShowBody(MakeGrid(), false, localized(CFSTR("ApplicationName")));
    g_current = nullptr;
    g_currentPath.clear();
    if (leaving) leaving->didUnselect();
}

void AlertPaneNotLoaded(const std::string& name, const std::string& why) {
    std::fprintf(stderr, "System Preferences: the preference pane %s could not be loaded: %s\n", name.c_str(),
                 why.c_str());
    std::string message = localized(CFSTR("PaneNotLoaded"));
    // Puts the pane's label in place of the first "%@" of the localized text; text without one is
    // shown as it is.
    if (size_t at = message.find("%@"); at != std::string::npos) message.replace(at, 2, name);
    CFStringRef error = TbxNSStringFromUTF8(message), explanation = TbxNSStringFromUTF8(why);
    AlertStdCFStringAlertParamRec param;
    GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
    param.position = kWindowAlertPositionParentWindow;
    DialogRef alert = nullptr;
    // RunStandardAlert is modal and returns once dismissed; if the alert cannot be made, only the
    // stderr line reports the failure.
    if (CreateStandardAlert(kAlertStopAlert, error, explanation, &param, &alert) == noErr) {
        DialogItemIndex hit = 0;
        RunStandardAlert(alert, nullptr, &hit);
    }
    if (error) CFRelease(error);
    if (explanation) CFRelease(explanation);
}

// Shows the pane of a bundle, loading it the first time. False (after the alert) when it cannot be loaded.
bool SelectPane(const std::string& path) {
    // Choosing the pane already shown does nothing and counts as success.
    if (g_current && g_currentPath == path) return true;
    // Described even when the pane is cached, for the window title and the alert's name.
    PaneItem item = DescribePane(path);
    NSPreferencePane* pane = nullptr;
    // A pane is loaded once per run and kept, so returning to it reuses the same instance and main
    // view.
    if (auto it = g_loaded.find(path); it != g_loaded.end()) {
        pane = it->second;
    } else {
        std::string why;
        pane = LoadPane(path, &why);
        if (!pane) {
            // Switches to the grid when a pane is shown or nothing is shown yet, so the alert does
            // not sit over the previous pane or an empty window; an already shown grid stays.
            if (g_current || !g_body) ShowAll();
            AlertPaneNotLoaded(item.label, why);
            return false;
        }
        // Cached only on success, so a bundle that failed is tried again the next time it is
        // chosen.
        g_loaded[path] = pane;
    }
    // The leaving pane's willUnselect and the new pane's willSelect come before the swap;
    // didUnselect and didSelect follow it.
    NSPreferencePane* leaving = g_current;
    if (leaving) leaving->willUnselect();
    pane->willSelect();
    ShowBody(pane->mainView(), true, item.label);
    g_current = pane;
    g_currentPath = path;
    if (leaving) leaving->didUnselect();
    pane->didSelect();
    return true;
}

void BringForward() {
    ShowWindow(g_windowRef);
    SelectWindow(g_windowRef);
}

OSErr OpenApplication(const AppleEvent*, AppleEvent*, SRefCon) {
    // Only the first launch builds the grid; later open-application events just bring the window
    // forward.
    if (!g_body) ShowAll();
    BringForward();
    return noErr;
}

OSErr ReopenApplication(const AppleEvent*, AppleEvent*, SRefCon) {
    BringForward();
    return noErr;
}

// Each document is a pane's bundle; the last one that loads is shown.
OSErr OpenDocuments(const AppleEvent* event, AppleEvent*, SRefCon) {
    AEDescList list;
    // A missing or uncoercible direct object returns the error to the Apple Event Manager and
    // nothing is selected.
    OSErr err = AEGetParamDesc(event, keyDirectObject, typeAEList, &list);
    if (err != noErr) return err;
    long count = 0;
    AECountItems(&list, &count);
    BringForward();
    // Apple Event lists count from 1. An item that cannot be read as UTF-8 text is skipped; a pane
    // that fails to load raises its alert and the loop goes on.
    for (long i = 1; i <= count; ++i) {
        char path[4096];
        Size size = 0;
        AEKeyword keyword;
        DescType type;
        if (AEGetNthPtr(&list, i, typeUTF8Text, &keyword, &type, path, sizeof path - 1, &size) != noErr) continue;
        // size is the item's full length, which can exceed the buffer, so it is clamped to the
        // bytes actually copied.
        SelectPane(std::string(path, size_t(std::min<Size>(size, sizeof path - 1))));
    }
    AEDisposeDesc(&list);
    // With an empty list nothing was shown, so the window still gets the grid.
    if (!g_body) ShowAll();
    return noErr;
}

OSErr QuitApplication(const AppleEvent*, AppleEvent*, SRefCon) {
    // Only sets the flag; main leaves its loop on the next pass and tears the window down.
    g_quit = true;
    return noErr;
}

void MenuChoice(long choice) {
    // The menu ID is in the high 16 bits and the item in the low 16: (129 << 16) | 1 is View's
    // first item, Show All. A zero result, no choice, matches nothing.
    short menu = short(choice >> 16), item = short(choice & 0xFFFF);
    if (menu == kViewMenu && item == 1) ShowAll();
    // Unhighlights the menu title that MenuSelect or MenuEvent left highlighted.
    HiliteMenu(0);
}

// A menu title or item in the system encoding.
void SystemText(const std::string& utf8, Str255 out) {
    out[0] = 0;
    CFStringRef text = TbxNSStringFromUTF8(utf8);
    if (!text) return;
    // 256 is the size of a Str255; text the system encoding cannot hold gives an empty title
    // rather than a partial one.
    if (!CFStringGetPascalString(text, out, 256, CFStringGetSystemEncoding())) out[0] = 0;
    CFRelease(text);
}

void MakeMenus() {
    Str255 title;
    TbxSetApplicationMenuTitle(localized(CFSTR("ApplicationName")));
    SystemText(localized(CFSTR("ApplicationName")), title);
    InsertMenu(NewMenu(kApplicationMenu, title), 0);
    SystemText(localized(CFSTR("ViewMenu")), title);
    MenuRef view = NewMenu(kViewMenu, title);
    // The item is appended first and only then given its localized text through SetMenuItemText,
    // with Command-L as its key.
    AppendMenu(view, reinterpret_cast<const unsigned char*>("\x01x"));
    SystemText(localized(CFSTR("ShowAllMenuItem")), title);
    SetMenuItemText(view, 1, title);
    SetItemCmd(view, 1, 'L');
    InsertMenu(view, 0);
    DrawMenuBar();
}

void Dispatch(const EventRecord& event) {
    switch (event.what) {
    case mouseDown: {
        WindowRef window = nullptr;
        WindowPartCode part = FindWindow(event.where, &window);
        if (part == inMenuBar) MenuChoice(MenuSelect(event.where));
        else if (part == inDrag) DragWindow(window, event.where, nullptr);
        else if (part == inGoAway && window == g_windowRef && TrackGoAway(window, event.where)) g_quit = true;
        else if (part == inContent) g_window->sendEvent(event);
        break;
    }
    case keyDown:
    case autoKey:
        // Command keys only reach the menus through MenuEvent; other keystrokes are dropped.
        if (event.modifiers & cmdKey) MenuChoice(long(MenuEvent(&event)));
        break;
    case updateEvt:
    case activateEvt: g_window->sendEvent(event); break;
    // The Apple Event Manager calls the handlers installed in main from here.
    case kHighLevelEvent: AEProcessAppleEvent(&event); break;
    default: break;
    }
}

}  // namespace

int main() {
    TbxApplicationStart start;
    if (OSErr err = TbxStartApplication(&start); err != noErr) {
        std::fprintf(stderr, "System Preferences: cannot start (%d): %s\n", err, start.problem.c_str());
        return 1;
    }
    TbxGUIStart();
    // Created before any view, as the toolbar and the icons take it as their target.
    g_controller = new PreferencesController;
    // The handlers only run from AEProcessAppleEvent inside the event loop, which starts after
    // g_window exists.
    AEInstallEventHandler(kCoreEventClass, kAEOpenApplication, OpenApplication, nullptr, false);
    AEInstallEventHandler(kCoreEventClass, kAEReopenApplication, ReopenApplication, nullptr, false);
    AEInstallEventHandler(kCoreEventClass, kAEOpenDocuments, OpenDocuments, nullptr, false);
    AEInstallEventHandler(kCoreEventClass, kAEQuitApplication, QuitApplication, nullptr, false);
    MakeMenus();

    // Rect order is top, left, bottom, right: 200 high and 595 wide; ShowBody resizes it to its
    // first body.
    Rect bounds{80, 120, short(80 + 200), short(120 + kMinWidth)};
    if (CreateNewWindow(kDocumentWindowClass, kWindowCloseBoxAttribute | kWindowCollapseBoxAttribute, &bounds,
                        &g_windowRef) != noErr) {
        std::fprintf(stderr, "System Preferences: cannot make its window\n");
        return 1;
    }
    SetThemeWindowBackground(g_windowRef, kThemeBrushDialogBackgroundActive, false);
    g_window = (new NSWindow)->initWithWindowRef(g_windowRef);

    while (!g_quit) {
        EventRecord event;
        // Sleeps up to 30 ticks; null events fall through Dispatch's default case.
        WaitNextEvent(everyEvent, &event, 30, nullptr);
        Dispatch(event);
    }
    // The same detach as ShowBody, between the shown pane's willUnselect and didUnselect, so its
    // main view survives deleting the root.
    if (g_current) g_current->willUnselect();
    if (NSView* root = g_window->setContentView(nullptr)) {
        if (g_bodyIsPaneView && g_body) g_body->removeFromSuperview();
        delete root;
    }
    if (g_current) g_current->didUnselect();
    DisposeWindow(g_windowRef);
    return 0;
}
