// Entity natives called from small assembled scripts on a bare level: the
// cases the fixtures do not reach (strings across the boundary, handles
// that name no live entity, the name cache after renames and deletions,
// the sector index after the natives that change where an entity is filed,
// the level-flow and sound decisions).
#include "natives/tests/Natives6Harness.h"

#include "entities/VoAnimLibrary.h"
#include "entities/VoInterfaceEntity.h"
#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "script/VoScriptEvent.h"
#include "shell/VoFault.h"
#include "testing/VoSanitizer.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

class NativeHarness : public Natives6Harness {
protected:
    NativeHarness() { ResetFlow(); }
    ~NativeHarness() override
    {
        Clear();
        ResetFlow();
    }

    // The level-flow state and listeners these cases change.
    void ResetFlow()
    {
        m_level.Counters.clear();
        m_level.NextLevel.clear();
        m_level.NextLevelRequest = 0;
        m_level.TimeOut = m_level.FadeIn = m_level.FadeOut = 0;
        m_level.TimeOutLeft = m_level.FadeInLeft = m_level.FadeOutLeft = 0;
        m_level.Running = 0;
        CommandListeners.Clear();
        RunningScriptTimers.Clear();
        wxGetApp().LogInRelease = 0;
    }
};

TEST_F(NativeHarness, StringParametersPackedUnpackedAndNonAscii)
{
    VoEntity* hero = Add("Zwölf");
    struct Case {
        const char* Data;  // how the name is stored in the script
        bool Found;
    };
    const Case cases[] = {
        {".string \"zwölf\"", true},  {".packed \"zwölf\"", true}, {".string \"ZWÖLF\"", true},
        {".packed \"ZwÖlf\"", true},  {".string \"zwolf\"", false}, {".packed \"\"", false},
    };
    for (const Case& c : cases) {
        VoScript& s = Load(std::string(".public run\nrun: proc\ninvoke GetEntity name\nretn\n.data\nname: ") +
                           c.Data + "\n");
        EXPECT_EQ(s.Call(wxS("run"), 0), c.Found ? H(hero) : 0) << c.Data;
    }

    // Level names keep their characters; an address outside the script's
    // memory reads as the empty string, which "LoadLevel" ignores.
    Invoke("LoadLevel", "\"levels/Ärger.lvl\"");
    EXPECT_EQ(m_level.NextLevel, wxString::FromUTF8("levels/Ärger.lvl"));
    EXPECT_EQ(m_level.NextLevelRequest, 1);
    m_level.NextLevelRequest = 0;
    Invoke("LoadLevel", "0x7FFFFFF0");
    EXPECT_EQ(m_level.NextLevel, wxString::FromUTF8("levels/Ärger.lvl"));
    EXPECT_EQ(m_level.NextLevelRequest, 0);
    VoScript& packed = Load(".public run\nrun: proc\ninvoke SetNextLevel name\nretn\n.data\nname: .packed \"Höhle\"\n");
    packed.Call(wxS("run"), 0);
    EXPECT_EQ(m_level.NextLevel, wxString::FromUTF8("Höhle"));
}

// Strings out go through VoNative::SetString: a text longer than the
// array ends at the script's memory, never past it.
cell WriteLongName(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    n.SetString(1, wxString::FromUTF8("é") + wxString('x', 300));
    return 0;
}

TEST_F(NativeHarness, StringResultsNeverLeaveTheScriptsMemory)
{
    AMX_NATIVE previous = nullptr;
    ASSERT_TRUE(VoBindNative("GetAnimPrefixName", WriteLongName, &previous));
    // The array is the last global: the text is cut where the heap starts.
    VoScript& s = Load(R"(
        .stack 256
        .public last
        .public roomy
        last:  proc
               invoke GetAnimPrefixName tail
               load.pri tail
               retn
        roomy: proc
               invoke GetAnimPrefixName big
               load.pri big
               retn
        .data
        big:   .space 400
        tail:  .space 1
    )");
    EXPECT_EQ(s.Call(wxS("last"), 0), 0); // one cell: room for the terminator only
    EXPECT_EQ(s.GetLastError(), 0);
    EXPECT_EQ(s.Call(wxS("roomy"), 0), -61); // 0xC3 sign-extended, one byte a cell
    int32_t* big = s.GetDataAddress(0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big[1], -87);
    EXPECT_EQ(big[2], 'x');
    EXPECT_EQ(big[301], 'x');
    EXPECT_EQ(big[302], 0);
    VoBindNative("GetAnimPrefixName", previous);
}

TEST_F(NativeHarness, HandlesThatNameNoLiveEntityGiveTheDefault)
{
    // The level script's "self" is the level: an entity native answers its
    // default result and changes nothing.
    EXPECT_EQ(Invoke("GetPosX", Arg(H(&m_level))), 0);
    EXPECT_EQ(Invoke("SetPos", Arg(H(&m_level)) + ", 5, 6, 7"), 0);
    EXPECT_EQ(Invoke("GetEntityID", Arg(H(&m_level))), 0);
    EXPECT_EQ(Invoke("PrepareAnim", Arg(H(&m_level)) + ", \"walk\""), -1);

    VoEntity* crate = Add("crate", 0, 40, 50);
    const int32_t stale = H(crate);
    EXPECT_EQ(Invoke("GetPosY", Arg(stale)), 50);
    m_level.Entities.erase(crate->Id);
    delete crate;
    struct Case {
        const char* Native;
        std::string Args;
        int32_t Expected;
    };
    const Case cases[] = {
        {"GetPosY", Arg(stale), 0},           {"SetPos", Arg(stale) + ", 1, 2, 3", 0},
        {"GetEntityID", Arg(stale), 0},       {"GetRed", Arg(stale), 0},
        {"SetLayer", Arg(stale) + ", 3", 0},  {"ChangeAction", Arg(stale) + ", \"run\"", -1},
        {"GetHotSpotX", Arg(stale), 0},       {"GetCounterIndex", Arg(stale), 0},
        {"GetPosX", "12345", 0},              {"AddAnimLibrary", Arg(stale) + ", \"a.ani\"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Invoke(c.Native, c.Args), c.Expected) << c.Native;
    EXPECT_TRUE(m_session.Texts().empty()); // no fault, no box
}

TEST_F(NativeHarness, NameCacheNeverHandsOutADeletedEntity)
{
    VoEntity* crate = Add("crate");
    EXPECT_EQ(Invoke("GetEntity", "\"crate\""), H(crate));
    // Renamed, then deleted the way "DeleteEntity" does it: inactive and
    // its present name forgotten. The old name is still cached.
    crate->Name = wxS("box");
    crate->Active = false;
    EntityNameCache.Remove(wxS("box"));
    EXPECT_EQ(Invoke("GetEntity", "\"crate\""), 0);
    EXPECT_EQ(Invoke("GetEntity", "\"box\""), 0);

    // An entity destroyed behind the cache's back is not found either.
    VoEntity* rock = Add("rock");
    EXPECT_EQ(Invoke("GetEntity", "\"rock\""), H(rock));
    m_level.Entities.erase(rock->Id);
    delete rock;
    EXPECT_EQ(Invoke("GetEntity", "\"rock\""), 0);

    // Forget drops every name an entity is cached under.
    VoEntity* gem = Add("gem");
    EXPECT_EQ(Invoke("GetEntity", "\"gem\""), H(gem));
    gem->Name = wxS("jewel");
    EntityNameCache.Forget(gem);
    gem->Active = false;
    EXPECT_EQ(Invoke("GetEntity", "\"gem\""), 0);
}

// Both look-ups by name fold accented capitals by the engine's own table,
// whatever the process locale, and tell accented letters from their bare
// or differently marked forms. The name cache of "GetEntity" answers the
// same whether it is cold or already holds every name.
TEST_F(NativeHarness, LookUpByNameFoldsAccentedLetters)
{
    VoEntity* summer = Add("Été");
    VoEntity* anger = Add("Ärger");
    VoEntity* city = Add("Łódź");
    VoEntity* plain = Add("Lodz");
    struct Case {
        const char* Asked;
        VoEntity* Found; // null: no entity answers to it
    };
    const Case cases[] = {
        {"été", summer},   {"ÉTÉ", summer},  {"Été", summer},  {"ete", nullptr},   {"étè", nullptr},
        {"été ", nullptr}, {"ärger", anger}, {"ÄRGER", anger}, {"arger", nullptr}, {"aerger", nullptr},
        {"łÓdŹ", city},    {"ŁÓDŹ", city},   {"łódź", city},   {"łódz", nullptr},  {"łódż", nullptr},
        {"LODZ", plain},   {"lódź", nullptr},
    };
    for (const char* native : {"GetEntity", "TestEntity"}) {
        for (bool cold : {true, false}) {
            for (const Case& c : cases) {
                if (cold)
                    EntityNameCache.Clear();
                EXPECT_EQ(Invoke(native, std::string("\"") + c.Asked + "\""), c.Found ? H(c.Found) : 0)
                    << native << (cold ? " cold " : " warm ") << c.Asked;
            }
        }
    }
}

// The case rule of both look-ups by name beyond accented Latin letters: a
// capital becomes its one small letter by the simple mapping (also outside
// the basic plane, and for the capitals whose small letter is ASCII), a
// small letter stays as it is (the final sigma and the long s too), a byte
// that is no UTF-8 reads as U+FFFD. Names near and past the length read
// on the stack (64 bytes) answer alike, with a two-byte letter on either
// side of that length.
TEST_F(NativeHarness, LookUpByNameFoldsEveryCapitalOnce)
{
    const std::string n62(62, 'n');
    const std::string N62(62, 'N');
    VoEntity* road = Add("ΟΔΟΣ");
    VoEntity* street = Add("δρόμος");
    VoEntity* deseret = Add("\xf0\x90\x90\x80\xf0\x90\x90\x81"); // U+10400 U+10401
    VoEntity* city = Add("İzmir");
    VoEntity* kelvin = Add("\xe2\x84\xaa" "elvin"); // KELVIN SIGN
    VoEntity* straight = Add("STRAẞE");
    VoEntity* longS = Add("ſelf");
    VoEntity* bad = Add("\xef\xbf\xbd" "bad"); // U+FFFD
    VoEntity* fits = Add((n62 + "é").c_str());         // 64 bytes
    VoEntity* over = Add((n62 + "né").c_str());        // 65 bytes
    VoEntity* overFirst = Add(("é" + n62 + "n").c_str()); // 65 bytes
    struct Case {
        std::string Asked;
        VoEntity* Found; // null: no entity answers to it
    };
    const Case cases[] = {
        {"οδοσ", road},
        {"ΟΔΟΣ", road},
        {"ΟΔΟς", nullptr},
        {"ΔΡΌΜΟς", street},
        {"δρόμοσ", nullptr},
        {"\xf0\x90\x90\xa8\xf0\x90\x90\xa9", deseret}, // U+10428 U+10429
        {"\xf0\x90\x90\x80\xf0\x90\x90\xa9", deseret},
        {"\xf0\x90\x90\xa8", nullptr},
        {"izmir", city},
        {"İZMİR", city},
        {"IZMIR", city},
        {"KELVIN", kelvin},
        {"\xe2\x84\xaa" "ELVIN", kelvin},
        {"straße", straight},
        {"STRASSE", nullptr},
        {"ſELF", longS},
        {"\xff" "BAD", bad},
        {"\xc3" "bad", bad}, // a lead byte without its follower
        {"\xef\xbf\xbd" "Bad", bad},
        {"bad", nullptr},
        {N62 + "É", fits},
        {n62 + "É", fits},
        {N62 + "NÉ", over},
        {"É" + N62 + "N", overFirst},
        {"é" + n62, nullptr},
    };
    for (const char* native : {"GetEntity", "TestEntity"}) {
        for (bool cold : {true, false}) {
            for (const Case& c : cases) {
                if (cold)
                    EntityNameCache.Clear();
                EXPECT_EQ(Invoke(native, "\"" + c.Asked + "\""), c.Found ? H(c.Found) : 0)
                    << native << (cold ? " cold " : " warm ") << c.Asked;
            }
        }
        // "self" in any case is the caller's owner; the long s is a letter
        // of a name.
        for (const char* self : {"self", "SELF", "sElF"})
            EXPECT_EQ(Invoke(native, std::string("\"") + self + "\"", city), H(city)) << native << " " << self;
        EXPECT_EQ(Invoke(native, "\"ſelf\"", city), H(longS)) << native;
        EXPECT_EQ(Invoke(native, "\"self \"", city), 0) << native;
    }
}

bool Filed(int sector, VoEntity* e)
{
    std::vector<VoEntity*> all;
    TheSectorServer.GetAllInSector(sector, all);
    return std::find(all.begin(), all.end(), e) != all.end();
}

TEST_F(NativeHarness, ChangingThePositionTypeRefilesTheEntity)
{
    VoEntity* crate = Add("crate", 0, 300, 200);
    TheSectorServer.AddEntity(crate);
    ASSERT_TRUE(Filed(WorldSector, crate));
    EXPECT_EQ(Invoke("SetPosTyp", Arg(H(crate)) + ", 1"), 0);
    EXPECT_FALSE(Filed(WorldSector, crate));
    EXPECT_TRUE(Filed(ScreenSector, crate));
    EXPECT_EQ(Invoke("GetPosTyp", Arg(H(crate))), 1);
    Invoke("SetPosTyp", Arg(H(crate)) + ", 0");
    EXPECT_TRUE(Filed(WorldSector, crate));
    EXPECT_FALSE(Filed(ScreenSector, crate));
    // A move refiles as well: nothing is left in the old cell.
    Invoke("SetPos", Arg(H(crate)) + ", 5000, 5000, 0");
    std::vector<VoEntity*> found;
    TheSectorServer.GetEntitiesInRect(WorldSector, wxRect(300, 200, 3, 3), found);
    EXPECT_EQ(std::count(found.begin(), found.end(), crate), 0);
}

// Every answer of the index's whole-sector and rectangle queries over the
// ground the moves below cover (and the far border cells), one line each.
std::vector<std::string> IndexAnswers()
{
    std::vector<wxRect> areas;
    for (int y = -320; y < 1600; y += 64) {
        for (int x = -320; x < 1600; x += 64)
            areas.emplace_back(x, y, 64, 64);
    }
    areas.emplace_back(10200, 9000, 300, 300);
    areas.emplace_back(20000, 9000, 64, 64);
    areas.emplace_back(-2400, -2400, 64, 64);
    std::vector<std::string> lines;
    auto line = [&](int sector, const wxRect* area, const std::vector<VoEntity*>& found) {
        std::string text = "sector " + std::to_string(sector);
        if (area)
            text += " at " + std::to_string(area->x) + "," + std::to_string(area->y);
        text += ":";
        for (const VoEntity* e : found)
            text += " " + VoToUtf8(e->Name);
        lines.push_back(text);
    };
    for (int sector = 0; sector < SectorCount; ++sector) {
        std::vector<VoEntity*> found;
        TheSectorServer.GetAllInSector(sector, found);
        line(sector, nullptr, found);
        for (const wxRect& area : areas) {
            found.clear();
            TheSectorServer.GetEntitiesInRect(sector, area, found);
            line(sector, &area, found);
        }
    }
    return lines;
}

// The first answers that differ from those of the index built afresh from
// the level (which stays built afresh).
std::string DifferencesFromAFreshBuild()
{
    const std::vector<std::string> kept = IndexAnswers();
    TheSectorServer.Rebuild(false);
    const std::vector<std::string> fresh = IndexAnswers();
    std::string differences;
    int shown = 0;
    for (size_t i = 0; i < kept.size() && i < fresh.size() && shown < 4; ++i) {
        if (kept[i] != fresh[i]) {
            differences += "\n  kept  " + kept[i] + "\n  fresh " + fresh[i];
            ++shown;
        }
    }
    return differences;
}

class Refiling : public NativeHarness {
protected:
    ~Refiling() override { m_level.ClearLevel(); }

    // An image of the level without pixels: the index reads its size only.
    VoRenderImage* Image(int width, int height)
    {
        auto* image = new VoRenderImage();
        image->Width = width;
        image->Height = height;
        image->ImageId = m_level.NextId++;
        m_level.ImagesById[image->ImageId] = image;
        return image;
    }

    // A sequence of one frame showing the image and mask, moving the entity
    // by the hotspot offset when it starts.
    void AddSequence(VoAnimLibrary& library, const char* name, float hotX, float hotY, int width, int height)
    {
        auto frame = std::make_unique<VoAnimFrame>();
        frame->Image = Image(width, height);
        frame->Mask = Image(width, height);
        frame->Duration = 1.0f;
        auto sequence = std::make_unique<VoAnimSequence>();
        sequence->HotPosX = hotX;
        sequence->HotPosY = hotY;
        sequence->AddFrame(std::move(frame));
        library.Insert(wxString::FromUTF8(name), std::move(sequence));
    }
};

// Whatever a native changes that the index files by (position, shift,
// layer, position type, image, collision by bounding box), the index
// answers afterwards as one built afresh from the level would.
TEST_F(Refiling, NativesLeaveTheIndexAsAFreshBuildWould)
{
    VoEntity* crate = Add("crate", 0, 100, 60); // image and mask on layer 2
    crate->Image = Image(100, 50);
    crate->MaskImage = Image(100, 50);
    VoEntity* post = Add("post", 0, 700, 700); // an image without mask
    post->Image = Image(30, 200);
    for (VoEntity* e : {crate, post})
        e->Static = false; // as the level files its entities
    auto* hero = static_cast<VoAnimateEntity*>(Add("hero", 1, 300, 200));
    hero->Image = Image(40, 80);
    hero->ShiftX = 3.5f;
    hero->ShiftY = -2.0f;
    auto* panel = new VoInterfaceEntity(); // fixed on the screen
    panel->Name = wxS("panel");
    panel->X = 40;
    panel->Y = 30;
    panel->Image = Image(200, 100);
    panel->Id = m_level.NextId++;
    m_level.Entities[panel->Id] = panel;
    VoEntity* twin = Add("twin", 0, 900, 100); // shows the image "big.tga" reads
    twin->Static = false;
    auto* tile = new VoEntity(); // static, colliding by its bounding box
    tile->Name = wxS("tile");
    tile->Y = 512;
    tile->BoundingBox = true;
    tile->Image = Image(128, 128);
    tile->Id = m_level.NextId++;
    m_level.Tiles[tile->Id] = tile;

    auto library = std::make_unique<VoAnimLibrary>();
    AddSequence(*library, "hero walk east", 200.0f, 150.0f, 300, 20);
    AddSequence(*library, "hero run east", -100.0f, 0.0f, 64, 400);
    AnimLibraryCache[wxS("hero.ani")] = std::move(library);
    const std::vector<uint8_t> pixels(300 * 200 * 3, 9);
    ASSERT_TRUE(VoTGA::SaveData(wxS("big.tga"), 300, 200, pixels.data(), false));
    ASSERT_TRUE(VoTGA::SaveData(wxS("big_mask.tga"), 300, 200, pixels.data(), false));
    Invoke("SetTexture", Arg(H(twin)) + ", \"big.tga\"");
    ASSERT_TRUE(VoTGA::SaveData(wxS("big.tga"), 20, 700, pixels.data(), false));
    wxGetApp().ClearFileCache();
    TheSectorServer.Rebuild(false);

    struct Move {
        const char* Native;
        VoEntity* Entity;
        std::string Args;
    };
    const Move moves[] = {
        {"SetPos", crate, "110, 70, 0"},          // within its cells
        {"SetPos", crate, "600, 300, 5"},         // across cells
        {"SetPos", crate, "28, 0, 0"},            // right edge on a cell border
        {"SetPos", crate, "-500, -40, 0"},        // left of the grid
        {"SetPos", crate, "20000, 9000, 0"},      // beyond it
        {"SetPos", crate, "300, 300, 0"},
        {"Move2D", crate, "90, 300"},
        {"Move2D", crate, "180, 1000"},
        {"Move2D", crate, "45, 1"},               // lost on both axes
        {"Move2D", crate, "270, 2000"},
        {"Move2D", crate, "-45, 500"},
        {"SetLayer", crate, "3"},                 // leaves the collision sectors
        {"SetLayer", crate, "2"},                 // and comes back
        {"SetLayer", crate, "2"},
        {"SetLayer", crate, "-400"},
        {"SetLayer", crate, "2"},
        {"SetScale", crate, Arg(Bits(3.0f)) + ", " + Arg(Bits(0.25f))}, // scale, flips and hotspot
        {"SetFlip", crate, "1, 1"},                                     // play no part in the filing
        {"SetHotSpot", crate, "400, 400"},
        {"SetHidden", crate, "1"},
        {"SetHidden", crate, "0"},
        {"SetPosTyp", crate, "1"},
        {"SetPos", crate, "900, 900, 0"},         // on the screen: no geometry test
        {"SetPosTyp", crate, "0"},
        {"SetPos", tile, "256, 256, 0"},
        {"SetLayer", tile, "1"},
        {"SetShiftX", hero, Arg(Bits(500.5f))},
        {"SetShiftY", hero, Arg(Bits(-300.25f))},
        {"SetShiftY", hero, Arg(Bits(700.0f))},
        {"SetPos", hero, "200, 100, 0"},          // the shift is folded in
        {"Move2D", hero, "135, 400"},
        {"SetShiftX", panel, Arg(Bits(640.0f))},
        {"SetPos", panel, "50, 1000, 0"},
        {"Move2D", panel, "0, 300"},
        {"SetLayer", panel, "2"},
        {"SetCollisonWithBoundingBox", post, "1"}, // joins the collision sector
        {"SetCollisonWithBoundingBox", post, "0"},
        {"SetTexture", crate, "\"big.tga\""},     // read again: another size for the twin too
        {"SetTexture", post, "\"pics/none.dds\""}, // a missing file: no size
        {"AddAnimLibrary", hero, "\"hero.ani\""},
        {"PrepareAnim", hero, "\"hero walk east\""}, // moved by the hotspot, a new frame
        {"ChangeAction", hero, "\"run\""},
        {"ChangeDirection", hero, "\"west\""},    // no such sequence
        {"ChangeDirection", hero, "\"east\""},    // the same sequence afresh
        {"PrepareAnim", hero, "\"\""},
        {"ChangePrefix", hero, "\"hero\""},
    };
    for (const Move& m : moves) {
        Invoke(m.Native, Arg(H(m.Entity)) + ", " + m.Args);
        EXPECT_EQ(DifferencesFromAFreshBuild(), "") << m.Native << " " << VoToUtf8(m.Entity->Name) << ", " << m.Args;
    }

    // Entities made and deleted by scripts: a deleted one is answered by
    // neither index.
    const std::pair<const char*, std::string> lives[] = {
        {"CreateEntity", "1, \"big.tga\", " + Arg(H(crate))},
        {"CreateTextControl", "\"label.tga\", 700, 300, 0, 0, 0, 1"},
        {"DeleteEntity", Arg(H(post))},
    };
    for (const auto& [native, args] : lives) {
        Invoke(native, args);
        EXPECT_EQ(DifferencesFromAFreshBuild(), "") << native << " " << args;
    }
    EXPECT_FALSE(post->Active);
    EXPECT_EQ(twin->Image, crate->Image);
    EXPECT_EQ(crate->Image->Height, 700);
    EXPECT_EQ(hero->ComposeSequenceName(), wxS("hero run east"));
}

TEST_F(NativeHarness, WidthAndHeightFollowTheScaleOfTheirOwnAxis)
{
    VoEntity* crate = Add("crate");
    VoRenderImage image;
    image.Width = 100;
    image.Height = 50;
    crate->Image = &image;
    crate->ScaleX = 2.0f;
    crate->ScaleY = 1.0f;
    EXPECT_EQ(Invoke("GetWidth", Arg(H(crate))), 200);
    EXPECT_EQ(Invoke("GetHeight", Arg(H(crate))), 50);
    crate->ScaleY = 0.5f;
    EXPECT_EQ(Invoke("GetHeight", Arg(H(crate))), 25);
    crate->Image = nullptr;
}

TEST_F(NativeHarness, TimeOutRequestsALevelChangeOnlyWithANextLevel)
{
    EXPECT_EQ(Invoke("SetTimeOutTime", "3000"), 0);
    EXPECT_EQ(m_level.TimeOut, 3);
    EXPECT_EQ(m_level.TimeOutLeft, 3000);
    EXPECT_EQ(m_level.NextLevelRequest, 0); // the time-out ends the game instead
    Invoke("SetNextLevel", "\"levels/two.lvl\"");
    EXPECT_EQ(m_level.NextLevelRequest, 0);
    Invoke("SetTimeOutTime", "2500");
    EXPECT_EQ(m_level.TimeOut, 2);
    EXPECT_EQ(m_level.NextLevelRequest, 1);
}

TEST_F(NativeHarness, ChannelPropsLogFirstWhateverTheChannel)
{
    wxGetApp().LogInRelease = 3;
    for (const char* args : {"0, 10, 20", "-1, 30, 40", "5, 50, 60"})
        EXPECT_EQ(Invoke("SetChannelProps", args), 0);
    const auto texts = m_session.Texts(3);
    const std::vector<std::string> expected = {"SetChannelProps: channel 0, volume 10, pan 20",
                                               "SetChannelProps: channel -1, volume 30, pan 40",
                                               "SetChannelProps: channel 5, volume 50, pan 60"};
    std::vector<std::string> lines;
    std::copy_if(texts.begin(), texts.end(), std::back_inserter(lines),
                 [](const std::string& t) { return t.rfind("SetChannelProps", 0) == 0; });
    EXPECT_EQ(lines, expected);
}

// A fault inside a name look-up names the caller's owner and the name
// asked for; the script goes on with the result 0.
TEST_F(NativeHarness, NameLookupFaultNamesOwnerAndName)
{
    VO_SKIP_UNDER_SANITIZER("puts a null entity in the level's map on purpose: the walk reads through it");
    VoInstallSignalHandlers();
    VoEntity* hero = Add("hero");
    m_level.Entities[9999] = nullptr; // a damaged entity map: the walk faults
    EXPECT_EQ(Invoke("GetEntity", "\"Nobody\"", hero), 0);
    EXPECT_EQ(Invoke("TestEntity", "\"nobody\""), 0);
    EXPECT_EQ(Invoke("GetEntity", "\"self\"", hero), H(hero)); // no walk, no fault
    m_level.Entities.erase(9999);
    const std::vector<std::string> expected = {
        "box: Fatal Script Error: Access violation at VoScript_GetEntity (hero) nobody",
        "box: Fatal Script Error: Access violation at VoScript_TestEntity (level) nobody",
    };
    EXPECT_EQ(m_session.Texts(0), expected);
}

// Setters of values the drawing depends on ask for a redraw only when
// they change something; the flag setters never do.
TEST_F(NativeHarness, RedrawOnlyWhenADrawnValueChanges)
{
    VoEntity* crate = Add("crate");
    const std::string h = Arg(H(crate));
    struct Case {
        const char* Native;
        std::string Args;
        bool Redraw;
    };
    const Case cases[] = {
        {"SetFlip", h + ", 5, 0", true},           {"SetFlip", h + ", 1, 0", false},
        {"SetRGB", h + ", 255, 255, 255", false},  {"SetRGB", h + ", 255, 254, 255", true},
        {"SetTransparency", h + ", 1.0f", false},  {"SetTransparency", h + ", 0.5f", true},
        {"SetScale", h + ", 1.0f, 1.0f", false},   {"SetScale", h + ", 1.0f, 2.0f", true},
        {"SetRotate", h + ", 0.0f", false},        {"SetRotate", h + ", 45.0f", true},
        {"SetFilter", h + ", 0", false},           {"SetFilter", h + ", 7", true},
        {"SetHidden", h + ", 1", false},           {"SetPlayerNum", h + ", 3", false},
        {"SetCollisonDetection", h + ", 0", false}, {"SetEffect", h + ", 1", false},
    };
    for (const Case& c : cases) {
        crate->Redraw = false;
        EXPECT_EQ(Invoke(c.Native, c.Args), 0) << c.Native;
        EXPECT_EQ(crate->Redraw, c.Redraw) << c.Native << " " << c.Args;
    }
    EXPECT_TRUE(crate->FlipX);
    EXPECT_EQ(crate->Filter, 1);
    EXPECT_EQ(crate->Rotation, 45.0f);
}

// The sample game's scripts, assembled from their sources in the
// repository, played through their events without the frame loop.
std::string SampleSource(const char* name)
{
    std::ifstream in(std::string(VO_SOURCE_DIR) + "/tools/samplegame/scripts/" + name + ".pasm");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

TEST_F(NativeHarness, SampleGameScripts)
{
    auto* hero = static_cast<VoAnimateEntity*>(Add("hero", 1, 100, 100));
    const pawnasm::Result heroImage = pawnasm::Assemble(SampleSource("hero"));
    ASSERT_TRUE(heroImage.Ok()) << heroImage.Error;
    m_dir.Write("hero.amx", heroImage.Image);
    hero->SetScript(wxS("hero.amx"));
    VoScript& level1 = Load(SampleSource("level1"));
    EXPECT_EQ(level1.Call(wxS("main"), 0), 0);
    EXPECT_EQ(level1.GetLastError(), 0);
    EXPECT_EQ(hero->Script->Call(wxS("main"), 0), 0);
    m_level.Running = 1;
    EXPECT_EQ(wxGetApp().Game->ActCamera->Entity, hero);
    EXPECT_EQ(hero->Interval, 20); // the animation clock runs

    // Cursor keys: direction 3 is east; 0 stops.
    EXPECT_EQ(VoScript::DispatchEvent(EventJoystickDirection, 0, 3, 0, 0, 0, 0, -1, -1), 1);
    EXPECT_EQ(hero->GetX(), 108);
    EXPECT_EQ(hero->GetY(), 100);
    EXPECT_EQ(hero->Action, wxS("walk"));
    EXPECT_EQ(hero->Direction, wxS("east"));
    VoScript::DispatchEvent(EventJoystickDirection, 0, 5, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->GetY(), 108);
    EXPECT_EQ(hero->Direction, wxS("south"));
    VoScript::DispatchEvent(EventJoystickDirection, 0, 0, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Action, wxS("stand"));

    // Game keys: 1 tints and grows, and the hero's own script fades him
    // (and, pressed again, makes him solid); 4 turns him to the mirrored
    // sequences and back; 2 plays a sound and leaves his look alone.
    VoScript::DispatchEvent(EventGameKeyDown, 0, 1, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Red, 255);
    EXPECT_EQ(hero->Green, 160);
    EXPECT_EQ(hero->Blue, 64);
    EXPECT_EQ(hero->ScaleX, 1.5f);
    EXPECT_EQ(hero->Transparency, 0.5f);
    VoScript::DispatchEvent(EventGameKeyDown, 0, 4, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Prefix, wxS("mirrored"));
    EXPECT_EQ(hero->SequenceName, wxS("mirrored stand south"));
    VoScript::DispatchEvent(EventGameKeyDown, 0, 2, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Transparency, 0.5f);
    EXPECT_EQ(hero->Prefix, wxS("mirrored"));
    VoScript::DispatchEvent(EventGameKeyDown, 0, 4, 0, 0, 0, 0, -1, -1);
    VoScript::DispatchEvent(EventGameKeyDown, 0, 1, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(hero->Prefix, wxS("hero"));
    EXPECT_EQ(hero->Transparency, 1.0f);

    // Game key 3 asks for the second level, whose script ends the game by
    // a time-out.
    EXPECT_EQ(m_level.NextLevelRequest, 0);
    VoScript::DispatchEvent(EventGameKeyDown, 0, 3, 0, 0, 0, 0, -1, -1);
    EXPECT_EQ(m_level.NextLevel, wxS("levels/level2.lvl"));
    EXPECT_EQ(m_level.NextLevelRequest, 1);
    m_level.NextLevel.clear();
    m_level.NextLevelRequest = 0;
    VoScript& level2 = Load(SampleSource("level2"));
    EXPECT_EQ(level2.Call(wxS("main"), 0), 0);
    EXPECT_EQ(m_level.TimeOut, 3);
    EXPECT_EQ(m_level.FadeOut, 1);
    EXPECT_EQ(m_level.NextLevelRequest, 0);
    EXPECT_TRUE(m_session.Texts().empty());
}

} // namespace
