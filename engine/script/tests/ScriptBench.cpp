// Script host figures: event delivery to listeners and the per-frame timer
// tick. Prints events per second and microseconds per frame.
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include "image_builder.h"
#include "testing/VoBench.h"


#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace vt = vopawn::test;

namespace {

// Scripts × ListenersPerScript gives the 100 listener codes of the event run. TimerScripts ×
// TimersPerScript gives the 10000 timers ticked over Frames frames.
constexpr int Scripts = 10;
constexpr int ListenersPerScript = 10;
constexpr int Events = 1000000;
constexpr int TimerScripts = 100;
constexpr int TimersPerScript = 100;
constexpr int Frames = 1000;

// Publics "p00" ... each answering 0 after a little arithmetic.
std::vector<unsigned char> BenchImage(int publics)
{
    vt::ImageBuilder b;
    for (int i = 0; i < publics; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "p%02d", i);
        // Each public loads the stack cell at offset 12 into PRI and adds i to it. CONST_PRI 0
        // then overwrites the sum, so every public returns 0. The "p%02d" names (p00, p01, ...)
        // let a listener or timer pick a public by index.
        b.Public(name, {vt::PROC, vt::LOAD_S_PRI, 12, vt::CONST_ALT, i, vt::ADD, vt::CONST_PRI, 0, vt::RETN});
    }
    return b.Build();
}

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The image is written once, then loaded into `count` fresh scripts, each owned by its entity. A
// failed load is only reported on stderr and the owner is still kept, so the figures would then
// time scripts with nothing loaded.
std::vector<std::unique_ptr<VoEntity>> MakeOwners(VoScopedWorkDir& dir, int count, int publics)
{
    const std::vector<unsigned char> image = BenchImage(publics);
    dir.Write("bench.amx", std::vector<uint8_t>(image.begin(), image.end()));
    std::vector<std::unique_ptr<VoEntity>> owners;
    for (int i = 0; i < count; ++i) {
        auto owner = std::make_unique<VoEntity>();
        owner->Script = new VoScript();
        owner->Script->SetOwner(owner.get());
        if (owner->Script->LoadScript(wxS("bench.amx")) != 0)
            std::fprintf(stderr, "bench image does not load\n");
        owners.push_back(std::move(owner));
    }
    return owners;
}

void BenchEvents(VoScopedWorkDir& dir)
{
    // The code of listener l in script s is 1000 + s*10 + l, so codes 1000..1099 each have exactly
    // one listener, and i % codes below cycles over all of them.
    auto owners = MakeOwners(dir, Scripts, ListenersPerScript);
    // 100 listeners, one code each: every event reaches one listener.
    for (int s = 0; s < Scripts; ++s)
        for (int l = 0; l < ListenersPerScript; ++l)
            owners[s]->Script->AddCommandEvent(1000 + s * ListenersPerScript + l,
                                               wxString::Format(wxS("p%02d"), l), 0, 0);
    const int codes = Scripts * ListenersPerScript;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Events; ++i)
        VoScript::DispatchEvent(1000 + i % codes, 0, i, 0, 0, 0, 0, -1, -1);
    double single = Seconds(std::chrono::steady_clock::now() - start);

    // The same 100 listeners on one code, all answering 0: every event
    // reaches all of them.
    for (auto& owner : owners)
        for (auto& event : owner->Script->GetEvents())
            event->SetCommandCode(999);
    // 1000000 / 100 = 10000 events here, each reaching all 100 listeners: the same 1,000,000
    // listener calls as the single-listener run makes events.
    const int fanEvents = Events / codes;
    start = std::chrono::steady_clock::now();
    for (int i = 0; i < fanEvents; ++i)
        VoScript::DispatchEvent(999, 0, i, 0, 0, 0, 0, -1, -1);
    double fan = Seconds(std::chrono::steady_clock::now() - start);

    std::printf("events: %d to %d listeners in %d scripts (one listener each): %.0f events/s\n", Events, codes,
                Scripts, Events / single);
    std::printf("events: %d to all %d listeners of one code: %.0f events/s (%.0f listener calls/s)\n", fanEvents,
                codes, fanEvents / fan, double(fanEvents) * codes / fan);
    // The listener registry is global. It is emptied here, before the owners are destroyed at
    // return, so no listener of theirs reaches the timer run.
    CommandListeners.Clear();
}

void BenchTimers(VoScopedWorkDir& dir)
{
    auto owners = MakeOwners(dir, TimerScripts, 10);
    for (auto& owner : owners)
        for (int t = 0; t < TimersPerScript; ++t)
            owner->Script->AddTimerEvent(50 + t, false, wxString::Format(wxS("p%02d"), t % 10));
    auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < Frames; ++frame)
        VoScriptEvent::TickTimers(16, 0, 0, 800, 600);
    double seconds = Seconds(std::chrono::steady_clock::now() - start);
    std::printf("timers: %d timers for %d frames of 16 ms: %.1f us/frame\n", TimerScripts * TimersPerScript,
                Frames, seconds * 1e6 / Frames);
    // The running timers are global too and are emptied before the owners go.
    RunningScriptTimers.Clear();
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        VoScopedWorkDir dir;
        VoLevel* level = wxGetApp().Game->Level;
        // The level is marked running for both runs and reset after them. Both runs write
        // bench.amx into the same work folder, one after the other.
        level->Running = 1;
        BenchEvents(dir);
        BenchTimers(dir);
        level->Running = 0;
    });
}
