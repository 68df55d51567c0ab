// A US keyboard's panes built from the real resource file in a headless window, then: a drop through the real
// receive handler (a drag carrying the code and label flavours, the focused key and its twins changed and
// redrawn), and the highlight work of one idle turn in which one key goes down and comes up (the driver poll
// itself is measured in bench/iokit).
#include "editor/keycontrol.h"
#include "editor/keycontrol_cdef.h"
#include "editor/keylist.h"
#include "editor/layout_extdata.h"

#include "core/driver_interface.h"
#include "framework/control_utilities.h"
#include "framework/window_data.h"

#include <toolbox/events.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace {

struct Keyboard {
    WindowRef window = nullptr;
    LayoutExtdata ext{};
    Keyboard() {
        auto root = std::filesystem::temp_directory_path() / ("velkora-bench-editor-" + std::to_string(getpid()));
        std::filesystem::create_directories(root);
        setenv("TBX_DISPLAY", "headless", 1);
        TbxSetRootDir(root);
        TbxGUIStart();
        ResFileRefNum app = 0;
        TbxOpenApplicationResFile(VELKORA_EDITOR_RSRC, &app);
        Regist_Cdef(kKeycontrolDefId);
        Rect bounds{50, 10, 431, 602};
        window = NewCWindow(nullptr, &bounds, reinterpret_cast<const unsigned char*>("\x05" "Bench"), true, 0,
                            kFirstWindowOfClass, true, 0);
        ControlRef root_control = nullptr, pane = nullptr, button = nullptr;
        CreateRootControl(window, &root_control);
        Create_Pict_Gworld(20000, &ext.pict_gworld);
        Create_Pict_Gworld(20002, &ext.keytop_gworld);
        Create_Control(window, 20002, &button);
        Create_Keyboardpane(window, 21400, ext.pict_gworld, &pane);
        Build_Keycontrol(pane, ext.pict_gworld, ext.keytop_gworld, 21000, 21002, 21000, 21000, &ext.keycontrols);
        Create_Keyboardpane(window, 25400, ext.pict_gworld, &pane);
        Build_Keycontrol(pane, ext.pict_gworld, ext.keytop_gworld, 25000, 25002, 25000, 25000, &ext.fn_keycontrols);
        Keycodetable table;
        Get_Def_Keycodetable(101, table);
        Setkeytop_Keycontrol(ext.keycontrols, table, 20002, 101);
        Setkeytop_Keycontrol(ext.fn_keycontrols, table, 20002, 101);
        Set_Windowdata(window, 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr);
        Set_Windowextdata(window, &ext, sizeof ext);
        DrawControls(window);
    }
};

Keyboard& Shared() {
    static Keyboard keyboard;
    return keyboard;
}

void BM_DropOnKeyWithTwin(benchmark::State& state) {
    Keyboard& k = Shared();
    ControlRef home = Keycontrol_At(k.ext.fn_keycontrols, 0x4A);  // Home has a second key in the Fn pane
    SetKeyboardFocus(k.window, home, kKeycontrolPart);
    DragRef drag = nullptr;
    NewDrag(&drag);
    SInt16 label[4] = {2, 30, 26, 54};
    UInt8 codes[2] = {0x37, 0x73};
    int turn = 0;
    for (auto _ : state) {
        UInt8 code = codes[turn++ & 1];
        AddDragItemFlavor(drag, 0, kFlavorUsVircode, &code, 1, flavorSenderOnly);
        AddDragItemFlavor(drag, 1, kFlavorUsKeytop, label, sizeof label, flavorSenderOnly);
        benchmark::DoNotOptimize(Dragreceive_Layoutwindow_Us(k.window, nullptr, drag));
    }
    DisposeDrag(drag);
}
BENCHMARK(BM_DropOnKeyWithTwin)->Unit(benchmark::kMicrosecond);

// The re-highlight of one idle turn with one key changing (down, then up on the next turn) and its redraw.
void BM_IdleKeyChange(benchmark::State& state) {
    Keyboard& k = Shared();
    UInt32 previous[8] = {0}, now[8] = {0}, changed[8] = {0};
    int turn = 0;
    for (auto _ : state) {
        now[0] = (turn++ & 1) ? 0 : (1u << 0x04);
        if (Exclusive_Usbkeymap(now, previous, changed)) {
            for (int word = 0; word < 8; ++word)
                for (int bit = 0; bit < 32; ++bit)
                    if (changed[word] & (1u << bit))
                        HiliteControl(Keycontrol_At(k.ext.keycontrols, SInt16(32 * word + bit)),
                                      (now[word] & (1u << bit)) ? kKeycontrolPart : 0);
        }
        Copy_Usbkeymap(now, previous);
    }
}
BENCHMARK(BM_IdleKeyChange)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
