/*
 * Each entity test gets the current level with its counters, entities and selectors emptied, the
 * newest file version, z mode 0 and not running. Teardown empties the entities again and detaches
 * and resets the game's camera.
 */
#pragma once
// Shared set-up of the entity tests: the current level reset to a known
// state for each test.

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"

#include <gtest/gtest.h>

class EntityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        level = VoCurrentLevel();
        ASSERT_NE(level, nullptr);
        level->Counters.clear();
        level->Entities.clear();
        level->Selectors.clear();
        level->FileVersion = VoLevel::NewestFileVersion;
        level->ZMode = 0;
        level->Running = 0;
    }
    void TearDown() override
    {
        level->Entities.clear();
        level->FileVersion = VoLevel::NewestFileVersion;
        VoGame* game = VoCurrentGame();
        game->Camera.SetEntity(nullptr);
        game->Camera = VoCamera();
    }
    // Reads a counter without inserting it, so an index that was never counted gives 0.
    int Count(int index) const
    {
        auto it = level->Counters.find(index);
        return it == level->Counters.end() ? 0 : it->second;
    }

    VoLevel* level = nullptr;
};
