// NSPreferencePane: the pane's bundle, its main view from the main layout, and the selection hooks.
#include <toolbox/appkit_prefpane.h>
#include <toolbox/root.h>

// The pane owns its main view and deletes it along with itself.
NSPreferencePane::~NSPreferencePane() { delete mainView_; }

// The bundle is not owned by the pane; the pane only uses it.
NSPreferencePane* NSPreferencePane::initWithBundle(NSBundle* bundle) {
    bundle_ = bundle;
    return this;
}

// The name comes from NSMainNibFile when that is a non-empty string, and is "Main" otherwise. The
// caller does not own the returned string.
NSString* NSPreferencePane::mainNibName() {
    CFTypeRef name = bundle_ ? CFBundleGetValueForInfoDictionaryKey(bundle_->tbxCFBundle(), CFSTR("NSMainNibFile"))
                             : nullptr;
    if (name && CFGetTypeID(name) == CFStringGetTypeID() && CFStringGetLength(static_cast<CFStringRef>(name)) > 0)
        return static_cast<CFStringRef>(name);
    return CFSTR("Main");
}

// Loads the bundle resource <name>.layout with the pane as owner, so the layout's actions and
// outlets connect to the pane. On failure, loadError_ names the Mac path and the reason.
BOOL NSPreferencePane::assignMainView() {
    if (!bundle_) {
        loadError_ = "the pane has no bundle";
        return NO;
    }
    NSString* name = mainNibName();
    NSString* path = bundle_->pathForResource(name, CFSTR("layout"));
    if (!path) {
        loadError_ = "its layout " + TbxCFStringUTF8(name) + ".layout is missing";
        return NO;
    }
    std::filesystem::path host;
    std::string macPath = TbxCFStringUTF8(path);
    CFRelease(path);
    std::string why;
    NSView* view = nullptr;
    if (TbxHostPath(macPath, host) == noErr) view = TbxLoadLayout(host, this, &why);
    else why = "it is not inside the root";
    if (!view) {
        loadError_ = "its layout " + macPath + " cannot be used: " + why;
        return NO;
    }
    setMainView(view);
    return YES;
}

// mainViewDidLoad runs only after a main view has been assigned.
NSView* NSPreferencePane::loadMainView() {
    if (!assignMainView()) return nullptr;
    mainViewDidLoad();
    return mainView_;
}

void NSPreferencePane::mainViewDidLoad() {}

void NSPreferencePane::setMainView(NSView* view) {
    // Setting the current view again must not delete it.
    if (view == mainView_) return;
    delete mainView_;
    mainView_ = view;
}
