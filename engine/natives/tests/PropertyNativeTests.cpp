// Entity and game property natives called from scripts.
#include "natives/tests/Natives6Harness.h"

#include "shell/VoApp.h"

namespace {

using PropertyNatives = Natives6Harness;

TEST_F(PropertyNatives, SetIndexRulesKindsAndSaveFlag)
{
    VoEntity* hero = Add("hero");
    const std::string h = Arg(H(hero));
    EXPECT_EQ(Invoke("SetPropertyInt", h + ", \"hp\", 5, 3"), 0);
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 1);
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
    Invoke("SetPropertyInt", h + ", \"hp\", 7, 0");
    Invoke("SetPropertyInt", h + ", \"hp\", 8, -1");
    Invoke("SetPropertyInt", h + ", \"hp\", 9, 100");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"hp\", " + Arg(i)), 7 + i);
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"HP\""), 0); // case matters

    // Setters of other kinds leave an Int property alone; getters of other
    // kinds give their defaults.
    Invoke("SetPropertyString", h + ", \"hp\", \"x\", 0");
    Invoke("AddPropertyFloat", h + ", \"hp\", 1.5f");
    Invoke("SetPropertyFloat", h + ", \"hp\", 1.5f, 0");
    Invoke("AddPropertyEntity", h + ", \"hp\", " + h);
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 3);
    EXPECT_EQ(Invoke("GetPropertyFloat", h + ", \"hp\", 0"), 0);
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"hp\", 0"), 0);

    // Floats come back bit for bit.
    Invoke("SetPropertyFloat", h + ", \"f\", 0.1f, -1");
    EXPECT_EQ(Invoke("GetPropertyFloat", h + ", \"f\", 0"), Bits(0.1f));

    // The save flag: set and read, and never creating a property.
    Invoke("SetPropertySave", h + ", \"hp\", 0");
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 0);
    Invoke("SetPropertySave", h + ", \"hp\", 42");
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
    Invoke("SetPropertySave", h + ", \"none\", 1");
    EXPECT_EQ(hero->FindProperty(wxS("none")), nullptr);

    // Deleting: a bad index removes nothing, the last value removes the
    // property, a later Add makes it anew of the new kind.
    Invoke("DeleteProperty", h + ", \"hp\", 1");
    Invoke("DeleteProperty", h + ", \"hp\", 5");
    Invoke("DeleteProperty", h + ", \"hp\", -1");
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 2);
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"hp\", 1"), 9);
    Invoke("DeleteProperty", h + ", \"hp\", 0");
    Invoke("DeleteProperty", h + ", \"hp\", 0");
    EXPECT_EQ(hero->FindProperty(wxS("hp")), nullptr);
    Invoke("AddPropertyString", h + ", \"hp\", \"back\"");
    EXPECT_TRUE(wxDynamicCast(hero->FindProperty(wxS("hp")), VoPropertyString));
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
}

TEST_F(PropertyNatives, StringValuesAreWrittenUnpackedAndBounded)
{
    VoEntity* hero = Add("hero");
    const std::string h = Arg(H(hero));
    hero->AddPropertyString(wxS("t"), wxString::FromUTF8("é"));
    auto [length, cells] = InvokeText("GetPropertyString", h + ", \"t\"", "0");
    EXPECT_EQ(length, 1); // characters, not cells
    EXPECT_EQ(cells[0], -61);
    EXPECT_EQ(cells[1], -87);
    EXPECT_EQ(cells[2], 0);
    EXPECT_EQ(cells[3], 77);

    // Absent value: one 0 cell; null entity: nothing written.
    std::tie(length, cells) = InvokeText("GetPropertyString", h + ", \"t\"", "2");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[1], 77);
    std::tie(length, cells) = InvokeText("GetPropertyString", "0, \"t\"", "0");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cells[0], 77);

    // A destination outside the script's memory gets nothing, and the
    // length is answered all the same.
    EXPECT_EQ(Invoke("GetPropertyString", h + ", \"t\", 0x7FFFFFF0, 0"), 1);
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(PropertyNatives, EntityValuesAndTheirIndex)
{
    VoEntity* hero = Add("hero");
    VoEntity* barrel = Add("barrel");
    VoEntity* crate = Add("crate");
    const std::string h = Arg(H(hero)), b = Arg(H(barrel)), c = Arg(H(crate));
    for (const std::string& value : {h, std::string("0"), b, h})
        Invoke("AddPropertyEntity", h + ", \"e\", " + value);
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"e\", 0"), H(hero));
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"e\", 1"), 0);
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"e\", 0"), hero->Id);
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"e\", 1"), 0);
    hero->AddPropertyInt(wxS("i"), hero->Id);
    struct Case {
        std::string Args;
        int32_t Expected;
    };
    const Case cases[] = {
        {h + ", \"e\", " + h, 0}, {h + ", \"e\", " + b, 2},    {h + ", \"e\", " + c, -1},
        {h + ", \"e\", 0", -1},   {h + ", \"i\", " + h, -1},   {h + ", \"none\", " + h, -1},
        {"0, \"e\", " + h, -1},   {"12345, \"e\", " + h, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Invoke("GetPropertyEntityIndex", k.Args), k.Expected) << k.Args;
    Invoke("SetPropertyEntity", h + ", \"e\", " + b + ", 0");
    EXPECT_EQ(Invoke("GetPropertyEntityIndex", h + ", \"e\", " + b), 0);
    EXPECT_EQ(Invoke("GetPropertyEntityIndex", h + ", \"e\", " + h), 3);
}

TEST_F(PropertyNatives, StaleOrNullEntityChangesNothing)
{
    VoEntity* gone = Add("gone");
    const int32_t stale = H(gone);
    m_level.Entities.erase(gone->Id);
    delete gone;
    for (const std::string& e : {std::string("0"), Arg(stale), Arg(H(&m_level))}) {
        const std::string calls[][2] = {
            {"SetPropertyInt", e + ", \"a\", 1, 0"}, {"AddPropertyString", e + ", \"a\", \"x\""},
            {"GetPropertyInt", e + ", \"a\", 0"},    {"GetPropertyCount", e + ", \"a\""},
            {"GetPropertySave", e + ", \"a\""},       {"DeleteProperty", e + ", \"a\", 0"},
        };
        for (const auto& call : calls)
            EXPECT_EQ(Invoke(call[0], call[1]), 0) << call[0] << " " << e;
    }
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(PropertyNatives, GamePropertiesFollowTheSameRules)
{
    VoGame& game = *wxGetApp().Game;
    game.GameProperties.clear();
    VoEntity* crate = Add("crate");
    EXPECT_EQ(Invoke("SetGamePropertyInt", "\"Gold\", 3, 10"), 0);
    Invoke("AddGamePropertyInt", "\"Gold\", 4");
    Invoke("SetGamePropertyInt", "\"Gold\", 5, 1");
    Invoke("SetGamePropertyInt", "\"Gold\", 6, -3");
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Gold\""), 3);
    EXPECT_EQ(Invoke("GetGamePropertyInt", "\"Gold\", 1"), 5);
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"gold\""), 0);
    EXPECT_EQ(Invoke("GetGamePropertySave", "\"Gold\""), 1);
    Invoke("SetGamePropertySave", "\"Gold\", 0");
    EXPECT_EQ(Invoke("GetGamePropertySave", "\"Gold\""), 0);
    Invoke("SetGamePropertySave", "\"Absent\", 1");
    EXPECT_EQ(game.FindGameProperty(wxS("Absent")), nullptr);
    Invoke("AddGamePropertyFloat", "\"Gold\", 2.0f"); // another kind: unchanged
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Gold\""), 3);

    Invoke("AddGamePropertyFloat", "\"Speed\", -0.75f");
    EXPECT_EQ(Invoke("GetGamePropertyFloat", "\"Speed\", 0"), -1086324736);
    Invoke("AddGamePropertyEntity", "\"Who\", " + Arg(H(crate)));
    EXPECT_EQ(Invoke("GetGamePropertyEntity", "\"Who\", 0"), H(crate));
    EXPECT_EQ(Invoke("GetGamePropertyInt", "\"Who\", 0"), crate->Id);

    Invoke("AddGamePropertyString", "\"Name\", \"Ann\"");
    Invoke("SetGamePropertyString", "\"Name\", \"Bob\", 9");
    auto [length, cells] = InvokeText("GetGamePropertyString", "\"Name\"", "1");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(cells[0], 'B');
    EXPECT_EQ(cells[3], 0);
    EXPECT_EQ(cells[4], 77);
    Invoke("DeleteGameProperty", "\"Name\", 0");
    Invoke("DeleteGameProperty", "\"Name\", 3");
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Name\""), 1);
    Invoke("DeleteGameProperty", "\"Name\", 0");
    EXPECT_EQ(game.FindGameProperty(wxS("Name")), nullptr);
    EXPECT_EQ(Invoke("GetGamePropertyString", "\"Name\", 0x7FFFFFF0, 0"), 0);
    game.GameProperties.clear();
}

} // namespace

namespace {

// Names that scripts pass to the Int natives meet the names the entity
// keeps as its own, whatever their length, bytes or packing, beside names
// that sort next to them.
TEST_F(PropertyNatives, IntNamesMeetTheEntitysOwnWhateverTheirLengthAndText)
{
    const std::string names[] = {
        "p",
        "pokes",
        std::string(31, 'n'),
        std::string(32, 'n'),
        std::string(33, 'n'),
        "gr\xc3\xb6\xc3\x9f" "e",
        "bad\xff" "byte",
    };
    int value = 10;
    for (const std::string& name : names) {
        for (const char* storage : {".string", ".packed"}) {
            SCOPED_TRACE(name + " " + storage);
            VoEntity* hero = Add("hero");
            const std::string h = Arg(H(hero));
            const wxString text = VoFromUtf8(name.data(), name.size());
            // Neighbours in the name order, set by the engine.
            for (const wxString& near : {text + wxS("!"), text.Left(text.length() - 1)}) {
                if (!near.empty())
                    hero->SetPropertyInt(near, -1, 0);
            }
            VoScript& s = Load(".public run\nrun: proc\n"
                               "invoke SetPropertyInt " + h + ", name, " + Arg(value) + ", 0\n"
                               "invoke AddPropertyInt " + h + ", name, " + Arg(value + 1) + "\n"
                               "invoke GetPropertyInt " + h + ", name, 1\nretn\n"
                               ".data\nname: " + storage + " \"" + name + "\"\n");
            EXPECT_EQ(s.Call(wxS("run"), 0), value + 1);
            const auto* p = wxDynamicCast(hero->FindProperty(text), VoPropertyInt);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->Name, text);
            EXPECT_EQ(hero->GetPropertyInt(text, 0), value);
            EXPECT_EQ(hero->GetPropertyInt(text + wxS("!"), 0), -1);
            hero->SetPropertyInt(text, value + 5, 0);
            EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"" + name + "\", 0"), value + 5);
            value += 10;
        }
    }
}

} // namespace
