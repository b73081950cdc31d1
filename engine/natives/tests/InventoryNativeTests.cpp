// Inventory natives over a bare level: items that the level frees, holders
// that go away, and callbacks that change the inventories they walk.
#include "natives/tests/Natives6Harness.h"

#include "entities/VoInterfaceEntity.h"

#include <algorithm>

namespace {

class InventoryNatives : public Natives6Harness {
protected:
    // Frees an entity as the level's purge does.
    void Free(VoEntity* e)
    {
        m_level.Entities.erase(e->Id);
        delete e;
    }

    // Runs IterateInventory on the holder with a callback that records each
    // call's item and count as Int values "item" and "count" of the
    // recorder, then runs `extra` (assembly) inside the callback.
    int32_t Iterate(VoEntity* holder, VoEntity* recorder, const std::string& extra = "")
    {
        const std::string r = Arg(H(recorder));
        VoScript& s = Load(".public run\n.public seen\n"
                           "seen: proc\n"
                           "invoke AddPropertyInt " + r + ", \"item\", s:12\n"
                           "invoke AddPropertyInt " + r + ", \"count\", s:16\n" + extra +
                           "zero.pri\nretn\n"
                           "run: proc\ninvoke IterateInventory " + Arg(H(holder)) + ", \"seen\"\nretn\n");
        return s.Call(wxS("run"), 0);
    }

    static std::vector<int32_t> Values(VoEntity* recorder, const char* name)
    {
        std::vector<int32_t> values;
        for (unsigned i = 0; i < recorder->GetPropertyCount(wxString(name)); ++i)
            values.push_back(recorder->GetPropertyInt(wxString(name), int(i)));
        return values;
    }

    int32_t Count(VoEntity* holder, const char* name)
    {
        return Invoke("GetInventoryCount", Arg(H(holder)) + ", \"" + name + "\"");
    }

    void Put(VoEntity* holder, const char* name, VoEntity* item)
    {
        EXPECT_EQ(Invoke("Add2Inventory", Arg(H(holder)) + ", \"" + name + "\", " + Arg(H(item))), 0);
    }
};

TEST_F(InventoryNatives, HolderKindsAndMissingObjects)
{
    auto* panel = new VoInterfaceEntity();
    panel->Id = m_level.NextId++;
    m_level.Entities[panel->Id] = panel;
    VoEntity* hero = Add("hero", 1);
    VoEntity* crate = Add("crate");
    VoEntity* gem = Add("gem");

    struct Case {
        VoEntity* Holder;
        int32_t Expected;
    };
    for (const Case& c : {Case{hero, 1}, Case{panel, 1}, Case{crate, 0}}) {
        Put(c.Holder, "Bag", gem);
        EXPECT_EQ(Count(c.Holder, "bAG"), c.Expected) << c.Holder->Name;
    }
    // Handles that name nothing: 0 everywhere, nothing stored.
    for (const char* native : {"Add2Inventory", "RemoveFromInventory", "GetInventoryCount", "GetInventoryItem",
                               "IterateInventory"})
        EXPECT_EQ(Invoke(native, "987654, \"bag\", 987654"), 0) << native;
    Put(hero, "bag", nullptr);
    EXPECT_EQ(Count(hero, "bag"), 1);
    EXPECT_FALSE(gem->InventoryItem);
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(InventoryNatives, ItemsAreCountedOnceAndEmptiedInventoriesStay)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    VoEntity* coin = Add("coin");
    Put(hero, "bag", gem);
    Put(hero, "BAG", gem);
    Put(hero, "bag", coin);
    EXPECT_EQ(Count(hero, "bag"), 2);
    Invoke("RemoveFromInventory", Arg(H(hero)) + ", \"Bag\", " + Arg(H(gem)));
    Invoke("RemoveFromInventory", Arg(H(hero)) + ", \"Bag\", " + Arg(H(gem)));
    EXPECT_EQ(Count(hero, "bag"), 1);
    Invoke("RemoveFromInventory", Arg(H(hero)) + ", \"bag\", " + Arg(H(coin)));
    auto* holder = static_cast<VoAnimateEntity*>(hero);
    EXPECT_EQ(holder->Inventories.count(wxS("bag")), 1u);
    EXPECT_EQ(Count(hero, "bag"), 0);
    // Removing from or counting an unknown name creates nothing.
    Invoke("RemoveFromInventory", Arg(H(hero)) + ", \"never\", " + Arg(H(coin)));
    Count(hero, "never");
    EXPECT_EQ(holder->Inventories.size(), 1u);
    // The emptied inventory is skipped by the look-up and the walk.
    EXPECT_EQ(Invoke("GetInventoryItem", Arg(H(hero)) + ", \"value\", 0"), 0);
    VoEntity* recorder = Add("recorder");
    EXPECT_EQ(Iterate(hero, recorder), 0);
    EXPECT_TRUE(Values(recorder, "item").empty());
}

// An item freed by its level leaves every inventory that held it: it is
// neither counted, nor found, nor handed to a callback.
TEST_F(InventoryNatives, FreedItemsDropOut)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* bag = Add("bag", 1);
    VoEntity* gem = Add("gem");
    VoEntity* coin = Add("coin");
    gem->SetPropertyInt(wxS("value"), 10, 0);
    Put(hero, "belt", gem);
    Put(hero, "purse", gem);
    Put(hero, "purse", coin);
    Put(bag, "belt", gem);

    // Deleted but not yet freed: still held.
    gem->Active = false;
    EXPECT_EQ(Count(hero, "purse"), 2);

    const int32_t gemId = gem->Id;
    Free(gem);
    EXPECT_EQ(Count(hero, "belt"), 0);
    EXPECT_EQ(Count(hero, "purse"), 1);
    EXPECT_EQ(Count(bag, "belt"), 0);
    EXPECT_EQ(Invoke("GetInventoryItem", Arg(H(hero)) + ", \"value\", 10"), 0);
    EXPECT_EQ(Invoke("GetInventoryItem", Arg(H(hero)) + ", \"value\", 0"), H(coin));

    VoEntity* recorder = Add("recorder");
    EXPECT_EQ(Iterate(hero, recorder), 0);
    EXPECT_EQ(Values(recorder, "item"), std::vector<int32_t>{H(coin)});
    EXPECT_EQ(Values(recorder, "count"), std::vector<int32_t>{1});

    // An entity that later takes the freed one's identifier is a new item.
    VoEntity* heir = Add("heir");
    heir->Id = gemId;
    EXPECT_EQ(Count(hero, "belt"), 0);
    heir->SetPropertyInt(wxS("value"), 5, 0);
    Put(hero, "belt", heir);
    EXPECT_EQ(Count(hero, "belt"), 1);
    EXPECT_EQ(Invoke("GetInventoryItem", Arg(H(hero)) + ", \"value\", 5"), H(heir));
}

TEST_F(InventoryNatives, FreedHolderAnswersNothing)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    Put(hero, "bag", gem);
    const std::string stale = Arg(H(hero));
    Free(hero);
    EXPECT_EQ(Invoke("GetInventoryCount", stale + ", \"bag\""), 0);
    EXPECT_EQ(Invoke("GetInventoryItem", stale + ", \"value\", 0"), 0);
    EXPECT_EQ(Invoke("Add2Inventory", stale + ", \"bag\", " + Arg(H(gem))), 0);
    EXPECT_TRUE(m_session.Texts().empty());
}

TEST_F(InventoryNatives, IterationSeesFirstItemAndCountPerInventory)
{
    VoEntity* hero = Add("hero", 1);
    std::vector<VoEntity*> items;
    for (int i = 0; i < 8; ++i)
        items.push_back(Add("item"));
    // 1, 2 and 5 items, and one emptied inventory.
    Put(hero, "one", items[0]);
    for (int i = 1; i < 3; ++i)
        Put(hero, "two", items[size_t(i)]);
    for (int i = 3; i < 8; ++i)
        Put(hero, "five", items[size_t(i)]);
    Put(hero, "none", items[0]);
    Invoke("RemoveFromInventory", Arg(H(hero)) + ", \"none\", " + Arg(H(items[0])));

    VoEntity* recorder = Add("recorder");
    EXPECT_EQ(Iterate(hero, recorder), 0);
    std::vector<int32_t> counts = Values(recorder, "count");
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, (std::vector<int32_t>{1, 2, 5}));
    // Each item handed over is the first item of an inventory of that count.
    const std::vector<int32_t> seen = Values(recorder, "item");
    ASSERT_EQ(seen.size(), 3u);
    for (size_t i = 0; i < seen.size(); ++i) {
        const int32_t count = Values(recorder, "count")[i];
        const int first = count == 1 ? 0 : count == 2 ? 1 : 3;
        bool inRange = false;
        for (int k = first; k < first + count; ++k)
            inRange = inRange || H(items[size_t(k)]) == seen[i];
        EXPECT_TRUE(inRange) << "count " << count;
    }
    // A public name in another case calls nothing.
    VoScript& s = Load(".public run\n.public seen\nseen: proc\ninvoke AddPropertyInt " + Arg(H(recorder)) +
                       ", \"item\", 1\nretn\nrun: proc\ninvoke IterateInventory " + Arg(H(hero)) +
                       ", \"Seen\"\nretn\n");
    EXPECT_EQ(s.Call(wxS("run"), 0), 0);
    EXPECT_EQ(Values(recorder, "item").size(), 3u);
}

// The callback may add, empty and create inventories of the holder it is
// walking: inventories created during the walk are not visited, ones
// emptied before their turn are skipped, and every other one is visited
// once.
TEST_F(InventoryNatives, CallbackChangesTheInventoriesBeingWalked)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    VoEntity* coin = Add("coin");
    std::vector<std::string> names;
    for (int i = 0; i < 30; ++i) {
        names.push_back("inv" + std::to_string(i));
        Put(hero, names.back().c_str(), gem);
    }
    Put(hero, "coins", coin);
    VoEntity* recorder = Add("recorder");
    const std::string h = Arg(H(hero));
    // Every call takes the coin out, and makes a new inventory whose name
    // comes from a counter kept in the recorder (so up to 31 new names,
    // enough to make the table grow).
    const std::string extra = "invoke RemoveFromInventory " + h + ", \"coins\", " + Arg(H(coin)) + "\n" +
                              "invoke GetPropertyCount " + Arg(H(recorder)) + ", \"item\"\n"
                              "add.c 65\nstor.pri name\n"
                              "invoke Add2Inventory " + h + ", name, " + Arg(H(coin)) + "\n";
    VoScript& s = Load(".public run\n.public seen\n"
                       "seen: proc\n"
                       "invoke AddPropertyInt " + Arg(H(recorder)) + ", \"item\", s:12\n" + extra +
                       "zero.pri\nretn\n"
                       "run: proc\ninvoke IterateInventory " + h + ", \"seen\"\nretn\n"
                       ".data\nname: .cell 0, 0\n");
    EXPECT_EQ(s.Call(wxS("run"), 0), 0);
    const std::vector<int32_t> seen = Values(recorder, "item");
    // The 30 gem inventories, plus the coin's when its turn came first.
    EXPECT_GE(seen.size(), 30u);
    EXPECT_LE(seen.size(), 31u);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), H(gem)), 30);
    EXPECT_EQ(Count(hero, "coins"), 0);
    EXPECT_EQ(static_cast<VoAnimateEntity*>(hero)->Inventories.size(), 31u + seen.size());
    EXPECT_TRUE(m_session.Texts().empty());
}

int FaultCalls = 0;
cell FaultingNative(AMX*, const cell*)
{
    ++FaultCalls;
    throw 1;
}

// A fault inside the callback ends the walk and is reported by the walking
// native; the script that walked goes on and answers what it means to.
TEST_F(InventoryNatives, FaultInsideTheCallbackEndsTheWalk)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    for (const char* name : {"a", "b", "c"})
        Put(hero, name, gem);
    AMX_NATIVE previous = nullptr;
    ASSERT_TRUE(VoBindNative("IsPaused", FaultingNative, &previous));
    FaultCalls = 0;
    VoScript& s = Load(".public run\n.public seen\nseen: proc\ninvoke IsPaused\nzero.pri\nretn\n"
                       "run: proc\ninvoke IterateInventory " + Arg(H(hero)) + ", \"seen\"\nconst.pri 9\nretn\n");
    const int32_t result = s.Call(wxS("run"), 0);
    VoBindNative("IsPaused", previous);
    EXPECT_EQ(result, 9);
    EXPECT_EQ(FaultCalls, 1);
    EXPECT_EQ(m_session.Texts(),
              std::vector<std::string>{"box: Fatal Script Error: Divide by zero at VoScript_IterateInventory"});
}

// However little stack the walking script has left, a walk leaves nothing
// pushed behind: every later call of the script runs normally. The rows
// take the room away a cell at a time, through the edge where one of the
// callback's two arguments would still fit.
TEST_F(InventoryNatives, NearlyFullStackLeavesTheScriptWhole)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    Put(hero, "bag", gem);
    VoEntity* recorder = Add("recorder");
    const std::string r = Arg(H(recorder));
    for (int cells = 0; cells < 64; ++cells) {
        const std::string used = std::to_string(cells * 4);
        VoScript& s = Load(".stack 64\n.public run\n.public seen\n.public ping\n"
                           "seen: proc\ninvoke AddPropertyInt " + r + ", \"seen\", s:16\nzero.pri\nretn\n"
                           "ping: proc\nconst.pri 42\nretn\n"
                           "run: proc\nheap " + used + "\ninvoke IterateInventory " + Arg(H(hero)) +
                           ", \"seen\"\nheap -" + used + "\nconst.pri 7\nretn\n");
        const size_t before = recorder->GetPropertyCount(wxS("seen"));
        const int32_t walked = s.Call(wxS("run"), 0);
        if (s.GetLastError() != 0)
            continue; // the walking call itself found no room
        EXPECT_EQ(walked, 7) << used;
        const size_t calls = recorder->GetPropertyCount(wxS("seen")) - before;
        EXPECT_LE(calls, 1u) << used;
        if (calls == 1) {
            EXPECT_EQ(recorder->GetPropertyInt(wxS("seen"), int(before)), 1) << used << ": the count came wrong";
        }
        for (int again = 0; again < 3; ++again) {
            EXPECT_EQ(s.Call(wxS("ping"), 0), 42) << used;
            EXPECT_EQ(s.GetLastError(), 0) << used;
        }
    }
}

// Inventory names fold accented capitals too.
TEST_F(InventoryNatives, NamesFoldAccentedLetters)
{
    VoEntity* hero = Add("hero", 1);
    VoEntity* gem = Add("gem");
    const struct {
        const char* Stored;
        const char* Asked;
    } cases[] = {{"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"},
                 {"\xC3\x84pfel", "\xC3\xA4PFEL"},
                 {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\x93" "D\xC5\xB9"}};
    for (const auto& c : cases) {
        Put(hero, c.Stored, gem);
        EXPECT_EQ(Count(hero, c.Asked), 1) << c.Stored;
    }
}

} // namespace
