// Heap allocations of native calls through the engine: a script that calls
// engine, core, float and string natives in a loop takes nothing from the
// heap per call, whatever the loop's count. This executable counts them with
// the replaced global operator new.
#include "natives/tests/Natives6Harness.h"

#include "counting_new.h"

#include "SoundTestData.h"

#include "level/VoGame.h"
#include "render/VoFont.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "vosound/VoSound.h"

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

// One native called over and over by a script: the calls of operator new
// per call, from runs of 1 and of 101 rounds, after a few rounds that fill
// what a first call fills.
long AllocationsPerCall(VoScript& script)
{
    const wxString run = wxS("run");
    script.Call(run, 3);
    const auto count = [&](int32_t rounds) {
        return vopawn::test::Allocations([&] { script.Call(run, rounds); });
    };
    const long once = count(1);
    return (count(101) - once) / 100;
}

// The loop of one native call with the given arguments; `buf` is a
// 32-cell array in the script's data.
std::string OneNativeLoop(const std::string& call)
{
    std::string source = ".public run\nrun: proc\nagain: load.s.pri 12\njzer done\n" + call +
                         "\ndec.s 12\njump again\ndone: retn\n.data\nbuf: .cell 0";
    for (int i = 1; i < 32; ++i)
        source += ", 0";
    return source + "\n";
}

// Natives that look an entity up by name, or name a property of an entity
// or of the game: a short name, in any case and with letters beyond ASCII,
// costs no allocation per call. A name no entity carries rebuilds the
// name cache at every call, in the entries it had.
TEST_F(NativeCallAllocations, NameLookUpsTakeNothingFromTheHeapPerCall)
{
    VoEntity* hero = Add("Hero", 0, 10, 20);
    VoEntity* guard = Add("Été", 0, 30, 40);
    Add("The-Keeper-Of-The-Eastern-Gate-Of-Town", 0, 50, 60); // 38 characters
    const std::string h = Arg(H(hero));
    const std::string g = Arg(H(guard));
    hero->SetPropertyFloat(wxS("speed"), 1.5, 0);
    hero->SetPropertyString(wxS("title"), wxS("Keeper of the gate, first of the name"), 0);
    hero->SetPropertyEntity(wxS("friend"), guard, 0);
    hero->SetPropertyFloat(wxS("speeds"), 1.0, 0);
    hero->SetPropertyEntity(wxS("friends"), guard, 0);
    hero->SetPropertyInt(wxS("gold"), 7, 0);
    VoGame& game = *wxGetApp().Game;
    game.SetGamePropertyFloat(wxS("gravity"), 9.5, 0);
    game.SetGamePropertyString(wxS("motto"), wxS("Ne plus ultra, à la fin"), 0);
    game.SetGamePropertyEntity(wxS("leader"), hero, 0);
    game.SetGamePropertyInt(wxS("round"), 3, 0);
    game.SetGamePropertyFloat(wxS("speeds"), 1.0, 0);
    const std::string calls[] = {
        "invoke GetEntity \"hero\"",
        "invoke GetEntity \"HERO\"",
        "invoke GetEntity \"Self\"",
        "invoke GetEntity \"ÉTÉ\"",
        "invoke GetEntity \"the-keeper-of-the-EASTERN-gate-of-town\"",
        "invoke GetEntity \"nobody-of-that-name\"",
        "invoke TestEntity \"nobody-of-that-name\"",
        "invoke TestEntity \"hErO\"",
        "invoke TestEntity \"été\"",
        "invoke SetPropertySave " + h + ", \"speed\", 1",
        "invoke GetPropertySave " + h + ", \"speed\"",
        "invoke SetPropertyFloat " + h + ", \"speed\", 2.5f, 0",
        "invoke GetPropertyFloat " + h + ", \"speed\", 0",
        "invoke AddPropertyFloat " + h + ", \"speeds\", 2.0f\ninvoke DeleteProperty " + h + ", \"speeds\", 1",
        "invoke GetPropertyString " + h + ", \"title\", buf, 0",
        // A value of up to three characters needs no room of its own.
        "invoke SetPropertyString " + h + ", \"title\", \"Sir\", 0",
        "invoke GetPropertyEntity " + h + ", \"friend\", 0",
        "invoke SetPropertyEntity " + h + ", \"friend\", " + g + ", 0",
        "invoke AddPropertyEntity " + h + ", \"friends\", " + g + "\ninvoke DeleteProperty " + h + ", \"friends\", 1",
        "invoke GetPropertyEntityIndex " + h + ", \"friend\", " + g,
        "invoke GetPropertyCount " + h + ", \"speed\"",
        "invoke DeleteProperty " + h + ", \"absent\", 0",
        "invoke GetPropertyInt " + h + ", \"gold\", 0",
        "invoke IsValidPropertyEntity " + h + ", \"friend\", 0",
        "invoke SetGamePropertySave \"gravity\", 1",
        "invoke GetGamePropertySave \"gravity\"",
        "invoke SetGamePropertyFloat \"gravity\", 2.5f, 0",
        "invoke GetGamePropertyFloat \"gravity\", 0",
        "invoke AddGamePropertyFloat \"speeds\", 2.0f\ninvoke DeleteGameProperty \"speeds\", 1",
        "invoke GetGamePropertyString \"motto\", buf, 0",
        "invoke SetGamePropertyString \"motto\", \"Ave\", 0",
        "invoke GetGamePropertyEntity \"leader\", 0",
        "invoke SetGamePropertyEntity \"leader\", " + h + ", 0",
        "invoke GetGamePropertyCount \"gravity\"",
        "invoke SetGamePropertyInt \"round\", 4, 0",
        "invoke GetGamePropertyInt \"round\", 0",
        "invoke DeleteGameProperty \"absent\", 0",
    };
    for (const std::string& call : calls)
        EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop(call), hero)), 0) << call;
    EXPECT_EQ(hero->GetPropertyCount(wxS("speeds")), 1u);
    EXPECT_EQ(hero->GetPropertyCount(wxS("friends")), 1u);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("speeds")), 1);
    for (const wchar_t* name : {L"gravity", L"motto", L"leader", L"round", L"speeds"})
        game.GameProperties.erase(name);
}

// A name of 64 bytes of UTF-8 (the most a name is read in without a string
// of its own) in capitals, and the same in lower case.
const std::string EdgeName = "ÉCRIN-" + std::string(64 - 7, 'X');
const std::string EdgeLower = "écrin-" + std::string(64 - 7, 'x');

// Natives that take the name of an inventory, a property of an inventory's
// item, a selector, a font, a sequence, an event's public or a walk's public
// only to look it up: a short name, in any case and with letters beyond
// ASCII, costs no allocation per call.
TEST_F(NativeCallAllocations, ShortNameKeysTakeNothingFromTheHeapPerCall)
{
    VoEntity* bag = Add("bag", 1);
    auto* walker = static_cast<VoAnimateEntity*>(Add("walker", 1));
    VoAnimLibrary library;
    library.Insert(wxS("walk left"), std::make_unique<VoAnimSequence>());
    walker->Library = &library;
    VoEntity* coin = Add("coin");
    VoEntity* hero = Add("hero");
    coin->SetPropertyInt(wxS("worth"), 5, 0);
    auto& inventories = static_cast<VoAnimateEntity*>(bag)->Inventories;
    for (const char* name : {"pockets", "été-sac"})
        inventories[wxString::FromUTF8(name)].Add(*coin);
    inventories[wxString::FromUTF8(EdgeLower)].Add(*coin);
    m_level.AddToSelector(wxS("team"), hero->Id);
    m_level.AddToSelector(wxString::FromUTF8("Équipe"), hero->Id);
    VoFontMap fonts;
    fonts.swap(wxGetApp().Game->Fonts);
    for (const char* name : {"large", "élan"}) {
        auto font = std::make_unique<VoFont>();
        font->Name = wxString::FromUTF8(name);
        wxGetApp().Game->Fonts[int32_t(wxGetApp().Game->Fonts.size())] = std::move(font);
    }
    const std::string b = Arg(H(bag)), c = Arg(H(coin)), h = Arg(H(hero)), w = Arg(H(walker));
    const std::string calls[] = {
        // An item already held takes no room of its own.
        "invoke Add2Inventory " + b + ", \"POCKETS\", " + c,
        "invoke Add2Inventory " + b + ", \"ÉTÉ-SAC\", " + c,
        "invoke RemoveFromInventory " + b + ", \"absent\", " + c,
        "invoke GetInventoryCount " + b + ", \"Pockets\"",
        "invoke GetInventoryCount " + b + ", \"" + EdgeName + "\"",
        "invoke GetInventoryCount " + b + ", \"absent\"",
        "invoke GetInventoryItem " + b + ", \"worth\", 5",
        "invoke GetSelectorCount \"team\"",
        "invoke GetSelectorCount \"Équipe\"",
        "invoke GetSelectorCount \"absent\"",
        "invoke Add2Selector \"team\", " + h + ", 0",
        "invoke RemoveFromSelector \"absent\", 5",
        "invoke FindInSelector \"team\", " + h,
        "invoke AddFont \"LARGE\"",
        "invoke AddFont \"ÉLAN\"",
        "invoke AddFont \"absent\"",
        "invoke GetAnimShiftX " + w + ", \"walk left\"",
        "invoke SetAnimShiftY " + w + ", \"walk left\", 2.5f",
        "invoke GetAnimShiftY " + w + ", \"run right\"",
        "invoke RemoveEvent 100, \"ontimer\"",
        // Walks whose public the script lacks call nothing and copy nothing.
        "invoke IterateSelector \"team\", \"nothing\"",
        "invoke IterateInventory " + b + ", \"nothing\"",
    };
    for (const std::string& call : calls)
        EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop(call), hero)), 0) << call;
    EXPECT_EQ(inventories.size(), 3u); // none made by a look-up
    EXPECT_EQ(inventories[wxS("pockets")].Count(), 1u);
    EXPECT_EQ(m_level.Selectors.size(), 2u);
    EXPECT_EQ(library.Find(wxS("walk left"))->HotPosY, 2.5f);
    walker->Library = nullptr;
    fonts.swap(wxGetApp().Game->Fonts);
    m_level.Selectors.clear();
}

// The getters of an entity's name, texture and sequence-name parts, and of
// the level's name, write the text from where it is kept: no allocation per
// call (a prefix that is not in lower case yet is lowered into a string).
TEST_F(NativeCallAllocations, EntityTextGettersTakeNothingFromTheHeapPerCall)
{
    auto* hero = static_cast<VoAnimateEntity*>(Add("Hero of the day", 1));
    hero->Prefix = wxString::FromUTF8("hérault");
    hero->Action = wxS("Walking");
    hero->Direction = wxS("North-east");
    hero->Texture = wxS("pics/hero.tga");
    const std::string h = Arg(H(hero));
    for (const char* native : {"GetName", "GetAnimPrefixName", "GetAnimAction", "GetAnimDirection", "GetTexture"}) {
        const std::string call = std::string("invoke ") + native + " " + h + ", buf";
        EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop(call), hero)), 0) << call;
    }
    const wxString levelFile = m_level.LevelFile;
    m_level.LevelFile = wxS("levels/castle.lvl");
    EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop("invoke GetLevelName buf, -1"), hero)), 0);
    m_level.LevelFile = levelFile;
}

// Inventory names are lowered as every name is, also where the name is too
// long to be read in without a string of its own or is not UTF-8.
TEST_F(NativeCallAllocations, InventoryNamesKeepTheCaseRule)
{
    struct Case {
        std::string Put, Asked;
        int32_t Count;
    };
    const Case cases[] = {
        {"ÉTÉ", "été", 1},
        {"ŒUVRE Ǆ", "œuvre ǆ", 1},
        {"Été", "ete", 0},
        {EdgeName, EdgeLower, 1},
        {EdgeName + "Y", EdgeLower + "y", 1},
        {EdgeName, EdgeLower + "x", 0},
        {"\xFF" "AB", "\xEF\xBF\xBD" "ab", 1}, // a byte that is no UTF-8 is U+FFFD
    };
    for (const Case& c : cases) {
        VoEntity* bag = Add("bag", 1);
        VoEntity* coin = Add("coin");
        const std::string b = Arg(H(bag));
        EXPECT_EQ(Load(".public run\nrun: proc\ninvoke Add2Inventory " + b + ", \"" + c.Put + "\", " + Arg(H(coin)) +
                       "\ninvoke GetInventoryCount " + b + ", \"" + c.Asked + "\"\nretn\n")
                      .Call(wxS("run"), 0),
                  c.Count)
            << c.Put;
    }
}

// The sound system running over the sound library's null output, with the
// files the names are fetched from.
class SampleNameAllocations : public Natives6Harness {
protected:
    SampleNameAllocations() : m_sound(*wxGetApp().SoundSystem) {}
    ~SampleNameAllocations() override
    {
        m_sound.Shutdown();
        vosound::Close();
    }

    void StartSound(std::initializer_list<const char*> files)
    {
        const Bytes wav = MakeWav(MakeFrames(2205, 1, [](int i, int) { return (i % 40) / 40.0f - 0.5f; }), 1, 22050);
        for (const char* file : files)
            m_dir.Write(file, wav);
        ASSERT_TRUE(m_sound.Init(true));
    }

    VoSoundSystem& m_sound;
};

// "AddSound" and "AddAmbientSound" of a short name the cache holds cost no
// allocation per call, in any case and with either separator.
TEST_F(SampleNameAllocations, ShortSampleNamesTakeNothingFromTheHeapPerCall)
{
    StartSound({"sfx/beep.wav", "music/theme.wav"});
    VoEntity* hero = Add("hero");
    EXPECT_NE(Invoke("AddSound", "\"sfx/beep.wav\""), 0);
    m_sound.StopLoader(); // the loader's folder walk allocates on its own thread
    for (const std::string call : {"invoke AddSound \"SFX\\\\Beep.WAV\"", "invoke AddAmbientSound \"Music//Theme.wav\""})
        EXPECT_EQ(AllocationsPerCall(Load(OneNativeLoop(call), hero)), 0) << call;
}

// The key a cached sample is found by is the key it was loaded under:
// lowered, "\\" as "/", each "//" from the left as "/". A key too long to
// be built without a string of its own is fetched the old way.
TEST_F(SampleNameAllocations, CachedSamplesAreFoundByTheKeyTheyWereLoadedUnder)
{
    struct Case {
        const char* Script; // the name as the script gives it (assembler text)
        const char* File;   // where the sample is, as the key names it
        const wchar_t* Found; // the lowered name the cache finds it by
    };
    const std::string longName = "sfx/" + std::string(250, 'l') + ".wav";
    const Case cases[] = {
        {"SFX\\\\ÉTÉ.WAV", "sfx/été.wav", L"sfx\\été.wav"},
        {"sfx/ǅ.wav", "sfx/ǆ.wav", L"sfx/ǆ.wav"},
        {"Sfx///Z.wav", "sfx//z.wav", L"sfx///z.wav"},
        {"SFX\\\\\\\\/Y.wav", "sfx//y.wav", L"sfx\\\\/y.wav"},
        {"sfx/😀.wav", "sfx/😀.wav", L"sfx/😀.wav"},
    };
    const Bytes wav = MakeWav(MakeFrames(200, 1, [](int, int) { return 0.25f; }), 1, 22050);
    for (const Case& c : cases)
        m_dir.Write(c.File, wav);
    m_dir.Write(longName, wav);
    StartSound({});
    for (const Case& c : cases) {
        EXPECT_EQ(m_sound.CachedSample(c.Found), 0u) << c.File;
        const int32_t sample = Invoke("AddSound", std::string("\"") + c.Script + "\"");
        EXPECT_NE(sample, 0) << c.File;
        EXPECT_EQ(m_sound.CachedSample(c.Found), uint32_t(sample)) << c.File;
        EXPECT_EQ(Invoke("AddSound", std::string("\"") + c.Script + "\""), sample) << c.File;
    }
    const int32_t sample = Invoke("AddSound", "\"" + longName + "\"");
    EXPECT_NE(sample, 0);
    EXPECT_EQ(m_sound.CachedSample(VoFromUtf8(longName).ToStdWstring()), 0u);
    EXPECT_TRUE(m_sound.IsCached(VoFromUtf8(longName)));
    EXPECT_EQ(Invoke("AddSound", "\"" + longName + "\""), sample);
}

} // namespace
