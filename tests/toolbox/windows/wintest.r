// Resources of the window test program: its windows and the two-tone picture it draws (left half black,
// right half white, 32 x 32, a version 2 picture with one DirectBitsRect).
resource 'WIND' (128, "Picture window") {
    bounds = {60, 40, 260, 340};
    proc = 8;            // zoomDocProc: grow box, zoom box
    visible = true;
    goAway = true;
    refCon = 0;
    title = "Picture";
};

resource 'WIND' (129, "Second window") {
    bounds = {120, 240, 320, 560};
    proc = 4;            // noGrowDocProc
    visible = true;
    goAway = true;
    title = "Second";
};

resource 'WIND' (130, "Centred alert") {
    bounds = {0, 0, 100, 200};
    proc = 5;            // movableDBoxProc
    visible = false;
    goAway = false;
    title = "Centred";
    position = 0x280A;
};

// Too short to be a window description: GetNewCWindow must refuse it.
resource 'WIND' (131, "Corrupt") {
    hex "0000 0000 0010"
};

resource 'PICT' (128, "Two tones") {
    hex
        "021e 0000 0000 0020 0020 0011 02ff 0c00 fffe 0000 0048 0000 0048 0000 0000 0000"
        "0020 0020 0000 0000 001e 0001 000a 0000 0000 0020 0020 009a 0000 00ff 8080 0000"
        "0000 0020 0020 0000 0004 0000 0000 0048 0000 0048 0000 0010 0020 0003 0008 0000"
        "0000 0000 0000 0000 0000 0000 0000 0020 0020 0000 0000 0020 0020 0000 0cf1 00f1"
        "fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1"
        "00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100"
        "f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff"
        "f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1"
        "00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1"
        "fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c"
        "f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100"
        "f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff"
        "0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1"
        "00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1"
        "ff0c f100 f1ff f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff"
        "f100 f1ff f100 f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100"
        "f1ff 0cf1 00f1 fff1 00f1 fff1 00f1 ff0c f100 f1ff f100 f1ff f100 f1ff 00ff "
};
