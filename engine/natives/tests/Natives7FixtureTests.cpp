// The engine script fixtures of the game-state natives, in all three
// variants; a fixture whose natives are not all built yet is skipped.
#include "script/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "level/VoSectorServer.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct FixtureCase {
    const char* Name;
    const char* Variant;
};

std::string PrintCase(const testing::TestParamInfo<FixtureCase>& info)
{
    return std::string(info.param.Name) + "_" + info.param.Variant;
}

class GameStateFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(GameStateFixture, MatchesTranscript)
{
    VoScopedWorkDir dir;
    const fs::path source = fs::path(VoSharedDir()) / "fixtures" / "scripts";
    fs::copy(source, dir.Path(), fs::copy_options::recursive);
    VoRecordingSession session;
    TheSectorServer.Rebuild(true);
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    if (const auto missing = runner.MissingNatives(); !missing.empty())
        GTEST_SKIP() << "unbound natives, first: " << missing.front();
    for (const std::string& problem : runner.Run())
        ADD_FAILURE() << problem;
}

std::vector<FixtureCase> Cases()
{
    std::vector<FixtureCase> cases;
    for (const char* name : {"measure", "select", "gamestate", "inventory", "pausing"}) {
        for (const char* variant : {"d0", "d1", "d3"})
            cases.push_back({name, variant});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(GameState, GameStateFixture, testing::ValuesIn(Cases()), PrintCase);

} // namespace
