// Script runs and the level's update walk: a run tells the walk that the
// entities may have changed (so that it looks at the sleepers it would pass
// by) when it calls a native that may change what an entity's step reads,
// or when it fails; natives that read entities or write only properties,
// script memory or other scripts' runs tell it nothing.
#include "natives/tests/Natives6Harness.h"

namespace {

using WalkChangeNatives = Natives6Harness;

TEST_F(WalkChangeNatives, ARunCountsAChangeOnlyForNativesThatMayChangeTheSteps)
{
    VoEntity* hero = Add("hero", 1, 10, 20);
    struct Case {
        const char* Calls;
        bool Counts;
    };
    const Case cases[] = {
        {"invoke GetPosX [self]\ninvoke GetPosY [self]\n", false},
        {"invoke AddPropertyInt [self], \"pokes\", 0\ninvoke GetPropertyInt [self], \"pokes\", 0\n"
         "invoke SetPropertyInt [self], \"pokes\", 4, 0\n",
         false},
        {"invoke strlen \"text\"\ninvoke floatmul 1.5f, 2.0f\ninvoke min 3, 4\n", false},
        {"invoke CallUserEvent 1000, [self], 0, 0, 0, 0, -1, -1\n", false},
        {"invoke SetPos [self], 5, 6\n", true},
        {"invoke GetPosX [self]\ninvoke SetHidden [self], 0\n", true},
        {"invoke GetPosY [self]\nconst.alt 7\nzero.pri\nsdiv.alt\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Calls);
        VoScript& s = Load(std::string(".public run\nrun: proc\ninvoke GetSelf\nstor.pri self\n") +
                               c.Calls + "zero.pri\nretn\n.data\nself: .cell 0\n",
                           hero);
        const uint64_t before = m_level.OutsideChanges;
        s.Call(wxS("run"), 0);
        EXPECT_EQ(m_level.OutsideChanges != before, c.Counts);
    }
    // The calls ran: the property and the place are the scripts'.
    EXPECT_EQ(hero->GetPropertyInt(wxS("pokes"), 0), 4);
    EXPECT_EQ(hero->X, 5);
    EXPECT_EQ(hero->Y, 6);
}

TEST_F(WalkChangeNatives, AListenerThatChangesAnEntityCountsThoughItsCallerDoesNot)
{
    VoEntity* hero = Add("hero", 1, 10, 20);
    const uint8_t running = m_level.Running;
    m_level.Running = 1; // listeners hear only while the level runs
    hero->Script = &Load(".public main\n.public moved\n"
                         "main: proc\ninvoke AddCommandEvent 1000, \"moved\", 0, 0\nzero.pri\nretn\n"
                         "moved: proc\ninvoke GetSelf\ninvoke SetPos pri, 30, 40\nzero.pri\nretn\n",
                         hero);
    hero->Script->Call(wxS("main"), 0);
    VoScript& caller = Load(".public run\nrun: proc\ninvoke GetSelf\n"
                            "invoke CallUserEvent 1000, pri, 0, 0, 0, 0, -1, -1\nzero.pri\nretn\n",
                            hero);
    const uint64_t before = m_level.OutsideChanges;
    caller.Call(wxS("run"), 0);
    EXPECT_NE(m_level.OutsideChanges, before);
    EXPECT_EQ(hero->X, 30);
    EXPECT_EQ(hero->Y, 40);
    hero->Script = nullptr;
    m_level.Running = running;
}

} // namespace
