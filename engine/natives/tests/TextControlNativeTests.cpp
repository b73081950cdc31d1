// Text controls, image holders, fonts and text widths, the game-pad table,
// render modes and the entity/tile test, called from scripts.
#include "natives/tests/Natives6Harness.h"

#include "entities/VoInterfaceEntity.h"
#include "render/VoFont.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"

#include <algorithm>

namespace {

// Fixture for the text-control natives, with helpers that create a control through its script
// native and turn a script handle back into the control.
class TextControlNatives : public Natives6Harness {
protected:
    // The dynamic_cast yields nullptr for any entity that is not a VoInterfaceEntity, so tests can
    // ASSERT_NE on the result before touching control fields.
    VoInterfaceEntity* Control(int32_t handle)
    {
        return dynamic_cast<VoInterfaceEntity*>(VoNative::EntityOf(handle));
    }

    // The argument string goes to the native verbatim; as traced in the first test, its order is
    // text, X, Y, Z, font index, alignment and character spacing.
    int32_t NewControl(const std::string& args) { return Invoke("CreateTextControl", args); }
};

TEST_F(TextControlNatives, CreateTextControlMakesAFiledScreenEntity)
{
    // Layer 4 and position type 1 are not among the seven arguments, so the native sets them
    // itself; X = -100 shows negative positions pass through unchanged.
    const int32_t handle = NewControl("\"Score\", -100, 20, 3, 7, 2, 3");
    VoInterfaceEntity* c = Control(handle);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind, VoEntityKindInterface);
    EXPECT_EQ(c->Name, wxS("Score"));
    EXPECT_EQ(c->Text, wxS("Score"));
    // An empty DisplayText is also what every setter leaves behind (see
    // TextStateFollowsTheSetters), so a new control starts with no layout.
    EXPECT_TRUE(c->DisplayText.empty());
    EXPECT_EQ(c->Layer, 4);
    EXPECT_EQ(c->PositionType, 1);
    EXPECT_EQ(c->X, -100);
    EXPECT_EQ(c->Y, 20);
    EXPECT_EQ(c->Z, 3);
    EXPECT_EQ(c->FontIndex, 7); // stored unchecked
    EXPECT_EQ(c->Alignment, 2);
    EXPECT_EQ(c->CharSpacing, 3);
    EXPECT_FALSE(c->Hidden);
    EXPECT_FALSE(c->Static);
    EXPECT_EQ(c->Image, nullptr);
    // The control is reachable two ways: by id in the level's entity table and in the screen
    // sector's list. Image holders from AddImage are only in the first.
    EXPECT_EQ(m_level.FindEntity(c->Id), c);
    std::vector<VoEntity*> onScreen;
    TheSectorServer.GetAllInSector(ScreenSector, onScreen);
    EXPECT_NE(std::find(onScreen.begin(), onScreen.end(), c), onScreen.end());

    // Names keep their case and non-ASCII text; a second control takes the
    // next identifier.
    VoInterfaceEntity* other = Control(NewControl("\"Épée ü\", 0, 0, 0, -1, 0, 1"));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Name, wxString::FromUTF8("Épée ü"));
    EXPECT_EQ(other->Text, other->Name);
    // Identifiers come from a running counter, so the second control lands exactly one past the
    // first.
    EXPECT_EQ(other->Id, c->Id + 1);
}

// Each row: a step on a control and the start line, height, width,
// alignment and text after it.
TEST_F(TextControlNatives, TextStateFollowsTheSetters)
{
    // The alignment argument 1 is what the Alignment column carries until the second SetText
    // changes it.
    const int32_t handle = NewControl("\"T\", 0, 0, 0, -1, 1, 1");
    VoInterfaceEntity* c = Control(handle);
    ASSERT_NE(c, nullptr);
    const std::string h = Arg(handle);
    struct Row {
        const char* Native;
        std::string Args;
        int32_t Result, Start, Height, Width, Alignment;
        const char* Text;
    };
    // Rows run in sequence on one control, so each row's expectations include the effects of all
    // earlier rows. Traced: with height 0 adding 5 leaves the start at 0; with height 200, start 1
    // plus -5 stops at 0, plus 7 gives 7, and 7 plus 2147483647 stays at 2147483647; with height
    // -1, adding -9 changes nothing. SetText resets the start line to 0. GetTextLineCount answers
    // 1 for an empty text.
    const Row rows[] = {
        {"SetTextStartLine", h + ", -3", -1, -3, 0, 0, 1, "T"},
        {"GetTextStartLine", h, -3, -3, 0, 0, 1, "T"},
        {"SetText", h + ", \"Hi\", -1", -1, 0, 0, 0, 1, "Hi"},
        {"SetText", h + ", \"Hello\", 2", -1, 0, 0, 0, 2, "Hello"},
        {"AddTextStartLine", h + ", 5", -1, 0, 0, 0, 2, "Hello"}, // no height: no scrolling
        {"SetTextCtrlHeight", h + ", 200", -1, 0, 200, 0, 2, "Hello"},
        {"SetTextStartLine", h + ", 1", -1, 1, 200, 0, 2, "Hello"},
        {"AddTextStartLine", h + ", -5", -1, 0, 200, 0, 2, "Hello"},
        {"AddTextStartLine", h + ", 7", -1, 7, 200, 0, 2, "Hello"},
        {"AddTextStartLine", h + ", 2147483647", -1, 2147483647, 200, 0, 2, "Hello"}, // no wrap-around
        {"SetTextCtrlWidth", h + ", -4", -1, 2147483647, 200, -4, 2, "Hello"},
        {"GetTextCtrlWidth", h, -4, 2147483647, 200, -4, 2, "Hello"},
        {"GetTextCtrlHeight", h, 200, 2147483647, 200, -4, 2, "Hello"},
        {"SetTextCtrlHeight", h + ", -1", -1, 2147483647, -1, -4, 2, "Hello"},
        {"AddTextStartLine", h + ", -9", -1, 2147483647, -1, -4, 2, "Hello"},
        {"SetText", h + ", \"\", 0", -1, 0, -1, -4, 0, ""},
        {"GetTextLineCount", h, 1, 0, -1, -4, 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.Native) + "(" + row.Args + ")");
        // DisplayText is refilled before each native so that an empty value afterwards can only
        // have come from that native.
        c->DisplayText = wxS("laid out");
        EXPECT_EQ(Invoke(row.Native, row.Args), row.Result);
        EXPECT_EQ(c->FirstLine, row.Start);
        EXPECT_EQ(c->Height, row.Height);
        EXPECT_EQ(c->Width, row.Width);
        EXPECT_EQ(c->Alignment, row.Alignment);
        EXPECT_EQ(c->Text, wxString::FromUTF8(row.Text));
        // Setters lay the text out anew; getters leave the layout alone.
        const bool setter = std::string(row.Native).rfind("Set", 0) == 0 && row.Native != std::string("SetTextStartLine");
        EXPECT_EQ(c->DisplayText.empty(), setter);
    }
}

// Texts far longer than any buffer of the engine, with characters of two,
// three and four UTF-8 bytes, arrive whole; tags stay for the scene render.
TEST_F(TextControlNatives, LongAndNonAsciiTextsArriveWhole)
{
    // Each group is 2 + 3 + 4 + 1 = 10 UTF-8 bytes, so 1500 groups make 15000 bytes before the tag
    // suffix.
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "é€𝄞a";
    text += "#iSCORE##n";
    const int32_t handle = NewControl("\"" + text + "\", 0, 0, 0, -1, 0, 1");
    VoInterfaceEntity* c = Control(handle);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Name, wxString::FromUTF8(text));
    // Appending "x" checks that the new text replaces the old one in full and is not cut or
    // merged.
    EXPECT_EQ(Invoke("SetText", Arg(handle) + ", \"" + text + "x\", 1"), -1);
    EXPECT_EQ(c->Text, wxString::FromUTF8(text + "x"));
    EXPECT_TRUE(c->DisplayText.empty());
    EXPECT_EQ(c->Alignment, 1);
}

// Every text native refuses what is not a text control and changes nothing.
TEST_F(TextControlNatives, NonControlsAreRefused)
{
    // Neither hero nor crate is a text control. The handle stale is taken before gone is erased
    // from the level and freed.
    VoEntity* hero = Add("hero", 1);
    VoEntity* crate = Add("crate", 0);
    VoEntity* gone = Add("gone", 0);
    const int32_t stale = H(gone);
    m_level.Entities.erase(gone->Id);
    delete gone;
    struct Row {
        const char* Native;
        const char* Rest;
    };
    const Row rows[] = {
        {"SetText", ", \"x\", 1"},       {"SetTextStartLine", ", 4"},  {"GetTextStartLine", ""},
        {"AddTextStartLine", ", 4"},     {"GetTextLineCount", ""},     {"GetTextCtrlWidth", ""},
        {"GetTextCtrlHeight", ""},       {"SetTextCtrlWidth", ", 9"},  {"SetTextCtrlHeight", ", 9"},
    };
    // Four handles are tried: two live non-control entities, 0, and one whose entity no longer
    // exists, each with all nine natives. Setters answer -1 on success too, so the name checks
    // after the loop confirm that nothing was written.
    for (int32_t handle : {H(hero), H(crate), 0, stale}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.Native) + " on " + Arg(handle));
            EXPECT_EQ(Invoke(row.Native, Arg(handle) + row.Rest), -1);
        }
    }
    EXPECT_EQ(hero->Name, wxS("hero"));
    EXPECT_EQ(crate->Name, wxS("crate"));
}

TEST_F(TextControlNatives, AddImageMakesHiddenHoldersSharingImages)
{
    const int32_t first = m_level.NextId;
    // An empty path returns 0 and takes no identifier.
    EXPECT_EQ(Invoke("AddImage", "\"\""), 0);
    EXPECT_EQ(m_level.NextId, first); // nothing created

    auto* hero = Control(Invoke("AddImage", "\"Images\\\\Hero.TGA\""));
    ASSERT_NE(hero, nullptr);
    // The path is lowercased and its backslash becomes a slash; Name, Texture and the image's name
    // all take this form.
    EXPECT_EQ(hero->Name, wxS("images/hero.tga"));
    EXPECT_EQ(hero->Texture, wxS("images/hero.tga"));
    EXPECT_TRUE(hero->Hidden);
    EXPECT_FALSE(hero->Static);
    EXPECT_EQ(hero->Layer, 4);
    ASSERT_NE(hero->Image, nullptr);
    ASSERT_NE(hero->MaskImage, nullptr);
    EXPECT_EQ(hero->Image->Name, wxS("images/hero.tga"));
    // The mask name inserts "_mask" before the extension: hero.tga becomes hero_mask.tga.
    EXPECT_EQ(hero->MaskImage->Name, wxS("images/hero_mask.tga"));
    // The holder's identifier comes first, then the image's and the mask's.
    EXPECT_EQ(hero->Id, first);
    // A fresh image costs three identifiers: holder, image and mask.
    EXPECT_EQ(hero->ImageId, first + 1);
    EXPECT_EQ(hero->MaskId, first + 2);
    EXPECT_EQ(m_level.FindEntity(hero->Id), hero);
    std::vector<VoEntity*> onScreen;
    TheSectorServer.GetAllInSector(ScreenSector, onScreen);
    EXPECT_TRUE(onScreen.empty()); // not filed in the sector index

    // Another spelling of the same path shares the already loaded image and mask objects, so only
    // the holder takes a new id (first + 3).
    auto* again = Control(Invoke("AddImage", "\"images/hero.tga\""));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Image, hero->Image);
    EXPECT_EQ(again->MaskImage, hero->MaskImage);
    EXPECT_EQ(again->Id, first + 3);

    struct Row {
        const char* Argument;
        const char* Name;
        const char* Mask; // "" for none
        int32_t NewIds;   // holder included
    };
    // NewIds counts the holder plus each newly loaded image. The .dds row gets no mask (2), a name
    // already ending in _mask serves as its own mask (2), and the rest load a separate mask (3).
    // "_mask" goes before the last dot, giving hero.tga_mask.bak.
    const Row rows[] = {
        {"\"images\\\\\\\\\\\\x.dds\"", "images//x.dds", "", 2}, // three backslashes leave "//"
        {"\"pics/a_mask.tga\"", "pics/a_mask.tga", "pics/a_mask.tga", 2},   // its own mask
        {"\"Pics/über.Tga\"", "pics/über.tga", "pics/über_mask.tga", 3},
        {"\"images/hero.tga.bak\"", "images/hero.tga.bak", "images/hero.tga_mask.bak", 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Argument);
        const int32_t before = m_level.NextId;
        auto* holder = Control(Invoke("AddImage", row.Argument));
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->Name, wxString::FromUTF8(row.Name));
        EXPECT_EQ(holder->Image->Name, wxString::FromUTF8(row.Name));
        // An empty Mask string marks rows that expect no mask, and then MaskId is -1.
        if (*row.Mask) {
            ASSERT_NE(holder->MaskImage, nullptr);
            EXPECT_EQ(holder->MaskImage->Name, wxString::FromUTF8(row.Mask));
        } else {
            EXPECT_EQ(holder->MaskImage, nullptr);
            EXPECT_EQ(holder->MaskId, -1);
        }
        EXPECT_EQ(m_level.NextId - before, row.NewIds);
    }
}

// Swaps a test-only font table into the game and swaps the saved one back in the destructor, so
// the game's own fonts are untouched afterwards.
class FontNatives : public TextControlNatives {
protected:
    FontNatives()
    {
        m_saved.swap(wxGetApp().Game->Fonts);
        // Fonts 1 and 4 share the name "big"; font 2 has no measured glyphs.
        AddFont(1, "big", {{'a', 5}, {'b', 7}, {0xE9, 4}});
        AddFont(2, "small", {});
        AddFont(4, "big", {{'a', 1}});
    }
    ~FontNatives() override { m_saved.swap(wxGetApp().Game->Fonts); }

    // A font's codes 0 to 255 have glyphs (unmeasured: width -1) unless
    // given here; codes above 255 have none.
    void AddFont(int32_t number, const char* name, std::initializer_list<std::pair<int32_t, int32_t>> widths)
    {
        auto font = std::make_unique<VoFont>();
        font->Name = wxString::FromUTF8(name);
        for (auto [code, width] : widths) {
            font->Glyphs[code] = std::make_unique<VoFontChar>();
            font->Glyphs[code]->Width = width;
        }
        // Assigning through operator[] replaces any font already filed under that number.
        wxGetApp().Game->Fonts[number] = std::move(font);
    }

    VoFontMap m_saved;
};

TEST_F(FontNatives, AddFontFindsTheHighestNumberOfAName)
{
    // Matching ignores case but nothing else: "Big" finds the higher of the two "big" fonts (4),
    // while "big " with a trailing space and "" find nothing until a font named "" exists.
    const std::pair<const char*, int32_t> rows[] = {
        {"\"Big\"", 4}, {"\"SMALL\"", 2}, {"\"No Such Font\"", -1}, {"\"\"", -1}, {"\"big \"", -1},
    };
    for (auto [name, number] : rows)
        EXPECT_EQ(Invoke("AddFont", name), number) << name;
    // A failed lookup creates no font entry.
    EXPECT_EQ(wxGetApp().Game->Fonts.size(), 3u); // nothing added
    AddFont(5, "", {});
    EXPECT_EQ(Invoke("AddFont", "\"\""), 5);
}

TEST_F(FontNatives, GetTextWidthMeasuresTheWidestLine)
{
    struct Row {
        int32_t Font;
        const char* Text;
        int32_t Scale;
        int32_t Width;
    };
    // With font 1 (a = 5, b = 7) and one unit of spacing per character, "ab€" at scale 1 is
    // (5+1)+(7+1)+1 = 15, since € has no glyph. At scale 2 glyph widths double but spacing does
    // not: 10+1+14+1+1 = 27. At scale 0 only the three spacings remain. A carriage return splits
    // lines and the widest wins: "ab" is 14. "éé" is (4+1)×2 = 10, so é counts as one character.
    const Row rows[] = {
        {-1, "\"abc\"", 1, -1},
        {999, "\"abc\"", 1, -1},
        {3, "\"abc\"", 1, -1},
        {1, "\"\"", 1, 0},
        {1, "\"€€€\"", 1, 3},           // no glyphs: the spacing alone
        {1, "\"ab€\"", 1, 15},          // (5 + 1) + (7 + 1) + 1
        {1, "\"ab€\"", 2, 27},          // 10 + 1 + 14 + 1 + 1
        {1, "\"ab€\"", 0, 3},
        {1, "\"ab\\x0d€\"", 1, 14},     // a carriage return ends a line
        {1, "\"€\\x0dab\"", 1, 14},
        {1, "\"\\x0d\\x0d\"", 1, 0},
        {1, "\"éé\"", 1, 10},          // non-ASCII text measures by character
        {2, "\"€€€\"", 1, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.Font) + " " + row.Text);
        EXPECT_EQ(Invoke("GetTextWidth", Arg(row.Font) + ", " + row.Text + ", " + Arg(row.Scale)), row.Width);
    }
    // Measuring with an unknown font number adds no entry to the table.
    EXPECT_EQ(wxGetApp().Game->Fonts.count(999), 0u);
    EXPECT_EQ(wxGetApp().Game->Fonts.count(3), 0u);
}

TEST_F(TextControlNatives, GamePadTableReadsAndWritesKeysOneToTen)
{
    VoGame& game = *wxGetApp().Game;
    // Resetting first makes the defaults read below the reset values; the reset at the end hands
    // later tests the same table.
    game.ResetGamePads();
    const std::vector<int32_t> defaults = game.GamePadKeys;
    // Numbers 1 to 10 map to GamePadKeys[number - 1]; any other number answers -1.
    for (int32_t number : {0, 11, -1, 100})
        EXPECT_EQ(Invoke("GetGamePadRedefinitions", Arg(number)), -1) << number;
    EXPECT_EQ(Invoke("GetGamePadRedefinitions", "1"), defaults[0]);
    EXPECT_EQ(Invoke("GetGamePadRedefinitions", "10"), defaults[9]);

    EXPECT_EQ(Invoke("SetGamePadRedefinitions", "3, 65"), 65);
    EXPECT_EQ(Invoke("GetGamePadRedefinitions", "3"), 65);
    // The setter returns the stored value, so storing -1 looks like a refusal; the next line
    // checks the slot itself.
    EXPECT_EQ(Invoke("SetGamePadRedefinitions", "10, -1"), -1); // stored all the same
    EXPECT_EQ(game.GamePadKeys[9], -1);
    for (int32_t number : {0, 11, -5})
        EXPECT_EQ(Invoke("SetGamePadRedefinitions", Arg(number) + ", 66"), -1) << number;
    // None of the refused sets wrote 66 anywhere, and the table keeps its fixed size.
    EXPECT_EQ(std::count(game.GamePadKeys.begin(), game.GamePadKeys.end(), 66), 0);
    EXPECT_EQ(game.GamePadKeys.size(), size_t(VoGame::GamePadCount));
    game.ResetGamePads();
}

TEST_F(TextControlNatives, ForceRenderModeMapsScriptModes)
{
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    VoEntity* crate = Add("crate");
    const std::string c = Arg(H(crate));
    // Script mode -> stored render mode; 0 and 6 store nothing.
    const std::pair<int32_t, int32_t> rows[] = {{1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, 4}, {0, -1}, {6, -1}, {-1, -1}};
    // Each mode is tried twice. With the crate's handle it may set only the crate's RenderMode,
    // with 0 only the renderer's ForcedRenderMode; the 9 set beforehand shows which field changed.
    for (auto [mode, stored] : rows) {
        SCOPED_TRACE(mode);
        crate->RenderMode = 9;
        renderer.ForcedRenderMode = 9;
        EXPECT_EQ(Invoke("ForceRenderMode", Arg(mode) + ", " + c), -1);
        EXPECT_EQ(crate->RenderMode, stored == -1 ? 9 : stored);
        EXPECT_EQ(renderer.ForcedRenderMode, 9);
        EXPECT_EQ(Invoke("ForceRenderMode", Arg(mode) + ", 0"), -1);
        EXPECT_EQ(renderer.ForcedRenderMode, stored == -1 ? 9 : stored);
    }
    // A handle that names no entity is not the renderer's 0.
    renderer.ForcedRenderMode = 0;
    // Handle 123456 names no entity; the call still answers -1 and leaves ForcedRenderMode at 0.
    EXPECT_EQ(Invoke("ForceRenderMode", "4, 123456"), -1);
    EXPECT_EQ(renderer.ForcedRenderMode, 0);
}

TEST_F(TextControlNatives, IsEntityTellsEntitiesFromTiles)
{
    // IsEntity answers 0 for a static entity and 1 for a movable one, text controls included, and
    // 0 for handles 0 and 987654, which name nothing.
    VoEntity* tile = Add("floor");
    tile->Static = true;
    VoEntity* crate = Add("crate");
    crate->Static = false;
    VoEntity* hero = Add("hero", 1);
    const int32_t control = NewControl("\"T\", 0, 0, 0, -1, 0, 1");
    EXPECT_EQ(Invoke("IsEntity", Arg(H(tile))), 0);
    EXPECT_EQ(Invoke("IsEntity", Arg(H(crate))), 1);
    EXPECT_EQ(Invoke("IsEntity", Arg(H(hero))), 1);
    EXPECT_EQ(Invoke("IsEntity", Arg(control)), 1);
    EXPECT_EQ(Invoke("IsEntity", "0"), 0);
    EXPECT_EQ(Invoke("IsEntity", "987654"), 0);
}

} // namespace
