// Velkora for X: the editor's language-neutral resources. The texts (menus, messages, button titles, dialogs)
// are in en.lproj/texts.r and ja.lproj/texts.r; the English ones are compiled into this file too, so that the
// application file alone is complete. The keyboards (pictures, label sheets, item lists, key controls and
// outlines) are generated from resources/geometry by kbdgen: us_keyboard.r and jis_keyboard.r.

resource 'MBAR' (128) { 128, 129, 130, 131 };

// The layout window: a colour document window, shown once its content is made. It has no close box: it is the
// editor's only window, so closing it is quitting, which File > Close and Quit do after the quit question.
resource 'WIND' (128, "Layout window") {
  bounds = {50, 10, 431, 602}; proc = 0; visible = false; goAway = false; refCon = 0; title = "Velkora for X";
};

// The content of the layout windows (US 20000, JIS 10000). The windows take only the dialog's rectangle as
// their content size; the item list shows where the controls of the same ids sit:
//   the keyboard panes at (12, 12), 568 x 224 (kbdgen --pane-at 12,12), the key list below them (two rows of
//   cells 37 high and a horizontal scroll bar), the initialise button on the left, cancel and apply on the right.
resource 'DLOG' (20000, "US layout window content") {
  bounds = {0, 0, 381, 592}; proc = 0; visible = false; goAway = false; refCon = 0; items = 20000; title = "";
};
resource 'DITL' (20000, "US layout window content") {
  control { bounds = {349, 490, 369, 580}; id = 20000; };
  control { bounds = {349, 388, 369, 478}; id = 20001; };
  control { bounds = {349, 12, 369, 122}; id = 20002; };
  control { bounds = {248, 12, 337, 580}; id = 20003; };
  user { bounds = {12, 12, 236, 580}; enabled = false; };
};
resource 'DLOG' (10000, "JIS layout window content") {
  bounds = {0, 0, 381, 592}; proc = 0; visible = false; goAway = false; refCon = 0; items = 10000; title = "";
};
resource 'DITL' (10000, "JIS layout window content") {
  control { bounds = {349, 490, 369, 580}; id = 10000; };
  control { bounds = {349, 388, 369, 478}; id = 10001; };
  control { bounds = {349, 12, 369, 122}; id = 10002; };
  control { bounds = {248, 12, 337, 580}; id = 10003; };
  user { bounds = {12, 12, 236, 580}; enabled = false; };
};

// The key lists: list-box controls (proc 352) whose value names their list description 'ldes'.
resource 'CNTL' (20003, "US key list") {
  bounds = {248, 12, 337, 580}; value = 20003; visible = true; max = 0; min = 0; proc = 352; title = "";
};
resource 'CNTL' (10003, "JIS key list") {
  bounds = {248, 12, 337, 580}; value = 10003; visible = true; max = 0; min = 0; proc = 352; title = "";
};
// 'ldes': version 0, no rows and no columns yet, cells 37 high and 34 wide, no vertical but a horizontal
// scroll bar, list definition 128, no grow space.
resource 'ldes' (20003, "US key list") { hex "0000 0000 0000 0025 0022 0000 0100 0080 0000" };
resource 'ldes' (10003, "JIS key list") { hex "0000 0000 0000 0025 0022 0000 0100 0080 0000" };

// The About box's application icon (item 5 of 'DITL' 200): an icon control whose content the box sets.
resource 'CNTL' (205, "About icon") {
  bounds = {16, 20, 80, 84}; value = 0; visible = true; max = 0; min = 0; proc = 320; title = "";
};

// Dialogs that are drawn with the Appearance Manager: theme background, every item a control.
resource 'dlgx' (200) { hex "0000 0000000F" };
resource 'dlgx' (26000) { hex "0000 0000000F" };

// The two web pages the About box links to: the home page and the documentation.
resource 'STR#' (131, "URLs") {
  "https://velkora.example/",
  "https://velkora.example/docs/"
};
