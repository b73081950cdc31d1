// The level's clearing, with the scripts' look-up of entities by name that
// the natives keep over it.
#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "natives/VoEntityNameCache.h"

#include <gtest/gtest.h>

#include <array>

// Every field is first moved off its default; after ClearLevel the first group of checks must be
// back at the defaults and the second group must still hold what was set here.
TEST(LevelLifecycle, ClearResetsWhatItNamesAndKeepsTheRest)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // This is checked before anything is set, so the "run" written back into slot 2 at the end
    // matches the value slot 7 starts with.
    EXPECT_EQ(level.DefaultActions[7], "run");
    level.NextLevel = "n";
    level.MusicFile = "m";
    level.ScriptFile = "s";
    level.TimeOut = 3;
    level.TimeOutLeft = 9;
    level.Paused = 1;
    level.Running = 1;
    level.ScriptsStarted = 1;
    level.SaveImageData = 1;
    level.FileVersion = 12;
    level.ZMode = 2;
    level.DistanceFactor = 2.0f;
    level.LayerShifts[3] = 4;
    level.KeyLeft = 1;
    level.GameKeyDown[9] = 1;
    level.Direction = 4500;
    level.HeaderValues = {1, 1, 1, 1};
    level.ClearColour = {255, 0, 255};
    level.NextLevelRequest = 1;
    level.EngineMove = 1;
    level.InExit = 1;
    level.Modified = 1;
    level.LastTick = 1234;
    level.DefaultActions[2] = "walk";
    level.SelectionRect = {1, 2, 3, 4};
    level.AddToSelector("kept", 99);
    // The entity's Id also goes into Selected, so the clear has to empty both Entities and
    // Selected for the checks below to pass.
    VoEntity* entity = level.CreateEntityFromFile(0, nullptr, 0);
    level.Selected.insert(entity->Id);
    level.Counters[5] = 2;
    // The scripts' look-up of entities by name holds handles into the level.
    entity->Name = "Gem";
    EntityNameCache.Rebuild(level);
    // Find takes the lower-case "gem" for the entity named "Gem"; the size check after the clear
    // then shows the cache keeps no handle to the removed entity.
    ASSERT_EQ(EntityNameCache.Find(L"gem"), entity);

    EXPECT_TRUE(level.ClearLevel());
    EXPECT_EQ(EntityNameCache.Size(), 0u);
    EXPECT_EQ(level.NextLevel, "");
    EXPECT_EQ(level.MusicFile, "");
    EXPECT_EQ(level.ScriptFile, "");
    EXPECT_EQ(level.TimeOut, 0);
    EXPECT_EQ(level.TimeOutLeft, 0);
    EXPECT_EQ(level.Paused, 0);
    EXPECT_EQ(level.Running, 0);
    EXPECT_EQ(level.ScriptsStarted, 0);
    EXPECT_EQ(level.SaveImageData, 0);
    // Not every default is zero: a clear sets FileVersion to 25, DistanceFactor to 40, Direction
    // and MusicChannel to -1 and NextId to 1.
    EXPECT_EQ(level.FileVersion, 25);
    EXPECT_EQ(level.ZMode, 0);
    EXPECT_EQ(level.DistanceFactor, 40.0f);
    EXPECT_EQ(level.LayerShifts[3], 0);
    EXPECT_EQ(level.KeyLeft, 0);
    EXPECT_EQ(level.GameKeyDown[9], 0);
    EXPECT_EQ(level.Direction, -1);
    EXPECT_EQ(level.HeaderValues, (std::array<int32_t, 4>{0, 0, 5000, 5000}));
    EXPECT_EQ(level.ClearColour, (std::array<uint8_t, 3>{0, 128, 0}));
    EXPECT_EQ(level.MusicChannel, -1);
    EXPECT_EQ(level.NextId, 1);
    EXPECT_TRUE(level.Entities.empty());
    EXPECT_TRUE(level.Selected.empty());
    EXPECT_TRUE(level.ImagesById.empty());
    EXPECT_TRUE(level.ImagesByFile.empty());

    // These flags, the tick, the default actions, the selection rectangle, the selectors and the
    // counters come through the clear unchanged.
    EXPECT_EQ(level.NextLevelRequest, 1);
    EXPECT_EQ(level.EngineMove, 1);
    EXPECT_EQ(level.InExit, 1);
    EXPECT_EQ(level.Modified, 1);
    EXPECT_EQ(level.LastTick, 1234);
    EXPECT_EQ(level.DefaultActions[2], "walk");
    EXPECT_EQ(level.SelectionRect, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(level.GetSelectorCount("kept"), 1);
    EXPECT_EQ(level.Counters[5], 2);
    // The clear keeps these values on the level TestLevel() returns, so they are set back by hand
    // to zero and to "run".
    level.NextLevelRequest = level.EngineMove = level.InExit = level.Modified = 0;
    level.DefaultActions[2] = "run";
}
