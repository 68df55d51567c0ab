// Velkora Installer: English texts.
// The application menu holds About; the system adds Preferences (editor) and Quit, addressed by command.
resource 'MENU' (128, "Application") {
  title = "Velkora Installer";
  item "About Velkora Installer";
};
resource 'MENU' (129, "File") { title = "File"; item "Close" { key = "W"; }; };
resource 'MENU' (130, "Edit") {
  title = "Edit";
  item "Undo" { key = "Z"; };
  item "Cut" { key = "X"; };
  item "Copy" { key = "C"; };
  item "Paste" { key = "V"; };
  item "Clear";
};

// The installer window: item 1 carries out the choice of the pop-up (item 3: 1 install, 2 uninstall),
// item 4 describes it (its text is set from "MSG_INSTALL" or "MSG_UNINSTALL"), item 5 gets the version.
resource 'DLOG' (128, "Installer") {
  bounds = {0, 0, 190, 440}; proc = 0; visible = false; goAway = true; refCon = 0; items = 128;
  title = "Velkora Installer"; position = 0x300A;
};
resource 'DITL' (128, "Installer") {
  button { bounds = {154, 338, 174, 420}; title = "Continue"; };
  button { bounds = {154, 244, 174, 326}; title = "Quit"; };
  control { bounds = {20, 20, 40, 300}; id = 131; };
  statictext { bounds = {56, 20, 120, 420}; text = ""; enabled = false; };
  statictext { bounds = {156, 20, 172, 230}; text = "Version "; enabled = false; };
};
resource 'CNTL' (131, "Action") {
  bounds = {20, 20, 40, 300}; value = 0; visible = true; max = 60; min = 131; proc = 400; title = "Action:";
};
resource 'MENU' (131, "Action") { title = "Action"; item "Install"; item "Uninstall"; };

// The About box: item 3 gets the version appended.
resource 'DLOG' (129, "About") {
  bounds = {0, 0, 164, 360}; proc = 5; visible = false; goAway = false; refCon = 0; items = 129;
  title = "About Velkora Installer"; position = 0x300A;
};
resource 'DITL' (129, "About") {
  button { bounds = {128, 266, 148, 340}; title = "OK"; };
  statictext { bounds = {16, 20, 34, 340}; text = "Velkora Installer"; enabled = false; };
  statictext { bounds = {38, 20, 56, 340}; text = "Version "; enabled = false; };
  statictext { bounds = {62, 20, 116, 340};
               text = "Installs and removes Velkora for the Tavlin Quor5 keyboard.\r\xA9 Zanthe."; enabled = false; };
};

// The sheet shown while the package opens.
resource 'DLOG' (130, "Please wait") {
  bounds = {0, 0, 70, 360}; proc = 1088; visible = false; goAway = false; refCon = 0; items = 130; title = "";
};
resource 'DITL' (130, "Please wait") {
  statictext { bounds = {24, 20, 44, 340}; text = "Opening the installation package\xC9"; enabled = false; };
};
