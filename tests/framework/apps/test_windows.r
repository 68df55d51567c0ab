// Resources both test applications share (test_windows.h): the File and Edit menus and the two windows.
resource 'MENU' (129, "File") { title = "File"; item "Close" { key = "W"; }; };
resource 'MENU' (130, "Edit") {
  title = "Edit";
  item "Undo" { key = "Z"; }; item "Cut" { key = "X"; }; item "Copy" { key = "C"; }; item "Paste" { key = "V"; };
  item "Clear";
};

resource 'WIND' (128, "Front") {
  bounds = {100, 100, 300, 400}; proc = 4; visible = false; goAway = true; refCon = 0; title = "Front";
};
resource 'WIND' (129, "Back") {
  bounds = {200, 500, 500, 900}; proc = 4; visible = false; goAway = true; refCon = 0; title = "Back";
};
