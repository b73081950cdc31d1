// Walking entity and game properties with script callbacks, and the
// validity test of entity-valued properties.
#include "natives/tests/Natives6Harness.h"

#include "entities/VoProperty.h"

#include <map>

namespace {

// Each test runs scripts whose callback writes into the recorder entity, so what a walk visited is
// read back afterwards from the recorder's properties rather than from the script.
class PropertyIteration : public Natives6Harness {
protected:
    PropertyIteration() : m_recorder(Add("recorder")) {}

    // Names seen by the callback with the kind each arrived with.
    std::map<std::string, int> Seen() const
    {
        std::map<std::string, int> seen;
        // The "calls" property is a counter kept by callbacks that only count visits; leaving it
        // out keeps Seen comparable with the expected name maps.
        for (const auto& [name, p] : m_recorder->Properties) {
            if (name != wxS("calls"))
                seen[VoToUtf8(name)] = p->GetInt(0);
        }
        return seen;
    }
    // Each counting callback appends one value to "calls", so its number of values is the number
    // of callback invocations.
    int Calls() const { return static_cast<int>(m_recorder->GetPropertyCount(wxS("calls"))); }

    VoEntity* m_recorder;
};

// The callback runs in the script that called the iterator: the native is
// invoked from that script's own code.
std::string IterateSource(const std::string& native, const std::string& args, const std::string& callback)
{
    // run invokes the native and returns straight after it, so the native's result stays as run's
    // result; seen holds the callback body and is found by the name given in the arguments.
    return ".public run\n.public seen\nrun: proc\ninvoke " + native + " " + args + "\nretn\nseen: proc\n" + callback +
           "retn\n";
}

TEST_F(PropertyIteration, EveryKindArrivesWithItsCodeAndItsOwnName)
{
    VoEntity* barrel = Add("barrel");
    barrel->AddPropertyString(wxS("s"), wxS("x"));
    barrel->AddPropertyInt(wxS("i"), 1);
    barrel->AddPropertyFloat(wxS("f"), 1.0);
    barrel->AddPropertyEntity(wxS("e"), barrel);
    // A null entity value still arrives with the entity kind code, 4, like e.
    barrel->AddPropertyEntity(wxS("e2"), nullptr);
    // A non-ASCII name must reach the callback whole; the recorder keys it back through UTF-8.
    barrel->AddPropertyInt(wxString::FromUTF8("nü"), 1);
    const std::string b = Arg(H(barrel)), r = Arg(H(m_recorder));
    // The callback forwards two of its own arguments to AddPropertyInt on the recorder, so each
    // visit leaves an Int property named like the visited one whose value is its kind code: 1
    // string, 2 int, 3 float, 4 entity, as the expected map shows.
    const std::string record = "invoke AddPropertyInt " + r + ", s:16, s:20\n";

    VoScript& all = Load(IterateSource("IterateEntityProperty", b + ", \"seen\"", record));
    EXPECT_EQ(all.Call(wxS("run"), 0), -1);
    const std::map<std::string, int> expected = {{"s", 1}, {"i", 2}, {"f", 3}, {"e", 4}, {"e2", 4}, {"nü", 2}};
    EXPECT_EQ(Seen(), expected);

    // The entity-valued walk hands (entity, name) only for "e" and "e2".
    for (auto& [name, p] : expected)
        m_recorder->DeleteProperty(VoFromUtf8(name), 0);
    VoScript& entities = Load(IterateSource("IterateEntityPropertyEntity", b + ", \"seen\"",
                                            "invoke AddPropertyInt " + r + ", s:16, s:12\n"));
    entities.Call(wxS("run"), 0);
    // The recorded value is the walked entity's handle, the same for both names, not the
    // property's own value, since e2 holds null.
    const std::map<std::string, int> handles = {{"e", H(barrel)}, {"e2", H(barrel)}};
    EXPECT_EQ(Seen(), handles);
    EXPECT_TRUE(m_session.Entries().empty());
}

TEST_F(PropertyIteration, ResultIsMinusOneAndMissingPublicsAndEntitiesAreReported)
{
    VoEntity* barrel = Add("barrel");
    barrel->AddPropertyInt(wxS("i"), 1);
    const std::string b = Arg(H(barrel));
    // Public names are matched with their case, and an empty name still yields a box, with nothing
    // between the two spaces.
    struct Case {
        std::string Native, Args, Box;
    } cases[] = {
        {"IterateEntityProperty", b + ", \"Seen\"", "IterateEntityProperty: Seen function not found."},
        {"IterateEntityProperty", "0, \"nosuch\"", "IterateEntityProperty: nosuch function not found."},
        {"IterateEntityProperty", "0, \"seen\"", "IterateEntityProperty: Entity not found."},
        {"IterateEntityPropertyEntity", "0, \"seen\"", "IterateEntityPropertyEntity: Entity not found."},
        {"IterateEntityPropertyEntity", b + ", \"\"", "IterateEntityPropertyEntity:  function not found."},
        {"IterateGameProperty", "\"nosuch\"", "IterateGameProperty: nosuch function not found."},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each comparison sees only that call's box.
        m_session.Entries().clear();
        VoScript& s = Load(IterateSource(c.Native, c.Args, "invoke AddPropertyInt " + Arg(H(m_recorder)) +
                                                               ", \"calls\", 1\n"));
        // The native's own result is what "run" leaves in PRI.
        EXPECT_EQ(s.Call(wxS("run"), 0), -1) << c.Native << " " << c.Args;
        EXPECT_EQ(m_session.Texts(), std::vector<std::string>{"box: " + c.Box}) << c.Args;
    }
    // No case reached the callback: each failure is reported before any visit.
    EXPECT_EQ(Calls(), 0);

    // An entity without properties: no call, no box.
    m_session.Entries().clear();
    VoEntity* bare = Add("bare");
    VoScript& s = Load(IterateSource("IterateEntityProperty", Arg(H(bare)) + ", \"seen\"",
                                     "invoke AddPropertyInt " + Arg(H(m_recorder)) + ", \"calls\", 1\n"));
    // A property-less entity also answers -1, so the result does not tell an empty walk from a
    // failed one; only the box does.
    EXPECT_EQ(s.Call(wxS("run"), 0), -1);
    EXPECT_EQ(Calls(), 0);
    EXPECT_TRUE(m_session.Entries().empty());
}

TEST_F(PropertyIteration, CallbacksChangingTheWalkedTableStaySound)
{
    VoEntity* barrel = Add("barrel");
    for (const wchar_t* name : {L"a", L"b", L"c"})
        barrel->AddPropertyInt(name, 1);
    const std::string b = Arg(H(barrel)), r = Arg(H(m_recorder));
    const std::string count = "invoke AddPropertyInt " + r + ", \"calls\", 1\n";

    // Added during the walk: not visited by it, visited by the next one.
    VoScript& adding = Load(IterateSource("IterateEntityProperty", b + ", \"seen\"",
                                          count + "invoke AddPropertyInt " + b + ", \"late\", 1\n"));
    adding.Call(wxS("run"), 0);
    // Three calls: "late", added by the first callback, is not visited by the walk that added it.
    EXPECT_EQ(Calls(), 3);
    adding.Call(wxS("run"), 0);
    // The second walk visits a, b, c and late; its callbacks append values to late rather than add
    // a property.
    EXPECT_EQ(Calls(), 3 + 4);

    // The first callback deletes every property, its own included: nothing
    // deleted is visited afterwards and the walk ends cleanly.
    m_recorder->Properties.erase(wxS("calls"));
    barrel->Properties.erase(wxS("late"));
    std::string wipe;
    for (const char* name : {"a", "b", "c"})
        wipe += std::string("invoke DeleteProperty ") + b + ", \"" + name + "\", 0\n";
    VoScript& deleting = Load(IterateSource("IterateEntityProperty", b + ", \"seen\"", count + wipe));
    EXPECT_EQ(deleting.Call(wxS("run"), 0), -1);
    // Exactly one call shows b and c, deleted before their turn, were not visited.
    EXPECT_EQ(Calls(), 1);
    EXPECT_TRUE(barrel->Properties.empty());
    EXPECT_TRUE(m_session.Entries().empty());
}

TEST_F(PropertyIteration, NamesTheHeapCannotHoldAreSkipped)
{
    VoEntity* barrel = Add("barrel");
    barrel->AddPropertyInt(wxS("short"), 1);
    barrel->AddPropertyInt(wxString('x', 2000), 1);
    const std::string r = Arg(H(m_recorder));
    // Room for the call and a short name, not for 2000 cells.
    VoScript& s = Load(".stack 256\n" + IterateSource("IterateEntityProperty", Arg(H(barrel)) + ", \"seen\"",
                                                        "invoke AddPropertyInt " + r + ", s:16, s:20\n"));
    // The oversized name is skipped without setting an error on the script, and the walk still
    // answers -1.
    EXPECT_EQ(s.Call(wxS("run"), 0), -1);
    EXPECT_EQ(s.GetLastError(), 0);
    EXPECT_EQ(Seen(), (std::map<std::string, int>{{"short", 2}}));
    // The heap is given back: the same walk runs again just as well.
    EXPECT_EQ(s.Call(wxS("run"), 0), -1);
    // Two values, one per run, show the second walk found room for the short name again.
    EXPECT_EQ(m_recorder->GetPropertyCount(wxS("short")), 2u);
}

TEST_F(PropertyIteration, GameProperties)
{
    VoGame& game = *wxGetApp().Game;
    // The game's table is process-wide: it is moved aside and restored at the end, and cleared
    // because a moved-from map's content is not specified.
    auto saved = std::move(game.GameProperties);
    game.GameProperties.clear();
    const std::string r = Arg(H(m_recorder));
    VoScript& s = Load(IterateSource("IterateGameProperty", "\"seen\"", "invoke AddPropertyInt " + r + ", s:12, s:16\n"));
    EXPECT_EQ(s.Call(wxS("run"), 0), -1);
    // An empty table calls nothing and still answers -1.
    EXPECT_TRUE(Seen().empty());
    game.AddGamePropertyFloat(wxS("FontScale"), 1.5);
    game.AddGamePropertyString(wxS("who"), wxS("me"));
    EXPECT_EQ(s.Call(wxS("run"), 0), -1);
    // The kind codes match the entity walk's: 3 float, 1 string.
    EXPECT_EQ(Seen(), (std::map<std::string, int>{{"FontScale", 3}, {"who", 1}}));
    game.GameProperties = std::move(saved);
}

TEST_F(PropertyIteration, ValidityOfEntityValues)
{
    VoEntity* hero = Add("hero");
    VoEntity* gone = Add("gone");
    hero->AddPropertyEntity(wxS("e"), hero);
    // e holds hero, null and then an entity deleted below, so its index 2 refers to nothing in the
    // level.
    hero->AddPropertyEntity(wxS("e"), nullptr);
    hero->AddPropertyEntity(wxS("e"), gone);
    hero->AddPropertyInt(wxS("i"), 5);
    hero->AddPropertyInt(wxS("i"), 0);
    hero->AddPropertyString(wxS("s"), wxS("7"));
    hero->AddPropertyFloat(wxS("f"), 7.0);
    m_level.Entities.erase(gone->Id);
    delete gone;
    const std::string h = Arg(H(hero));
    struct Case {
        std::string Args;
        int32_t Valid;
    } cases[] = {
        {h + ", \"e\", 0", 1},  {h + ", \"e\", 1", 1}, {h + ", \"e\", 2", 0}, {h + ", \"e\", 9", 1},
        {h + ", \"none\", 0", 1}, {h + ", \"i\", 0", 0}, {h + ", \"i\", 1", 1}, {h + ", \"s\", 0", 1},
        {h + ", \"f\", 0", 1},  {"0, \"e\", 0", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Invoke("IsValidPropertyEntity", c.Args), c.Valid) << c.Args;
}

} // namespace
