// Entity and game property natives called from scripts.
#include "natives/tests/Natives6Harness.h"

#include "shell/VoApp.h"

namespace {

using PropertyNatives = Natives6Harness;

TEST_F(PropertyNatives, SetIndexRulesKindsAndSaveFlag)
{
    VoEntity* hero = Add("hero");
    const std::string h = Arg(H(hero));
    // Index 3 on an absent name creates the property with one value instead of failing, and the
    // native answers 0; a new property starts with its save flag on.
    EXPECT_EQ(Invoke("SetPropertyInt", h + ", \"hp\", 5, 3"), 0);
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 1);
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
    // Index 0 replaces the first value, 5 becoming 7; -1 and 100, both outside 0..count-1, append,
    // giving 7, 8, 9.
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
    // Still three values after the four calls of other kinds, and the property is still Int.
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 3);
    // The float getter answers 0 for an Int property, not its value reinterpreted.
    EXPECT_EQ(Invoke("GetPropertyFloat", h + ", \"hp\", 0"), 0);
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"hp\", 0"), 0);

    // Floats come back bit for bit.
    Invoke("SetPropertyFloat", h + ", \"f\", 0.1f, -1");
    // The result is compared to the raw bit pattern of 0.1f, so the value must survive storage
    // without a single bit changing.
    EXPECT_EQ(Invoke("GetPropertyFloat", h + ", \"f\", 0"), Bits(0.1f));

    // The save flag: set and read, and never creating a property.
    Invoke("SetPropertySave", h + ", \"hp\", 0");
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 0);
    Invoke("SetPropertySave", h + ", \"hp\", 42");
    // Any nonzero flag reads back as 1.
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
    Invoke("SetPropertySave", h + ", \"none\", 1");
    // Setting the flag of an absent name does not create it.
    EXPECT_EQ(hero->FindProperty(wxS("none")), nullptr);

    // Deleting: a bad index removes nothing, the last value removes the
    // property, a later Add makes it anew of the new kind.
    Invoke("DeleteProperty", h + ", \"hp\", 1");
    Invoke("DeleteProperty", h + ", \"hp\", 5");
    Invoke("DeleteProperty", h + ", \"hp\", -1");
    EXPECT_EQ(Invoke("GetPropertyCount", h + ", \"hp\""), 2);
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"hp\", 1"), 9);
    Invoke("DeleteProperty", h + ", \"hp\", 0");
    // Two deletes at index 0 remove both remaining values, and the property goes with the last
    // one.
    Invoke("DeleteProperty", h + ", \"hp\", 0");
    EXPECT_EQ(hero->FindProperty(wxS("hp")), nullptr);
    Invoke("AddPropertyString", h + ", \"hp\", \"back\"");
    // The name can take another kind now because the old Int property is gone.
    EXPECT_TRUE(wxDynamicCast(hero->FindProperty(wxS("hp")), VoPropertyString));
    EXPECT_EQ(Invoke("GetPropertySave", h + ", \"hp\""), 1);
}

TEST_F(PropertyNatives, StringValuesAreWrittenUnpackedAndBounded)
{
    VoEntity* hero = Add("hero");
    const std::string h = Arg(H(hero));
    hero->AddPropertyString(wxS("t"), wxString::FromUTF8("é"));
    // The third argument is the value index; the helper supplies a destination array of 77s and
    // returns the native's answer with the cells.
    auto [length, cells] = InvokeText("GetPropertyString", h + ", \"t\"", "0");
    EXPECT_EQ(length, 1); // characters, not cells
    // é is the UTF-8 bytes C3 A9, one per cell and sign-extended: -61 and -87, then the 0
    // terminator, then a 77 nothing wrote over.
    EXPECT_EQ(cells[0], -61);
    EXPECT_EQ(cells[1], -87);
    EXPECT_EQ(cells[2], 0);
    EXPECT_EQ(cells[3], 77);

    // Absent value: one 0 cell; null entity: nothing written.
    std::tie(length, cells) = InvokeText("GetPropertyString", h + ", \"t\"", "2");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(cells[0], 0);
    EXPECT_EQ(cells[1], 77);
    // Owner 0: the array is left as it was, its first cell still 77.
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
    // e gets hero, null, barrel, hero in that order, so hero sits at both 0 and 3.
    for (const std::string& value : {h, std::string("0"), b, h})
        Invoke("AddPropertyEntity", h + ", \"e\", " + value);
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"e\", 0"), H(hero));
    EXPECT_EQ(Invoke("GetPropertyEntity", h + ", \"e\", 1"), 0);
    // The Int getter reads an entity value as the entity's Id and a null one as 0.
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"e\", 0"), hero->Id);
    EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"e\", 1"), 0);
    // An Int property holding hero's Id, to show the index native matches entity-kind properties
    // only.
    hero->AddPropertyInt(wxS("i"), hero->Id);
    struct Case {
        std::string Args;
        int32_t Expected;
    };
    // The index is the first match: hero gives 0 though it also sits at 3; a null search value,
    // owner 0, an unknown handle, an absent name and the Int property all give -1, even though a
    // null value is stored at 1.
    const Case cases[] = {
        {h + ", \"e\", " + h, 0}, {h + ", \"e\", " + b, 2},    {h + ", \"e\", " + c, -1},
        {h + ", \"e\", 0", -1},   {h + ", \"i\", " + h, -1},   {h + ", \"none\", " + h, -1},
        {"0, \"e\", " + h, -1},   {"12345, \"e\", " + h, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Invoke("GetPropertyEntityIndex", k.Args), k.Expected) << k.Args;
    // Replacing index 0 with barrel moves barrel's first match to 0 and leaves hero only at 3.
    Invoke("SetPropertyEntity", h + ", \"e\", " + b + ", 0");
    EXPECT_EQ(Invoke("GetPropertyEntityIndex", h + ", \"e\", " + b), 0);
    EXPECT_EQ(Invoke("GetPropertyEntityIndex", h + ", \"e\", " + h), 3);
}

TEST_F(PropertyNatives, StaleOrNullEntityChangesNothing)
{
    VoEntity* gone = Add("gone");
    // The handle is taken before the entity leaves the level and is deleted, so afterwards it
    // names no entity.
    const int32_t stale = H(gone);
    m_level.Entities.erase(gone->Id);
    delete gone;
    // Three owners: none, the stale handle, and the level's own handle rather than an entity's;
    // each call answers 0, creates nothing and shows no message.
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
    // The game table is shared by the process, so it is cleared here and again at the end.
    game.GameProperties.clear();
    VoEntity* crate = Add("crate");
    // Index 10 on an absent name creates it with the value 3 and answers 0.
    EXPECT_EQ(Invoke("SetGamePropertyInt", "\"Gold\", 3, 10"), 0);
    Invoke("AddGamePropertyInt", "\"Gold\", 4");
    // Index 1 replaces the 4 added just before; -3 appends 6, giving 3, 5, 6.
    Invoke("SetGamePropertyInt", "\"Gold\", 5, 1");
    Invoke("SetGamePropertyInt", "\"Gold\", 6, -3");
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Gold\""), 3);
    EXPECT_EQ(Invoke("GetGamePropertyInt", "\"Gold\", 1"), 5);
    // Game property names are case-sensitive, as on entities.
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"gold\""), 0);
    EXPECT_EQ(Invoke("GetGamePropertySave", "\"Gold\""), 1);
    Invoke("SetGamePropertySave", "\"Gold\", 0");
    EXPECT_EQ(Invoke("GetGamePropertySave", "\"Gold\""), 0);
    Invoke("SetGamePropertySave", "\"Absent\", 1");
    EXPECT_EQ(game.FindGameProperty(wxS("Absent")), nullptr);
    Invoke("AddGamePropertyFloat", "\"Gold\", 2.0f"); // another kind: unchanged
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Gold\""), 3);

    Invoke("AddGamePropertyFloat", "\"Speed\", -0.75f");
    // -0.75f has the bit pattern 0xBF400000, which is -1086324736 as a signed cell.
    EXPECT_EQ(Invoke("GetGamePropertyFloat", "\"Speed\", 0"), -1086324736);
    Invoke("AddGamePropertyEntity", "\"Who\", " + Arg(H(crate)));
    EXPECT_EQ(Invoke("GetGamePropertyEntity", "\"Who\", 0"), H(crate));
    // The Int getter reads the entity value as crate's Id.
    EXPECT_EQ(Invoke("GetGamePropertyInt", "\"Who\", 0"), crate->Id);

    Invoke("AddGamePropertyString", "\"Name\", \"Ann\"");
    // Index 9 is past the single value, so Bob is appended at index 1 rather than replacing Ann.
    Invoke("SetGamePropertyString", "\"Name\", \"Bob\", 9");
    auto [length, cells] = InvokeText("GetGamePropertyString", "\"Name\"", "1");
    // B, o, b in cells 0 to 2, the terminator in cell 3, cell 4 untouched.
    EXPECT_EQ(length, 3);
    EXPECT_EQ(cells[0], 'B');
    EXPECT_EQ(cells[3], 0);
    EXPECT_EQ(cells[4], 77);
    // Index 0 removes Ann; index 3 matches nothing, so one value remains.
    Invoke("DeleteGameProperty", "\"Name\", 0");
    Invoke("DeleteGameProperty", "\"Name\", 3");
    EXPECT_EQ(Invoke("GetGamePropertyCount", "\"Name\""), 1);
    Invoke("DeleteGameProperty", "\"Name\", 0");
    EXPECT_EQ(game.FindGameProperty(wxS("Name")), nullptr);
    // Absent property: length 0, and the unreachable destination is not written.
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
    // The names cover lengths just below, at and above 32 and 64 bytes, a byte that is not valid
    // UTF-8, and a two-byte letter whose bytes fall on both sides of byte 64.
    const std::string names[] = {
        "p",
        "pokes",
        std::string(31, 'n'),
        std::string(32, 'n'),
        std::string(33, 'n'),
        "gr\xc3\xb6\xc3\x9f" "e",
        "bad\xff" "byte",
        std::string(64, 'n'),
        std::string(65, 'n'),
        std::string(63, 'n') + "\xc3\xa9", // a two-byte letter across 64 bytes
    };
    int value = 10;
    for (const std::string& name : names) {
        // Each name is tried as unpacked and as packed script data.
        for (const char* storage : {".string", ".packed"}) {
            SCOPED_TRACE(name + " " + storage);
            // Every pass uses a new hero, so earlier names cannot satisfy the lookups.
            VoEntity* hero = Add("hero");
            const std::string h = Arg(H(hero));
            // The engine's own conversion of the bytes gives the name the script's text must meet,
            // the invalid byte included.
            const wxString text = VoFromUtf8(name.data(), name.size());
            // Neighbours in the name order, set by the engine.
            for (const wxString& near : {text + wxS("!"), text.Left(text.length() - 1)}) {
                // For a one-character name the shortened neighbour is empty and is not set.
                if (!near.empty())
                    hero->SetPropertyInt(near, -1, 0);
            }
            // The script sets index 0, appends at index 1 and returns the value at 1, each time
            // through the same name label in data.
            VoScript& s = Load(".public run\nrun: proc\n"
                               "invoke SetPropertyInt " + h + ", name, " + Arg(value) + ", 0\n"
                               "invoke AddPropertyInt " + h + ", name, " + Arg(value + 1) + "\n"
                               "invoke GetPropertyInt " + h + ", name, 1\nretn\n"
                               ".data\nname: " + storage + " \"" + name + "\"\n");
            // Getting value + 1 back shows Set and Add reached the one property the script names.
            EXPECT_EQ(s.Call(wxS("run"), 0), value + 1);
            const auto* p = wxDynamicCast(hero->FindProperty(text), VoPropertyInt);
            ASSERT_NE(p, nullptr);
            // The stored name equals the engine's conversion exactly, with nothing cut or
            // re-encoded.
            EXPECT_EQ(p->Name, text);
            EXPECT_EQ(hero->GetPropertyInt(text, 0), value);
            // The neighbour keeps -1, so neither script call touched it.
            EXPECT_EQ(hero->GetPropertyInt(text + wxS("!"), 0), -1);
            hero->SetPropertyInt(text, value + 5, 0);
            // The reverse direction: the engine's later change is read through a quoted name in
            // the call.
            EXPECT_EQ(Invoke("GetPropertyInt", h + ", \"" + name + "\", 0"), value + 5);
            // A step of 10 keeps the values of different passes apart.
            value += 10;
        }
    }
}

// The name with its first letter in the other case when it is an ASCII
// letter, else another name.
wxString OtherCase(const wxString& name)
{
    const wxUniChar first = name[0];
    wxString other = name;
    // Only ASCII letters are flipped, by the 32 between their two cases: "p" becomes "P", "Speed"
    // becomes "speed"; any other first character, as in Σοφία, gets an x prefix instead.
    if (first >= 'a' && first <= 'z')
        other[0] = wxUniChar(first.GetValue() - 32);
    else if (first >= 'A' && first <= 'Z')
        other[0] = wxUniChar(first.GetValue() + 32);
    else
        other = wxS("x") + name;
    return other;
}

// The names of the other kinds' natives and of the game's: exact, in
// whatever text and length, and read through to the property the engine
// keeps under that name. The string getter writes the value itself, short
// or long, as UTF-8.
TEST_F(PropertyNatives, NamesOfEveryKindMeetTheOwnersWhateverTheirLengthAndText)
{
    // An ASCII name starting in each case, lengths around 64 bytes, a Greek name and a byte that
    // is not valid UTF-8.
    const std::string names[] = {
        "p", "Speed", std::string(64, 'n'), std::string(65, 'n'), std::string(63, 'n') + "\xc3\xa9",
        "\xce\xa3\xce\xbf\xcf\x86\xce\xaf\xce\xb1", // Σοφία
        "bad\xff" "byte",
    };
    VoGame& game = *wxGetApp().Game;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        VoEntity* hero = Add("hero");
        VoEntity* friendly = Add("friend");
        const std::string h = Arg(H(hero));
        const std::string q = "\"" + name + "\"";
        const wxString text = VoFromUtf8(name.data(), name.size());
        // text and other must stay separate properties throughout.
        const wxString other = OtherCase(text);
        // Float: set, add, read back; another case of the name is another
        // property.
        Invoke("SetPropertyFloat", h + ", " + q + ", 1.5f, 0");
        Invoke("AddPropertyFloat", h + ", " + q + ", 2.5f");
        // Add appended 2.5 at index 1, and the script's 1.5f at index 0 comes back bit for bit.
        EXPECT_EQ(hero->GetPropertyFloat(text, 1), 2.5);
        EXPECT_EQ(Invoke("GetPropertyFloat", h + ", " + q + ", 0"), Bits(1.5f));
        EXPECT_EQ(Invoke("GetPropertyCount", h + ", " + q), 2);
        // Setting other afterwards leaves text's first value at 1.5f.
        hero->SetPropertyFloat(other, 9.0, 0);
        EXPECT_EQ(Invoke("GetPropertyFloat", h + ", " + q + ", 0"), Bits(1.5f));
        Invoke("SetPropertySave", h + ", " + q + ", 0");
        EXPECT_FALSE(hero->FindProperty(text)->SaveFlag);
        EXPECT_EQ(Invoke("GetPropertySave", h + ", " + q), 0);
        Invoke("DeleteProperty", h + ", " + q + ", 0");
        // Two deletes empty the two-valued property and remove it, while the other-case one stays.
        Invoke("DeleteProperty", h + ", " + q + ", 0");
        EXPECT_EQ(hero->FindProperty(text), nullptr);
        EXPECT_NE(hero->FindProperty(other), nullptr);
        // Entity values and their index.
        Invoke("AddPropertyEntity", h + ", " + q + ", " + h);
        // Index 1 equals the count, one, so friend is appended after hero.
        Invoke("SetPropertyEntity", h + ", " + q + ", " + Arg(H(friendly)) + ", 1");
        EXPECT_EQ(Invoke("GetPropertyEntity", h + ", " + q + ", 1"), H(friendly));
        EXPECT_EQ(Invoke("GetPropertyEntityIndex", h + ", " + q + ", " + Arg(H(friendly))), 1);
        // A live entity value at index 1 counts as valid.
        EXPECT_EQ(Invoke("IsValidPropertyEntity", h + ", " + q + ", 1"), 1);
        EXPECT_EQ(hero->GetPropertyEntity(text, 0), hero);
        // Strings.
        const wxString value = text + wxS(" ") + text;
        // The engine first sets text$ to text twice over with a space; the script's Set at index 0
        // replaces that whole value with text, and its Add appends text.
        hero->SetPropertyString(text + wxS("$"), value, 0);
        Invoke("SetPropertyString", h + ", \"" + name + "$\", " + q + ", 0");
        Invoke("AddPropertyString", h + ", \"" + name + "$\", " + q);
        EXPECT_EQ(hero->GetPropertyString(text + wxS("$"), 0), text);
        EXPECT_EQ(hero->GetPropertyString(text + wxS("$"), 1), text);
        // The game's: the same names.
        Invoke("SetGamePropertyFloat", q + ", 0.5f, 0");
        // The @ suffix keeps the game's entity property apart from the float one under the bare
        // name.
        Invoke("AddGamePropertyEntity", "\"" + name + "@\", " + h);
        Invoke("SetGamePropertyString", "\"" + name + "$\", " + q + ", 0");
        EXPECT_EQ(game.GetGamePropertyFloat(text, 0), 0.5);
        EXPECT_EQ(Invoke("GetGamePropertyFloat", q + ", 0"), Bits(0.5f));
        EXPECT_EQ(Invoke("GetGamePropertyEntity", "\"" + name + "@\", 0"), H(hero));
        // The bare name counts 1: the @ and $ names are separate properties.
        EXPECT_EQ(Invoke("GetGamePropertyCount", q), 1);
        EXPECT_EQ(game.GetGamePropertyString(text + wxS("$"), 0), text);
        Invoke("SetGamePropertySave", q + ", 0");
        EXPECT_EQ(Invoke("GetGamePropertySave", q), 0);
        Invoke("DeleteGameProperty", q + ", 0");
        EXPECT_EQ(game.FindGameProperty(text), nullptr);
        // Game and harness tables are emptied so the next name starts fresh.
        game.GameProperties.clear();
        Clear();
    }
}

// The string getters write the whole value, short or long, as UTF-8 up to
// its first U+0000, and answer its length in UTF-16 units.
TEST_F(PropertyNatives, StringGettersWriteValuesOfEveryLength)
{
    struct Case {
        wxString Value;
        std::string Utf8; // what the array holds before its 0
        int32_t Length;
    };
    const std::string a254(254, 'a');
    const std::string a255(255, 'a');
    // Lengths are in UTF-16 units: é is one unit and U+1F600 two, so 254 a's and the emoji give
    // 256 units in 258 bytes; the embedded U+0000 counts toward 5 but ends the write after ab.
    const Case cases[] = {
        {wxS(""), "", 0},
        {wxS("a"), "a", 1},
        {VoFromUtf8(a254), a254, 254},
        {VoFromUtf8(a255), a255, 255},
        {VoFromUtf8(a254 + "\xc3\xa9"), a254 + "\xc3\xa9", 255},
        {VoFromUtf8(a254 + "\xf0\x9f\x98\x80"), a254 + "\xf0\x9f\x98\x80", 256}, // U+1F600
        {wxString(L"ab\0cd", 5), "ab", 5},
    };
    VoGame& game = *wxGetApp().Game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Utf8.size());
        VoEntity* hero = Add("hero");
        hero->SetPropertyString(wxS("t"), c.Value, 0);
        game.SetGamePropertyString(wxS("t"), c.Value, 0);
        // where returns buf's address so the test can read the arrays; run stores the first
        // native's length in got and adds the second's, returning their sum.
        const std::string source = ".public run\n.public where\nwhere: proc\nconst.pri buf\nretn\nrun: proc\n"
                                   "invoke GetPropertyString " + Arg(H(hero)) + ", \"t\", buf, 0\n"
                                   "stor.pri got\n"
                                   "invoke GetGamePropertyString \"t\", buf2, 0\n"
                                   "load.alt got\nadd\nretn\n"
                                   ".data\ngot: .cell 0\nbuf: .cell ";
        // Each array is 300 cells of 77, more than the 258 bytes and terminator the longest case
        // needs, so the cell after the terminator shows whether anything was written past it.
        std::string cells = "77";
        for (int i = 1; i < 300; ++i)
            cells += ", 77";
        VoScript& s = Load(source + cells + "\nbuf2: .cell " + cells + "\n");
        // The entity and game getters each answer Length, so the sum is twice it.
        EXPECT_EQ(s.Call(wxS("run"), 0), 2 * c.Length);
        const int32_t* buf = s.GetDataAddress(s.Call(wxS("where"), 0));
        // buf2 follows buf's 300 cells in data, hence buf + 300.
        for (const int32_t* array : {buf, buf + 300}) {
            for (size_t i = 0; i < c.Utf8.size(); ++i)
                ASSERT_EQ(array[i], static_cast<int8_t>(c.Utf8[i])) << i;
            EXPECT_EQ(array[c.Utf8.size()], 0);
            EXPECT_EQ(array[c.Utf8.size() + 1], 77);
        }
        game.GameProperties.clear();
        Clear();
    }
}

} // namespace
