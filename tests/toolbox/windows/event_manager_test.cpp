// The Event Manager in process: raw input taken step by step, the queue, masks, null and mouse-moved events,
// ticks, cursors and the beep count.
#include "headless_world.h"

#include <toolbox/display.h>
#include <toolbox/runloop.h>

namespace {

void queue(TbxInputKind kind, short h, short v, UInt16 modifiers = 0) {
    TbxInputEvent e;
    e.kind = kind;
    // Point lists v before h, so the arguments are stored swapped.
    e.where = Point{v, h};
    e.modifiers = modifiers;
    TbxQueueInput(e);
}

void queueKey(UInt8 code, UInt8 ch, UInt16 modifiers = 0, TbxInputKind kind = TbxInputKind::KeyDown) {
    TbxInputEvent e;
    e.kind = kind;
    e.keyCode = code;
    e.charCode = ch;
    e.modifiers = modifiers;
    TbxQueueInput(e);
}

}  // namespace

using EventManager = HeadlessWorld;

TEST_F(EventManager, ModalLoopsSeeEveryStepOfADrag) {
    queue(TbxInputKind::MouseMove, 100, 100);
    queue(TbxInputKind::MouseDown, 100, 100, shiftKey);
    // The five moves keep shift held and put the mouse at h 110, 120, 130, 140 and 150.
    for (short i = 1; i <= 5; ++i) queue(TbxInputKind::MouseMove, short(100 + i * 10), 100, shiftKey);
    queue(TbxInputKind::MouseUp, 150, 100);
    EventRecord event;
    ASSERT_TRUE(GetNextEvent(everyEvent, &event));
    EXPECT_EQ(event.what, mouseDown);
    EXPECT_EQ(event.where.h, 100);
    EXPECT_EQ(event.modifiers & btnState, 0);  // the button is down
    EXPECT_TRUE(event.modifiers & shiftKey);
    std::vector<short> seen;
    Point p;
    // Each WaitMouseUp call takes one raw input step, so the loop sees every move; it ends when it
    // takes the mouse-up.
    while (WaitMouseUp()) {
        GetGlobalMouse(&p);
        seen.push_back(p.h);
    }
    // The final mouse-up also lies at 150, but the loop records only the positions read while the
    // button was still down.
    EXPECT_EQ(seen, (std::vector<short>{110, 120, 130, 140, 150}));
    EXPECT_FALSE(Button());
    // WaitMouseUp took the mouse-up event.
    EXPECT_FALSE(GetNextEvent(mUpMask, &event));
}

TEST_F(EventManager, KeysMasksAndTheQueue) {
    queueKey(0x00, 'a');
    queueKey(0x00, 'a', 0, TbxInputKind::KeyUp);
    queueKey(0x0C, 'q', cmdKey);
    EventRecord event;
    // EventAvail leaves the event where it is.
    ASSERT_TRUE(EventAvail(keyDownMask, &event));
    ASSERT_TRUE(EventAvail(keyDownMask, &event));
    ASSERT_TRUE(GetNextEvent(keyDownMask, &event));
    // The character sits in the low byte of the message and the key code in the byte above it.
    EXPECT_EQ(event.message & charCodeMask, UInt32('a'));
    EXPECT_EQ((event.message & keyCodeMask) >> 8, 0x00u);
    // Key-up events are outside the system event mask at first: none was queued.
    ASSERT_TRUE(GetNextEvent(everyEvent, &event));
    EXPECT_EQ(event.what, keyDown);
    // IsCmdChar is true only because the 'q' event carries cmdKey.
    EXPECT_TRUE(IsCmdChar(&event, 'q'));
    EXPECT_FALSE(GetNextEvent(keyUpMask, &event));
    // With key-ups enabled, a key-up queued after this point does arrive; the mask is then put
    // back without them.
    SetEventMask(everyEvent);
    queueKey(0x01, 's', 0, TbxInputKind::KeyUp);
    EXPECT_TRUE(GetNextEvent(keyUpMask, &event));
    SetEventMask(EventMask(everyEvent & ~keyUpMask));
    // FlushEvents removes what the mask names, up to the stop mask.
    PostEvent(mouseDown, 0);
    PostEvent(keyDown, 'x');
    PostEvent(mouseDown, 0);
    // FlushEvents removes mouse-downs only until it reaches the first key-down, so the second
    // mouse-down, behind the key-down, stays queued.
    FlushEvents(mDownMask, keyDownMask);
    ASSERT_TRUE(GetNextEvent(everyEvent, &event));
    EXPECT_EQ(event.what, keyDown);
    ASSERT_TRUE(GetNextEvent(everyEvent, &event));
    EXPECT_EQ(event.what, mouseDown);
    // The restored mask excludes key-ups, so posting one is refused.
    EXPECT_EQ(PostEvent(keyUp, 0), evtNotEnb);
}

TEST_F(EventManager, GetKeysShowsHeldKeysAndModifiers) {
    queueKey(0x24, 0x0D, optionKey);
    EventRecord event;
    ASSERT_TRUE(GetNextEvent(keyDownMask, &event));
    KeyMap keys;
    GetKeys(keys);
    auto bytes = reinterpret_cast<const UInt8*>(keys);
    // Key code 0x24 is bit 4 of byte 4: the byte is code >> 3 and the bit is code & 7.
    EXPECT_TRUE(bytes[0x24 >> 3] & (1 << (0x24 & 7)));
    EXPECT_TRUE(bytes[0x3A >> 3] & (1 << (0x3A & 7)));  // option
    EXPECT_EQ(GetCurrentKeyModifiers(), UInt32(optionKey));
    queueKey(0x24, 0x0D, 0, TbxInputKind::KeyUp);
    // The result is not checked; only taking the key-up, which must clear the held key's bit,
    // matters here.
    GetNextEvent(everyEvent, &event);
    GetKeys(keys);
    EXPECT_FALSE(bytes[0x24 >> 3] & (1 << (0x24 & 7)));
}

TEST_F(EventManager, NullEventsAfterTheSleepAndMouseMovedOutsideTheRegion) {
    EventRecord event;
    UInt32 before = TickCount();
    EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 6, nullptr));
    EXPECT_EQ(event.what, nullEvent);
    // A 6-tick sleep is checked against 5 ticks, allowing one tick of rounding in TickCount.
    EXPECT_GE(TickCount() - before, 5u);
    RgnHandle region = NewRgn();
    SetRectRgn(region, 0, 0, 50, 50);
    // The mouse at (300, 300) lies outside the 50-by-50 region, so WaitNextEvent reports a
    // mouse-moved event at once even with no sleep.
    queue(TbxInputKind::MouseMove, 300, 300);
    ASSERT_TRUE(WaitNextEvent(everyEvent, &event, 0, region));
    EXPECT_EQ(event.what, osEvt);
    EXPECT_EQ(event.message >> 24, UInt32(mouseMovedMessage));
    // Once the region covers the whole 1024-by-768 screen the mouse is inside it, so no
    // mouse-moved event comes.
    SetRectRgn(region, 0, 0, 1024, 768);
    EXPECT_FALSE(WaitNextEvent(everyEvent, &event, 0, region));
    DisposeRgn(region);
}

TEST_F(EventManager, FocusGivesSuspendAndResume) {
    TbxInputEvent e;
    e.kind = TbxInputKind::FocusOut;
    TbxQueueInput(e);
    EventRecord event;
    ASSERT_TRUE(GetNextEvent(osMask, &event));
    // A suspend has resumeFlag clear; the resume further down sets it.
    EXPECT_EQ(event.message, UInt32(suspendResumeMessage) << 24);
    EXPECT_FALSE(TbxDisplayHasFocus());
    e.kind = TbxInputKind::FocusIn;
    TbxQueueInput(e);
    ASSERT_TRUE(GetNextEvent(osMask, &event));
    EXPECT_EQ(event.message, (UInt32(suspendResumeMessage) << 24) | resumeFlag);
    EXPECT_TRUE(TbxDisplayHasFocus());
}

TEST_F(EventManager, BeepsAreCountedAndCursorsKept) {
    UInt32 before = TbxSysBeepCount();
    SysBeep(1);
    SysBeep(1);
    // The count is compared with its value before the two beeps, so the test does not depend on
    // where it starts.
    EXPECT_EQ(TbxSysBeepCount(), before + 2);
    EXPECT_EQ(SetThemeCursor(kThemeWatchCursor), noErr);
    EXPECT_EQ(TbxCurrentThemeCursor(), kThemeWatchCursor);
    InitCursor();
    EXPECT_EQ(TbxCurrentThemeCursor(), kThemeArrowCursor);
    CursHandle watch = GetCursor(watchCursor);
    ASSERT_NE(watch, nullptr);
    // Setting the watch 'CURS' data must be recognised as the watch theme cursor.
    SetCursor(*watch);
    EXPECT_EQ(TbxCurrentThemeCursor(), kThemeWatchCursor);
    EXPECT_EQ(GetCursor(99), nullptr);
    // 500 is outside the theme cursor range and must give an error, not change the cursor.
    EXPECT_EQ(SetThemeCursor(500), themeBadCursorIndexErr);
}

TEST(KeyNames, NamesAndCharactersGiveAnsiKeyCodes) {
    struct Case {
        const char* name;
        UInt8 code, ch;
        UInt16 mods;
    };
    const Case cases[] = {
        {"a", 0x00, 'a', 0},       {"s", 0x01, 's', 0},        {"A", 0x00, 'A', shiftKey}, {"return", 0x24, 0x0D, 0},
        {"escape", 0x35, 0x1B, 0}, {"enter", 0x4C, 0x03, 0},   {"left", 0x7B, 0x1C, 0},    {"up", 0x7E, 0x1E, 0},
        {"f1", 0x7A, 0x10, 0},     {"f12", 0x6F, 0x10, 0},     {"pagedown", 0x79, 0x0C, 0}, {"!", 0x12, '!', shiftKey},
        {"space", 0x31, ' ', 0},   {"delete", 0x33, 0x08, 0},  {"tab", 0x30, 0x09, 0},     {"HOME", 0x73, 0x01, 0},
    };
    for (const Case& c : cases) {
        // The outputs start at values no case expects, so a lookup that leaves one untouched fails
        // the comparison.
        UInt8 code = 0xFF, ch = 0;
        UInt16 mods = 0xFFFF;
        ASSERT_TRUE(TbxKeyFromName(c.name, &code, &ch, &mods)) << c.name;
        EXPECT_EQ(code, c.code) << c.name;
        EXPECT_EQ(ch, c.ch) << c.name;
        EXPECT_EQ(mods, c.mods) << c.name;
    }
    // Unknown or empty names must fail before writing through the null output pointers.
    EXPECT_FALSE(TbxKeyFromName("f99", nullptr, nullptr, nullptr));
    EXPECT_FALSE(TbxKeyFromName("", nullptr, nullptr, nullptr));
    // Control with key code 0x2E gives 0x0D, as Control-M does.
    EXPECT_EQ(TbxCharForKeyCode(0x2E, controlKey), 0x0D);  // Control-M
    // Alpha lock turns the 'a' key into 'A' without a shift modifier.
    EXPECT_EQ(TbxCharForKeyCode(0x00, alphaLock), 'A');
}
