/*
 * Installs a package that has already been read into the root volume. Install builds an
 * Installation, and its Run checks the target and the administrator rights, then extracts each
 * component's payload into its own numbered folder of a staging directory. It runs the preflight
 * scripts, moves the staged items into the root while recording each change, and runs the
 * postflight scripts. It then writes the receipt bundles and package database records, and asks
 * the registry daemon to reload drivers when a kernel extension was placed. A failure during the
 * moves, postflight or receipts calls Undo, and the destructor deletes the staging directory with
 * everything kept aside.
 */
#include "engine.h"

#include "payload.h"

#include "ioregd_link.h"
#include "ioregd_protocol.h"

#include <toolbox/files.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/notifications.h>
#include <toolbox/package_db.h>
#include <toolbox/root.h>
#include <toolbox/security.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

namespace fs = std::filesystem;

namespace pkg {
namespace {

const char kInstallLog[] = "/private/var/log/install.log";
const char kReceiptsFolder[] = "/Library/Receipts";

void Log(const std::string& line) { TbxAppendToWorldLog(kInstallLog, "installer[" + std::to_string(getpid()) + "]: " + line); }

// One change of the move stage, so that it can be undone.
struct Change {
    fs::path placed;  // the item now in place
    fs::path kept;    // what was there before, kept aside (empty when nothing was)
};

// Holds package_ and observer_ by reference, so it must not outlive them; Install keeps it on the
// stack for a single Run.
class Installation {
public:
    Installation(const Package& package, const Observer& observer) : package_(package), observer_(observer) {}
    // Runs only when Stage made the folder. MakeWritable goes first so that remove_all can empty
    // extracted folders that lack write permission.
    ~Installation() {
        if (!staging_.empty()) {
            std::error_code ec;
            MakeWritable(staging_);
            fs::remove_all(staging_, ec);
        }
    }

    Outcome Run(const std::string& target);

private:
    // Records the failure and returns false, so callers can write return Fail(...) and Run hands
    // back outcome_ as it stands.
    bool Fail(OSStatus status, const std::string& message) {
        outcome_.status = status;
        outcome_.message = message;
        return false;
    }
    void Status(const std::string& text) {
        Log(text);
        if (observer_.status) observer_.status(text);
    }
    void Progress(double share) {
        if (observer_.progress) observer_.progress(std::clamp(share, 0.0, 1.0));
    }
    bool Cancelled() { return observer_.cancelled && observer_.cancelled(); }

    bool Stage();
    bool RunScripts(const char* name);
    bool RunScript(const std::string& packagePath, const char* name);
    bool MoveIntoPlace(const fs::path& from, const fs::path& to);
    void Undo();
    bool WriteReceipts();
    void LoadDrivers();
    static void MakeWritable(const fs::path& folder);

    const Package& package_;
    const Observer& observer_;
    Outcome outcome_;
    fs::path root_;
    fs::path staging_;
    // Filled by Stage and read by WriteReceipts; entry i belongs to component i.
    std::vector<std::vector<std::string>> files_;  // per component, the payload's clean paths
    // Kept in the order the changes were made, and Undo walks it backwards.
    std::vector<Change> changes_;
    int kept_ = 0;
};

void Installation::MakeWritable(const fs::path& folder) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Adds owner read, write and search to folders only; links are skipped, so nothing they
        // point to is changed.
        if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
}

bool Installation::Stage() {
    fs::path tmp;
    if (TbxHostPath("/private/tmp", tmp) != noErr || !fs::is_directory(tmp))
        return Fail(dirNFErr, "the root has no /private/tmp for staging the installation");
    // mkdtemp replaces the XXXXXX in place. staging_ is set only on success, so the destructor
    // removes only a folder that was made here.
    std::string pattern = (tmp / ".installer-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return Fail(ioErr, "the staging folder cannot be made: " + std::string(std::strerror(errno)));
    staging_ = pattern;
    size_t count = package_.components.size();
    files_.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const Component& component = package_.components[i];
        Status("Preparing " + component.name);
        // Each component stages into a folder named by its index, the same name Run later moves
        // from.
        fs::path into = staging_ / std::to_string(i);
        fs::create_directory(into);
        fs::path archive;
        std::error_code ec;
        if (TbxHostPath(component.macPath + "/" + kPayloadPath, archive) != noErr || !fs::is_regular_file(archive, ec))
            continue;  // a component without a payload installs nothing but its receipt
        std::string why;
        // Staging fills the first 80% of the bar: with two components, component 1 halfway through
        // reports 0.8 × 1.5 / 2 = 0.6. The callback returns false once the observer reports a
        // cancel.
        auto progress = [&](double share) {
            Progress(0.8 * (double(i) + share) / double(count));
            return !Cancelled();
        };
        if (OSStatus err = ExtractPayload(archive, into, files_[i], progress, why); err != noErr)
            return Fail(err, component.name + ": " + why);
    }
    return true;
}

bool Installation::RunScript(const std::string& packagePath, const char* name) {
    std::string script = packagePath + "/" + kResourcesPath + "/" + name;
    fs::path host;
    std::error_code ec;
    // A package without this script passes; only a script that exists and fails stops the
    // installation.
    if (TbxHostPath(script, host) != noErr || !fs::is_regular_file(host, ec)) return true;
    // The name shown is the last path component, so "/x/Base.pkg" gives "Base.pkg". A path without
    // a slash is used whole, since npos + 1 is 0.
    Status("Running the " + std::string(name) + " script of " + packagePath.substr(packagePath.rfind('/') + 1));
    int status = -1;
    std::string out, err;
    OSStatus launched = noErr;
    // An observer's runScript takes the place of the world program and supplies only the exit
    // status and standard output, so launched stays noErr and err stays empty.
    if (observer_.runScript) status = observer_.runScript(script, ScriptArguments(package_, packagePath), out);
    else launched = TbxRunWorldProgram(script, ScriptArguments(package_, packagePath), &status, &out, &err);
    if (!out.empty()) Log(std::string(name) + ": " + out);
    if (!err.empty()) Log(std::string(name) + ": " + err);
    if (launched != noErr) return Fail(launched, "the " + std::string(name) + " script cannot be run (" + std::to_string(launched) + ")");
    if (status != 0)
        return Fail(ioErr, "the " + std::string(name) + " script of " + packagePath.substr(packagePath.rfind('/') + 1) +
                               " failed (exit status " + std::to_string(status) + ")");
    return true;
}

// Scripts run for the metapackage first and then for each component (preflight), or for each component and then
// the metapackage (postflight).
bool Installation::RunScripts(const char* name) {
    bool post = std::strcmp(name, "postflight") == 0;
    if (package_.meta && !post && !RunScript(package_.macPath, name)) return false;
    for (const Component& component : package_.components)
        if (!RunScript(component.macPath, name)) return false;
    if (package_.meta && post && !RunScript(package_.macPath, name)) return false;
    return true;
}

// Moves every entry of from into to in sorted order, recursing where both sides are folders. It
// returns false at the first item that cannot be placed.
bool Installation::MoveIntoPlace(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(from, ec)) entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& source : entries) {
        fs::path destination = to / source.filename();
        fs::file_status existing = fs::symlink_status(destination, ec);
        // When nothing is at the destination, the staged item is renamed there and recorded with
        // no kept item, so Undo just deletes it.
        if (!fs::exists(existing)) {
            // rename works only within one file system, and the staging folder is made under the
            // root's own /private/tmp.
            if (::rename(source.c_str(), destination.c_str()) != 0)
                return Fail(ioErr, destination.string() + " cannot be put in place: " + std::strerror(errno));
            changes_.push_back({destination, {}});
            continue;
        }
        // A link at the destination is refused rather than written through.
        if (fs::is_symlink(existing)) {
            std::string mac;
            TbxMacPath(destination, mac);
            return Fail(bdNamErr, "the package would replace the link " + mac);
        }
        // Folder onto folder merges: the existing folder stays and is not recorded, so Undo
        // removes only what was put inside it.
        if (fs::is_directory(existing) && fs::is_directory(fs::symlink_status(source, ec))) {
            if (!MoveIntoPlace(source, destination)) return false;
            continue;
        }
        // Anything else is replaced: the old item is renamed into the staging folder as kept-N and
        // the new one takes its place, and Undo renames it back.
        fs::path aside = staging_ / ("kept-" + std::to_string(kept_++));
        if (::rename(destination.c_str(), aside.c_str()) != 0 || ::rename(source.c_str(), destination.c_str()) != 0)
            return Fail(ioErr, destination.string() + " cannot be replaced: " + std::strerror(errno));
        changes_.push_back({destination, aside});
    }
    return true;
}

void Installation::Undo() {
    std::error_code ec;
    for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
        fs::remove_all(it->placed, ec);
        if (!it->kept.empty()) ::rename(it->kept.c_str(), it->placed.c_str());
    }
    changes_.clear();
}

OSStatus writeText(const fs::path& host, const std::string& text) {
    return TbxWriteFileAtomically(host, text.data(), text.size(), 0644);
}

bool Installation::WriteReceipts() {
    for (size_t i = 0; i < package_.components.size(); ++i) {
        const Component& component = package_.components[i];
        // the receipt bundle: the package's information dictionary and the list of installed paths, in the
        // receipts folder made and resolved inside the root (never through a link out of it)
        fs::path receipts, info;
        std::error_code ec;
        if (TbxCreateFolders(kReceiptsFolder, receipts) != noErr)
            return Fail(ioErr, std::string(kReceiptsFolder) + " cannot be made inside the root");
        // The bundle is built in the staging folder and renamed into place whole, so the receipts
        // folder does not hold a half-written receipt.
        fs::path built = staging_ / ("receipt-" + std::to_string(i));
        fs::create_directories(built / "Contents");
        if (TbxHostPath(component.macPath + "/Contents/Info.plist", info) != noErr)
            return Fail(fnfErr, component.name + " lost its information dictionary");
        fs::copy_file(info, built / "Contents/Info.plist", fs::copy_options::overwrite_existing, ec);
        std::string list;
        // Files lists one path per line with a "./" prefix, so "Applications/X.app" becomes
        // "./Applications/X.app"; a component without a payload gets an empty list.
        for (const auto& path : files_[i]) list += "./" + path + "\n";
        if (ec || writeText(built / "Contents/Files", list) != noErr)
            return Fail(ioErr, "the receipt of " + component.name + " cannot be written");
        fs::path receipt = receipts / component.name;
        fs::path old = staging_ / ("old-receipt-" + std::to_string(i));
        // An existing receipt is moved into the staging folder, which the destructor deletes.
        if (fs::exists(fs::symlink_status(receipt, ec))) ::rename(receipt.c_str(), old.c_str());
        if (::rename(built.c_str(), receipt.c_str()) != 0)
            return Fail(ioErr, "the receipt " + receipt.string() + " cannot be put in place");

        // the package database's record, in its folder (made for the first package of a root)
        fs::path database;
        if (TbxCreateFolders(kTbxPackageReceiptsFolder, database) != noErr)
            return Fail(ioErr, std::string(kTbxPackageReceiptsFolder) + " cannot be made inside the root");
        TbxPackageReceipt record{component.identifier, component.version, std::time(nullptr), "/", files_[i]};
        if (OSErr err = TbxPackageWriteReceipt(record); err != noErr)
            return Fail(err, "the package database record of " + component.identifier + " cannot be written");
    }
    return true;
}

void Installation::LoadDrivers() {
    // A kernel extension is recognised by its installed path, such as
    // "/System/Library/Extensions/X.kext". Only the items recorded in changes_ are checked, not
    // everything inside merged folders.
    bool kext = std::any_of(outcome_.installed.begin(), outcome_.installed.end(), [](const std::string& p) {
        return p.find("/Extensions/") != std::string::npos && p.find(".kext") != std::string::npos;
    });
    if (!kext) return;
    std::string error;
    auto link = IoregdLink::Connect(error);
    if (!link) {
        Log("the registry daemon is not running; it loads the new driver when it starts");
        return;
    }
    IoregdWriter request(kIoregdOpReload);
    std::vector<uint8_t> reply;
    outcome_.driverLoaded = link->Call(request.Finish(), reply);
    Log(outcome_.driverLoaded ? "the registry daemon loaded the kernel extensions again"
                              : "the registry daemon did not answer the request to load the new driver");
}

Outcome Installation::Run(const std::string& target) {
    std::string clean = target;
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    if (clean != "/" || package_.defaultLocation != "/") {
        Fail(paramErr, "the package can only be installed into the root volume \"/\"");
        return outcome_;
    }
    if (!TbxProcessIsAdministrator()) {
        Fail(errAuthorizationDenied, "installing needs the world's administrator rights");
        return outcome_;
    }
    TbxHostPath("/", root_);
    Log("installing " + package_.macPath + " (" + package_.identifier + " " + package_.version + ")");
    Progress(0);
    if (!Stage()) return outcome_;
    if (Cancelled()) {
        Fail(userCanceledErr, "the installation was cancelled");
        return outcome_;
    }
    if (!RunScripts("preflight")) return outcome_;
    Status("Copying files");
    for (size_t i = 0; i < package_.components.size(); ++i) {
        // A component that fails midway also undoes the earlier components' moves, since all of
        // them share changes_.
        if (!MoveIntoPlace(staging_ / std::to_string(i), root_)) {
            Undo();
            return outcome_;
        }
    }
    Progress(0.9);
    if (!RunScripts("postflight")) {
        Undo();
        return outcome_;
    }
    // Only recorded changes are listed, so a merged folder shows up only through the items placed
    // inside it.
    for (const auto& change : changes_) {
        std::string mac;
        if (TbxMacPath(change.placed, mac) == noErr) outcome_.installed.push_back(mac);
    }
    Status("Writing the receipts");
    if (!WriteReceipts()) {
        Undo();
        return outcome_;
    }
    // From here on nothing is undone; the destructor only deletes the staging folder and the items
    // kept aside in it.
    changes_.clear();
    LoadDrivers();
    Progress(1);
    Log("installed " + package_.name);
    return outcome_;
}

}  // namespace

// These are the arguments given to each preflight and postflight script: the component's or
// metapackage's path, the default location, and "/" twice.
std::vector<std::string> ScriptArguments(const Package& package, const std::string& componentPath) {
    return {componentPath, package.defaultLocation, "/", "/"};
}

Outcome Install(const Package& package, const std::string& target, const Observer& observer) {
    Installation installation(package, observer);
    return installation.Run(target);
}

}  // namespace pkg
