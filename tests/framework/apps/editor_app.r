// Resources of the editor variant's test application ("FwEditor"); the File and Edit menus and the windows are
// in test_windows.r.
resource 'MBAR' (128) { 128, 129, 130, 131 };
resource 'MENU' (128, "Application") { title = "FwEditor"; item "About FwEditor"; };
resource 'MENU' (131, "Help") { title = "Help"; item "FwEditor License"; };

resource 'STR#' (130, "Editor") { "Preferences", "Error codes: ", "Quit without applying?" };
resource 'STR#' (131, "URLs") { "https://velkora.example/", "https://velkora.example/docs/" };
resource 'STR#' (200, "Fatal errors") { "The keyboard cannot be shown.", "An unexpected error occurred." };
resource 'STR#' (221, "Links") { "The web page cannot be opened." };

resource 'DLOG' (200, "About") {
  bounds = {0, 0, 196, 400}; proc = 5; visible = false; goAway = false; refCon = 0; items = 200;
  title = "About FwEditor"; position = 0x300A;
};
resource 'DITL' (200, "About") {
  button { bounds = {160, 306, 180, 380}; title = "OK"; };
  statictext { bounds = {42, 104, 58, 380}; text = "Version "; enabled = false; };
  statictext { bounds = {18, 104, 36, 380}; text = "FwEditor"; enabled = false; };
  statictext { bounds = {64, 104, 112, 380}; text = "The framework's test application."; enabled = false; };
  control { bounds = {16, 20, 80, 84}; id = 205; };
  statictext { bounds = {120, 104, 136, 380}; text = "On the web:"; enabled = false; };
  button { bounds = {160, 20, 180, 130}; title = "Home Page"; };
  button { bounds = {160, 140, 180, 270}; title = "Documentation"; };
};
resource 'CNTL' (205, "About icon") {
  bounds = {16, 20, 80, 84}; value = 0; visible = true; max = 0; min = 0; proc = 320; title = "";
};
resource 'dlgx' (200) { hex "0000 0000000F" };

// A list box for the list-control tests: one column of 16-pixel rows drawn through list definition 128, with a
// vertical scroll bar.
resource 'ldes' (300, "Test list") { hex "0000 0000 0000 0010 0000 0100 0000 0080 0000" };
