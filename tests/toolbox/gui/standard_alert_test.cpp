// Standard alerts laid out in this process on a headless display: the text boxes hold the whole message (bold) and
// explanation, in English and in Japanese (no spaces to break at), with nothing cut at their edges, the buttons
// below them; the standard buttons speak the user's language.
#include "support/wrapped_text.h"
#include "test_resources_suite.h"

#include <toolbox/appearance.h>
#include <toolbox/cf.h>
#include <toolbox/controls.h>
#include <toolbox/dialogs.h>
#include <toolbox/quickdraw.h>
#include <toolbox/windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Builds a CFString from the UTF-8 bytes. The length passed is the byte count, so multi-byte
// Japanese text is taken whole. The caller owns the result and releases it, as MakeAlert does.
CFStringRef CF(const std::string& utf8) {
    return CFStringCreateWithBytes(nullptr, reinterpret_cast<const UInt8*>(utf8.data()), CFIndex(utf8.size()),
                                   kCFStringEncodingUTF8, false);
}

// Returns only the item's rectangle and discards its type and handle. The box starts as all zeros,
// so a call that leaves it unwritten yields an empty rectangle.
Rect ItemBox(DialogRef dialog, DialogItemIndex item) {
    DialogItemType type = 0;
    Handle handle = nullptr;
    Rect box{0, 0, 0, 0};
    GetDialogItem(dialog, item, &type, &handle, &box);
    return box;
}

// A pixel is dark when the mean of its three 16-bit channels is below half scale. Each channel is
// divided by 3 before summing. White (0xFFFF each) gives 65535 and is light; mid grey at 0x8000
// each gives 3 × 10922 = 32766, which is below 0x8000 and so counts as dark.
bool Dark(const RGBColor& c) { return (c.red / 3 + c.green / 3 + c.blue / 3) < 0x8000; }

// Runs the drawing in a scratch white world of the size of r (r's coordinates) and counts its dark pixels.
template <typename F>
int InkOfDrawing(const Rect& r, F draw) {
    GWorldPtr world = nullptr;
    // The world's bounds are r itself, so GetCPixel at any h, v inside r addresses it directly.
    // EXPECT rather than ASSERT is used because the function returns a value; a failed allocation
    // yields zero ink.
    EXPECT_EQ(NewGWorld(&world, 32, &r, nullptr, nullptr, 0), noErr);
    if (!world) return 0;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    // The current port and device are saved so they can be restored before the world is disposed.
    // Without that, later drawing in the test would go into a freed world.
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(world, nullptr);
    // Erasing first leaves only the drawing's own pixels able to count as dark.
    EraseRect(&r);
    draw();
    int ink = 0;
    // Every pixel of r is visited, so a 100 × 20 box reads 2000 pixels.
    for (short v = r.top; v < r.bottom; ++v)
        for (short h = r.left; h < r.right; ++h) {
            RGBColor c;
            GetCPixel(h, v, &c);
            ink += Dark(c);
        }
    SetGWorld(savedPort, savedDevice);
    DisposeGWorld(world);
    return ink;
}

// Dark pixels in a rectangle of the window's content, and on its last column and last row: text cut at an edge
// leaves ink there.
struct Ink {
    int total = 0, rightEdge = 0, bottomEdge = 0;
};
// Pixels are read through the window's port, so r is taken in that port's coordinates, the same
// ones ItemBox returns.
Ink InkIn(WindowRef window, const Rect& r) {
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetPortWindowPort(window);
    Ink ink;
    for (short v = r.top; v < r.bottom; ++v)
        for (short h = r.left; h < r.right; ++h) {
            RGBColor c;
            GetCPixel(h, v, &c);
            if (!Dark(c)) continue;
            ++ink.total;
            // The comparisons add 1 only for pixels on the last column inside r. The last column
            // is right - 1 because right and bottom are exclusive; the same holds for the last row
            // on the next line.
            ink.rightEdge += h == r.right - 1;
            ink.bottomEdge += v == r.bottom - 1;
        }
    // Restores the caller's port so reading one window does not redirect later drawing.
    SetGWorld(savedPort, savedDevice);
    return ink;
}

// Returns a placeholder instead of failing, so a missing item or title shows up as a readable
// mismatch in the EXPECT_EQ message. The copied title is released once it has been converted.
std::string ButtonTitle(DialogRef dialog, DialogItemIndex item) {
    ControlRef control = nullptr;
    if (GetDialogItemAsControl(dialog, item, &control) != noErr) return "(no item)";
    CFStringRef title = nullptr;
    if (CopyControlTitleAsCFString(control, &title) != noErr || !title) return "(no title)";
    std::string utf8 = TbxCFStringUTF8(title);
    CFRelease(title);
    return utf8;
}

DialogRef MakeAlert(const std::string& message, const std::string& explanation) {
    AlertStdCFStringAlertParamRec param;
    GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
    // -1 asks the standard alert for its standard cancel and other titles. The language test
    // checks these as Cancel and Don't Save; with them, the alert has the three buttons the layout
    // test walks.
    param.cancelText = reinterpret_cast<CFStringRef>(-1);
    param.otherText = reinterpret_cast<CFStringRef>(-1);
    param.cancelButton = kAlertStdAlertCancelButton;
    // An empty explanation is passed as null rather than as an empty CFString.
    CFStringRef cfMessage = CF(message), cfExplanation = explanation.empty() ? nullptr : CF(explanation);
    DialogRef alert = nullptr;
    EXPECT_EQ(CreateStandardAlert(kAlertCautionAlert, cfMessage, cfExplanation, &param, &alert), noErr);
    // Both strings are released right after creation; the explanation is released only when one
    // was made.
    CFRelease(cfMessage);
    if (cfExplanation) CFRelease(cfExplanation);
    // Null when CreateStandardAlert fails, so every caller asserts on the result before using it.
    return alert;
}

class StandardAlertLayout : public TestResourcesSuite {
protected:
    // LC_ALL is set by the button-language test. Unsetting it after each test keeps one language
    // from leaking into later tests of the suite, which share one root and resource file.
    void TearDown() override { unsetenv("LC_ALL"); }
};

// Item indices as the tests read them: three buttons, then the message and explanation text boxes.
enum : DialogItemIndex { kDefault = 1, kCancel = 2, kOther = 3, kMessage = 5, kExplanation = 6 };

TEST_F(StandardAlertLayout, TextBoxesHoldTheWholeTextAndTheButtonsComeBelow) {
    struct Case {
        const char* what;
        std::string message, explanation;
    };
    // The cases cover plain English wrapping, an explanation with many break points, and Japanese.
    // The Japanese text has no spaces, so lines must break between characters.
    const Case cases[] = {
        {"the editor's quit question",
         "Quit without applying? The key assignments you have changed since you last applied them will be lost.", ""},
        {"a message and a long explanation", "An unexpected error occurred. Velkora for X has to quit.",
         "Error codes: 82038, 726030, 726010, 150026, 150044, 150056, 150064, 150072, 15230, 15237, 15243, "
         "-43, -108, -192, -1712, -600, -609, -10818, 82061, 82064, 82070, 82095"},
        {"the quit question in Japanese",
         "\u5909\u66F4\u3092\u9069\u7528\u305B\u305A\u306B\u7D42\u4E86\u3057\u307E\u3059\u304B? "
         "\u6700\u5F8C\u306B\u9069\u7528\u3057\u3066\u304B\u3089\u5909\u66F4\u3057\u305F\u30AD\u30FC\u306E\u5272\u308A"
         "\u5F53\u3066\u306F\u5931\u308F\u308C\u307E\u3059\u3002",
         ""},
        {"a Japanese message and explanation",
         "\u4E88\u671F\u3057\u306A\u3044\u30A8\u30E9\u30FC\u304C\u8D77\u304D\u307E\u3057\u305F\u3002Velkora for X "
         "\u3092\u7D42\u4E86\u3057\u307E\u3059\u3002",
         "Tavlin Quor5 \u306E\u30C9\u30E9\u30A4\u30D0\u304C\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB\u3055\u308C\u3066\u3044"
         "\u307E\u305B\u3093\u3002\u30AD\u30FC\u306E\u5272\u308A\u5F53\u3066\u306F\u7DE8\u96C6\u3067\u304D\u307E\u3059"
         "\u304C\u3001\u6709\u52B9\u306B\u306A\u308B\u306E\u306F\u30C9\u30E9\u30A4\u30D0\u306E\u30A4\u30F3\u30B9\u30C8"
         "\u30FC\u30EB\u5F8C\u3067\u3059\u3002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DialogRef alert = MakeAlert(c.message, c.explanation);
        ASSERT_NE(alert, nullptr);
        WindowRef window = GetDialogWindow(alert);
        ShowWindow(window);
        // The window is shown and drawn before any ink is read, since InkIn reads the window's
        // actual pixels.
        DrawDialog(alert);

        Rect message = ItemBox(alert, kMessage);
        // The message's width is also used below for the explanation's expected height.
        short width = short(message.right - message.left);
        // WrappedTextHeight gives the height the whole message needs at 13 points bold when
        // wrapped at this width. The box must be at least that tall.
        EXPECT_GE(message.bottom - message.top, WrappedTextHeight(c.message, width, 13, bold)) << "the whole message";
        Ink messageInk = InkIn(window, message);
        // Some ink must exist, otherwise the zero edge counts below would hold even for a box that
        // drew nothing.
        EXPECT_GT(messageInk.total, 0);
        EXPECT_EQ(messageInk.rightEdge, 0) << "nothing runs past the right edge";
        EXPECT_EQ(messageInk.bottomEdge, 0) << "no line is cut at the bottom";
        // Tracks the lowest text box; every button must start at or below it.
        short textBottom = message.bottom;
        if (!c.explanation.empty()) {
            Rect explanation = ItemBox(alert, kExplanation);
            // The explanation must start at or below the message's bottom, so the two boxes never
            // overlap.
            EXPECT_GE(explanation.top, message.bottom);
            EXPECT_GE(explanation.bottom - explanation.top, WrappedTextHeight(c.explanation, width, 11, normal));
            Ink explanationInk = InkIn(window, explanation);
            EXPECT_GT(explanationInk.total, 0);
            EXPECT_EQ(explanationInk.rightEdge, 0);
            EXPECT_EQ(explanationInk.bottomEdge, 0);
            textBottom = explanation.bottom;
        }
        Rect content;
        // Only the content's height is compared with the button boxes, since those are measured
        // from the content's top-left.
        GetWindowBounds(window, kWindowContentRgn, &content);
        for (DialogItemIndex button : {kDefault, kCancel, kOther}) {
            Rect box = ItemBox(alert, button);
            EXPECT_GE(box.top, textBottom) << "button " << button;
            EXPECT_LE(box.bottom, content.bottom - content.top) << "button " << button;
        }
        DisposeDialog(alert);
    }
}

TEST_F(StandardAlertLayout, TheMessageIsBold) {
    const std::string text = "Quit without applying?";
    DialogRef alert = MakeAlert(text, "");
    ASSERT_NE(alert, nullptr);
    ShowWindow(GetDialogWindow(alert));
    DrawDialog(alert);
    Rect message = ItemBox(alert, kMessage);
    int drawn = InkIn(GetDialogWindow(alert), message).total;
    // Redraws the same text into a scratch world at the same box, font and size, but in plain
    // face. This gives a baseline to compare the alert's ink against.
    int plain = InkOfDrawing(message, [&] {
        TextFont(systemFont);
        TextSize(13);
        TextFace(normal);
        TbxDrawWrappedText(message, text, false);
    });
    // The baseline must have ink, or any drawn amount would beat it.
    ASSERT_GT(plain, 0);
    // The threshold uses integer math: with 1000 plain pixels, the alert must lay down more than
    // 1150.
    EXPECT_GT(drawn, plain * 115 / 100) << "bold lays down clearly more ink than plain text";
    DisposeDialog(alert);
}

TEST_F(StandardAlertLayout, StandardButtonsSpeakTheUsersLanguage) {
    struct Case {
        const char* language;
        const char* ok;
        const char* cancel;
        const char* dontSave;
    };
    const Case cases[] = {
        {"en_US.UTF-8", "OK", "Cancel", "Don\u2019t Save"},
        {"ja_JP.UTF-8", "OK", "\u30AD\u30E3\u30F3\u30BB\u30EB", "\u4FDD\u5B58\u3057\u306A\u3044"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The locale is set before the alert is made, so the titles are read under that language.
        setenv("LC_ALL", c.language, 1);
        DialogRef alert = MakeAlert("A question", "");
        ASSERT_NE(alert, nullptr);
        // The default button reads OK in both languages.
        EXPECT_EQ(ButtonTitle(alert, kDefault), c.ok);
        EXPECT_EQ(ButtonTitle(alert, kCancel), c.cancel);
        EXPECT_EQ(ButtonTitle(alert, kOther), c.dontSave);
        DisposeDialog(alert);
    }
}

}  // namespace
