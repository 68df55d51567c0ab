// The host's keyboard drives the first simulated keyboard of the registry daemon: in the SDL display every key
// the person presses or releases is pressed or released by its USB usage on that keyboard, so the editor shows
// the keys held down exactly as it would for the real keyboard. The keys still reach the program as Mac key
// events (menu shortcuts keep working). Nothing happens in the headless display or without a daemon or keyboard.
#pragma once

// Installs the display's host-key hook (once).
void Connect_Host_Keyboard();
