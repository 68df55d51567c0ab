// Internal pieces of the display library shared between its files.
#pragma once

#include <toolbox/display.h>

#include <memory>
#include <string>

// The Mac virtual key code of a USB HID usage of the keyboard page (SDL scancodes are those usages); 0xFF when
// the usage has none.
UInt8 TbxKeyCodeForHIDUsage(UInt16 usage);

// The back ends.
std::unique_ptr<TbxDisplayBackend> TbxMakeHeadlessBackend();
std::unique_ptr<TbxDisplayBackend> TbxMakeSdlBackend(int width, int height, std::string* why);

// Called by back ends.
bool TbxHostKeyHookConsumes(const TbxHostKeyEvent& event);
void TbxDisplayRequestClose();
