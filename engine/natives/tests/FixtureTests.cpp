// The engine script fixtures of the script host, in all three variants.
#include "natives/tests/VoFixtureCase.h"
#include "natives/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

namespace {

class ScriptFixture : public testing::TestWithParam<VoFixtureCase> {};

TEST_P(ScriptFixture, MatchesTranscript)
{
    VoFixtureCopy dir;
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    // Stand-ins for the two look-up natives the event fixtures use, bound
    // only while those rows have no native of their own.
    VoStandInNatives lookups{{"GetSelf", VoStandInGetSelf}, {"GetEntity", VoStandInGetEntity}};
    if (auto missing = runner.MissingNatives(); !missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += " " + name;
        FAIL() << "unbound natives:" << names;
    }
    VoExpectTranscript(runner);
}

const VoFixtureCase HostFixtures[] = {
    {"host", "d0"},   {"host", "d1"},   {"host", "d3"},   {"events", "d0"}, {"events", "d1"},
    {"events", "d3"}, {"relay", "d0"},  {"relay", "d1"},  {"relay", "d3"},  {"timers", "d0"},
    {"timers", "d1"}, {"timers", "d3"},
};

INSTANTIATE_TEST_SUITE_P(Host, ScriptFixture, testing::ValuesIn(HostFixtures), VoPrintFixtureCase);

} // namespace
