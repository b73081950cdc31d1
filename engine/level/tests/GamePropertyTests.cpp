#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"

#include <gtest/gtest.h>

namespace {

struct PropertyGuard : LevelGuard {
    PropertyGuard() { TestGame().GameProperties.clear(); }
    ~PropertyGuard() { TestGame().GameProperties.clear(); }
};

} // namespace

TEST(GameProperties, MissingNamesGiveDefaultsAndCreateNothing)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    EXPECT_EQ(game.FindGameProperty("x"), nullptr);
    EXPECT_EQ(game.GetGamePropertyCount("x"), 0);
    EXPECT_EQ(game.GetGamePropertyInt("x", 0), 0);
    EXPECT_EQ(game.GetGamePropertyFloat("x", 0), 0.0);
    EXPECT_EQ(game.GetGamePropertyString("x", 0), "");
    EXPECT_EQ(game.GetGamePropertyEntity("x", 0), nullptr);
    game.DeleteGameProperty("x", 0);
    EXPECT_TRUE(game.GameProperties.empty());
}

TEST(GameProperties, SetReplacesInRangeAndAppendsOtherwise)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.SetGamePropertyInt("n", 10, 3); // a new property: stored as value 0
    game.AddGamePropertyInt("n", 11);
    game.SetGamePropertyInt("n", 12, 5);
    game.SetGamePropertyInt("n", 13, -2);
    game.SetGamePropertyInt("n", 20, 0);
    EXPECT_EQ(game.GetGamePropertyCount("n"), 4);
    int expected[] = {20, 11, 12, 13};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(game.GetGamePropertyInt("n", i), expected[i]) << i;
    EXPECT_EQ(game.GetGamePropertyInt("n", 4), 0);
    EXPECT_EQ(game.GetGamePropertyInt("n", -1), 0);
    ASSERT_NE(game.FindGameProperty("n"), nullptr);
    EXPECT_TRUE(game.FindGameProperty("n")->SaveFlag);
    EXPECT_EQ(game.FindGameProperty("n")->Name, "n");

    game.SetGamePropertyFloat("f", 1.5, 0);
    game.AddGamePropertyFloat("f", 2.5);
    EXPECT_EQ(game.GetGamePropertyFloat("f", 1), 2.5);
    game.SetGamePropertyString("s", "one", 0);
    game.AddGamePropertyString("s", "two");
    EXPECT_EQ(game.GetGamePropertyString("s", 1), "two");
}

TEST(GameProperties, AnotherTypeUnderTheNameIsLeftAlone)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.SetGamePropertyString("name", "text", 0);
    game.SetGamePropertyInt("name", 5, 0);
    game.AddGamePropertyInt("name", 5);
    game.SetGamePropertyFloat("name", 1.0, 0);
    game.AddGamePropertyFloat("name", 1.0);
    game.AddGamePropertyEntity("name", nullptr);
    EXPECT_EQ(game.GetGamePropertyCount("name"), 1);
    EXPECT_EQ(game.GetGamePropertyInt("name", 0), 0);
    EXPECT_EQ(game.GetGamePropertyString("name", 0), "text");
    game.SetGamePropertyInt("number", 1, 0);
    EXPECT_EQ(game.GetGamePropertyString("number", 0), "");
    game.SetGamePropertyFloat("number", 2.0, 0);
    EXPECT_EQ(game.GetGamePropertyFloat("number", 0), 0.0);
}

TEST(GameProperties, DeletingTheLastValueRemovesTheProperty)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    game.AddGamePropertyInt("p", 1);
    game.FindGameProperty("p")->SaveFlag = false;
    game.DeleteGameProperty("p", 1);
    game.DeleteGameProperty("p", -1);
    EXPECT_EQ(game.GetGamePropertyCount("p"), 1);
    game.DeleteGameProperty("p", 0);
    EXPECT_EQ(game.GetGamePropertyCount("p"), 0);
    EXPECT_EQ(game.FindGameProperty("p"), nullptr);
    game.SetGamePropertyInt("p", 3, 0);
    EXPECT_TRUE(game.FindGameProperty("p")->SaveFlag);

    game.AddGamePropertyInt("Case", 1);
    game.AddGamePropertyInt("case", 2);
    EXPECT_EQ(game.GetGamePropertyInt("Case", 0), 1);
    EXPECT_EQ(game.GetGamePropertyInt("case", 0), 2);
}

TEST(GameProperties, EntitiesAreHeldByIdentifier)
{
    PropertyGuard guard;
    VoGame& game = TestGame();
    VoLevel& level = TestLevel();
    VoEntity* hero = level.CreateEntityFromFile(0, nullptr, 0);
    int32_t id = hero->Id;
    game.SetGamePropertyEntity("hero", hero, 0);
    game.AddGamePropertyEntity("hero", nullptr);
    EXPECT_EQ(game.GetGamePropertyEntity("hero", 0), hero);
    EXPECT_EQ(game.GetGamePropertyEntity("hero", 1), nullptr);

    // The entity goes with its level; the reference is never a stale pointer.
    level.ClearLevel();
    EXPECT_EQ(game.GetGamePropertyEntity("hero", 0), nullptr);
    level.NextId = id;
    VoEntity* successor = level.CreateEntityFromFile(0, nullptr, 0);
    EXPECT_EQ(game.GetGamePropertyEntity("hero", 0), successor);
}
