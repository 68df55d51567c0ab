// Login items through System Events (the agent's path, run through the real stand-in osascript) and through the
// login window's preference list (the path the installer uses).
#include "agent_test_world.h"

#include "agent/login_item.h"
#include "applescript.h"
#include "login_items.h"

#include <toolbox/launch_services_open.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

// Flattens the current login items into (name, path) pairs, in list order, so whole lists can be
// compared.
std::vector<std::pair<std::string, std::string>> items() {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& item : loginwindow::ListLoginItems()) result.emplace_back(item.name, item.path);
    return result;
}

// Runs the root's /usr/bin/osascript with "-e script". Starting it must succeed; the script's own
// exit status is returned, or -1 if none was set. Standard error is collected and ignored.
int osascript(const std::string& script, std::string* output = nullptr) {
    int status = -1;
    std::string errors;
    EXPECT_EQ(TbxRunWorldProgram("/usr/bin/osascript", {"-e", script}, &status, output, &errors), noErr);
    return status;
}

}  // namespace

class ScriptingPathTest : public AgentWorldTest {};

// Four items are made before registering: the agent, an unrelated application, a moved copy of the
// agent and the agent again.
TEST_F(ScriptingPathTest, RegisteringLeavesOneItemAtTheEnd) {
    std::string agent = MakeApplication("/Applications/Velkora Kestrane.app");
    std::string other = MakeApplication("/Applications/Other.app");
    std::string moved = MakeApplication("/Users/tester/Velkora Kestrane.app");
    CFURLRef agentUrl = DirectoryUrl(agent);
    CFURLRef movedUrl = DirectoryUrl(moved);
    // Three items with the agent's name (one of them elsewhere), another program's item between them.
    for (const std::string& path : {agent, other, moved, agent}) {
        ASSERT_EQ(osascript("tell application \"System Events\" to make new login item at end with properties "
                            "{path:" + loginwindow::AppleScriptStringLiteral(path) + ", hidden:false}"),
                  0);
    }
    ASSERT_EQ(items().size(), 4u);
    // Registration removes every item named like the agent, wherever it points, then makes one at
    // the end. The unrelated item therefore moves to the front.
    EXPECT_EQ(_727Register_Loginitem_104(agentUrl, true), 0);
    auto after = items();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], std::make_pair(std::string("Other"), other));
    EXPECT_EQ(after[1], std::make_pair(std::string("Velkora Kestrane"), agent));

    // Registered again from another place: still one, pointing there, at the end.
    EXPECT_EQ(_727Register_Loginitem_104(movedUrl, true), 0);
    after = items();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].second, moved);

    // The flag false only deletes.
    EXPECT_EQ(_727Register_Loginitem_104(movedUrl, false), 0);
    ASSERT_EQ(items().size(), 1u);
    // A null URL is refused with this specific return code.
    EXPECT_EQ(_727Register_Loginitem_104(nullptr, true), 727197);
    CFRelease(agentUrl);
    CFRelease(movedUrl);
}

// Twelve items bear the agent's name. One registration deletes only ten of them and then makes
// one, so three remain.
TEST_F(ScriptingPathTest, DeletesAtMostTenAtATime) {
    std::string agent = MakeApplication("/Applications/Velkora Kestrane.app");
    for (int i = 0; i < 12; ++i) ASSERT_EQ(loginwindow::AddLoginItem(agent, false), noErr);
    CFURLRef url = DirectoryUrl(agent);
    EXPECT_EQ(_727Register_Loginitem_104(url, true), 0);
    EXPECT_EQ(items().size(), 3u);  // twelve, ten deleted, one made
    CFRelease(url);
}

// Each awkward name must survive registration and listing unchanged and come back through
// osascript's name query followed by one newline. _727Delete_Loginitem_104 then removes it, so the
// next name starts from an empty list.
TEST_F(ScriptingPathTest, NamesWithQuotesBackslashesAndNewlines) {
    for (std::string name : {std::string("Say \"Hi\""), std::string("back\\slash"), std::string("two\nlines"),
                             std::string("it's; rm -rf ~"), std::string("\\\"")}) {
        std::string path = MakeApplication("/Applications/" + name + ".app");
        CFURLRef url = DirectoryUrl(path);
        EXPECT_EQ(_727Register_Loginitem_104(url, true), 0) << name;
        auto listed = items();
        ASSERT_EQ(listed.size(), 1u) << name;
        EXPECT_EQ(listed[0], std::make_pair(name, path));
        std::string names;
        EXPECT_EQ(osascript("tell application \"System Events\" to get the name of every login item", &names), 0);
        EXPECT_EQ(names, name + "\n");
        _727Delete_Loginitem_104(url);
        EXPECT_TRUE(items().empty()) << name;
        CFRelease(url);
    }
}

TEST_F(ScriptingPathTest, CommandOverTheLimitIsNotRun) {
    // The make command is ~95 bytes plus the path; a 520-byte path passes the 600-byte limit.
    std::string folder = "/Applications/" + std::string(200, 'a') + "/" + std::string(200, 'b');
    std::string path = MakeApplication(folder + "/" + std::string(100, 'c') + ".app");
    CFURLRef url = DirectoryUrl(path);
    // The over-long command is refused before it runs, so no item is made; the return code differs
    // from the one for a null URL.
    EXPECT_EQ(_727Register_Loginitem_104(url, true), 727210);
    EXPECT_TRUE(items().empty());
    CFRelease(url);
}

// A script outside the login-item language exits 1, prints nothing and leaves no marker file, so
// it was not run. Deleting an item that does not exist also exits 1.
TEST_F(ScriptingPathTest, OsascriptRefusesOtherScriptsWithoutRunningThem) {
    std::string marker = (root_ / "ran").string();
    std::string output;
    EXPECT_EQ(osascript("do shell script \"touch " + marker + "\"", &output), 1);
    EXPECT_EQ(osascript("tell application \"System Events\" to delete login item \"nobody\""), 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_TRUE(output.empty());
}

class PreferencesPathTest : public AgentWorldTest {
protected:
    // Writes loginwindow.plist with the given XML inside AutoLaunchedApplicationDictionary, then
    // resets the preference cache so the next read sees this file rather than earlier values.
    void SetList(const std::string& xmlItems) {
        std::ofstream(Host("/Users/tester/Library/Preferences/loginwindow.plist"))
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>AutoLaunchedApplicationDictionary</key><array>"
            << xmlItems << "</array></dict></plist>\n";
        TbxPreferencesResetCache();
    }
    std::filesystem::path PlistFile() { return Host("/Users/tester/Library/Preferences/loginwindow.plist"); }
    // Makes one list entry with Hide false and the given Path; extra is spliced raw into the
    // dictionary to add further keys.
    static std::string Item(const std::string& path, const std::string& extra = "") {
        return "<dict><key>Hide</key><false/><key>Path</key><string>" + path + "</string>" + extra + "</dict>";
    }
    // Resets the cache first so the array reflects the file as last written; the caller releases
    // the returned array.
    CFArrayRef List() {
        TbxPreferencesResetCache();
        CFArrayRef list = nullptr;
        EXPECT_EQ(_727Get_Loginitem(&list), 0);
        return list;
    }
    // Reads an entry's Path into a 1024-byte buffer; the entry must be a dictionary whose Path is
    // a string.
    static std::string PathAt(CFArrayRef list, CFIndex i) {
        auto item = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, i));
        char text[1024] = {};
        CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(item, CFSTR("Path"))), text, sizeof text,
                           kCFStringEncodingUTF8);
        return text;
    }
};

// Without a plist, the call returns an empty array and also creates the file; a null out pointer
// gets its own return code.
TEST_F(PreferencesPathTest, AUserWithoutAListGetsAnEmptyOneStored) {
    CFArrayRef list = nullptr;
    ASSERT_EQ(_727Get_Loginitem(&list), 0);
    EXPECT_EQ(CFArrayGetCount(list), 0);
    CFRelease(list);
    EXPECT_TRUE(std::filesystem::exists(PlistFile()));
    EXPECT_EQ(_727Get_Loginitem(nullptr), 727129);
}

TEST_F(PreferencesPathTest, DecidesByFileName) {
    const std::string agent = "/Applications/Velkora Kestrane.app";
    CFURLRef url = DirectoryUrl(agent);

    // Same path: nothing written.
    SetList("<string>not a dictionary</string>" + Item(agent));
    // Both inode and modification time are compared: a rewrite through a new file would change the
    // inode, and an in-place write would change the time. The non-dictionary entry before the
    // match does not stop the search.
    auto before = std::filesystem::last_write_time(PlistFile());
    struct stat st1 {};
    ::stat(PlistFile().c_str(), &st1);
    EXPECT_EQ(_727Register_Loginitem(url, true), 0);
    struct stat st2 {};
    ::stat(PlistFile().c_str(), &st2);
    EXPECT_EQ(st1.st_ino, st2.st_ino);
    EXPECT_EQ(before, std::filesystem::last_write_time(PlistFile()));

    // Same file name elsewhere: replaced by a new item, its other entries dropped; the first match only.
    SetList(Item("/Old/Velkora Kestrane.app", "<key>Extra</key><string>x</string>") + Item("/Other/Velkora Kestrane.app"));
    // The first entry with the same file name is replaced by a fresh dictionary with the new path
    // and Hide false, so Extra is gone; the second match is left as it was.
    EXPECT_EQ(_727Register_Loginitem(url, true), 0);
    CFArrayRef list = List();
    ASSERT_EQ(CFArrayGetCount(list), 2);
    EXPECT_EQ(PathAt(list, 0), agent);
    auto first = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(list, 0));
    EXPECT_EQ(CFDictionaryGetValue(first, CFSTR("Extra")), nullptr);
    EXPECT_EQ(CFDictionaryGetValue(first, CFSTR("Hide")), kCFBooleanFalse);
    EXPECT_EQ(PathAt(list, 1), "/Other/Velkora Kestrane.app");
    CFRelease(list);

    // Remove: the first match goes; with none left of that name nothing is written.
    EXPECT_EQ(_727Register_Loginitem(url, false), 0);
    EXPECT_EQ(_727Register_Loginitem(url, false), 0);
    list = List();
    EXPECT_EQ(CFArrayGetCount(list), 0);
    CFRelease(list);
    SetList("");
    // With no entry of that name left, removing must not rewrite the file, so its modification
    // time stays the same.
    before = std::filesystem::last_write_time(PlistFile());
    EXPECT_EQ(_727Register_Loginitem(url, false), 0);
    EXPECT_EQ(before, std::filesystem::last_write_time(PlistFile()));

    // None: appended; and the login window's list shows in the user's login items after the autostart entries.
    MakeApplication("/Applications/First.app");
    // First is added before the agent, so registration appends the agent after it, and items()
    // shows it second.
    ASSERT_EQ(loginwindow::AddLoginItem("/Applications/First.app", false), noErr);
    EXPECT_EQ(_727Register_Loginitem(url, true), 0);
    auto listed = items();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1], std::make_pair(std::string("Velkora Kestrane"), agent));
    // A null URL on this path gives a different code from the System Events path.
    EXPECT_EQ(_727Register_Loginitem(nullptr, true), 727020);
    CFRelease(url);
}

// Only the text after the last '/' is compared, case-sensitively. A bare name matches a path with
// that last component, but a path inside the bundle does not match the bundle.
TEST_F(PreferencesPathTest, SameFilenameComparesLastComponentsLiterally) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"/A/x.app", "/B/x.app", true}, {"/A/x.app", "/A/X.app", false}, {"x.app", "/deep/x.app", true},
                 {"/A/x.app", "/A/x.app/Contents", false}};
    for (const Case& c : cases) {
        CFStringRef a = Cf(c.a), b = Cf(c.b);
        EXPECT_EQ(bool(_727Is_Same_Filename(a, b)), c.same) << c.a << " " << c.b;
        CFRelease(a);
        CFRelease(b);
    }
    // A null argument compares as not the same file name.
    EXPECT_FALSE(_727Is_Same_Filename(nullptr, CFSTR("/a")));
}

// System Events and the login window keep one list: an item made through one is found and removed through the
// other, and the autostart entries follow the list.
class OneListTest : public PreferencesPathTest {
protected:
    // Sorted file names in the user's autostart folder. A missing folder gives an empty list,
    // because the error_code overload reports the failure instead of throwing.
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Host("/Users/tester/.config/autostart"), ec))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The make command for a path, with the path quoted by AppleScriptStringLiteral as the agent
    // does.
    static std::string Make(const std::string& path) {
        return "tell application \"System Events\" to make new login item at end with properties {path:" +
               loginwindow::AppleScriptStringLiteral(path) + ", hidden:false}";
    }
};

TEST_F(OneListTest, SystemEventsAndTheLoginWindowListAreOne) {
    const std::string agent = MakeApplication("/Applications/Velkora Kestrane.app");
    CFURLRef url = DirectoryUrl(agent);

    ASSERT_EQ(osascript(Make(agent)), 0);
    CFArrayRef list = List();
    ASSERT_EQ(CFArrayGetCount(list), 1) << "made through System Events, in the login window's list";
    EXPECT_EQ(PathAt(list, 0), agent);
    CFRelease(list);
    // The entry's file name is a four-digit position followed by the item name with its space
    // replaced by an underscore.
    EXPECT_EQ(Entries(), std::vector<std::string>{"0001-Velkora_Kestrane.desktop"});
    // Removing through the preferences path must empty System Events' view, items() and the
    // autostart folder alike.
    EXPECT_EQ(_727Register_Loginitem(url, false), 0);
    std::string names;
    EXPECT_EQ(osascript("tell application \"System Events\" to get the name of every login item", &names), 0);
    EXPECT_EQ(names, "") << "removed through the preferences path, gone for System Events";
    EXPECT_TRUE(items().empty());
    EXPECT_TRUE(Entries().empty()) << "the autostart entry follows";

    // The reverse direction: the item is registered through the preferences path and then deleted
    // by name through System Events.
    EXPECT_EQ(_727Register_Loginitem(url, true), 0);
    EXPECT_EQ(osascript("tell application \"System Events\" to get the name of every login item", &names), 0);
    EXPECT_EQ(names, "Velkora Kestrane\n");
    EXPECT_EQ(osascript("tell application \"System Events\" to delete login item \"Velkora Kestrane\""), 0);
    list = List();
    EXPECT_EQ(CFArrayGetCount(list), 0);
    CFRelease(list);
    CFRelease(url);
}

// A new item comes after every item of the list, also those the user had before.
TEST_F(OneListTest, MakeNewLoginItemAtEndIsLast) {
    MakeApplication("/Applications/Mail.app");
    const std::string agent = MakeApplication("/Applications/Velkora Kestrane.app");
    // The user's existing entry stays first; the new item follows, and the autostart files are
    // numbered in that order.
    SetList(Item("/Applications/Mail.app"));
    ASSERT_EQ(osascript(Make(agent)), 0);
    auto listed = items();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].first, "Mail");
    EXPECT_EQ(listed[1].first, "Velkora Kestrane");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"0001-Mail.desktop", "0002-Velkora_Kestrane.desktop"}));
}

// Folders whose names hold control characters: the agent's literals are accepted, the item is made, listed and
// deleted by name.
TEST_F(OneListTest, PathsWithControlCharacters) {
    // Folder names with a 0x01 byte, a tab and a newline; each must be registered, listed with its
    // exact path and deleted again.
    for (std::string folder : {std::string("/Applications/a\x01" "b"), std::string("/Applications/tab\there"),
                               std::string("/Applications/two\nlines")}) {
        std::string agent = MakeApplication(folder + "/Velkora Kestrane.app");
        CFURLRef url = DirectoryUrl(agent);
        EXPECT_EQ(_727Register_Loginitem_104(url, true), 0) << folder;
        auto listed = items();
        ASSERT_EQ(listed.size(), 1u) << folder;
        EXPECT_EQ(listed[0].second, agent);
        _727Delete_Loginitem_104(url);
        EXPECT_TRUE(items().empty()) << folder;
        CFRelease(url);
    }
}

// The autostart folder reached through a link that leads out of the root: nothing outside is listed, written or
// removed.
TEST_F(OneListTest, AutostartLinksOutOfTheRootAreNotFollowed) {
    const std::string agent = MakeApplication("/Applications/Velkora Kestrane.app");
    // A folder beside the root, named with the pid, holds a foreign entry both at its top and in
    // an autostart subfolder.
    std::filesystem::path outside = root_.parent_path() / ("outside-" + std::to_string(::getpid()));
    std::filesystem::create_directories(outside / "autostart");
    const std::string foreign = "[Desktop Entry]\nName=Outside\nX-Velkora-Path=/Applications/Outside.app\n";
    std::ofstream(outside / "autostart" / "0001-Outside.desktop") << foreign;
    std::ofstream(outside / "0001-Outside.desktop") << foreign;
    const std::filesystem::path config = Host("/Users/tester/.config");
    // Two link targets: the absolute outside folder, and a relative path with enough ".." to reach
    // / before descending to it.
    for (const std::filesystem::path& target :
         {outside, std::filesystem::path("../../../../../../../../../..") / outside.relative_path()}) {
        std::filesystem::remove_all(config);
        std::filesystem::create_directory_symlink(target, config);
        // First ~/.config itself is the link; in the second round ~/.config is a real folder and
        // only its autostart folder links out.
        for (const std::string& link : {std::string(""), std::string("/autostart")}) {
            if (!link.empty()) {  // ~/.config inside, its autostart folder a link out
                std::filesystem::remove(config);
                std::filesystem::create_directories(config);
                std::filesystem::create_directory_symlink(outside, config / "autostart");
            }
            // In every setup the foreign entry must not be listed, making and deleting the agent's
            // item must still succeed, and deleting "Outside" through the list must not touch the
            // outside files.
            for (const auto& [name, path] : items()) EXPECT_NE(name, "Outside") << target << link;
            ASSERT_EQ(osascript(Make(agent)), 0);
            EXPECT_EQ(osascript("tell application \"System Events\" to delete login item \"Velkora Kestrane\""), 0);
            SetList(Item("/Applications/Outside.app"));
            EXPECT_EQ(osascript("tell application \"System Events\" to delete login item \"Outside\""), 0);
            std::vector<std::string> left;
            // Afterwards the outside tree must hold exactly its original three paths, so nothing
            // there was written, renamed or removed.
            for (const auto& e : std::filesystem::recursive_directory_iterator(outside))
                left.push_back(e.path().lexically_relative(outside).string());
            std::sort(left.begin(), left.end());
            EXPECT_EQ(left, (std::vector<std::string>{"0001-Outside.desktop", "autostart",
                                                      "autostart/0001-Outside.desktop"}))
                << target << link;
        }
    }
    // The outside folder sits beside root_ rather than in it, so it is removed here explicitly.
    std::filesystem::remove_all(outside);
}

