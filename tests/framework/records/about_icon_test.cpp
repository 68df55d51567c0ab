// The editor's About box owns the icon reference of its item 5 and releases it exactly once when it goes.
#include "framework/about_dialog.h"
#include "framework/window_data.h"
#include "tests/framework/records/headless_screen.h"

#include <toolbox/application.h>
#include <toolbox/icons.h>

#include <fstream>
#include <sstream>

// The About box's fatal paths end through the application's End_Appl; this test has nothing to end.
void End_Appl() {}

class AboutIcon : public HeadlessScreen {};

TEST_F(AboutIcon, ClosingTheBoxReleasesItsIconReferenceExactlyOnce) {
    // Builds a minimal editor bundle inside the test root: its Info.plist and resource file go
    // where TBX_MAIN_BUNDLE points below, so TbxStartApplication starts from them.
    std::filesystem::path contents = root_ / "Applications/FwEditor.app/Contents";
    std::filesystem::create_directories(contents / "Resources");
    std::filesystem::copy_file(std::string(FWTEST_APPS_SOURCE) + "/editor_Info.plist", contents / "Info.plist",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(FWTEST_EDITOR_RSRC, contents / "Resources/FwEditor.rsrc",
                               std::filesystem::copy_options::overwrite_existing);
    setenv("TBX_MAIN_BUNDLE", "/Applications/FwEditor.app", 1);
    ASSERT_EQ(TbxStartApplication(), noErr);

    // Taken before the box opens, so the final check shows that closing the box adds no refused
    // release to whatever startup already produced.
    size_t refused = TbxRefusedIconRefCount();
    ASSERT_EQ(Show_Aboutdialog(), 0);
    WindowRef window = FrontWindow();
    EXPECT_EQ(Get_Windowkind(window), kWindowkindAbout);
    DialogRef dialog = GetDialogFromWindow(window);
    ASSERT_NE(dialog, nullptr);
    ControlRef iconItem = nullptr;
    // Item 5 must hold an icon reference to the generic application icon, with the box as its one
    // owner.
    ASSERT_EQ(GetDialogItemAsControl(dialog, 5, &iconItem), noErr);
    ControlButtonContentInfo content{};
    ASSERT_EQ(GetControlData(iconItem, 0, kControlIconContentTag, sizeof content, &content, nullptr), noErr);
    ASSERT_EQ(content.contentType, kControlContentIconRef);
    EXPECT_EQ(TbxIconRefType(content.u.iconRef), kGenericApplicationIcon);
    UInt16 owners = 0;
    ASSERT_EQ(GetIconRefOwners(content.u.iconRef, &owners), noErr);
    EXPECT_EQ(owners, 1);

    // After the close, no icon reference is live and the refused count is unchanged, so the
    // reference was released once and not a second time. The window is disposed too.
    Close_Aboutdialog(window);
    EXPECT_EQ(TbxLiveIconRefCount(), 0u) << "released";
    EXPECT_EQ(TbxRefusedIconRefCount(), refused) << "and not once more";
    EXPECT_FALSE(IsValidWindowPtr(window));
}
