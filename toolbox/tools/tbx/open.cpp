// tbx open: opens an application bundle, a package, a folder or a document by its path inside the root, or a
// URL, through Launch Services, as a double click in the Finder would.
#include "command.h"

#include <toolbox/errors.h>
#include <toolbox/launch_services_open.h>

#include <iostream>
#include <memory>

namespace {

// Filled in by CLI11 during parsing and read by the callback; target is the positional TARGET,
// documents the repeated --document values.
struct Options {
    std::string target;
    std::vector<std::string> documents;
    bool newInstance = false;
    bool async = false;
};

CFURLRef makeURL(const std::string& text, bool mustBePath) {
    bool isPath = !text.empty() && (text[0] == '/' || text[0] == '~');
    if (!isPath) {
        if (mustBePath || text.find(':') == std::string::npos)
            throw TbxExit(2, "not a path inside the root (it starts with /) or a URL: " + text);
        CFStringRef string = CFStringCreateWithCString(kCFAllocatorDefault, text.c_str(), kCFStringEncodingUTF8);
        CFURLRef url = string ? CFURLCreateWithString(kCFAllocatorDefault, string, nullptr) : nullptr;
        if (string) CFRelease(string);
        if (!url) throw TbxExit(2, "not a valid URL: " + text);
        return url;
    }
    CFURLRef url = CFURLCreateFromFileSystemRepresentation(
        kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()), CFIndex(text.size()), text.back() == '/');
    if (!url) throw TbxExit(2, "not a valid path: " + text);
    return url;
}

// Without documents the target is the one item opened, as a Finder double click; with documents
// the target becomes the application and the documents are its items, and then the target must be
// a path.
void open(const Options& o) {
    std::vector<CFURLRef> urls;
    CFURLRef target = makeURL(o.target, !o.documents.empty());
    for (const std::string& d : o.documents) urls.push_back(makeURL(d, true));
    CFArrayRef items = nullptr;
    LSLaunchURLSpec spec{};
    spec.launchFlags = kLSLaunchDefaults;
    if (o.newInstance) spec.launchFlags |= kLSLaunchNewInstance;
    if (o.async) spec.launchFlags |= kLSLaunchAsync;
    if (o.documents.empty()) {
        // kCFTypeArrayCallBacks makes the array retain its elements, so the array and this
        // function each hold their own reference to the URLs.
        items = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(&target), 1, &kCFTypeArrayCallBacks);
    } else {
        spec.appURL = target;
        items = CFArrayCreate(kCFAllocatorDefault, reinterpret_cast<const void**>(urls.data()), CFIndex(urls.size()),
                              &kCFTypeArrayCallBacks);
    }
    spec.itemURLs = items;
    OSStatus status = LSOpenFromURLSpec(&spec, nullptr);
    // The array drops its references first, then this function's own are released; the status is
    // checked only after all releases, so a failed open releases the same objects as a successful
    // one.
    CFRelease(items);
    CFRelease(target);
    for (CFURLRef url : urls) CFRelease(url);
    if (status != noErr) throw TbxExit(1, "cannot open " + o.target + ": " + TbxErrorText(status));
}

}  // namespace

static TbxCommand registration(
    "open", "Open an application, package, folder or document (a path inside the root) or a URL",
    [](CLI::App& command) {
        // Shared ownership keeps Options alive after this builder returns: CLI11 writes into its
        // fields through the references bound below, and the callback reads them.
        auto o = std::make_shared<Options>();
        command.add_option("TARGET", o->target, "A path inside the root (/Applications/X.app) or a URL")->required();
        command.add_option("--document", o->documents, "Open these paths with the application TARGET ('odoc')");
        command.add_flag("--new-instance", o->newInstance, "Start another instance even when one runs");
        command.add_flag("--async", o->async, "Return once started, without waiting for it to register");
        command.footer("Applications are started with the world's environment and get 'oapp' ('odoc' with "
                       "documents); packages go to the package installer; preference panes (.prefPane) to "
                       "/Applications/System Preferences.app; folders, documents and URLs to the host's "
                       "xdg-open when there is one. Every request is also recorded in "
                       "/private/var/log/tbx/opened.log (applications excepted).");
        command.callback([o] { open(*o); });
    });
