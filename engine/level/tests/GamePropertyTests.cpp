/*
 * Tests the game's named property store through VoGame's typed get, set, add and delete calls, and
 * through FindGameProperty for the stored record. They cover defaults for missing names or bad
 * indexes, replacing versus appending, refusal of a second value type under one name, removal when
 * the last value goes, and entity values that follow the level. PropertyGuard empties
 * GameProperties around every test, so no test sees another's properties.
 */
#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"

#include <gtest/gtest.h>

namespace {

// Clearing in both the constructor and the destructor means each test starts empty, and leaves
// nothing behind even after an earlier test stopped midway.
struct PropertyGuard : LevelGuard {
    PropertyGuard() { TestGame().GameProperties.clear(); }
    ~PropertyGuard() { TestGame().GameProperties.clear(); }
};

} // namespace

TEST(GameProperties, MissingNamesGiveDefaultsAndCreateNothing)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    EXPECT_EQ(game.FindGameProperty(wxS("x")), nullptr);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("x")), 0);
    EXPECT_EQ(game.GetGamePropertyInt(wxS("x"), 0), 0);
    EXPECT_EQ(game.GetGamePropertyFloat(wxS("x"), 0), 0.0);
    EXPECT_EQ(game.GetGamePropertyString(wxS("x"), 0), "");
    EXPECT_EQ(game.GetGamePropertyEntity(wxS("x"), 0), nullptr);
    // Deleting from a missing name does nothing, and the check below shows that none of these
    // calls created an entry.
    game.DeleteGameProperty(wxS("x"), 0);
    EXPECT_TRUE(game.GameProperties.empty());
}

TEST(GameProperties, SetReplacesInRangeAndAppendsOtherwise)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.SetGamePropertyInt(wxS("n"), 10, 3); // a new property: stored as value 0
    game.AddGamePropertyInt(wxS("n"), 11);
    // Index 5 is past the end (count 2), so 12 is appended. The negative index below appends too,
    // and only index 0 replaces: {10} to {10,11}, {10,11,12}, {10,11,12,13}, then {20,11,12,13}.
    game.SetGamePropertyInt(wxS("n"), 12, 5);
    game.SetGamePropertyInt(wxS("n"), 13, -2);
    game.SetGamePropertyInt(wxS("n"), 20, 0);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("n")), 4);
    int expected[] = {20, 11, 12, 13};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(game.GetGamePropertyInt(wxS("n"), i), expected[i]) << i;
    // Reads past either end give the default 0.
    EXPECT_EQ(game.GetGamePropertyInt(wxS("n"), 4), 0);
    EXPECT_EQ(game.GetGamePropertyInt(wxS("n"), -1), 0);
    ASSERT_NE(game.FindGameProperty(wxS("n")), nullptr);
    // A property created by a setter has SaveFlag set and keeps the name as given.
    EXPECT_TRUE(game.FindGameProperty(wxS("n"))->SaveFlag);
    EXPECT_EQ(game.FindGameProperty(wxS("n"))->Name, "n");

    game.SetGamePropertyFloat(wxS("f"), 1.5, 0);
    game.AddGamePropertyFloat(wxS("f"), 2.5);
    EXPECT_EQ(game.GetGamePropertyFloat(wxS("f"), 1), 2.5);
    game.SetGamePropertyString(wxS("s"), "one", 0);
    game.AddGamePropertyString(wxS("s"), "two");
    EXPECT_EQ(game.GetGamePropertyString(wxS("s"), 1), "two");
}

TEST(GameProperties, AnotherTypeUnderTheNameIsLeftAlone)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.SetGamePropertyString(wxS("name"), "text", 0);
    // "name" already holds a string, so int, float and entity sets or adds under it change
    // nothing: the count stays 1, an int read gives 0 and the text survives.
    game.SetGamePropertyInt(wxS("name"), 5, 0);
    game.AddGamePropertyInt(wxS("name"), 5);
    game.SetGamePropertyFloat(wxS("name"), 1.0, 0);
    game.AddGamePropertyFloat(wxS("name"), 1.0);
    game.AddGamePropertyEntity(wxS("name"), nullptr);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("name")), 1);
    EXPECT_EQ(game.GetGamePropertyInt(wxS("name"), 0), 0);
    EXPECT_EQ(game.GetGamePropertyString(wxS("name"), 0), "text");
    game.SetGamePropertyInt(wxS("number"), 1, 0);
    // The reverse holds too: an int property reads as an empty string, and a float set on it is
    // ignored.
    EXPECT_EQ(game.GetGamePropertyString(wxS("number"), 0), "");
    game.SetGamePropertyFloat(wxS("number"), 2.0, 0);
    EXPECT_EQ(game.GetGamePropertyFloat(wxS("number"), 0), 0.0);
}

TEST(GameProperties, DeletingTheLastValueRemovesTheProperty)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.AddGamePropertyInt(wxS("p"), 1);
    // SaveFlag is cleared here so the end of the test can show that a property created again
    // starts with the flag set.
    game.FindGameProperty(wxS("p"))->SaveFlag = false;
    // With one value, indexes 1 and -1 are out of range, so both deletes are ignored.
    game.DeleteGameProperty(wxS("p"), 1);
    game.DeleteGameProperty(wxS("p"), -1);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("p")), 1);
    game.DeleteGameProperty(wxS("p"), 0);
    EXPECT_EQ(game.GetGamePropertyCount(wxS("p")), 0);
    EXPECT_EQ(game.FindGameProperty(wxS("p")), nullptr);
    game.SetGamePropertyInt(wxS("p"), 3, 0);
    EXPECT_TRUE(game.FindGameProperty(wxS("p"))->SaveFlag);

    // Names are case-sensitive: "Case" and "case" are two properties.
    game.AddGamePropertyInt(wxS("Case"), 1);
    game.AddGamePropertyInt(wxS("case"), 2);
    EXPECT_EQ(game.GetGamePropertyInt(wxS("Case"), 0), 1);
    EXPECT_EQ(game.GetGamePropertyInt(wxS("case"), 0), 2);
}

TEST(GameProperties, EntitiesAreHeldByIdentifier)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    VoLevel& level = TestLevel();
    VoEntity* hero = level.CreateEntityFromFile(0, nullptr, 0);
    int32_t id = hero->Id;
    game.SetGamePropertyEntity(wxS("hero"), hero, 0);
    game.AddGamePropertyEntity(wxS("hero"), nullptr);
    EXPECT_EQ(game.GetGamePropertyEntity(wxS("hero"), 0), hero);
    EXPECT_EQ(game.GetGamePropertyEntity(wxS("hero"), 1), nullptr);

    // The entity goes with its level; the reference is never a stale pointer.
    level.ClearLevel();
    EXPECT_EQ(game.GetGamePropertyEntity(wxS("hero"), 0), nullptr);
    // Reusing the old identifier makes the next created entity take it, so the stored identifier
    // now finds the successor.
    level.NextId = id;
    VoEntity* successor = level.CreateEntityFromFile(0, nullptr, 0);
    EXPECT_EQ(game.GetGamePropertyEntity(wxS("hero"), 0), successor);
}
