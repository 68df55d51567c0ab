// Velkora for X: the editor's English texts. Compiled into the application's resource file and into
// en.lproj/Localized.rsrc.

// ---- Menus ----
// The application menu as Mac OS X has it: About, Preferences... (command 'pref') and Quit (command 'quit').
// The application menu holds About; the system adds Preferences (editor) and Quit, addressed by command.
resource 'MENU' (128, "Application") {
  title = "Velkora for X";
  item "About Velkora for X";
};
resource 'MENU' (129, "File") {
  title = "File";
  item "Close" { key = "W"; };
};
resource 'MENU' (130, "Edit") {
  title = "Edit";
  item "Undo" { key = "Z"; };
  item "Cut" { key = "X"; };
  item "Copy" { key = "C"; };
  item "Paste" { key = "V"; };
  item "Clear";
};
resource 'MENU' (131, "Help") {
  title = "Help";
  item "Velkora for X License";
};

// ---- Messages ----
resource 'STR#' (130, "Editor") {
  "Velkora Preferences",
  "Error codes: ",
  "Quit without applying? The key assignments you have changed since you last applied them will be lost."
};
resource 'STR#' (200, "Fatal errors") {
  "The keyboard cannot be shown. Velkora for X has to quit.",
  "An unexpected error occurred. Velkora for X has to quit.",
  "Velkora for X needs Mac OS X 10.1.5 or later.",
  "An unexpected error occurred.",
  "Velkora Kestrane is missing from Velkora for X. Please install Velkora for X again.",
  "The Tavlin Quor5 driver is not installed. You can edit key assignments, but they take effect only once the driver is installed."
};
resource 'STR#' (201, "Preference file") {
  "The preference file cannot be opened. Velkora for X has to quit.",
  "The key assignments could not be stored in the preference file. The keyboard uses them only until it is "
  "unplugged or you log out. Make room on the disk, then click Apply again.",
  "The preference file could not be written. The key assignments and switch settings changed since it was last "
  "stored are lost."
};
resource 'STR#' (221, "Links") {
  "The web page cannot be opened. Please check your Internet settings."
};

// ---- The layout windows' buttons ----
resource 'CNTL' (20000, "US apply") {
  bounds = {349, 490, 369, 580}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Apply";
};
resource 'CNTL' (20001, "US cancel") {
  bounds = {349, 388, 369, 478}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Cancel";
};
resource 'CNTL' (20002, "US initialise") {
  bounds = {349, 12, 369, 122}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Default Key";
};
resource 'CNTL' (10000, "JIS apply") {
  bounds = {349, 490, 369, 580}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Apply";
};
resource 'CNTL' (10001, "JIS cancel") {
  bounds = {349, 388, 369, 478}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Cancel";
};
resource 'CNTL' (10002, "JIS initialise") {
  bounds = {349, 12, 369, 122}; value = 0; visible = true; max = 1; min = 0; proc = 0; title = "Default Key";
};

// ---- The About box ----
// Item 2 gets the application version appended; item 5 shows the application icon; items 7 and 8 open the
// first and second URL of 'STR#' 131.
resource 'DLOG' (200, "About") {
  bounds = {0, 0, 196, 400}; proc = 5; visible = false; goAway = false; refCon = 0; items = 200;
  title = "About Velkora for X"; position = 0x300A;
};
resource 'DITL' (200, "About") {
  button { bounds = {160, 306, 180, 380}; title = "OK"; };
  statictext { bounds = {38, 104, 56, 380}; text = "Version "; enabled = false; };
  statictext { bounds = {16, 104, 34, 380}; text = "Velkora for X"; enabled = false; };
  statictext { bounds = {62, 104, 118, 380};
               text = "Key assignments for the Tavlin Quor5 keyboard, US and JIS.\r\xA9 Zanthe. All rights reserved.";
               enabled = false; };
  control { bounds = {16, 20, 80, 84}; id = 205; };
  statictext { bounds = {124, 104, 142, 380}; text = "On the web:"; enabled = false; };
  button { bounds = {160, 20, 180, 130}; title = "Home Page"; };
  button { bounds = {160, 140, 180, 270}; title = "Documentation"; };
};

// ---- The DIP-switch dialog ----
// Items 4 and 7 are pop-up menus of two entries (value 1 off, 2 on).
resource 'DLOG' (26000, "Switches") {
  bounds = {0, 0, 232, 420}; proc = 5; visible = false; goAway = false; refCon = 0; items = 26000;
  title = "Keyboard Switches"; position = 0x300A;
};
resource 'DITL' (26000, "Switches") {
  button { bounds = {196, 318, 216, 400}; title = "OK"; };
  button { bounds = {196, 224, 216, 306}; title = "Cancel"; };
  statictext { bounds = {16, 20, 48, 400};
               text = "Set these as the switches on the back of your keyboard are set."; enabled = false; };
  control { bounds = {56, 20, 76, 400}; id = 26004; };
  statictext { bounds = {80, 40, 112, 400};
               text = "On: the key right of ] is Backspace. Off: it is Delete Forward."; enabled = false; };
  statictext { bounds = {120, 20, 136, 400}; text = ""; enabled = false; };
  control { bounds = {124, 20, 144, 400}; id = 26007; };
  statictext { bounds = {148, 40, 180, 400};
               text = "On: Option and Command trade places on both sides of the space bar."; enabled = false; };
};
resource 'CNTL' (26004, "SW3") {
  bounds = {56, 20, 76, 400}; value = 0; visible = true; max = 60; min = 26004; proc = 400; title = "SW3:";
};
resource 'CNTL' (26007, "SW4") {
  bounds = {124, 20, 144, 400}; value = 0; visible = true; max = 60; min = 26007; proc = 400; title = "SW4:";
};
resource 'MENU' (26004, "SW3") { title = "SW3"; item "Off"; item "On (Backspace)"; };
resource 'MENU' (26007, "SW4") { title = "SW4"; item "Off"; item "On (swap Option and Command)"; };
