/*
 * Maps key events to characters and to dialog buttons. The Control-M and Command-period tests are
 * shared, so both functions treat those chords the same way.
 */
#include "framework/key_events.h"

#if VELKORA_VARIANT_EDITOR || VELKORA_VARIANT_INSTALLER

namespace {

bool controlM(const EventRecord* event) { return (event->modifiers & controlKey) && IsCmdChar(event, 'm'); }
bool commandPeriod(const EventRecord* event) { return (event->modifiers & cmdKey) && IsCmdChar(event, '.'); }
// Only the low byte of the message is the character; the key code above it is dropped.
SInt8 characterOf(const EventRecord* event) { return SInt8(event->message & charCodeMask); }

}  // namespace

SInt8 Convert_Eventto_Char(const EventRecord* event) {
    if (event == nullptr) return 0;
    if (controlM(event)) return kCharReturn;
    if (commandPeriod(event)) return kCharEscape;
    return characterOf(event);
}

#if VELKORA_VARIANT_EDITOR

SInt16 Get_Keybutton(const EventRecord* event) {
    if (event == nullptr) return 0;
    SInt8 c = characterOf(event);
    if (c == kCharEnter || c == kCharReturn) return 1;
    if (controlM(event)) return 1;
    if (c == kCharEscape) return 2;
    if (commandPeriod(event)) return 2;
    return 0;
}

#endif

#endif
