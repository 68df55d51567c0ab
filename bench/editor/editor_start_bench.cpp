// The editor's start: from just before the exec of its executable until its control channel has answered that
// the window "Velkora for X" is visible and then that the program is idle after drawing it. Goal: 250 ms median or
// less. The world has the daemon and one US keyboard; the preference file is kept between runs, and the first
// run's switch dialog has been confirmed before timing, so every timed start is a regular one (no dialog).
// BM_EditorStart: the agent runs already, as it does after login. BM_EditorStartLaunchingAgent: no agent runs and
// the editor launches it (the agent is ended again between runs, outside the timed part).
#include "support/emulated_world.h"

#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using nlohmann::json;

constexpr char kExecutable[] = "/Applications/Utilities/Velkora for X.app/Contents/MacOS/Velkora for X";
constexpr char kAgentBundle[] = "/Applications/Utilities/Velkora for X.app/Contents/Resources/Velkora Kestrane.app";
constexpr char kWindowTitle[] = "Velkora for X";
constexpr char kAgentSignature[] = "PCxa";

class EditorStartWorld : public EmulatedWorld {
public:
    EditorStartWorld() {
        InitRoot("10.6.8");
        InstallKext();
        StartKernel();
        InstallOsascript();  // the agent registers its login item through it
        InstallBundle("Velkora for X.app", "/Applications/Utilities");
        Plug(kVendor, kProductUs);
        ConfirmFirstRunSwitches();
    }

    // One start, timed; the editor is ended (SIGTERM, waited for) afterwards. False with the reason when it did
    // not come up, or came up with the switch dialog (not the case measured here).
    bool TimedStart(double& seconds, std::string& why) {
        auto start = std::chrono::steady_clock::now();
        pid_t editor = StartProgram(Host(kExecutable));
        bool up = WaitForWindow(editor, kWindowTitle, 30, &why);
        if (!up) why = "the editor did not come up: " + why;
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const json& w : up ? VisibleWindows(editor) : json::array())
            if (w["title"] == "Keyboard Switches") {
                why = "the switch dialog came up: the first run's switches were not stored";
                up = false;
            }
        EndProgram(editor);
        return up;
    }

    bool AgentRuns() const { return !Pids(kAgentSignature).empty(); }
    // Opens the agent inside the editor's bundle as the login items would.
    void StartAgent() { TbxOrThrow(std::string("open '") + kAgentBundle + "'"); }
    bool EndAgent() { return EndProcesses(kAgentSignature, SIGTERM); }

private:
    // The first run shows the switch dialog over the window: its OK stores the switches, and the quit event ends
    // the editor with the preference file written.
    void ConfirmFirstRunSwitches() {
        pid_t editor = StartProgram(Host(kExecutable));
        std::string why;
        if (!WaitForWindow(editor, "Keyboard Switches", 30, &why)) throw std::runtime_error("first run: " + why);
        json ok;
        for (const json& w : VisibleWindows(editor))
            for (const json& c : w["controls"])
                if (w["title"] == "Keyboard Switches" && c["title"] == "OK") ok = c;
        if (ok.is_null()) throw std::runtime_error("first run: no OK button in the switch dialog");
        const json& b = ok["bounds"];
        json reply;
        json click = {{"cmd", "click"},
                      {"x", (b["left"].get<int>() + b["right"].get<int>()) / 2},
                      {"y", (b["top"].get<int>() + b["bottom"].get<int>()) / 2}};
        if (!Request(editor, click, reply, &why) || !Request(editor, {{"cmd", "wait-idle"}}, reply, &why))
            throw std::runtime_error("first run: " + why);
        TbxOrThrow("send-ae PCxp aevt quit");
        if (!ProgramExited(editor, 10)) throw std::runtime_error("first run: the editor did not quit");
    }
};

EditorStartWorld* world() {
    static std::unique_ptr<EditorStartWorld> w = MakeWorldOrReport<EditorStartWorld>();
    return w.get();
}

// Times starts of the editor; before each (untimed) the agent is started or ended as the case wants.
void MeasureStarts(benchmark::State& state, bool agentRunning) {
    EditorStartWorld* w = world();
    if (!w) {
        state.SkipWithError("the editor's world could not be set up");
        return;
    }
    for (auto _ : state) {
        try {
            if (agentRunning && !w->AgentRuns()) w->StartAgent();
            if (!agentRunning && !w->EndAgent()) throw std::runtime_error("the agent did not end");
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
        double seconds = 0;
        std::string why;
        if (!w->TimedStart(seconds, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(seconds);
        if (!agentRunning && !EmulatedWorld::WaitFor([w] { return w->AgentRuns(); }, 5)) {
            state.SkipWithError("the editor did not launch the agent");
            return;
        }
    }
}

// Each start timed by hand; the median of five repetitions of four starts.
void TimedStarts(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4)->Repetitions(5)->ReportAggregatesOnly(true);
}

void BM_EditorStart(benchmark::State& state) { MeasureStarts(state, true); }
BENCHMARK(BM_EditorStart)->Apply(TimedStarts);

void BM_EditorStartLaunchingAgent(benchmark::State& state) { MeasureStarts(state, false); }
BENCHMARK(BM_EditorStartLaunchingAgent)->Apply(TimedStarts);

}  // namespace

BENCHMARK_MAIN();
