// The About boxes of the editor and the installer, in English and Japanese: every static text item is tall and
// wide enough for its whole text (wrapped as a static text control draws it: the system font at 13 points), and
// no item overlaps another or leaves the dialog.
#include "resource_reading.h"
#include "support/wrapped_text.h"

#include <toolbox/appearance.h>

#include <cstdlib>

using namespace resources_test;

namespace {

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(AboutBoxLayout, EveryItemHoldsItsTextAndNoneOverlaps) {
    enum : int { kStatText = 8 };
    struct Case {
        const char* what;
        std::filesystem::path file;
        int dialog;
        int versionItem;  // the item the version is appended to
        const char* language;
    };
    const Case cases[] = {
        {"editor, English", BinaryDir() / "gen/editor/en.lproj/Localized.rsrc", 200, 2, "en_US.UTF-8"},
        {"editor, Japanese", BinaryDir() / "gen/editor/ja.lproj/Localized.rsrc", 200, 2, "ja_JP.UTF-8"},
        {"installer, English", BinaryDir() / "gen/installer/en.lproj/Localized.rsrc", 129, 3, "en_US.UTF-8"},
        {"installer, Japanese", BinaryDir() / "gen/installer/ja.lproj/Localized.rsrc", 129, 3, "ja_JP.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("LC_ALL", c.language, 1);  // the texts are in the user's system encoding
        ResourceFile file(c.file);
        const std::vector<UInt8>& dlog = file.data('DLOG', c.dialog);
        Box window = RectAt(dlog, 0);
        Box content{0, 0, window.height(), window.width()};
        std::vector<DialogItem> items = ParseDitl(file.data('DITL', c.dialog));
        ASSERT_FALSE(items.empty());
        for (size_t i = 0; i < items.size(); ++i) {
            const DialogItem& item = items[i];
            SCOPED_TRACE("item " + std::to_string(i + 1));
            EXPECT_TRUE(content.contains(item.bounds)) << "inside the dialog";
            for (size_t j = i + 1; j < items.size(); ++j)
                EXPECT_FALSE(Overlap(item.bounds, items[j].bounds)) << "overlaps item " << j + 1;
            if ((item.type & 0x7F) != kStatText) continue;
            std::string text = TbxSystemTextToUtf8(item.data.data(), item.data.size());
            if (int(i + 1) == c.versionItem) text += "10.10.10";
            EXPECT_GE(item.bounds.height(), WrappedTextHeight(text, short(item.bounds.width()), 13, normal))
                << "\"" << text << "\" is cut";
        }
    }
    unsetenv("LC_ALL");
}

}  // namespace
