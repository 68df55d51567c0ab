/*
 * Stands in for a virtual keyboard: RecordingSink takes the events a KeySink would get and, with
 * no kernel device behind it, tracks which keys are down, hands each event to an onRecord hook
 * and, when keep is set, stores it for Text() to print with LinuxKeyName's names. Lights flow the
 * other way through a socket pair: SendLed writes an LED event and a report into one end, to come
 * out at the other. RecordingSinkFactory makes the sinks, lists them by index until each is
 * destroyed, and can be told to fail its next creation; a sink's failWith likewise fails its next
 * call.
 */
#include "recording_sink.h"

#include <linux/input.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace bridge {

namespace {

// One row of the name table; the rows below must stay sorted by ascending code, because
// LinuxKeyName finds them by binary search.
struct KeyName {
    uint16_t code;
    const char* name;  // without "KEY_"
};

// The key names of <linux/input-event-codes.h> (the first name of each code), for records a person reads.
constexpr KeyName kKeyNames[] = {
    {1, "ESC"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"}, {11, "0"},
    {12, "MINUS"}, {13, "EQUAL"}, {14, "BACKSPACE"}, {15, "TAB"}, {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"},
    {20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "LEFTBRACE"}, {27, "RIGHTBRACE"},
    {28, "ENTER"}, {29, "LEFTCTRL"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"},
    {37, "K"}, {38, "L"}, {39, "SEMICOLON"}, {40, "APOSTROPHE"}, {41, "GRAVE"}, {42, "LEFTSHIFT"}, {43, "BACKSLASH"},
    {44, "Z"}, {45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, "COMMA"}, {52, "DOT"},
    {53, "SLASH"}, {54, "RIGHTSHIFT"}, {55, "KPASTERISK"}, {56, "LEFTALT"}, {57, "SPACE"}, {58, "CAPSLOCK"},
    {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"},
    {68, "F10"}, {69, "NUMLOCK"}, {70, "SCROLLLOCK"}, {71, "KP7"}, {72, "KP8"}, {73, "KP9"}, {74, "KPMINUS"},
    {75, "KP4"}, {76, "KP5"}, {77, "KP6"}, {78, "KPPLUS"}, {79, "KP1"}, {80, "KP2"}, {81, "KP3"}, {82, "KP0"},
    {83, "KPDOT"}, {85, "ZENKAKUHANKAKU"}, {86, "102ND"}, {87, "F11"}, {88, "F12"}, {89, "RO"}, {90, "KATAKANA"},
    {91, "HIRAGANA"}, {92, "HENKAN"}, {93, "KATAKANAHIRAGANA"}, {94, "MUHENKAN"}, {95, "KPJPCOMMA"}, {96, "KPENTER"},
    {97, "RIGHTCTRL"}, {98, "KPSLASH"}, {99, "SYSRQ"}, {100, "RIGHTALT"}, {101, "LINEFEED"}, {102, "HOME"},
    {103, "UP"}, {104, "PAGEUP"}, {105, "LEFT"}, {106, "RIGHT"}, {107, "END"}, {108, "DOWN"}, {109, "PAGEDOWN"},
    {110, "INSERT"}, {111, "DELETE"}, {112, "MACRO"}, {113, "MUTE"}, {114, "VOLUMEDOWN"}, {115, "VOLUMEUP"},
    {116, "POWER"}, {117, "KPEQUAL"}, {118, "KPPLUSMINUS"}, {119, "PAUSE"}, {120, "SCALE"}, {121, "KPCOMMA"},
    {122, "HANGEUL"}, {123, "HANJA"}, {124, "YEN"}, {125, "LEFTMETA"}, {126, "RIGHTMETA"}, {127, "COMPOSE"},
    {128, "STOP"}, {129, "AGAIN"}, {130, "PROPS"}, {131, "UNDO"}, {132, "FRONT"}, {133, "COPY"}, {134, "OPEN"},
    {135, "PASTE"}, {136, "FIND"}, {137, "CUT"}, {138, "HELP"}, {139, "MENU"}, {140, "CALC"}, {141, "SETUP"},
    {142, "SLEEP"}, {143, "WAKEUP"}, {144, "FILE"}, {145, "SENDFILE"}, {146, "DELETEFILE"}, {147, "XFER"},
    {148, "PROG1"}, {149, "PROG2"}, {150, "WWW"}, {151, "MSDOS"}, {152, "COFFEE"}, {153, "ROTATE_DISPLAY"},
    {154, "CYCLEWINDOWS"}, {155, "MAIL"}, {156, "BOOKMARKS"}, {157, "COMPUTER"}, {158, "BACK"}, {159, "FORWARD"},
    {160, "CLOSECD"}, {161, "EJECTCD"}, {162, "EJECTCLOSECD"}, {163, "NEXTSONG"}, {164, "PLAYPAUSE"},
    {165, "PREVIOUSSONG"}, {166, "STOPCD"}, {167, "RECORD"}, {168, "REWIND"}, {169, "PHONE"}, {170, "ISO"},
    {171, "CONFIG"}, {172, "HOMEPAGE"}, {173, "REFRESH"}, {174, "EXIT"}, {175, "MOVE"}, {176, "EDIT"},
    {177, "SCROLLUP"}, {178, "SCROLLDOWN"}, {179, "KPLEFTPAREN"}, {180, "KPRIGHTPAREN"}, {181, "NEW"}, {182, "REDO"},
    {183, "F13"}, {184, "F14"}, {185, "F15"}, {186, "F16"}, {187, "F17"}, {188, "F18"}, {189, "F19"}, {190, "F20"},
    {191, "F21"}, {192, "F22"}, {193, "F23"}, {194, "F24"}, {200, "PLAYCD"}, {201, "PAUSECD"}, {202, "PROG3"},
    {203, "PROG4"}, {204, "ALL_APPLICATIONS"}, {205, "SUSPEND"}, {206, "CLOSE"}, {207, "PLAY"}, {208, "FASTFORWARD"},
    {209, "BASSBOOST"}, {210, "PRINT"}, {211, "HP"}, {212, "CAMERA"}, {213, "SOUND"}, {214, "QUESTION"},
    {215, "EMAIL"}, {216, "CHAT"}, {217, "SEARCH"}, {218, "CONNECT"}, {219, "FINANCE"}, {220, "SPORT"},
    {221, "SHOP"}, {222, "ALTERASE"}, {223, "CANCEL"}, {224, "BRIGHTNESSDOWN"}, {225, "BRIGHTNESSUP"},
    {226, "MEDIA"}, {227, "SWITCHVIDEOMODE"}, {228, "KBDILLUMTOGGLE"}, {229, "KBDILLUMDOWN"}, {230, "KBDILLUMUP"},
    {231, "SEND"}, {232, "REPLY"}, {233, "FORWARDMAIL"}, {234, "SAVE"}, {235, "DOCUMENTS"}, {236, "BATTERY"},
    {237, "BLUETOOTH"}, {238, "WLAN"}, {239, "UWB"}, {240, "UNKNOWN"}, {241, "VIDEO_NEXT"}, {242, "VIDEO_PREV"},
    {243, "BRIGHTNESS_CYCLE"}, {244, "BRIGHTNESS_AUTO"}, {245, "DISPLAY_OFF"}, {246, "WWAN"}, {247, "RFKILL"},
    {248, "MICMUTE"}, {352, "OK"}, {353, "SELECT"}, {354, "GOTO"}, {355, "CLEAR"}, {356, "POWER2"}, {357, "OPTION"},
    {358, "INFO"}, {359, "TIME"}, {360, "VENDOR"}, {361, "ARCHIVE"}, {362, "PROGRAM"}, {363, "CHANNEL"},
    {364, "FAVORITES"}, {365, "EPG"}, {366, "PVR"}, {367, "MHP"}, {368, "LANGUAGE"}, {369, "TITLE"},
    {370, "SUBTITLE"}, {371, "ANGLE"}, {372, "FULL_SCREEN"}, {373, "MODE"}, {374, "KEYBOARD"}, {375, "ASPECT_RATIO"},
    {376, "PC"}, {377, "TV"}, {378, "TV2"}, {379, "VCR"}, {380, "VCR2"}, {381, "SAT"}, {382, "SAT2"}, {383, "CD"},
    {384, "TAPE"}, {385, "RADIO"}, {386, "TUNER"}, {387, "PLAYER"}, {388, "TEXT"}, {389, "DVD"}, {390, "AUX"},
    {391, "MP3"}, {392, "AUDIO"}, {393, "VIDEO"}, {394, "DIRECTORY"}, {395, "LIST"}, {396, "MEMO"},
    {397, "CALENDAR"}, {398, "RED"}, {399, "GREEN"}, {400, "YELLOW"}, {401, "BLUE"}, {402, "CHANNELUP"},
    {403, "CHANNELDOWN"}, {404, "FIRST"}, {405, "LAST"}, {406, "AB"}, {407, "NEXT"}, {408, "RESTART"}, {409, "SLOW"},
    {410, "SHUFFLE"}, {411, "BREAK"}, {412, "PREVIOUS"}, {413, "DIGITS"}, {414, "TEEN"}, {415, "TWEN"},
    {416, "VIDEOPHONE"}, {417, "GAMES"}, {418, "ZOOMIN"}, {419, "ZOOMOUT"}, {420, "ZOOMRESET"},
    {421, "WORDPROCESSOR"}, {422, "EDITOR"}, {423, "SPREADSHEET"}, {424, "GRAPHICSEDITOR"}, {425, "PRESENTATION"},
    {426, "DATABASE"}, {427, "NEWS"}, {428, "VOICEMAIL"}, {429, "ADDRESSBOOK"}, {430, "MESSENGER"},
    {431, "DISPLAYTOGGLE"}, {432, "SPELLCHECK"}, {433, "LOGOFF"}, {434, "DOLLAR"}, {435, "EURO"}, {436, "FRAMEBACK"},
    {437, "FRAMEFORWARD"}, {438, "CONTEXT_MENU"}, {439, "MEDIA_REPEAT"}, {440, "10CHANNELSUP"},
    {441, "10CHANNELSDOWN"}, {442, "IMAGES"}, {444, "NOTIFICATION_CENTER"}, {445, "PICKUP_PHONE"},
    {446, "HANGUP_PHONE"}, {447, "LINK_PHONE"}, {448, "DEL_EOL"}, {449, "DEL_EOS"}, {450, "INS_LINE"},
    {451, "DEL_LINE"}, {464, "FN"}, {465, "FN_ESC"}, {466, "FN_F1"}, {467, "FN_F2"}, {468, "FN_F3"}, {469, "FN_F4"},
    {470, "FN_F5"}, {471, "FN_F6"}, {472, "FN_F7"}, {473, "FN_F8"}, {474, "FN_F9"}, {475, "FN_F10"}, {476, "FN_F11"},
    {477, "FN_F12"}, {478, "FN_1"}, {479, "FN_2"}, {480, "FN_D"}, {481, "FN_E"}, {482, "FN_F"}, {483, "FN_S"},
    {484, "FN_B"}, {485, "FN_RIGHT_SHIFT"}, {497, "BRL_DOT1"}, {498, "BRL_DOT2"}, {499, "BRL_DOT3"},
    {500, "BRL_DOT4"}, {501, "BRL_DOT5"}, {502, "BRL_DOT6"}, {503, "BRL_DOT7"}, {504, "BRL_DOT8"}, {505, "BRL_DOT9"},
    {506, "BRL_DOT10"}, {512, "NUMERIC_0"}, {513, "NUMERIC_1"}, {514, "NUMERIC_2"}, {515, "NUMERIC_3"},
    {516, "NUMERIC_4"}, {517, "NUMERIC_5"}, {518, "NUMERIC_6"}, {519, "NUMERIC_7"}, {520, "NUMERIC_8"},
    {521, "NUMERIC_9"}, {522, "NUMERIC_STAR"}, {523, "NUMERIC_POUND"}, {524, "NUMERIC_A"}, {525, "NUMERIC_B"},
    {526, "NUMERIC_C"}, {527, "NUMERIC_D"}, {528, "CAMERA_FOCUS"}, {529, "WPS_BUTTON"}, {530, "TOUCHPAD_TOGGLE"},
    {531, "TOUCHPAD_ON"}, {532, "TOUCHPAD_OFF"}, {533, "CAMERA_ZOOMIN"}, {534, "CAMERA_ZOOMOUT"}, {535, "CAMERA_UP"},
    {536, "CAMERA_DOWN"}, {537, "CAMERA_LEFT"}, {538, "CAMERA_RIGHT"}, {539, "ATTENDANT_ON"}, {540, "ATTENDANT_OFF"},
    {541, "ATTENDANT_TOGGLE"}, {542, "LIGHTS_TOGGLE"}, {560, "ALS_TOGGLE"}, {561, "ROTATE_LOCK_TOGGLE"},
    {562, "REFRESH_RATE_TOGGLE"}, {576, "BUTTONCONFIG"}, {577, "TASKMANAGER"}, {578, "JOURNAL"},
    {579, "CONTROLPANEL"}, {580, "APPSELECT"}, {581, "SCREENSAVER"}, {582, "VOICECOMMAND"}, {583, "ASSISTANT"},
    {584, "KBD_LAYOUT_NEXT"}, {585, "EMOJI_PICKER"}, {586, "DICTATE"}, {592, "BRIGHTNESS_MIN"},
    {593, "BRIGHTNESS_MAX"}, {608, "KBDINPUTASSIST_PREV"}, {609, "KBDINPUTASSIST_NEXT"},
    {610, "KBDINPUTASSIST_PREVGROUP"}, {611, "KBDINPUTASSIST_NEXTGROUP"}, {612, "KBDINPUTASSIST_ACCEPT"},
    {613, "KBDINPUTASSIST_CANCEL"}, {614, "RIGHT_UP"}, {615, "RIGHT_DOWN"}, {616, "LEFT_UP"}, {617, "LEFT_DOWN"},
    {618, "ROOT_MENU"}, {619, "MEDIA_TOP_MENU"}, {620, "NUMERIC_11"}, {621, "NUMERIC_12"}, {622, "AUDIO_DESC"},
    {623, "3D_MODE"}, {624, "NEXT_FAVORITE"}, {625, "STOP_RECORD"}, {626, "PAUSE_RECORD"}, {627, "VOD"},
    {628, "UNMUTE"}, {629, "FASTREVERSE"}, {630, "SLOWREVERSE"}, {631, "DATA"}, {632, "ONSCREEN_KEYBOARD"},
    {633, "PRIVACY_SCREEN_TOGGLE"}, {634, "SELECTIVE_SCREENSHOT"}, {635, "NEXT_ELEMENT"}, {636, "PREVIOUS_ELEMENT"},
    {637, "AUTOPILOT_ENGAGE_TOGGLE"}, {638, "MARK_WAYPOINT"}, {639, "SOS"}, {640, "NAV_CHART"},
    {641, "FISHING_CHART"}, {642, "SINGLE_RANGE_RADAR"}, {643, "DUAL_RANGE_RADAR"}, {644, "RADAR_OVERLAY"},
    {645, "TRADITIONAL_SONAR"}, {646, "CLEARVU_SONAR"}, {647, "SIDEVU_SONAR"}, {648, "NAV_INFO"},
    {649, "BRIGHTNESS_MENU"}, {656, "MACRO1"}, {657, "MACRO2"}, {658, "MACRO3"}, {659, "MACRO4"}, {660, "MACRO5"},
    {661, "MACRO6"}, {662, "MACRO7"}, {663, "MACRO8"}, {664, "MACRO9"}, {665, "MACRO10"}, {666, "MACRO11"},
    {667, "MACRO12"}, {668, "MACRO13"}, {669, "MACRO14"}, {670, "MACRO15"}, {671, "MACRO16"}, {672, "MACRO17"},
    {673, "MACRO18"}, {674, "MACRO19"}, {675, "MACRO20"}, {676, "MACRO21"}, {677, "MACRO22"}, {678, "MACRO23"},
    {679, "MACRO24"}, {680, "MACRO25"}, {681, "MACRO26"}, {682, "MACRO27"}, {683, "MACRO28"}, {684, "MACRO29"},
    {685, "MACRO30"}, {688, "MACRO_RECORD_START"}, {689, "MACRO_RECORD_STOP"}, {690, "MACRO_PRESET_CYCLE"},
    {691, "MACRO_PRESET1"}, {692, "MACRO_PRESET2"}, {693, "MACRO_PRESET3"}, {696, "KBD_LCD_MENU1"},
    {697, "KBD_LCD_MENU2"}, {698, "KBD_LCD_MENU3"}, {699, "KBD_LCD_MENU4"}, {700, "KBD_LCD_MENU5"},
};

}  // namespace

// A listed code gives its prefixed name, 30 gives "KEY_A"; any other falls back to the number, so
// 84, which has no row, gives "KEY_84".
std::string LinuxKeyName(uint16_t code) {
    // lower_bound returns the first row whose code is not less than the one asked for, which may
    // be a larger code or the end, hence the two checks next.
    auto it = std::lower_bound(std::begin(kKeyNames), std::end(kKeyNames), code,
                               [](const KeyName& entry, uint16_t c) { return entry.code < c; });
    if (it != std::end(kKeyNames) && it->code == code) return std::string("KEY_") + it->name;
    return "KEY_" + std::to_string(code);
}

RecordingSink::RecordingSink(SinkSpec spec) : spec_(std::move(spec)) {
    // Both ends are non-blocking, so neither SendLed nor a reader of the other end waits; when the
    // pair cannot be made both ends are -1, which SendLed and RecordingSinkFactory::Create check.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, ledFd_) != 0) ledFd_[0] = ledFd_[1] = -1;
}

RecordingSink::~RecordingSink() {
    // The hook runs before the ends are closed; for a sink from the factory it clears the
    // factory's pointer to this one.
    if (onDestroy) onDestroy();
    for (int fd : ledFd_)
        if (fd >= 0) close(fd);
}

SinkIdentity RecordingSink::Identity() const {
    SinkIdentity identity;
    // Fixed and the same for every recording sink; the devnode stays empty, and the identity is
    // the spec's as given.
    identity.syspath = "/sys/devices/virtual/input/recording";
    identity.identity = spec_.identity;
    return identity;
}

int RecordingSink::record(uint16_t type, uint16_t code, int32_t value) {
    // Fails exactly one call: the value is returned and reset to 0, and that call leaves no record
    // and no change to down_. With failWith at 5, the next Emit or Sync returns 5 and the one
    // after records normally.
    if (failWith) return std::exchange(failWith, 0);
    SinkRecord r{type, code, value};
    // down_ follows the last value sent per key: 1 adds the code, 0 removes it, a repeat value of
    // 2 leaves it in; SYN records never touch it.
    if (type == EV_KEY) {
        if (value) down_.insert(code);
        else down_.erase(code);
    }
    // The hook sees every record whether or not keep stores it, so events can be watched without
    // the list growing.
    if (onRecord) onRecord(r);
    if (keep) records_.push_back(r);
    return 0;
}

int RecordingSink::Emit(uint16_t type, uint16_t code, int32_t value) { return record(type, code, value); }

// Emit and Sync share record(), so a pending failWith fails whichever of the two comes next.
int RecordingSink::Sync() { return record(EV_SYN, SYN_REPORT, 0); }

// One line per stored record: a key gives "KEY_A 1", a report "SYN", any other type its three
// numbers, so EV_LED (17) code 0 value 1 gives "type 17 0 1".
std::string RecordingSink::Text() const {
    std::string text;
    for (const SinkRecord& r : records_) {
        if (r.type == EV_SYN) text += "SYN\n";
        else if (r.type == EV_KEY) text += LinuxKeyName(r.code) + " " + std::to_string(r.value) + "\n";
        else text += "type " + std::to_string(r.type) + " " + std::to_string(r.code) + " " + std::to_string(r.value) + "\n";
    }
    return text;
}

bool RecordingSink::SendLed(uint16_t code, bool on) {
    if (ledFd_[1] < 0) return false;
    // The same two-event shape IoctlEvdevControl::SetLed writes to a real node: the LED event,
    // then a SYN_REPORT.
    input_event events[2] = {};
    events[0].type = EV_LED;
    events[0].code = code;
    events[0].value = on ? 1 : 0;
    events[1].type = EV_SYN;
    events[1].code = SYN_REPORT;
    // Non-blocking: a full socket buffer or a short write gives false, never a wait.
    return write(ledFd_[1], events, sizeof events) == ssize_t(sizeof events);
}

std::unique_ptr<KeySink> RecordingSinkFactory::Create(const SinkSpec& spec, std::string& error) {
    // The error text is used once and cleared, so the creation after it goes ahead.
    if (!failNext.empty()) {
        error = std::exchange(failNext, "");
        return nullptr;
    }
    auto sink = std::make_unique<RecordingSink>(spec);
    // A sink whose socket pair failed is discarded here, before it is ever listed in made.
    if (sink->LedFd() < 0) {
        error = std::string("no socket pair: ") + std::strerror(errno);
        return nullptr;
    }
    // One slot per sink created, in order; a destroyed sink leaves null in its slot instead of
    // being erased, so the other indexes stay valid.
    made.push_back(sink.get());
    // The lambda holds the factory's this and the slot index, so the factory is reached whenever
    // this sink is destroyed.
    sink->onDestroy = [this, index = made.size() - 1] { made[index] = nullptr; };
    // Runs once the sink is listed and wired to clear its slot, before it goes back to the caller.
    if (onCreate) onCreate(*sink);
    return sink;
}

}  // namespace bridge
