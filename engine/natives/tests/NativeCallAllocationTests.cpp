// Heap allocations of native calls through the engine: a script that calls
// engine, core, float and string natives in a loop takes nothing from the
// heap per call, whatever the loop's count. This executable counts them with
// the replaced global operator new.
#include "natives/tests/Natives6Harness.h"

#include "counting_new.h"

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

} // namespace
