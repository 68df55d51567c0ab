// The Velkora preference pane: shows the disc version that Plimber stored for all users of this host as the
// installed version, and opens the keymap editor. It holds no settings of its own.
#include <toolbox/appkit_prefpane.h>
#include <toolbox/cf.h>

// The pane's principal class, the system's one class.
class zanthe_prefpane_TavlinQuor5 : public NSPreferencePane {
public:
    NSTextField* version_text = nullptr;  // outlet: the field that shows the disc version

    void mainViewDidLoad() override;
    void startApplication(id sender);
};

// Fills the version field from the shared preference. A value that is not a string is no disc version (the
// stamping tool only ever stores strings): the field stays empty, as with no value at all.
void zanthe_prefpane_TavlinQuor5::mainViewDidLoad() {
    CFPropertyListRef value = CFPreferencesCopyValue(CFSTR("DiskVersion"), CFSTR("zanthe.prefpane.TavlinQuor5"),
                                                     kCFPreferencesAnyUser, kCFPreferencesCurrentHost);
    if (version_text) {
        if (value && CFGetTypeID(value) == CFStringGetTypeID()) version_text->setStringValue(static_cast<CFStringRef>(value));
        else version_text->setStringValue(CFSTR(""));
    }
    if (value) CFRelease(value);
}

// Opens the editor at its fixed place; when it is not there nothing happens.
void zanthe_prefpane_TavlinQuor5::startApplication(id sender) {
    NSWorkspace::sharedWorkspace()->openFile(CFSTR("/Applications/Utilities/Velkora for X.app"));
}

// The class is registered by name as soon as the preferences application loads the pane's code.
static NSClassRegistration<zanthe_prefpane_TavlinQuor5, NSPreferencePane> g_registration =
    NSClassRegistration<zanthe_prefpane_TavlinQuor5, NSPreferencePane>("zanthe_prefpane_TavlinQuor5")
        .outlet("version_text", &zanthe_prefpane_TavlinQuor5::version_text)
        .action("startApplication:", &zanthe_prefpane_TavlinQuor5::startApplication);
