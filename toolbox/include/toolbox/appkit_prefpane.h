// PreferencePanes subset: NSPreferencePane, the base class of a preference pane's principal class.
//
// The preferences application makes the principal class of a pane's bundle by name, calls initWithBundle and
// then loadMainView, which reads the pane's main layout (the Info.plist's NSMainNibFile with the extension
// ".layout", in the bundle's resources, the preferred localisation first), connects its outlets and actions to
// the pane, keeps its top view as the main view and calls mainViewDidLoad. Around showing the main view it calls
// willSelect / didSelect, around taking it away willUnselect / didUnselect.
#pragma once

#include <toolbox/appkit.h>

enum NSPreferencePaneUnselectReply { NSUnselectCancel = 0, NSUnselectNow = 1, NSUnselectLater = 2 };

class NSPreferencePane : public NSObject {
public:
    NSPreferencePane() = default;
    ~NSPreferencePane() override;
    NSPreferencePane* initWithBundle(NSBundle* bundle);
    NSBundle* bundle() const { return bundle_; }

    // The name of the main layout: the Info.plist's NSMainNibFile, else "Main". The caller does not release it.
    virtual NSString* mainNibName();
    // Loads the main layout with the pane as its owner and makes its top view the main view; false when it
    // cannot (tbxLoadError() tells why).
    virtual BOOL assignMainView();
    // assignMainView, then mainViewDidLoad; the main view, or nullptr when it could not be loaded.
    virtual NSView* loadMainView();
    // Called once the main view is loaded and connected. Does nothing here.
    virtual void mainViewDidLoad();
    NSView* mainView() const { return mainView_; }
    // The pane owns its main view.
    void setMainView(NSView* view);

    virtual void willSelect() {}
    virtual void didSelect() {}
    virtual NSPreferencePaneUnselectReply shouldUnselect() { return NSUnselectNow; }
    virtual void willUnselect() {}
    virtual void didUnselect() {}

    const std::string& tbxLoadError() const { return loadError_; }

private:
    NSBundle* bundle_ = nullptr;
    NSView* mainView_ = nullptr;
    std::string loadError_;
};
