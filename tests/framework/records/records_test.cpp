// Window records: defaults for no window and unregistered windows, registration, extension blocks, and in the
// editor the command handler that turns Preferences and Quit into menu 128 items 1000 and 1001.
#include "framework/window_data.h"
#include "tests/framework/records/headless_screen.h"

#include <cstring>

namespace {

int g_calls = 0;
// Returns the running call count, so each call yields a different value.
ErrorCode countingClick(WindowRef, EventRecord*) { return ++g_calls; }
#if VELKORA_VARIANT_EDITOR
SInt16 g_menu = 0, g_item = 0;
// Keeps the last menu and item it is given, so the command test can see what
// Default_Command_Process forwarded.
ErrorCode recordingMenuselect(WindowRef, SInt16 menu, SInt16 item) {
    g_menu = menu;
    g_item = item;
    return 0;
}
#endif

// True only when all 13 handler slots hold their Default_ functions. The kind is not compared
// here.
bool allDefaults(const WindowData& d) {
    return d.close == Default_Close && d.activate == Default_Activate && d.update == Default_Update &&
           d.click == Default_Click && d.mousemove == Default_Mousemove && d.windowmove == Default_Windowmove &&
           d.grow == Default_Grow && d.zoom == Default_Zoom && d.keydown == Default_Keydown && d.idle == Default_Idle &&
           d.drop == Default_Drop && d.menuselect == Default_Menuselect && d.makemenu == Default_Makemenu;
}

}  // namespace

class WindowRecords : public HeadlessScreen {};

TEST_F(WindowRecords, NoWindowAndUnregisteredWindowsGetTheDefaults) {
    WindowData record;
    // The fill byte means every slot that passes was written by Get_Windowdata, not left over from
    // before.
    std::memset(&record, 0xAB, sizeof record);
    Get_Windowdata(nullptr, &record);
    EXPECT_TRUE(allDefaults(record));
    EXPECT_EQ(record.kind, kWindowkindNone);
    Get_Windowdata(nullptr, nullptr);  // nothing happens
    WindowRef window = Document();
    Get_Windowdata(window, &record);
    EXPECT_TRUE(allDefaults(record));
    EXPECT_EQ(record.kind, kWindowkindUnregistered);
#if VELKORA_VARIANT_EDITOR
    // In the editor, no window reads as kind 0 and an unregistered window reads as kind 5.
    EXPECT_EQ(Get_Windowkind(nullptr), 0);
    EXPECT_EQ(Get_Windowkind(window), 5);
    // A reference constant that is no record handle is a window without record, never read as one.
    SetWRefCon(window, 12345);
    EXPECT_EQ(Get_Windowkind(window), 5);
    // With no record behind the reference constant, storing an extension block fails with 80160.
    // The constant is then set back to 0.
    EXPECT_EQ(Set_Windowextdata(window, "x", 1), 80160);
    SetWRefCon(window, 0);
#endif
}

TEST_F(WindowRecords, RegisteringFillsEmptySlotsWithDefaultsAndKeepsTheKind) {
    WindowRef window = Document();
#if VELKORA_VARIANT_EDITOR
    // Registering without a window is refused. The code differs by variant, and so does the kind
    // each variant passes.
    EXPECT_EQ(Set_Windowdata(nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              80032);
#else
    EXPECT_EQ(Set_Windowdata(nullptr, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              80034);
#endif
    // Registering with every handler null fills each slot with its default and stores kind 2.
    ASSERT_EQ(Set_Windowdata(window, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0);
    WindowData record;
    Get_Windowdata(window, &record);
    EXPECT_TRUE(allDefaults(record));
    EXPECT_EQ(record.kind, 2);
    // Registering again replaces the whole record: the kind becomes 1 and the click slot holds
    // countingClick. The other slots are defaults again, and calling click through the record
    // reaches countingClick exactly once.
    ASSERT_EQ(Set_Windowdata(window, 1, nullptr, nullptr, nullptr, countingClick, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    Get_Windowdata(window, &record);
    EXPECT_EQ(record.kind, 1);
    g_calls = 0;
    record.click(window, nullptr);
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(record.close, Default_Close);
}

TEST_F(WindowRecords, ExtensionBlocksAreStoredBehindTheRecord) {
    WindowRef window = Document();
    char buffer[16] = {};
#if VELKORA_VARIANT_EDITOR
    // Before registration, storing with a null window and reading from an unregistered window both
    // fail. The installer also pushes errWindowPropertyNotFound onto the error stack.
    EXPECT_EQ(Set_Windowextdata(nullptr, "abcd", 4), 80156);
    EXPECT_EQ(Get_Windowextdata(window, buffer), 80184);
#else
    EXPECT_EQ(Set_Windowextdata(nullptr, "abcd", 4), 80140);
    EXPECT_EQ(Get_Windowextdata(window, buffer), 80165);
    EXPECT_EQ(g_errornum[0], errWindowPropertyNotFound);
#endif
    ASSERT_EQ(Set_Windowdata(window, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr),
              0);
#if VELKORA_VARIANT_EDITOR
    // Registered but with no block yet: reading fails with 80187.
    EXPECT_EQ(Get_Windowextdata(window, buffer), 80187);
#endif
    ASSERT_EQ(Set_Windowextdata(window, "abcdefgh", 8), 0);
#if VELKORA_VARIANT_EDITOR
    // Size 0 is refused and the block stays; registering again keeps it; a smaller block shrinks the handle.
    EXPECT_EQ(Set_Windowextdata(window, "zz", 0), 80157);
    ASSERT_EQ(Set_Windowdata(window, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, nullptr),
              0);
    // The kind changes to 3, and the lines below show that the 8-byte block survived the
    // re-registration.
    EXPECT_EQ(Get_Windowkind(window), 3);
#endif
    ASSERT_EQ(Get_Windowextdata(window, buffer), 0);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // Storing 3 bytes replaces the 8. The '.' fill shows that exactly those 3 bytes come back,
    // with the fourth byte untouched.
    ASSERT_EQ(Set_Windowextdata(window, "xyz", 3), 0);
    std::memset(buffer, '.', sizeof buffer);
    ASSERT_EQ(Get_Windowextdata(window, buffer), 0);
    EXPECT_EQ(std::string(buffer, 4), "xyz.") << "exactly the block stored is copied out";
#if VELKORA_VARIANT_EDITOR
    // Disposing clears the reference constant to 0, and the window reads as unregistered (kind 5)
    // again.
    Dispose_Windowdata(window);
    EXPECT_EQ(GetWRefCon(window), 0);
    EXPECT_EQ(Get_Windowkind(window), 5);
#endif
}

#if VELKORA_VARIANT_EDITOR
// The handler maps Preferences to menu 128 item 1000 and Quit to item 1001. It passes About on as
// eventNotHandledErr without calling the menu-select slot.
TEST_F(WindowRecords, CommandEventsForPreferencesAndQuitReachTheMenuSelectHandler) {
    WindowRef window = Document();
    // recordingMenuselect sits in the menu-select slot, next to last of the handlers.
    ASSERT_EQ(Set_Windowdata(window, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr, recordingMenuselect, nullptr),
              0);
    struct Case {
        UInt32 command;
        OSStatus status;
        SInt16 menu, item;
    };
    const Case cases[] = {{kHICommandPreferences, noErr, 128, 1000},
                          {kHICommandQuit, noErr, 128, 1001},
                          {kHICommandAbout, eventNotHandledErr, 0, 0}};
    for (const Case& c : cases) {
        // Reset for each case, so a case that forwards nothing reads 0 and 0.
        g_menu = g_item = 0;
        EventRef event = nullptr;
        ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event), noErr);
        HICommand command{};
        command.commandID = c.command;
        SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
        EXPECT_EQ(Default_Command_Process(nullptr, event, window), c.status);
        EXPECT_EQ(g_menu, c.menu);
        EXPECT_EQ(g_item, c.item);
        ReleaseEvent(event);
    }
    // An event without the command parameter is passed on.
    EventRef bare = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &bare), noErr);
    EXPECT_EQ(Default_Command_Process(nullptr, bare, window), eventNotHandledErr);
    ReleaseEvent(bare);
    // Installing a command handler is refused with 52017 when the window or the handler is null.
    EXPECT_EQ(Install_Window_Event(nullptr, 'cmds', 1, Default_Command_Process), 52017);
    EXPECT_EQ(Install_Window_Event(window, 'cmds', 1, nullptr), 52017);
    Dispose_Windowdata(window);
}
#endif
