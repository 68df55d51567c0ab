// Resources of the GUI test program: a menu bar, a dialog with two push buttons, a radio pair in a radio group
// and a pop-up, and a window with a list box whose list uses list definition 128.

resource 'MBAR' (128) { 128, 129 };

resource 'MENU' (128) {
    title = "Test";
    item "About the Test";
};

resource 'MENU' (129) {
    title = "Commands";
    item "Say Hello" { key = "H"; };
    item "Disabled Thing" { key = "D"; enabled = false; };
    item "Show Alert" { key = "A"; };
    item "Show CF Alert" { key = "B"; };
    item "Plain Item";
};

resource 'MENU' (140) {
    title = "Choices";
    item "One";
    item "Two";
    item "Three";
};

resource 'DLOG' (128) {
    bounds = {80, 60, 300, 420};
    proc = 4;
    visible = true;
    items = 128;
    title = "Test Dialog";
};

resource 'DITL' (128) {
    button { bounds = {180, 260, 200, 340}; title = "OK"; };
    button { bounds = {180, 160, 200, 240}; title = "Cancel"; };
    control { bounds = {20, 20, 80, 200}; id = 130; };
    radio { bounds = {24, 24, 44, 180}; title = "Left"; };
    radio { bounds = {52, 24, 72, 180}; title = "Right"; };
    control { bounds = {100, 20, 124, 220}; id = 131; };
    statictext { bounds = {140, 20, 160, 340}; text = "Choose and confirm."; enabled = false; };
};

// The radio group around items 4 and 5.
resource 'CNTL' (130) { bounds = {20, 20, 80, 200}; value = 1; max = 2; min = 0; proc = 416; };
// The pop-up: minimum = menu id 140, maximum = title width 0.
resource 'CNTL' (131) { bounds = {100, 20, 124, 220}; value = 0; max = 0; min = 140; proc = 400; };
// The list box: value = its 'ldes' id.
resource 'CNTL' (132) { bounds = {20, 20, 160, 200}; value = 128; proc = 352; };
resource 'CNTL' (133) { bounds = {60, 240, 84, 340}; title = "Target"; proc = 368; };

// 'ldes' 128: version 0, 0 rows, 1 column, cells 20 high, width 0 (the view's), vertical scroll bar, no
// horizontal one, list definition 128, no grow space.
resource 'ldes' (128) { hex "0000 0000 0001 0014 0000 0100 0000 0080 0000" };

resource 'WIND' (128) {
    bounds = {100, 460, 300, 820};
    proc = 0;
    visible = true;
    title = "List Window";
};

// A corrupt dialog: its item list is cut short.
resource 'DLOG' (129) { bounds = {80, 60, 300, 420}; proc = 1043; visible = false; items = 129; title = "Broken"; };
resource 'DITL' (129) { hex "0001 0000 0000 0010" };
// A dialog whose item list is missing.
resource 'DLOG' (130) { bounds = {80, 60, 300, 420}; proc = 1043; visible = false; items = 999; title = "Lost"; };
// A truncated 'CNTL' and 'MENU'.
resource 'CNTL' (140) { hex "0000 0000 0010" };
resource 'MENU' (141) { hex "0080 0000 0000 0000" };
resource 'MBAR' (129) { 128, 777 };

// A control of the program's own definition 128, variation 1, whose value is larger than its resource maximum:
// the definition's conversion procedure passes value and maximum on, nothing else.
resource 'CNTL' (150) { bounds = {5, 5, 25, 45}; value = 300; max = 0; min = 0; proc = 2049; title = "ignored"; };
