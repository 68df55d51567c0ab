// A US keyboard's panes built from the real resource file in a headless window of a world with the registry
// daemon and one simulated keyboard, then: a drop through the real receive handler (a drag carrying the code and
// label flavours, the focused key and its twins changed and redrawn), and whole idle turns of the layout window
// in which the keyboard's key went down or up since the last turn (front-process check, the driver poll, the
// comparison, the key's highlight and redraw).
#include "editor/keycontrol.h"
#include "editor/keycontrol_cdef.h"
#include "editor/keylist.h"
#include "editor/layout_extdata.h"
#include "editor/layout_window.h"

#include "../process_use.h"
#include "core/driver_interface.h"
#include "ioregd_link.h"
#include "support/emulated_world.h"
#include "framework/control_utilities.h"
#include "framework/window_data.h"

#include <toolbox/events.h>
#include <toolbox/processes.h>
#include <toolbox/resources.h>
#include <toolbox/root.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct Keyboard {
    std::unique_ptr<EmulatedWorld> world;
    unsigned device = 0;
    WindowRef window = nullptr;
    LayoutExtdata ext{};
    Keyboard() {
        world = MakeWorldOrReport<EmulatedWorld>();
        if (!world) return;
        try {
            world->InitRoot();
            world->InstallKext();
            world->StartKernel();
            device = world->Plug(EmulatedWorld::kVendor, EmulatedWorld::kProductUs);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "the world could not be set up: %s\n", e.what());
            world.reset();
            return;
        }
        TbxGUIStart();
        // The idle handler follows the keyboard only while the editor is the front process.
        TbxProcessRegistration me;
        me.signature = 'PCxp';
        me.name = "Velkora for X";
        ProcessSerialNumber current{0, kCurrentProcess};
        if (TbxRegisterProcess(me) != noErr || SetFrontProcess(&current) != noErr) {
            std::fprintf(stderr, "the benchmark could not become the front process\n");
            world.reset();
            return;
        }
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
    if (!k.world) {
        state.SkipWithError("no world");
        return;
    }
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

// One whole idle turn of the US layout window after the key "a" went down or up on the keyboard: the key is
// pressed or released in the daemon (not timed), then the turn polls the driver, finds the change and lights or
// unlights the key.
void BM_IdleKeyChange(benchmark::State& state) {
    Keyboard& k = Shared();
    if (!k.world) {
        state.SkipWithError("no world");
        return;
    }
    EventRecord idle{};
    Idle_Layoutwindow_Us(k.window, &idle);  // the turn before: nothing held
    ControlRef a = Keycontrol_At(k.ext.keycontrols, 0x04);
    bool down = true;
    for (auto _ : state) {
        state.PauseTiming();
        std::string press = std::string(down ? "usb press " : "usb release ") + std::to_string(k.device) + " 0x04";
        bool pressed = k.world->Tbx(press).status == 0;
        state.ResumeTiming();
        Idle_Layoutwindow_Us(k.window, &idle);
        state.PauseTiming();
        if (!pressed || (GetControlHilite(a) == kKeycontrolPart) != down) state.SkipWithError("the key did not follow");
        down = !down;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_IdleKeyChange)->Unit(benchmark::kMicrosecond)->Iterations(200)->Repetitions(5);

// The editor's resident memory and descriptors (this process's: the layout window's idle handler runs here) before
// and after 10,000 idle turns, each after the key "a" went down or up (pressed through a link of the benchmark's
// own to the daemon); read after 100 turns of warm-up. Goal: flat, within 5 %.
void BM_EditorFlatOverIdleTurns(benchmark::State& state) {
    Keyboard& k = Shared();
    std::string error;
    std::shared_ptr<IoregdLink> presser = k.world ? IoregdLink::Connect(error) : nullptr;
    if (!presser) {
        state.SkipWithError("no world");
        return;
    }
    EventRecord idle{};
    ControlRef a = Keycontrol_At(k.ext.keycontrols, 0x04);
    bool down = true;
    auto turns = [&](int count) {
        std::vector<uint8_t> reply;
        for (int i = 0; i < count; ++i, down = !down) {
            IoregdWriter key(kIoregdOpUsbKey);
            key.u32(k.device).u32(0x04).u8(down);
            if (!presser->Call(key.Finish(), reply)) return false;
            Idle_Layoutwindow_Us(k.window, &idle);
            if ((GetControlHilite(a) == kKeycontrolPart) != down) return false;
        }
        return true;
    };
    for (auto _ : state) {
        if (!turns(100)) {
            state.SkipWithError("the key did not follow in the warm-up");
            return;
        }
        ProcessUse before = ReadProcessUse(getpid());
        if (!turns(int(state.range(0)))) {
            state.SkipWithError("the key did not follow");
            return;
        }
        ReportProcessUse(state, before, ReadProcessUse(getpid()));
    }
}
BENCHMARK(BM_EditorFlatOverIdleTurns)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
