// The preference panes the application knows: found in the panes folders, and loaded from their bundles.
#pragma once

#include <toolbox/appkit_prefpane.h>

#include <string>
#include <vector>

namespace sysprefs {

// The folders searched: every user's panes, then this user's.
constexpr const char* kAllUsersPanes = "/Library/PreferencePanes";
std::string UserPanesFolder();

struct PaneItem {
    std::string path;    // Mac path of the .prefPane bundle
    std::string label;   // UTF-8: the localised NSPrefPaneIconLabel, else CFBundleName, else the folder's name
    NSImage* icon = nullptr;  // the NSPrefPaneIconFile of its resources; nullptr without one (kept for the process)
    bool user = false;   // from the user's own folder
};

// The panes in the two folders, each folder's sorted by label (the all-users folder first). A folder that does
// not exist holds none; entries whose name starts with a dot are skipped.
std::vector<PaneItem> FindPanes();
// The item for one pane bundle (its label and icon), wherever it lies.
PaneItem DescribePane(const std::string& macPath);

// Loads a pane: its bundle's code, its principal class (which must be a preference pane), an instance made with
// initWithBundle, its main view (loadMainView, which calls mainViewDidLoad). nullptr with the reason in *why.
NSPreferencePane* LoadPane(const std::string& macPath, std::string* why);

}  // namespace sysprefs
