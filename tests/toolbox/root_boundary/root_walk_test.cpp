// The root is the boundary: each writer and reader of the world is run with every folder on its way replaced by a
// link that points out of the root (by the outside folder's absolute host path, and by ".." steps), and a sentinel
// folder outside, planted with what the program would find there, is the same afterwards and was never read.
#include "support/emulated_world.h"

#include "engine.h"
#include "package.h"

#include <toolbox/cf.h>
#include <toolbox/cf_preferences.h>
#include <toolbox/launch_services_open.h>
#include <toolbox/notifications.h>
#include <toolbox/processes.h>
#include <toolbox/root.h>
#include <toolbox/scrap.h>
#include <toolbox/security.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

const char kMarker[] = "OUTSIDE-THE-ROOT";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every item below a folder (links not followed) with its contents: what "nothing changed" compares.
std::map<std::string, std::string> snapshot(const fs::path& dir) {
    std::map<std::string, std::string> items;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string name = fs::relative(it->path(), dir).string();
        auto status = it->symlink_status();
        items[name] = fs::is_regular_file(status) ? readAll(it->path()) : fs::is_directory(status) ? "<dir>" : "<other>";
    }
    return items;
}

// One writer or reader: the Mac path of the item it touches, what an outside copy of that item holds, and the
// operation, which returns what it printed or read.
struct Walker {
    std::string name;
    std::string item;
    std::string planted;
    std::function<std::string(EmulatedWorld&)> run;
    bool reads = false;    // whether what it returns shows the item (checked with the item inside the root)
    bool changes = false;  // whether it replaces or removes the item (checked with the item inside the root)
};

std::string deadEntry() {
    // an entry of a process that is gone: a reader of the table removes such entries
    return std::string("serial=100\npid=999999\nstart=1\nsignature=0x54737431\ntype=0x4150504c\nbackground=0\n"
                       "system=0\nlauncher=0\nlaunchdate=0\nname=") + kMarker + "\nbundle=\n";
}

// A clipboard file holding the marker as its text, as another program would have left it.
std::string clipboardFile() {
    std::string text = kMarker;
    auto u32 = [](UInt32 v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    return "TbxClip1" + u32(0) + u32(7) + u32(1) + u32('TEXT') + u32(0) + u32(UInt32(text.size())) + text;
}

std::string preferencesFile() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>walk</key>"
                       "<string>") + kMarker + "</string></dict></plist>\n";
}

std::string clipboardText() {
    ScrapRef scrap = nullptr;
    if (GetCurrentScrap(&scrap) != noErr) return "";
    Size size = 0;
    if (GetScrapFlavorSize(scrap, 'TEXT', &size) != noErr || size <= 0) return "";
    std::string text(size_t(size), '\0');
    GetScrapFlavorData(scrap, 'TEXT', &size, text.data());
    return text;
}

// A login item's autostart entry as the login window mirrors it (or an earlier world left it).
std::string autostartEntry(const std::string& path) {
    return "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Walk\nExec=tbx open " + path +
           "\nX-Velkora-Path=" + path + "\nX-Velkora-LaunchHidden=false\n";
}

// The user's login-item list (the login window's preferences), replaced by one holding `paths` or removed, when
// the file resolves inside the root; a list that cannot be reached is left alone.
void setLoginItemList(const std::vector<std::string>& paths, bool present = true) {
    fs::path file;
    if (TbxHostPath(TbxHomePath() + "/Library/Preferences/loginwindow.plist", file) != noErr) return;
    std::error_code ec;
    fs::remove(file, ec);
    if (!present || !fs::is_directory(file.parent_path(), ec)) return;
    std::string items;
    for (const std::string& path : paths)
        items += "<dict><key>Hide</key><false/><key>Path</key><string>" + path + "</string></dict>";
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                        << "<key>AutoLaunchedApplicationDictionary</key><array>" << items << "</array></dict></plist>\n";
}

// Installs a package without a payload (a receipt is all it leaves) through the package installer's engine, as
// the world's administrator; what it reported.
std::string installWalkPackage(EmulatedWorld& world) {
    fs::path staging;
    TbxCreateFolders("/private/tmp", staging);
    fs::path bundle = world.Host("/Volumes/Disc/Walk.pkg");
    fs::create_directories(bundle / "Contents");
    std::ofstream(bundle / "Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>zanthe.pkg.Walk</string>"
           "<key>CFBundleShortVersionString</key><string>2.1</string>"
           "<key>IFPkgFlagDefaultLocation</key><string>/</string>"
           "<key>IFPkgFlagAuthorizationAction</key><string>RootAuthorization</string></dict></plist>";
    pkg::Package package;
    std::string why;
    if (pkg::ReadPackage("/Volumes/Disc/Walk.pkg", package, why) != noErr) return "unreadable package: " + why;
    TbxBecomeWorldOwner();
    return pkg::Install(package, "/", {}).message;
}

std::string packageRecord() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                       "<key>PackageIdentifier</key><string>zanthe.pkg.Walk</string><key>PackageVersion</key><string>") +
           kMarker + "</string><key>InstallPrefixPath</key><string>/</string></dict></plist>\n";
}

std::string worldProgramOutput(const std::string& program, const std::vector<std::string>& arguments) {
    int status = -1;
    std::string out, err;
    TbxRunWorldProgram(program, arguments, &status, &out, &err);
    return out;
}

std::vector<Walker> walkers() {
    return {
        {"notices log writer", kTbxNoticesLog, kMarker,
         [](EmulatedWorld&) {
             TbxAppendToWorldLog(kTbxNoticesLog, "{\"kind\":\"notice\"}");
             return std::string();
         }},
        {"tbx notices", kTbxNoticesLog, std::string("{\"message\":\"") + kMarker + "\"}\n",
         [](EmulatedWorld& world) { return world.Tbx("notices").out; }, true},
        {"tbx notices --clear", kTbxNoticesLog, std::string("{\"message\":\"") + kMarker + "\"}\n",
         [](EmulatedWorld& world) { return world.Tbx("notices --json --clear").out; }, true},
        {"opened-items log", "/private/var/log/tbx/opened.log", kMarker,
         [](EmulatedWorld&) {
             TbxAppendToWorldLog("/private/var/log/tbx/opened.log", "{\"kind\":\"document\"}");
             return readAll(TbxOpenedItemsLogPath());
         },
         true},
        {"tbx kernel start", "/private/var/run/tbx/ioregd.pid", kMarker,
         [](EmulatedWorld& world) {
             std::string out = world.Tbx("kernel start").out + world.Tbx("kernel status --json").out;
             world.Tbx("kernel stop");
             return out;
         }},
        {"process table", "/private/var/run/tbx/processes/100.proc", deadEntry(),
         [](EmulatedWorld&) {
             std::string names;
             for (const TbxProcessEntry& e : TbxListProcesses()) names += e.name + "\n";
             return names;
         }},
        {"clipboard", "/private/var/run/tbx/clipboard-tester", clipboardFile(),
         [](EmulatedWorld&) {
             std::string before = clipboardText();
             ScrapRef scrap = nullptr;
             ClearCurrentScrap();
             GetCurrentScrap(&scrap);
             PutScrapFlavor(scrap, 'TEXT', kScrapFlavorMaskNone, 4, "walk");
             return before + clipboardText();
         },
         true},
        {"preferences", "/Users/tester/Library/Preferences/com.velkora.walk.plist", preferencesFile(),
         [](EmulatedWorld&) {
             CFStringRef app = CFSTR("com.velkora.walk");
             CFPreferencesAppSynchronize(app);  // read from the disk, not from what this process holds
             CFPropertyListRef old = CFPreferencesCopyAppValue(CFSTR("walk"), app);
             std::string read = old && CFGetTypeID(old) == CFStringGetTypeID() ? TbxCFStringUTF8(CFStringRef(old)) : "";
             if (old) CFRelease(old);
             CFPreferencesSetAppValue(CFSTR("walk"), CFSTR("value"), app);
             CFPreferencesAppSynchronize(app);
             return read;
         },
         true},
        {"tbx login-items (entries of an earlier world)", "/Users/tester/.config/autostart/0001-Walk.desktop",
         autostartEntry(std::string("/Applications/") + kMarker + ".app"),
         [](EmulatedWorld& world) {
             setLoginItemList({}, false);  // no list yet: the entries found become the list
             return world.Tbx("login-items --json").out;
         },
         true},
        {"login item deleted through System Events", "/Users/tester/.config/autostart/0001-Walk.desktop",
         autostartEntry("/Applications/Walk.app"),
         [](EmulatedWorld&) {
             setLoginItemList({"/Applications/Walk.app"});
             return worldProgramOutput(
                 "/usr/bin/osascript", {"-e", "tell application \"System Events\" to delete login item \"Walk\""});
         },
         false, true},
        {"package installer's receipt", "/Library/Receipts/Walk.pkg/Contents/Info.plist", kMarker,
         installWalkPackage, false, true},
        {"pkgutil --pkg-info", "/private/var/db/receipts/zanthe.pkg.Walk.plist", packageRecord(),
         [](EmulatedWorld&) { return worldProgramOutput("/usr/sbin/pkgutil", {"--pkg-info", "zanthe.pkg.Walk"}); },
         true},
    };
}

// The folders on the way to an item: "/a", "/a/b", ... (the item itself left out).
std::vector<std::string> foldersOnTheWay(const std::string& item) {
    std::vector<std::string> folders;
    for (size_t slash = item.find('/', 1); slash != std::string::npos; slash = item.find('/', slash + 1))
        folders.push_back(item.substr(0, slash));
    return folders;
}

TEST(RootBoundary, NoWriterOrReaderGoesThroughALinkOutOfTheRoot) {
    EmulatedWorld world;
    world.InitRoot();
    world.InstallOsascript();
    const fs::path outside = world.root().parent_path() / "outside";
    for (const Walker& walker : walkers()) {
        if (walker.reads || walker.changes) {
            // where no link is in the way, the item in the root is what it reads, replaces or removes
            fs::path inside = world.Host(walker.item);
            fs::create_directories(inside.parent_path());
            std::ofstream(inside) << walker.planted;
            std::string seen = walker.run(world);
            if (walker.reads) {
                EXPECT_NE(seen.find(kMarker), std::string::npos) << walker.name << " read nothing";
            }
            if (walker.changes) {
                EXPECT_NE(readAll(inside), walker.planted) << walker.name << " left the item as it was: " << seen;
            }
        }
        for (const std::string& folder : foldersOnTheWay(walker.item)) {
            // the link's two spellings: the outside folder's host path, and ".." steps from inside the root
            std::string depth;
            for (size_t i = 1; i < folder.size(); ++i)
                if (folder[i] == '/') depth += "../";
            for (const fs::path& target : {fs::path(outside), fs::path(depth + "../outside")}) {
                SCOPED_TRACE(walker.name + ": " + folder + " -> " + target.string());
                // what a program following the link would find outside
                fs::remove_all(outside);
                fs::path planted = outside / walker.item.substr(folder.size() + 1);
                fs::create_directories(planted.parent_path());
                std::ofstream(planted) << walker.planted;
                // the folder in the root becomes the link
                fs::path host = world.root() / folder.substr(1);
                fs::remove_all(host);
                fs::create_directories(host.parent_path());
                fs::create_directory_symlink(target, host);
                auto before = snapshot(outside);

                std::string seen = walker.run(world);

                EXPECT_EQ(snapshot(outside), before) << "something outside the root was written or deleted";
                EXPECT_EQ(seen.find(kMarker), std::string::npos) << "something outside the root was read: " << seen;
                fs::remove_all(host);  // the link, or what a writer put in its place inside the root
            }
        }
    }
}

}  // namespace
