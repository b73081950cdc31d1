// Heap allocations of native calls through the engine: a script that calls
// engine, core, float and string natives in a loop takes nothing from the
// heap per call, whatever the loop's count. This executable counts them with
// the replaced global operator new.
#include "natives/tests/Natives6Harness.h"

#include "counting_new.h"

#include "level/VoGame.h"
#include "shell/VoApp.h"

namespace {

using NativeCallAllocations = Natives6Harness;

// Each round of "run" calls every native below once; the argument is the
// number of rounds.
const char* const LoopScript = R"(
.public run
run:    proc
        push.c 0
again:  load.s.pri 12
        jzer done
        invoke GetSelf
        stor.s.pri -4
        invoke GetPosX s:-4
        invoke GetEntityID s:-4
        invoke GetEntityByID pri
        invoke SetRotate s:-4, 1.5f
        invoke GetRotate s:-4
        invoke GetDistance s:-4, s:-4
        invoke min 3, 4
        invoke floatmul 1.5f, 2.0f
        invoke floatround 2.5f, 0
        invoke strlen "short text"
        invoke strcmp "Hello", "hello", 1
        invoke strval "42"
        dec.s 12
        jump again
done:   load.s.pri -4
        stack 4
        retn
)";

TEST_F(NativeCallAllocations, NativeCallsTakeNothingFromTheHeapPerCall)
{
    VoEntity* hero = Add("hero", 0, 10, 20);
    VoScript& s = Load(LoopScript, hero);
    const wxString run = wxS("run");
    EXPECT_EQ(s.Call(run, 1), H(hero)); // first run: tables built, handles made
    const auto count = [&](int32_t rounds) {
        const long before = vopawn::test::HeapAllocations();
        EXPECT_EQ(s.Call(run, rounds), H(hero));
        return vopawn::test::HeapAllocations() - before;
    };
    const long once = count(1);
    EXPECT_EQ(count(200), once);
    EXPECT_EQ(hero->GetRotation(), 1.5f);
    EXPECT_EQ(s.GetLastError(), 0);
}

// One native called over and over by a script: the calls of operator new
// per call, from runs of 1 and of 101 rounds, after a few rounds that fill
// what a first call fills.
long AllocationsPerCall(VoScript& script)
{
    const wxString run = wxS("run");
    script.Call(run, 3);
    const auto count = [&](int32_t rounds) {
        return vopawn::test::Allocations([&] { script.Call(run, rounds); });
    };
    const long once = count(1);
    return (count(101) - once) / 100;
}

// The loop of one native call with the given arguments; `buf` is a
// 32-cell array in the script's data.
std::string OneNativeLoop(const std::string& call)
{
    std::string source = ".public run\nrun: proc\nagain: load.s.pri 12\njzer done\n" + call +
                         "\ndec.s 12\njump again\ndone: retn\n.data\nbuf: .cell 0";
    for (int i = 1; i < 32; ++i)
        source += ", 0";
    return source + "\n";
}

// Natives that look an entity up by name, or name a property of an entity
// or of the game: a short name, in any case and with letters beyond ASCII,
// costs no allocation per call. A name no entity carries rebuilds the
// name cache at every call, in the entries it had.
TEST_F(NativeCallAllocations, NameLookUpsTakeNothingFromTheHeapPerCall)
{
    VoEntity* hero = Add("Hero", 0, 10, 20);
    VoEntity* guard = Add("Été", 0, 30, 40);
    Add("The-Keeper-Of-The-Eastern-Gate-Of-Town", 0, 50, 60); // 38 characters
    const std::string h = Arg(H(hero));
    const std::string g = Arg(H(guard));
    hero->SetPropertyFloat(wxS("speed"), 1.5, 0);
    hero->SetPropertyString(wxS("title"), wxS("Keeper of the gate, first of the name"), 0);
    hero->SetPropertyEntity(wxS("friend"), guard, 0);
    hero->SetPropertyFloat(wxS("speeds"), 1.0, 0);
    hero->SetPropertyEntity(wxS("friends"), guard, 0);
    hero->SetPropertyInt(wxS("gold"), 7, 0);
    VoGame& game = *wxGetApp().Game;
    game.SetGamePropertyFloat(wxS("gravity"), 9.5, 0);
    game.SetGamePropertyString(wxS("motto"), wxS("Ne plus ultra, à la fin"), 0);
    game.SetGamePropertyEntity(wxS("leader"), hero, 0);
    game.SetGamePropertyInt(wxS("round"), 3, 0);
    game.SetGamePropertyFloat(wxS("speeds"), 1.0, 0);
    const std::string calls[] = {
        "invoke GetEntity \"hero\"",
        "invoke GetEntity \"HERO\"",
        "invoke GetEntity \"Self\"",
        "invoke GetEntity \"ÉTÉ\"",
        "invoke GetEntity \"the-keeper-of-the-EASTERN-gate-of-town\"",
        "invoke GetEntity \"nobody-of-that-name\"",
        "invoke TestEntity \"nobody-of-that-name\"",
        "invoke TestEntity \"hErO\"",
        "invoke TestEntity \"été\"",
        "invoke SetPropertySave " + h + ", \"speed\", 1",
        "invoke GetPropertySave " + h + ", \"speed\"",
        "invoke SetPropertyFloat " + h + ", \"speed\", 2.5f, 0",
        "invoke GetPropertyFloat " + h + ", \"speed\", 0",
        "invoke AddPropertyFloat " + h + ", \"speeds\", 2.0f\ninvoke DeleteProperty " + h + ", \"speeds\", 1",
        "invoke GetPropertyString " + h + ", \"title\", buf, 0",
        // A value of up to three characters needs no room of its own.
        "invoke SetPropertyString " + h + ", \"title\", \"Sir\", 0",
        "invoke GetPropertyEntity " + h + ", \"friend\", 0",
        "invoke SetPropertyEntity " + h + ", \"friend\", " + g + ", 0",
        "invoke AddPropertyEntity " + h + ", \"friends\", " + g + "\ninvoke DeleteProperty " + h + ", \"friends\", 1",
        "invoke GetPropertyEntityIndex " + h + ", \"friend\", " + g,
        "invoke GetPropertyCount " + h + ", \"speed\"",
        "invoke DeleteProperty " + h + ", \"absent\", 0",
        "invoke GetPropertyInt " + h + ", \"gold\", 0",
        "invoke IsValidPropertyEntity " + h + ", \"friend\", 0",
        "invoke SetGamePropertySave \"gravity\", 1",
        "invoke GetGamePropertySave \"gravity\"",
        "invoke SetGamePropertyFloat \"gravity\", 2.5f, 0",
        "invoke GetGamePropertyFloat \"gravity\", 0",
        "invoke AddGamePropertyFloat \"speeds\", 2.0f\ninvoke DeleteGameProperty \"speeds\", 1",
        "invoke GetGamePropertyString \"motto\", buf, 0",
        "invoke SetGamePropertyString \"motto\", \"Ave\", 0",
        "invoke GetGamePropertyEntity \"leader\", 0",
        "invoke SetGamePropertyEntity \"leader\", " + h + ", 0",
        "invoke GetGamePropertyCount \"gravity\"",
        "invoke SetGamePropertyInt \"round\", 4, 0",
        "invoke GetGamePropertyInt \"round\", 0",
        "invoke DeleteGameProperty \"absent\", 0",
    };
    for (const std::string& call : calls)
        EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop(call), hero)), 0) << call;
    EXPECT_EQ(hero->GetPropertyCount(wxS("speeds")), 1u);
    EXPECT_EQ(hero->GetPropertyCount(wxS("friends")), 1u);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("speeds")), 1);
    for (const wchar_t* name : {L"gravity", L"motto", L"leader", L"round", L"speeds"})
        game.GameProperties.erase(name);
}

} // namespace
