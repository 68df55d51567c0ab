// Resources of the installer variant's test application ("FwInstaller"); the File and Edit menus and the windows
// are in test_windows.r, its messages in the bundle's Localizable.strings.
resource 'MBAR' (128) { 128, 129, 130, 132 };
resource 'MENU' (128, "Application") { title = "FwInstaller"; item "About FwInstaller"; };
resource 'MENU' (132, "Test") { title = "Test"; item "Ping" { key = "P"; }; };

resource 'DLOG' (129, "About") {
  bounds = {0, 0, 140, 360}; proc = 5; visible = false; goAway = false; refCon = 0; items = 129;
  title = "About FwInstaller"; position = 0x300A;
};
resource 'DITL' (129, "About") {
  button { bounds = {104, 266, 124, 340}; title = "OK"; };
  statictext { bounds = {16, 20, 34, 340}; text = "FwInstaller"; enabled = false; };
  statictext { bounds = {40, 20, 56, 340}; text = "Version "; enabled = false; };
};
resource 'dlgx' (129) { hex "0000 0000000F" };
