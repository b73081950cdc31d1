/*
 * Tests VoInterfaceEntity: its defaults on construction, sequence selection from a cached
 * animation library, and font choice by stored number, by name or by the game's current font. They
 * also cover the clearing of cached DisplayText, save and load across file versions, and what
 * CopyFrom carries over. The fixture builds on AnimTest, adds fonts to the current game by number
 * and resets the game's fonts and current font on tear down. AddSequence builds sequences whose
 * frames are numbered by their rotation.
 */
#include "AnimTestSupport.h"

#include "entities/VoInterfaceEntity.h"
#include "render/VoFont.h"
#include "shell/VoBinary.h"

namespace {

// Each frame lasts 0.25 s and gets Rotation i+1, so a test can tell which frame is shown from its
// rotation alone.
void AddSequence(VoAnimLibrary& library, const wxString& name, int type, int frames)
{
    auto sequence = std::make_unique<VoAnimSequence>();
    sequence->Type = type;
    for (int i = 0; i < frames; ++i) {
        auto frame = std::make_unique<VoAnimFrame>();
        frame->Duration = 0.25f;
        frame->Rotation = float(i + 1);
        sequence->AddFrame(std::move(frame));
    }
    library.Insert(name, std::move(sequence));
}

} // namespace

class InterfaceEntity : public AnimTest {
protected:
    // Fonts and CurrentFont are reset before the base tear down so that fonts added in one test
    // cannot change another test's GetFont.
    void TearDown() override
    {
        game->Fonts.clear();
        game->CurrentFont = 0;
        AnimTest::TearDown();
    }
    void AddFont(int number, const wxString& name)
    {
        auto font = std::make_unique<VoFont>();
        font->Name = name;
        game->Fonts[number] = std::move(font);
    }
    // Taken once when the fixture is built; the fonts are added to this game.
    VoGame* game = VoCurrentGame();
};

TEST_F(InterfaceEntity, NewEntity)
{
    VoInterfaceEntity entity;
    EXPECT_EQ(entity.Kind, VoEntityKindInterface);
    EXPECT_EQ(entity.PositionType, 1);
    EXPECT_EQ(entity.Layer, 4);
    EXPECT_FALSE(entity.TexturaCompression);
    EXPECT_EQ(entity.CharSpacing, 1);
    EXPECT_EQ(entity.Alignment, 0);
    EXPECT_EQ(entity.FontIndex, -1);
    EXPECT_EQ(entity.ParentId, -1);
    EXPECT_EQ(entity.LineCount, 1);
    EXPECT_TRUE(entity.IsKindOf(wxCLASSINFO(VoAnimateEntity)));
    EXPECT_STREQ(entity.GetClassInfo()->GetClassName(), wxS("VoInterfaceEntity"));
}

TEST_F(InterfaceEntity, CurrentSequenceIsNeverRestarted)
{
    VoInterfaceEntity entity;
    // The library is placed in AnimLibraryCache under the very name that LoadAnimLibrary is given,
    // with no file on disk.
    AnimLibraryCache[wxS("ui.ani")] = std::make_unique<VoAnimLibrary>();
    VoAnimLibrary& library = *AnimLibraryCache[wxS("ui.ani")];
    AddSequence(library, wxS("blink"), AnimSingle, 2);
    AddSequence(library, wxS("glow"), AnimSingle, 1);
    entity.LoadAnimLibrary(nullptr, wxS("ui.ani"), false);
    // An unknown sequence name is refused.
    EXPECT_FALSE(entity.SetSequence(wxS("none")));

    ASSERT_TRUE(entity.SetSequence(wxS("blink")));
    // Two frames of 0.25 s last 0.5 s, so one second runs past the end: one wrap event, and
    // PassRunning drops to 0.
    entity.AdvanceFrame(1.0f); // the single pass ends
    EXPECT_EQ(EventCount(EventSequenceWrapped), 1);
    EXPECT_EQ(entity.PassRunning, 0);
    // Naming the current sequence again, in another case, succeeds but does not restart it:
    // FrameIndex stays 2, past the last of two frames, and the shown frame is the last one,
    // rotation 2.
    EXPECT_TRUE(entity.SetSequence(wxS("BLINK")));
    EXPECT_EQ(entity.FrameIndex, 2u);
    EXPECT_EQ(entity.ShownFrame().Rotation, 2.0f);

    // Another sequence starts and leaves the pass flag as it was.
    entity.PassRunning = 1;
    ASSERT_TRUE(entity.SetSequence(wxS("glow")));
    EXPECT_EQ(entity.FrameIndex, 0u);
    EXPECT_EQ(entity.PassRunning, 1);

    // Without library: false, and no clock even with a model.
    VoInterfaceEntity bare;
    EXPECT_FALSE(bare.SetSequence(wxS("blink")));
    EXPECT_FALSE(bare.ClockRunning());
}

TEST_F(InterfaceEntity, FontByNumberNameOrDefault)
{
    game->CurrentFont = 2;
    AddFont(1, wxS("body"));
    AddFont(2, wxS("default"));
    AddFont(3, wxS("title"));

    VoInterfaceEntity entity;
    // With neither number nor name, GetFont gives the game's CurrentFont and stores nothing in
    // FontIndex.
    EXPECT_EQ(entity.GetFont(), 2);
    EXPECT_EQ(entity.FontIndex, -1);

    entity.FontName = wxS("Title");
    // The name matches "title" regardless of case; the found number is stored in FontIndex and
    // FontName takes the font's own spelling.
    EXPECT_EQ(entity.GetFont(), 3);
    EXPECT_EQ(entity.FontIndex, 3);
    EXPECT_EQ(entity.FontName, wxS("title"));

    // An unknown name gives the default each time anew.
    VoInterfaceEntity unknown;
    unknown.FontName = wxS("Gothic");
    EXPECT_EQ(unknown.GetFont(), 2);
    EXPECT_EQ(unknown.FontIndex, -1);
    // The failed lookup cached nothing, so once a matching font exists the next call finds it.
    AddFont(4, wxS("gothic"));
    EXPECT_EQ(unknown.GetFont(), 4);

    // A stored number wins over the name.
    VoInterfaceEntity numbered;
    numbered.FontIndex = 1;
    numbered.FontName = wxS("title");
    EXPECT_EQ(numbered.GetFont(), 1);

    // With no current font and nothing set on the entity, GetFont gives -1.
    game->CurrentFont = -1;
    VoInterfaceEntity none;
    EXPECT_EQ(none.GetFont(), -1);
}

TEST_F(InterfaceEntity, BoxChangesEmptyTheDisplayText)
{
    VoInterfaceEntity entity;
    // SetText, SetWidth and SetHeight each clear the cached DisplayText.
    entity.SetText(wxS("#iHELLO#"));
    entity.DisplayText = wxS("Hello");
    entity.SetWidth(200);
    EXPECT_TRUE(entity.DisplayText.empty());
    entity.DisplayText = wxS("Hello");
    entity.SetHeight(40);
    EXPECT_TRUE(entity.DisplayText.empty());
    entity.DisplayText = wxS("Hello");
    entity.SetText(wxS("other"));
    EXPECT_TRUE(entity.DisplayText.empty());
    EXPECT_EQ(entity.Text, wxS("other"));
}

TEST_F(InterfaceEntity, RecordByVersion)
{
    VoInterfaceEntity entity;
    entity.Text = wxS("Score: #iSCORE#");
    entity.FontName = wxS("title");
    entity.FontIndex = 3;
    entity.ParentId = 77;
    entity.Width = 120;
    entity.Height = 48;
    entity.CharSpacing = 2;
    entity.Alignment = 2;
    // DisplayText is set only to show that it is not saved: it comes back empty.
    entity.DisplayText = wxS("cached");
    VoWriter out;
    entity.Save(out);

    VoInterfaceEntity same;
    VoReader in(out.Bytes());
    ASSERT_TRUE(same.Load(in));
    // Load consumes exactly the bytes that Save wrote.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(same.Text, entity.Text);
    EXPECT_EQ(same.FontName, wxS("title"));
    EXPECT_EQ(same.FontIndex, 3);
    EXPECT_EQ(same.ParentId, 77); // field 7; field 3 wrote -1 without parent
    // Load restores only ParentId; the Parent pointer stays null.
    EXPECT_EQ(same.Parent, nullptr);
    EXPECT_EQ(same.Width, 120);
    EXPECT_EQ(same.Height, 48);
    EXPECT_EQ(same.CharSpacing, 2);
    EXPECT_EQ(same.Alignment, 2);
    EXPECT_TRUE(same.DisplayText.empty());

    // Version 19: width and height, but neither font number nor the second
    // parent identifier. The record is built field by field.
    level->FileVersion = 19;
    VoInterfaceEntity base;
    VoWriter old;
    // After the version-19 base record come six empty wide strings, then text, font name, parent
    // identifier 12, width 300 and height 20. FontIndex and CharSpacing keep their defaults of -1
    // and 1.
    old.Bytes() = BaseRecord(base, 19);
    for (int i = 0; i < 6; ++i)
        old.WideString(wxString());
    old.WideString(wxS("text"));
    old.WideString(wxS("body"));
    old.I32(12);
    old.I32(300);
    old.I32(20);
    VoInterfaceEntity v19;
    VoReader oldIn(old.Bytes());
    ASSERT_TRUE(v19.Load(oldIn));
    EXPECT_EQ(oldIn.Remaining(), 0u);
    EXPECT_EQ(v19.Width, 300);
    EXPECT_EQ(v19.Height, 20);
    EXPECT_EQ(v19.FontIndex, -1);
    EXPECT_EQ(v19.ParentId, 12);
    EXPECT_EQ(v19.CharSpacing, 1);

    // Cut short: failure, not garbage.
    level->FileVersion = VoLevel::NewestFileVersion;
    std::vector<uint8_t> bytes = out.Bytes();
    // Dropping the last two bytes makes Load return false.
    bytes.resize(bytes.size() - 2);
    VoInterfaceEntity cut;
    VoReader cutIn(bytes);
    EXPECT_FALSE(cut.Load(cutIn));
}

TEST_F(InterfaceEntity, CopyTakesFontAndAlignmentNotTheBox)
{
    // The anchor only gives Parent an address to compare; the copy shares that pointer.
    VoAnimateEntity anchor;
    VoInterfaceEntity source;
    source.Text = wxS("t");
    source.FontName = wxS("f");
    source.FontIndex = 5;
    source.Parent = &anchor;
    source.ParentId = 9;
    source.CharSpacing = 4;
    source.Alignment = 1;
    source.Width = 100;
    source.Height = 50;
    source.FirstLine = 3;
    source.LineCount = 7;
    source.DisplayText = wxS("shown");
    VoInterfaceEntity copy;
    copy.CopyFrom(source);
    EXPECT_EQ(copy.Text, wxS("t"));
    EXPECT_EQ(copy.FontName, wxS("f"));
    EXPECT_EQ(copy.FontIndex, 5);
    EXPECT_EQ(copy.Parent, &anchor);
    EXPECT_EQ(copy.ParentId, 9);
    EXPECT_EQ(copy.CharSpacing, 4);
    EXPECT_EQ(copy.Alignment, 1);
    // Width, Height, FirstLine, LineCount and DisplayText keep a new entity's values: 0, 0, 0, 1
    // and empty.
    EXPECT_EQ(copy.Width, 0);
    EXPECT_EQ(copy.Height, 0);
    EXPECT_EQ(copy.FirstLine, 0);
    EXPECT_EQ(copy.LineCount, 1);
    EXPECT_TRUE(copy.DisplayText.empty());
}
