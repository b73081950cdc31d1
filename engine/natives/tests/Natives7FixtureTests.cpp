// The engine script fixtures of the game-state natives, in all three
// variants; a fixture whose natives are not all built yet is skipped.
#include "natives/tests/VoFixtureCase.h"
#include "natives/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "entities/VoSectorServer.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>


namespace {

class GameStateFixture : public testing::TestWithParam<VoFixtureCase> {};

TEST_P(GameStateFixture, MatchesTranscript)
{
    VoFixtureCopy dir;
    TheSectorServer.Rebuild(true);
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    if (const auto missing = runner.MissingNatives(); !missing.empty())
        FAIL() << "unbound natives, first: " << missing.front();
    VoExpectTranscript(runner);
}

INSTANTIATE_TEST_SUITE_P(GameState, GameStateFixture,
                         testing::ValuesIn(VoFixtureCases({"measure", "select", "gamestate", "inventory", "pausing"})),
                         VoPrintFixtureCase);

} // namespace
