// Entities made, deleted and given scripts by scripts: the cases the
// fixtures do not reach.
#include "natives/tests/LevelPlayHarness.h"

#include "entities/VoInterfaceEntity.h"
#include "render/VoRenderImage.h"

#include <algorithm>

namespace {

using EntityLifeNatives = LevelPlayHarness;

bool InSector(int sector, const VoEntity* entity)
{
    std::vector<VoEntity*> all;
    TheSectorServer.GetAllInSector(sector, all);
    return std::ranges::find(all, entity) != all.end();
}

TEST_F(EntityLifeNatives, KindPicksTheClassAndTheNewEntityIsFiledMovable)
{
    struct Case {
        int Kind;
        uint8_t Expected;
    };
    for (const Case c : {Case{0, VoEntityKindPlain}, Case{1, VoEntityKindAnimate}, Case{2, VoEntityKindInterface},
                         Case{3, VoEntityKindPlain}, Case{7, VoEntityKindPlain}, Case{-1, VoEntityKindPlain}}) {
        SCOPED_TRACE(c.Kind);
        VoEntity* e = VoNative::EntityOf(Invoke("CreateEntity", Arg(c.Kind) + ", \"\", 0"));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Kind, c.Expected);
        EXPECT_EQ(e->IsKindOf(wxCLASSINFO(VoAnimateEntity)), c.Expected != VoEntityKindPlain);
        EXPECT_EQ(e->IsKindOf(wxCLASSINFO(VoInterfaceEntity)), c.Expected == VoEntityKindInterface);
        EXPECT_EQ(m_level.FindEntity(e->Id), e);
        EXPECT_FALSE(e->Static);
        EXPECT_EQ(e->RenderOrder, 1000);
        EXPECT_EQ(e->GetX(), 0);
        EXPECT_EQ(e->Image, nullptr);
        EXPECT_TRUE(InSector(DynamicSector, e));
    }
}

TEST_F(EntityLifeNatives, TgaNamesBringTheirMaskAndImagesAreShared)
{
    const int32_t first = m_level.NextId;
    VoEntity* a = VoNative::EntityOf(Invoke("CreateEntity", "0, \"pics/hero.tga\", 0"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->Image, nullptr);
    ASSERT_NE(a->MaskImage, nullptr);
    // Entity first, then its image and mask, from one counter.
    EXPECT_EQ(a->Id, first);
    EXPECT_EQ(a->ImageId, first + 1);
    EXPECT_EQ(a->MaskId, first + 2);
    EXPECT_EQ(a->MaskImage->Name, wxS("pics/hero_mask.tga"));
    EXPECT_EQ(a->Texture, wxS("pics/hero.tga"));

    VoEntity* b = VoNative::EntityOf(Invoke("CreateEntity", "1, \"pics/hero.tga\", 0"));
    EXPECT_EQ(b->Image, a->Image);
    EXPECT_EQ(b->MaskImage, a->MaskImage);

    // The ".tga" test has case, and ".dds" names have no mask: a copy then
    // keeps its source's mask while its image changes.
    for (const char* name : {"pics/HERO.TGA", "pics/hero.dds"}) {
        SCOPED_TRACE(name);
        VoEntity* c = VoNative::EntityOf(Invoke("CreateEntity", "0, " + Str(name) + ", " + Arg(H(a))));
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c->Image, a->Image);
        EXPECT_EQ(c->MaskImage, a->MaskImage);
        EXPECT_EQ(c->Texture, VoFromUtf8(name));
    }

    // A copy without a name keeps image and mask but no file name.
    a->Name = wxS("Source");
    a->X = 40;
    VoEntity* d = VoNative::EntityOf(Invoke("CreateEntity", "2, \"\", " + Arg(H(a))));
    EXPECT_EQ(d->Kind, VoEntityKindInterface);
    EXPECT_EQ(d->Image, a->Image);
    EXPECT_EQ(d->MaskImage, a->MaskImage);
    EXPECT_TRUE(d->Texture.empty());
    EXPECT_EQ(d->Name, wxS("Source"));
    EXPECT_EQ(d->GetX(), 40);
    EXPECT_NE(d->Id, a->Id);
}

// Records every deletion event with the entity's state as the listeners
// see it.
struct SeenDeletion {
    int32_t Owner, Entity;
    bool Active, Hidden;
};
std::vector<SeenDeletion> Deletions;

int32_t RecordDeletion(const VoEvent& event)
{
    if (event.Code == EventEntityDeleted) {
        VoEntity* e = VoNative::EntityOf(event.A3);
        Deletions.push_back({event.A2, event.A3, e && e->Active, e && e->Hidden});
    }
    return 0;
}

TEST_F(EntityLifeNatives, DeletionRaisesOneEventThenTakesTheEntityOutOfPlay)
{
    Deletions.clear();
    const auto previous = VoScript::SetDispatchHook(RecordDeletion);
    VoEntity* hero = Add("hero");
    VoEntity* rock = Add("Big Rock", 0, 10, 10);
    rock->BoundingBox = true;
    rock->EventOnRender = true;
    rock->InventoryItem = true;
    FileAll();
    EXPECT_EQ(Invoke("GetEntity", "\"big rock\""), H(rock));
    ASSERT_TRUE(InSector(DynamicSector, rock));

    const std::string r = Arg(H(rock));
    EXPECT_EQ(Invoke("DeleteEntity", r, hero), -1);
    ASSERT_EQ(Deletions.size(), 1u);
    EXPECT_EQ(Deletions[0].Owner, H(hero));
    EXPECT_EQ(Deletions[0].Entity, H(rock));
    EXPECT_TRUE(Deletions[0].Active);
    EXPECT_FALSE(Deletions[0].Hidden);

    EXPECT_FALSE(rock->Active);
    EXPECT_TRUE(rock->Hidden);
    EXPECT_FALSE(rock->Collision || rock->BoundingBox || rock->EventOnRender || rock->InventoryItem);
    EXPECT_EQ(rock->Name, wxS("big rock"));
    EXPECT_EQ(Invoke("GetEntity", "\"big rock\""), 0);
    EXPECT_FALSE(InSector(DynamicSector, rock));
    EXPECT_FALSE(InSector(WorldSector, rock));

    // Again, and for handle 0 and a stale handle: -1 and no event.
    VoEntity* gone = Add("gone");
    const int32_t stale = H(gone);
    m_level.Entities.erase(gone->Id);
    delete gone;
    for (const std::string& args : {r, std::string("0"), Arg(stale)})
        EXPECT_EQ(Invoke("DeleteEntity", args), -1) << args;
    EXPECT_EQ(Deletions.size(), 1u);
    VoScript::SetDispatchHook(previous);
}

// A listener that deletes the entity of the event again (and counts its
// calls).
const char* RedeletingListener = R"(
.public main
.public ondel
.public calls
main:   proc
        invoke AddCommandEvent 15, "ondel", 0, 0
        retn
ondel:  proc
        inc count
        invoke DeleteEntity s:12
        invoke IsHidden s:12
        stor.pri hidden
        zero.pri
        retn
calls:  proc
        load.pri count
        retn
.public hiddenseen
hiddenseen: proc
        load.pri hidden
        retn
.data
count:  .cell 0
hidden: .cell 7
)";

TEST_F(EntityLifeNatives, ListenerDeletingTheSameEntityAgainIsRefused)
{
    VoEntity* rock = Add("rock");
    VoScript& listener = Load(RedeletingListener);
    listener.Call(wxS("main"), 0);
    EXPECT_EQ(Invoke("DeleteEntity", Arg(H(rock))), -1);
    EXPECT_EQ(listener.Call(wxS("calls"), 0), 1);
    // The nested call changed nothing: the entity was still whole.
    EXPECT_EQ(listener.Call(wxS("hiddenseen"), 0), 0);
    EXPECT_FALSE(rock->Active);
}

// Replaces the script of its own entity while running, then goes on and
// answers 5.
const char* SelfReplacing = R"(
.public main
.public swap
.public onkey
main:   proc
        invoke AddCommandEvent 40, "onkey", 0, 0
        retn
swap:   proc
        invoke GetSelf
        invoke SetEntityScript pri, "next.amx"
        stor.pri mainresult
        invoke GetSelf
        invoke SetPropertyInt pri, "after", [mainresult], 0
        const.pri 5
        retn
onkey:  proc
        const.pri 1
        retn
.data
mainresult: .cell 0
)";

const char* NextScript = R"(
.public main
.public onkey
main:   proc
        invoke AddCommandEvent 40, "onkey", 0, 0
        const.pri 77
        retn
onkey:  proc
        const.pri 2
        retn
)";

TEST_F(EntityLifeNatives, ScriptReplacingItselfFinishesItsRunFirst)
{
    VoEntity* hero = Add("hero");
    WriteScript("next.amx", NextScript);
    VoScript* first = GiveScript(hero, "first.amx", SelfReplacing);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(VoScript::DispatchEvent(40, 0, 0, 0, 0, 0, 0, -1, -1), 1);

    EXPECT_EQ(first->Call(wxS("swap"), 0), 5);
    ASSERT_NE(hero->Script, nullptr);
    EXPECT_NE(hero->Script, first);
    EXPECT_EQ(hero->ScriptFile, wxS("next.amx"));
    // The new "main" ran inside the call and its answer reached the old
    // script, which finished its run.
    EXPECT_EQ(hero->GetPropertyInt(wxS("after"), 0), 77);
    // Only the new script listens now.
    EXPECT_EQ(VoScript::DispatchEvent(40, 0, 0, 0, 0, 0, 0, -1, -1), 2);
}

// A script that replaced itself waits for the end of every run; when no
// script runs again (the program's last level), clearing the level deletes
// it.
TEST_F(EntityLifeNatives, ScriptReplacedWhileRunningGoesWithTheClearedLevel)
{
    struct WatchedScript : VoScript {
        explicit WatchedScript(bool& deleted) : Deleted(deleted) {}
        ~WatchedScript() override { Deleted = true; }
        bool& Deleted;
    };
    VoEntity* hero = Add("hero");
    WriteScript("next.amx", NextScript);
    WriteScript("first.amx", SelfReplacing);
    bool deleted = false;
    auto* first = new WatchedScript(deleted);
    hero->Script = first;
    hero->ScriptFile = wxS("first.amx");
    ASSERT_EQ(first->LoadScript(hero->ScriptFile), 0);
    first->SetOwner(hero);

    EXPECT_EQ(first->Call(wxS("swap"), 0), 5);
    EXPECT_NE(hero->Script, first);
    EXPECT_FALSE(deleted);
    m_level.ClearLevel();
    EXPECT_TRUE(deleted);
}

TEST_F(EntityLifeNatives, ScriptsOfEmptyMissingAndDeletedCases)
{
    WriteScript("next.amx", NextScript);
    VoEntity* crate = Add("crate");
    const std::string c = Arg(H(crate));

    struct Case {
        const char* File;
        int32_t Result;
        bool Loaded;
    };
    for (const Case k : {Case{"next.amx", 77, true}, Case{"", 0, false}, Case{"missing.amx", 0, false}}) {
        SCOPED_TRACE(k.File);
        EXPECT_EQ(Invoke("SetEntityScript", c + ", " + Str(k.File)), k.Result);
        EXPECT_EQ(crate->ScriptFile, VoFromUtf8(k.File));
        EXPECT_EQ(crate->Script && crate->Script->IsLoaded(), k.Loaded);
        EXPECT_EQ(crate->Script != nullptr, *k.File != 0);
    }
    EXPECT_EQ(Invoke("SetEntityScript", "0, \"next.amx\""), 0);

    // A deleted entity gets the script, loaded, but its "main" does not run.
    Invoke("DeleteEntity", c);
    EXPECT_EQ(Invoke("SetEntityScript", c + ", \"next.amx\""), 0);
    ASSERT_NE(crate->Script, nullptr);
    EXPECT_TRUE(crate->Script->IsLoaded());
    EXPECT_TRUE(crate->Script->GetEvents().empty());
}

TEST_F(EntityLifeNatives, EditorScriptIsOnlyRecorded)
{
    WriteScript("next.amx", NextScript);
    VoEntity* crate = Add("crate");
    crate->EditorScript = new VoScript();
    EXPECT_EQ(Invoke("SetEntityEditorScript", Arg(H(crate)) + ", \"next.amx\""), 0);
    EXPECT_EQ(crate->EditorScriptFile, wxS("next.amx"));
    EXPECT_EQ(crate->EditorScript, nullptr);
    EXPECT_EQ(crate->Script, nullptr);
    EXPECT_EQ(Invoke("SetEntityEditorScript", Arg(H(crate)) + ", \"\""), 0);
    EXPECT_TRUE(crate->EditorScriptFile.empty());
    EXPECT_EQ(Invoke("SetEntityEditorScript", "0, \"next.amx\""), 0);
}

} // namespace
