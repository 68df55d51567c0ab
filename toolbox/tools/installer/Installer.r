// The system's package installer: its menu bar and its one window.
resource 'MBAR' (128) { 128 };
resource 'MENU' (128, "Application") { title = "Installer"; item "About Installer"; };

// The window: item 1 installs (then closes), item 2 cancels (or quits), item 3 the package's title and version,
// item 4 its read-me, item 5 the progress bar, item 6 what is being done or how it ended.
resource 'DLOG' (128, "Installer") {
  bounds = {0, 0, 330, 520}; proc = 0; visible = false; goAway = false; refCon = 0; items = 128;
  title = "Installer"; position = 0x300A;
};
resource 'DITL' (128, "Installer") {
  button { bounds = {294, 418, 314, 500}; title = "Install"; };
  button { bounds = {294, 324, 314, 406}; title = "Cancel"; };
  statictext { bounds = {16, 20, 36, 500}; text = ""; enabled = false; };
  statictext { bounds = {44, 20, 224, 500}; text = ""; enabled = false; };
  user { bounds = {236, 20, 250, 500}; enabled = false; };
  statictext { bounds = {258, 20, 288, 500}; text = ""; enabled = false; };
};
resource 'dlgx' (128) { hex "0000 0000000F" };
