// Selector natives: counting, adding, removing and walking with a callback.
#include "natives/tests/Natives6Harness.h"

namespace {

using SelectorNatives = Natives6Harness;

TEST_F(SelectorNatives, CountAddAndRemove)
{
    VoEntity* hero = Add("hero");
    VoEntity* crate = Add("crate");
    const std::string h = Arg(H(hero)), c = Arg(H(crate));
    EXPECT_EQ(Invoke("GetSelectorCount", "\"team\""), 0);
    EXPECT_FALSE(m_level.Selectors.count(wxS("team"))); // counting creates nothing
    EXPECT_EQ(Invoke("Add2Selector", "\"team\", " + h + ", 0"), 0);
    Invoke("Add2Selector", "\"team\", " + h + ", 5");
    Invoke("Add2Selector", "\"team\", " + c + ", 0");
    EXPECT_EQ(Invoke("GetSelectorCount", "\"team\""), 2);
    EXPECT_EQ(Invoke("GetSelectorCount", "\"Team\""), 0);

    // A null or stale handle adds nothing, not even an identifier 0.
    Invoke("Add2Selector", "\"team\", 0, 0");
    Invoke("Add2Selector", "\"team\", 123456, 0");
    EXPECT_EQ(m_level.Selectors[wxS("team")], (VoSelector{hero->Id, crate->Id}));

    // Removing takes the identifier and answers 0 whether or not it removed.
    EXPECT_EQ(Invoke("RemoveFromSelector", "\"team\", " + Arg(crate->Id)), 0);
    EXPECT_EQ(Invoke("RemoveFromSelector", "\"team\", " + Arg(crate->Id)), 0);
    EXPECT_EQ(Invoke("RemoveFromSelector", "\"nowhere\", " + Arg(hero->Id)), 0);
    EXPECT_EQ(m_level.Selectors[wxS("team")], (VoSelector{hero->Id}));
    EXPECT_FALSE(m_level.Selectors.count(wxS("nowhere")));
}

// A callback that marks every entity it is called for.
std::string Walker(const std::string& selector, const std::string& callback, const std::string& extra = "")
{
    return ".public run\n.public onsel\nrun: proc\ninvoke IterateSelector \"" + selector + "\", \"" + callback +
           "\"\nretn\nonsel: proc\ninvoke AddPropertyInt s:12, \"seen\", 1\n" + extra + "retn\n";
}

TEST_F(SelectorNatives, WalkVisitsActiveEntitiesOfTheLevelAndAnswersZero)
{
    VoEntity* hero = Add("hero");
    VoEntity* gone = Add("gone");
    VoEntity* tile = Add("tile");
    for (VoEntity* e : {hero, gone, tile})
        m_level.AddToSelector(wxS("team"), e->Id);
    m_level.AddToSelector(wxS("team"), 99999); // an identifier of no entity here
    gone->Active = false;                       // deleted, not yet purged
    m_level.Entities.erase(tile->Id);           // a tile is not in the entity map
    m_level.Tiles[tile->Id] = tile;

    EXPECT_EQ(Load(Walker("team", "onsel")).Call(wxS("run"), 0), 0);
    EXPECT_EQ(hero->GetPropertyCount(wxS("seen")), 1u);
    EXPECT_EQ(gone->GetPropertyCount(wxS("seen")), 0u);
    EXPECT_EQ(tile->GetPropertyCount(wxS("seen")), 0u);
    EXPECT_EQ(m_level.GetSelectorCount(wxS("team")), 4); // nothing was dropped

    // A public in another case calls nothing; an unknown selector is
    // created empty by the walk.
    EXPECT_EQ(Load(Walker("team", "OnSel")).Call(wxS("run"), 0), 0);
    EXPECT_EQ(Load(Walker("empty", "onsel")).Call(wxS("run"), 0), 0);
    EXPECT_EQ(hero->GetPropertyCount(wxS("seen")), 1u);
    EXPECT_TRUE(m_level.Selectors.count(wxS("empty")));
    EXPECT_EQ(m_level.GetSelectorCount(wxS("empty")), 0);
    EXPECT_TRUE(m_session.Entries().empty());
}

TEST_F(SelectorNatives, CallbacksChangingTheSelectorStaySound)
{
    std::vector<VoEntity*> members;
    for (int i = 0; i < 20; ++i) {
        members.push_back(Add(("m" + std::to_string(i)).c_str()));
        m_level.AddToSelector(wxS("team"), members.back()->Id);
    }
    VoEntity* late = Add("late");
    // The first callback empties the selector and adds a newcomer: no one
    // else is called in this walk, the newcomer is in the next.
    std::string change;
    for (VoEntity* e : members)
        change += "invoke RemoveFromSelector \"team\", " + Arg(e->Id) + "\n";
    change += "invoke Add2Selector \"team\", " + Arg(H(late)) + ", 0\n";
    VoScript& s = Load(Walker("team", "onsel", change));
    EXPECT_EQ(s.Call(wxS("run"), 0), 0);
    int called = 0;
    for (VoEntity* e : members)
        called += static_cast<int>(e->GetPropertyCount(wxS("seen")));
    EXPECT_EQ(called, 1);
    EXPECT_EQ(late->GetPropertyCount(wxS("seen")), 0u);
    EXPECT_EQ(s.Call(wxS("run"), 0), 0);
    EXPECT_EQ(late->GetPropertyCount(wxS("seen")), 1u);
}

// Handles and identifiers are different numbers: a handle passed where an
// identifier belongs (or the other way round) reaches no entity, whichever
// entities exist. Every entity here has a handle from the start, as those
// that scripts have seen do.
TEST_F(SelectorNatives, HandlesAndIdentifiersAreNeverTakenForEachOther)
{
    std::vector<VoEntity*> team;
    for (int i = 0; i < 8; ++i) {
        team.push_back(Add(("m" + std::to_string(i)).c_str()));
        m_level.AddToSelector(wxS("team"), team.back()->Id);
    }
    std::vector<int32_t> handles;
    for (VoEntity* e : team)
        handles.push_back(H(e));
    const auto untouched = m_level.Selectors[wxS("team")];

    struct Case {
        const char* What;
        std::string Source;
    };
    std::vector<Case> cases;
    for (size_t i = 0; i < team.size(); ++i) {
        cases.push_back({"remove by handle", ".public run\nrun: proc\ninvoke RemoveFromSelector \"team\", " +
                                                 Arg(handles[i]) + "\nretn\n"});
        cases.push_back({"name of an identifier", ".public run\nrun: proc\ninvoke GetName " + Arg(team[i]->Id) +
                                                      ", buf\nretn\n.data\nbuf: .cell 77, 77, 77, 77\n"});
    }
    // The walk hands its callback handles, which are no identifiers.
    cases.push_back({"walk callback", Walker("team", "onsel", "invoke RemoveFromSelector \"team\", s:12\n")});
    for (const Case& c : cases) {
        VoScript& s = Load(c.Source);
        EXPECT_EQ(s.Call(wxS("run"), 0), 0) << c.What;
        EXPECT_EQ(m_level.Selectors[wxS("team")], untouched) << c.What;
        const int32_t* buf = s.GetDataAddress(0);
        if (std::string(c.What) == "name of an identifier") {
            EXPECT_EQ(buf[0], 77) << c.What << ": a name was written";
        }
    }
}

} // namespace
