// The characters and dialog buttons keys stand for.
#include "framework/key_events.h"

#include <gtest/gtest.h>

TEST(KeyEvents, CharactersAndButtonsOfKeys) {
    struct Case {
        UInt8 charCode;
        EventModifiers modifiers;
        SInt8 character;
        SInt16 button;
    };
    const Case cases[] = {
        {3, 0, 3, 1},                        // Enter
        {13, 0, 13, 1},                      // Return
        {13, controlKey, 13, 1},             // Control-M as the keyboard gives it
        {'m', controlKey | cmdKey, 13, 1},   // Command-Control-M
        {27, 0, 27, 2},                      // Escape
        {'.', cmdKey, 27, 2},                // Command-period
        {'.', 0, '.', 0},
        {'m', cmdKey, 'm', 0},               // Command-M alone is no Return
        {'a', 0, 'a', 0},
    };
    for (const Case& c : cases) {
        EventRecord event{keyDown, UInt32(c.charCode), 0, {0, 0}, c.modifiers};
        EXPECT_EQ(Convert_Eventto_Char(&event), c.character) << int(c.charCode) << " " << c.modifiers;
        EXPECT_EQ(Get_Keybutton(&event), c.button) << int(c.charCode) << " " << c.modifiers;
    }
    EXPECT_EQ(Convert_Eventto_Char(nullptr), 0);
    EXPECT_EQ(Get_Keybutton(nullptr), 0);
}
