// Walks over entities with a script callback: categories, filters, areas at
// the limits of a cell, the collision walk's mask test, and callbacks that
// change the level under the walk.
#include "natives/tests/LevelPlayHarness.h"

#include "entities/VoInterfaceEntity.h"
#include "render/VoRenderImage.h"

#include <climits>
#include <set>

namespace {

class IterationNatives : public LevelPlayHarness {
protected:
    // Runs the call (assembler syntax, without "invoke") from a script whose
    // public "visit" marks each entity it gets (a property "seen" per
    // visit); `extra` adds code to the script. Answers the native's result.
    int32_t Walk(const std::string& call, const std::string& extra = "")
    {
        VoScript& s = Load(".public visit\nvisit: proc\ninvoke AddPropertyInt s:12, \"seen\", 1\n"
                           "const.pri 1\nretn\n.public run\nrun: proc\ninvoke " +
                           call + "\nretn\n" + extra);
        return s.Call(wxS("run"), 0);
    }

    // The names of the entities visited, each as often as visited, and the
    // marks cleared.
    std::multiset<std::string> Seen()
    {
        std::multiset<std::string> names;
        for (auto* map : {&m_level.Entities, &m_level.Tiles}) {
            for (auto& [id, e] : *map) {
                for (unsigned i = 0; i < e->GetPropertyCount(wxS("seen")); ++i)
                    names.insert(VoToUtf8(e->Name));
                while (e->GetPropertyCount(wxS("seen")) != 0)
                    e->DeleteProperty(wxS("seen"), 0);
            }
        }
        return names;
    }

    VoEntity* Tile(const char* name, int layer, int x, int y)
    {
        auto* t = new VoEntity();
        t->Name = wxString::FromUTF8(name);
        t->Layer = layer;
        t->X = x;
        t->Y = y;
        t->Id = m_level.NextId++;
        m_level.Tiles[t->Id] = t;
        return t;
    }

    // A level of every category: world and screen-fixed animated entities,
    // an interface entity, a plain one, tiles on two layers.
    void Populate()
    {
        Add("walker", 1, 100, 100)->Static = false;
        VoEntity* badge = Add("badge", 1, 20, 20);
        badge->Static = false;
        badge->PositionType = 1;
        auto* panel = new VoInterfaceEntity();
        panel->Name = wxS("panel");
        panel->Id = m_level.NextId++;
        panel->Static = false;
        m_level.Entities[panel->Id] = panel;
        Add("crate", 0, 300, 100)->Static = false;
        Tile("floor", 1, 100, 100);
        Tile("wall", 2, 300, 100);
        FileAll();
    }

    using Names = std::multiset<std::string>;
};

TEST_F(IterationNatives, CategoriesAndFilters)
{
    Populate();
    VoEntity* crate = EntityNamed("crate");
    crate->MoveCounter(4);
    EntityNamed("walker")->AddPropertyInt(wxS("tag"), 1);
    crate->AddPropertyInt(wxS("tag"), 1);

    struct Case {
        std::string Call;
        Names Expected;
    };
    const Names all{"walker", "badge", "panel", "crate"};
    const Case cases[] = {
        {"IterateEntities 0, \"visit\", \"\", -1", all},
        {"IterateEntities 3, \"visit\", \"\", -1", all},
        {"IterateEntities 1, \"visit\", \"\", -1", {"walker"}},
        {"IterateEntities 2, \"visit\", \"\", -1", {"panel"}},
        {"IterateEntities 0, \"visit\", \"\", 4", {"crate"}},
        {"IterateEntities 0, \"visit\", \"tag\", -1", {"walker", "crate"}},
        {"IterateEntities 0, \"visit\", \"tag\", 4", {"crate"}},
        {"IterateEntities 0, \"visit\", \"Tag\", -1", {}},
        {"IterateEntities 0, \"Visit\", \"\", -1", {}},
        {"IterateEntities 0, \"\", \"\", -1", {}},
        {"IterateTiles -2, \"visit\", \"\", -1", {"floor", "wall"}},
        {"IterateTiles 1, \"visit\", \"\", -1", {"floor"}},
        {"IterateTiles -1, \"visit\", \"\", -1", {}},
        {"IterateTilesInsideArea -2, 100, 100, 10, 10, \"visit\", \"\", -1", {"floor"}},
        {"IterateEntitiesInsideArea 1, 300, 100, 10, 10, \"visit\", \"\", -1", {}},
        {"IterateEntitiesInsideArea 0, 300, 100, 10, 10, \"visit\", \"\", -1", {"crate"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Call);
        EXPECT_EQ(Walk(c.Call), static_cast<int32_t>(c.Expected.size()));
        EXPECT_EQ(Seen(), c.Expected);
    }
}

// Areas far off the grid, of extreme sizes and centres, find what lies in
// the cells they clamp to and never fail.
TEST_F(IterationNatives, AreasAtTheLimitsOfTheGrid)
{
    Add("corner", 0, 0, 0)->Static = false;
    VoEntity* edge = Add("edge", 0, 10235, 10235);
    edge->Static = false;
    FileAll();
    const std::string corner = Arg(H(EntityNamed("corner")));
    struct Case {
        std::string Args;
        int32_t Inside;
    };
    const Case cases[] = {
        {corner + ", 1, 1, 2, 2", 1},
        {corner + ", -1, -1, 2, 2", 0}, // halving toward zero: corner at 0
        {corner + ", -1, -1, 4, 4", 1},
        {corner + ", " + Arg(INT_MIN) + ", " + Arg(INT_MIN) + ", 4, 4", 0},
        {corner + ", 0, 0, " + Arg(INT_MAX) + ", " + Arg(INT_MAX), 1},
        {corner + ", " + Arg(INT_MAX) + ", " + Arg(INT_MAX) + ", " + Arg(INT_MIN) + ", " + Arg(INT_MIN), 0},
        {"0, 10236, 10236, 2, 2", 1},
        {"0, " + Arg(INT_MAX) + ", " + Arg(INT_MAX) + ", 4, 4", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        EXPECT_EQ(Invoke("IsEntityInsideArea", c.Args), c.Inside);
    }
    EXPECT_EQ(Walk("IterateEntitiesInsideArea 0, 0, 0, " + Arg(INT_MAX) + ", " + Arg(INT_MAX) + ", \"visit\", \"\", -1"),
              2);
    EXPECT_EQ(Seen(), (Names{"corner", "edge"}));
    // From the far left the widest area ends short of the grid.
    EXPECT_EQ(Walk("IterateEntitiesInsideArea 0, " + Arg(INT_MIN) + ", 0, " + Arg(INT_MAX) + ", " + Arg(INT_MAX) +
                   ", \"visit\", \"\", -1"),
              0);
}

// Every candidate of the snapshot is tested again before its turn: the
// public deletes the entity after its own in the walk, creates two more,
// and all three walks agree with the count of calls.
TEST_F(IterationNatives, CallbackChangesTheLevelUnderTheWalk)
{
    for (const char* name : {"a", "b", "c", "d"})
        Add(name, 1, 10, 10)->Static = false;
    FileAll();
    const std::string source = R"(
.public wreck
wreck:  proc
        invoke AddPropertyInt s:12, "seen", 1
        invoke GetEntityID s:12
        add.c 1
        invoke GetEntityByID pri
        invoke DeleteEntity pri
        invoke CreateEntity 1, "", 0
        const.pri 1
        retn
)";
    EXPECT_EQ(Walk("IterateEntities 0, \"wreck\", \"\", -1", source), 2);
    EXPECT_EQ(Seen(), (Names{"a", "c"}));
    // Two deleted before the purge, two made (without names): all but the
    // deleted are visited now.
    EXPECT_EQ(Walk("IterateEntities 0, \"visit\", \"\", -1"), 4);
    EXPECT_EQ(Seen(), (Names{"", "", "a", "c"}));
}

// A native inside the public that fails without a guard of its own ends the
// walk: the iterating native reports it and answers the calls made before.
int Calls = 0;
cell FailingOnSecondCall(AMX*, const cell*)
{
    if (++Calls == 2)
        throw 1;
    return 0;
}

TEST_F(IterationNatives, FaultInsideThePublicEndsTheWalk)
{
    for (const char* name : {"a", "b", "c"})
        Add(name, 1, 10, 10)->Static = false;
    FileAll();
    AMX_NATIVE previous = nullptr;
    ASSERT_TRUE(VoBindNative("IsPaused", FailingOnSecondCall, &previous));
    Calls = 0;
    const int32_t result = Walk("IterateEntities 0, \"probe\", \"\", -1",
                                ".public probe\nprobe: proc\ninvoke IsPaused\nconst.pri 0\nretn\n");
    VoBindNative("IsPaused", previous);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Calls, 2);
    EXPECT_EQ(m_session.Texts(), std::vector<std::string>{"box: Fatal Script Error: Divide by zero at VoScript_IterateEntities"});
    // The calling script runs on afterwards.
    EXPECT_EQ(Walk("IterateEntities 0, \"visit\", \"\", -1"), 3);
    Seen();
}

// A callback that replaces the script running the walk: the walk calls the
// replaced script no more, and counts only the call that ran. One row per
// native that walks with a callback.
TEST_F(IterationNatives, ReplacedScriptIsNotCalledAgain)
{
    VoEntity* hero = Add("hero", 1, 10, 10);
    hero->Static = false;
    VoEntity* recorder = Add("recorder");
    std::vector<VoEntity*> gems;
    for (const char* name : {"g1", "g2", "g3"}) {
        gems.push_back(Add(name, 0, 10, 10));
        gems.back()->Static = false;
        m_level.AddToSelector(wxS("team"), gems.back()->Id);
        hero->AddPropertyInt(wxString::FromUTF8(name), 1);
    }
    FileAll();
    const std::string h = Arg(H(hero));
    for (const char* inventory : {"\"a\"", "\"b\"", "\"c\""})
        EXPECT_EQ(Invoke("Add2Inventory", h + ", " + inventory + ", " + Arg(H(gems[0]))), 0);
    WriteScript("next.amx", ".public main\nmain: proc\nzero.pri\nretn\n");

    struct Case {
        const char* Call;
        int32_t Answer;
    };
    const Case cases[] = {
        {"IterateEntities 0, \"swap\", \"\", -1", 1},
        {"IterateEntitiesInsideArea 0, 10, 10, 100, 100, \"swap\", \"\", -1", 1},
        {"IterateSelector \"team\", \"swap\"", 0},
        {"IterateInventory hero, \"swap\"", 0},
        {"IterateEntityProperty hero, \"swap\"", -1},
    };
    for (const Case& c : cases) {
        std::string call = c.Call;
        if (const size_t at = call.find("hero"); at != std::string::npos)
            call.replace(at, 4, h);
        const std::string source = ".public run\n.public swap\nswap: proc\ninvoke AddPropertyInt " +
                                   Arg(H(recorder)) + ", \"calls\", 1\n"
                                   "invoke GetSelf\ninvoke SetEntityScript pri, \"next.amx\"\nzero.pri\nretn\n"
                                   "run: proc\ninvoke " + call + "\nretn\n";
        VoScript* script = GiveScript(hero, "walker.amx", source);
        ASSERT_NE(script, nullptr);
        EXPECT_EQ(script->Call(wxS("run"), 0), c.Answer) << c.Call;
        EXPECT_EQ(recorder->GetPropertyCount(wxS("calls")), 1u) << c.Call;
        EXPECT_NE(hero->Script, script) << c.Call;
        while (recorder->GetPropertyCount(wxS("calls")) != 0)
            recorder->DeleteProperty(wxS("calls"), 0);
        wxGetApp().ClearFileCache();
    }
    EXPECT_TRUE(m_session.Texts().empty());
}

// A mask image from rows of text: '#' puts 255 in the channel, '.' 0.
std::unique_ptr<VoRenderImage> Mask(const std::vector<std::string>& rows, int channel)
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = static_cast<int32_t>(rows[0].size());
    image->Height = static_cast<int32_t>(rows.size());
    image->BufferWidth = image->Width;
    image->BufferHeight = image->Height;
    image->DataSize = static_cast<uint32_t>(image->Width * image->Height * 4);
    uint8_t* pixels = image->AllocatePixels(image->DataSize);
    std::fill(pixels, pixels + image->DataSize, 0);
    for (size_t y = 0; y < rows.size(); ++y) {
        for (size_t x = 0; x < rows[y].size(); ++x)
            pixels[(y * image->Width + x) * 4 + channel] = rows[y][x] == '#' ? 255 : 0;
    }
    image->ResetVertices();
    return image;
}

TEST_F(IterationNatives, CollisionWalkLaysTheMoverMaskAtTheOffset)
{
    // The mover's shape: its right column only. The target is solid in its
    // left column only, one pixel right of the mover's right edge.
    auto moverImage = Mask({"....", "....", "....", "...."}, 3);
    auto moverMask = Mask({"...#", "...#", "...#", "...#"}, 3);
    auto targetMask = Mask({"#...", "#...", "#...", "#..."}, 2);
    VoEntity* mover = Add("mover", 0, 100, 100);
    mover->Image = moverImage.get();
    mover->MaskImage = moverMask.get();
    VoEntity* target = Add("target", 0, 104, 100);
    target->Image = targetMask.get();
    target->MaskImage = targetMask.get();
    VoEntity* box = Add("box", 0, 200, 200);
    box->BoundingBox = true;
    FileAll();
    const std::string m = Arg(H(mover));

    struct Case {
        std::string Args;
        Names Expected;
    };
    const Case cases[] = {
        {"0, 0, 0, 0", {}},            // where it stands the shapes miss
        {"1, 0, 0, 0", {"target"}},    // one to the right they meet
        {"1, 3, 0, 0", {"target"}},    // the bottom row still meets
        {"1, 4, 0, 0", {}},            // below the target
        {"1, 0, 3, 0", {}},            // a query narrower than the shape
        {"1, 0, 40, 40", {"target"}},  // wider than the mask: nothing past it is read
        {"100, 100, 0, 0", {"box"}},   // a box is met by the rectangle alone
        {"96, 96, 0, 0", {}},          // (the box is 3 x 3 without an image)
        {"-100, -100, 0, 0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        EXPECT_EQ(Walk("IterateCollision " + m + ", " + c.Args + ", \"visit\", \"\", -1"),
                  static_cast<int32_t>(c.Expected.size()));
        EXPECT_EQ(Seen(), c.Expected);
    }

    // A mover lacking what the walk needs calls nothing.
    mover->Collision = false;
    EXPECT_EQ(Walk("IterateCollision " + m + ", 1, 0, 0, 0, \"visit\", \"\", -1"), 0);
    mover->Collision = true;
    mover->Layer = 3;
    EXPECT_EQ(Walk("IterateCollision " + m + ", 1, 0, 0, 0, \"visit\", \"\", -1"), 0);
    mover->Layer = 2;
    target->Collision = false;
    EXPECT_EQ(Walk("IterateCollision " + m + ", 1, 0, 0, 0, \"visit\", \"\", -1"), 0);
    EXPECT_EQ(Walk("IterateCollision 0, 1, 0, 0, 0, \"visit\", \"\", -1"), 0);
    Seen();

    for (VoEntity* e : {mover, target})
        e->Image = e->MaskImage = nullptr;
}

} // namespace
