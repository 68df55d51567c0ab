// Key names, Mac virtual key codes (US ANSI layout) and the characters they give.
#include "display_internal.h"

#include <toolbox/display.h>
#include <toolbox/events.h>

#include <array>
#include <cctype>
#include <cstring>

namespace {

// One key of the character block: its virtual key code, and the characters it gives without and
// with Shift.
struct CharKey {
    UInt8 keyCode;
    char plain;
    char shifted;
};

// The character keys of the ANSI layout.
constexpr CharKey kCharKeys[] = {
    {0x00, 'a', 'A'}, {0x01, 's', 'S'}, {0x02, 'd', 'D'}, {0x03, 'f', 'F'}, {0x04, 'h', 'H'}, {0x05, 'g', 'G'},
    {0x06, 'z', 'Z'}, {0x07, 'x', 'X'}, {0x08, 'c', 'C'}, {0x09, 'v', 'V'}, {0x0B, 'b', 'B'}, {0x0C, 'q', 'Q'},
    {0x0D, 'w', 'W'}, {0x0E, 'e', 'E'}, {0x0F, 'r', 'R'}, {0x10, 'y', 'Y'}, {0x11, 't', 'T'}, {0x12, '1', '!'},
    {0x13, '2', '@'}, {0x14, '3', '#'}, {0x15, '4', '$'}, {0x16, '6', '^'}, {0x17, '5', '%'}, {0x18, '=', '+'},
    {0x19, '9', '('}, {0x1A, '7', '&'}, {0x1B, '-', '_'}, {0x1C, '8', '*'}, {0x1D, '0', ')'}, {0x1E, ']', '}'},
    {0x1F, 'o', 'O'}, {0x20, 'u', 'U'}, {0x21, '[', '{'}, {0x22, 'i', 'I'}, {0x23, 'p', 'P'}, {0x25, 'l', 'L'},
    {0x26, 'j', 'J'}, {0x27, '\'', '"'}, {0x28, 'k', 'K'}, {0x29, ';', ':'}, {0x2A, '\\', '|'}, {0x2B, ',', '<'},
    {0x2C, '/', '?'}, {0x2D, 'n', 'N'}, {0x2E, 'm', 'M'}, {0x2F, '.', '>'}, {0x32, '`', '~'},
};

// A key found by name in TbxKeyFromName; charCode is the character code the key produces.
struct NamedKey {
    const char* name;
    UInt8 keyCode;
    UInt8 charCode;
};

// Every function key from f1 to f15 yields this same character code, so only the key code tells
// them apart.
constexpr UInt8 kFunctionKeyCharCode = 0x10;

constexpr NamedKey kNamedKeys[] = {
    {"return", 0x24, 0x0D},   {"enter", 0x4C, 0x03},    {"escape", 0x35, 0x1B},  {"tab", 0x30, 0x09},
    {"delete", 0x33, 0x08},   {"space", 0x31, 0x20},    {"left", 0x7B, 0x1C},    {"right", 0x7C, 0x1D},
    {"up", 0x7E, 0x1E},       {"down", 0x7D, 0x1F},     {"home", 0x73, 0x01},    {"end", 0x77, 0x04},
    {"pageup", 0x74, 0x0B},   {"pagedown", 0x79, 0x0C}, {"forwarddelete", 0x75, 0x7F},
    {"help", 0x72, 0x05},     {"clear", 0x47, 0x1B},
    {"f1", 0x7A, kFunctionKeyCharCode},  {"f2", 0x78, kFunctionKeyCharCode},  {"f3", 0x63, kFunctionKeyCharCode},
    {"f4", 0x76, kFunctionKeyCharCode},  {"f5", 0x60, kFunctionKeyCharCode},  {"f6", 0x61, kFunctionKeyCharCode},
    {"f7", 0x62, kFunctionKeyCharCode},  {"f8", 0x64, kFunctionKeyCharCode},  {"f9", 0x65, kFunctionKeyCharCode},
    {"f10", 0x6D, kFunctionKeyCharCode}, {"f11", 0x67, kFunctionKeyCharCode}, {"f12", 0x6F, kFunctionKeyCharCode},
    {"f13", 0x69, kFunctionKeyCharCode}, {"f14", 0x6B, kFunctionKeyCharCode}, {"f15", 0x71, kFunctionKeyCharCode},
};

// Keypad keys: their characters.
constexpr std::pair<UInt8, char> kKeypad[] = {
    {0x41, '.'}, {0x43, '*'}, {0x45, '+'}, {0x4B, '/'}, {0x4E, '-'}, {0x51, '='}, {0x52, '0'}, {0x53, '1'},
    {0x54, '2'}, {0x55, '3'}, {0x56, '4'}, {0x57, '5'}, {0x58, '6'}, {0x59, '7'}, {0x5B, '8'}, {0x5C, '9'},
};

}  // namespace

// A one-character name is looked up as a character, and modifiers gets shiftKey when it is the
// shifted form: "A" gives key 0x00, char 'A' and shiftKey. Longer names match kNamedKeys without
// regard to case and never carry modifiers. An empty name matches nothing and returns false.
// Outputs are written only on success, and any of them may be null.
bool TbxKeyFromName(const std::string& name, UInt8* keyCode, UInt8* charCode, UInt16* modifiers) {
    UInt8 code = 0, ch = 0;
    UInt16 mods = 0;
    bool found = false;
    if (name.size() == 1) {
        char c = name[0];
        for (const CharKey& key : kCharKeys) {
            if (key.plain == c || key.shifted == c) {
                code = key.keyCode;
                ch = UInt8(c);
                mods = key.plain == c ? 0 : shiftKey;
                found = true;
                break;
            }
        }
        // Space is not in kCharKeys, so a single ' ' is handled here; the name "space" reaches the
        // same key through kNamedKeys.
        if (!found && c == ' ') {
            code = 0x31;
            ch = ' ';
            found = true;
        }
    } else {
        std::string lower;
        // The cast to unsigned char keeps tolower defined for bytes above 0x7F.
        for (char c : name) lower.push_back(char(std::tolower(static_cast<unsigned char>(c))));
        for (const NamedKey& key : kNamedKeys) {
            if (lower == key.name) {
                code = key.keyCode;
                ch = key.charCode;
                found = true;
                break;
            }
        }
    }
    if (!found) return false;
    if (keyCode) *keyCode = code;
    if (charCode) *charCode = ch;
    if (modifiers) *modifiers = mods;
    return true;
}

// Searches the character keys first, then the named keys, then the keypad, and returns 0 when the
// key gives no character. Either Shift key selects the shifted character, and Caps Lock uppercases
// letters only. Example: Control with 'm' uppercases it to 'M' (0x4D), and masking with 0x1F gives
// 0x0D.
UInt8 TbxCharForKeyCode(UInt8 keyCode, UInt16 modifiers) {
    bool shifted = (modifiers & (shiftKey | rightShiftKey)) != 0;
    for (const CharKey& key : kCharKeys) {
        if (key.keyCode != keyCode) continue;
        char c = shifted ? key.shifted : key.plain;
        if ((modifiers & alphaLock) && std::isalpha(static_cast<unsigned char>(c)))
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // Control with a letter (or one of @[\]^_) gives the control character, as Control-M gives Return.
        if ((modifiers & (controlKey | rightControlKey)) && c >= 0x40 && c != '`')
            return UInt8(std::toupper(static_cast<unsigned char>(c)) & 0x1F);
        // Without Control, or for characters below 0x40 such as digits, the plain or shifted
        // character is returned unchanged; '`' is left out of the Control rule because 0x60 & 0x1F
        // would give 0.
        return UInt8(c);
    }
    // Named keys and keypad keys ignore every modifier, so Shift-Return still gives 0x0D.
    for (const NamedKey& key : kNamedKeys)
        if (key.keyCode == keyCode) return key.charCode;
    for (const auto& [code, c] : kKeypad)
        if (code == keyCode) return UInt8(c);
    return 0;
}

// Builds a 256-entry table on the first call, with every slot set to 0xFF until filled; usages of
// 256 and above also give 0xFF.
UInt8 TbxKeyCodeForHIDUsage(UInt16 usage) {
    static const std::array<UInt8, 256> table = [] {
        std::array<UInt8, 256> t;
        t.fill(0xFF);
        const UInt8 letters[26] = {0x00, 0x0B, 0x08, 0x02, 0x0E, 0x03, 0x05, 0x04, 0x22, 0x26, 0x28, 0x25, 0x2E,
                                   0x2D, 0x1F, 0x23, 0x0C, 0x0F, 0x01, 0x11, 0x20, 0x09, 0x0D, 0x07, 0x10, 0x06};
        // The 26 letter entries fill consecutive usages starting at 0x04, and the 10 digit entries
        // fill those starting at 0x1E.
        for (int i = 0; i < 26; ++i) t[0x04 + i] = letters[i];
        const UInt8 digits[10] = {0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19, 0x1D};
        for (int i = 0; i < 10; ++i) t[0x1E + i] = digits[i];
        const std::pair<UInt8, UInt8> rest[] = {
            {0x28, 0x24}, {0x29, 0x35}, {0x2A, 0x33}, {0x2B, 0x30}, {0x2C, 0x31}, {0x2D, 0x1B}, {0x2E, 0x18},
            {0x2F, 0x21}, {0x30, 0x1E}, {0x31, 0x2A}, {0x32, 0x2A}, {0x33, 0x29}, {0x34, 0x27}, {0x35, 0x32},
            {0x36, 0x2B}, {0x37, 0x2F}, {0x38, 0x2C}, {0x39, 0x39}, {0x3A, 0x7A}, {0x3B, 0x78}, {0x3C, 0x63},
            {0x3D, 0x76}, {0x3E, 0x60}, {0x3F, 0x61}, {0x40, 0x62}, {0x41, 0x64}, {0x42, 0x65}, {0x43, 0x6D},
            {0x44, 0x67}, {0x45, 0x6F}, {0x46, 0x69}, {0x47, 0x6B}, {0x48, 0x71}, {0x49, 0x72}, {0x4A, 0x73},
            {0x4B, 0x74}, {0x4C, 0x75}, {0x4D, 0x77}, {0x4E, 0x79}, {0x4F, 0x7C}, {0x50, 0x7B}, {0x51, 0x7D},
            {0x52, 0x7E}, {0x53, 0x47}, {0x54, 0x4B}, {0x55, 0x43}, {0x56, 0x4E}, {0x57, 0x45}, {0x58, 0x4C},
            {0x59, 0x53}, {0x5A, 0x54}, {0x5B, 0x55}, {0x5C, 0x56}, {0x5D, 0x57}, {0x5E, 0x58}, {0x5F, 0x59},
            {0x60, 0x5B}, {0x61, 0x5C}, {0x62, 0x52}, {0x63, 0x41}, {0x64, 0x0A}, {0x67, 0x51}, {0x68, 0x69},
            {0x69, 0x6B}, {0x6A, 0x71}, {0x6B, 0x6A}, {0x6C, 0x40}, {0x6D, 0x4F}, {0x6E, 0x50}, {0x87, 0x5E},
            {0x89, 0x5D}, {0x90, 0x68}, {0x91, 0x66}, {0xE0, 0x3B}, {0xE1, 0x38}, {0xE2, 0x3A}, {0xE3, 0x37},
            {0xE4, 0x3E}, {0xE5, 0x3C}, {0xE6, 0x3D}, {0xE7, 0x36},
        };
        // Each pair sets the slot of its usage, and usages that are listed nowhere keep 0xFF.
        for (const auto& [usage, code] : rest) t[usage] = code;
        return t;
    }();
    return usage < 256 ? table[usage] : 0xFF;
}
