// The script fixtures of the string, number, script-string and file
// natives, in all three compiled variants.
#include "natives/tests/VoFixtureCase.h"
#include "natives/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "script/VoScriptNatives.h"

#include <map>

namespace {

// "scriptstr" hands a handle from the level script to hero's script through
// a game property and looks entities up; until those natives are built,
// these stand in: integers kept by name for the run, "self" and the entity
// of a name.
std::map<wxString, cell>& StandInProperties()
{
    static std::map<wxString, cell> properties;
    return properties;
}

cell StandInSetGamePropertyInt(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    StandInProperties()[n.String(1)] = n.Arg(2);
    return 0;
}

cell StandInGetGamePropertyInt(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    auto it = StandInProperties().find(n.String(1));
    return it == StandInProperties().end() ? 0 : it->second;
}

class StringNativeFixture : public testing::TestWithParam<VoFixtureCase> {};

TEST_P(StringNativeFixture, MatchesTranscript)
{
    // A copy of the fixtures is the working directory: the file natives read
    // from it, and nothing a run does reaches the shared folder.
    VoFixtureCopy dir;
    StandInProperties().clear();
    VoStandInNatives standIns{
        {"SetGamePropertyInt", StandInSetGamePropertyInt},
        {"GetGamePropertyInt", StandInGetGamePropertyInt},
        {"GetSelf", VoStandInGetSelf},
        {"GetEntity", VoStandInGetEntity},
    };
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    const std::vector<std::string> missing = runner.MissingNatives();
    ASSERT_TRUE(missing.empty()) << "natives missing: " << testing::PrintToString(missing);
    VoExpectTranscript(runner);
}

const VoFixtureCase Fixtures[] = {
    {"strings", "d0"},   {"strings", "d1"},   {"strings", "d3"},   {"numbers", "d0"},
    {"numbers", "d1"},   {"numbers", "d3"},   {"scriptstr", "d0"}, {"scriptstr", "d1"},
    {"scriptstr", "d3"}, {"files", "d0"},     {"files", "d1"},     {"files", "d3"},
};

INSTANTIATE_TEST_SUITE_P(Strings, StringNativeFixture, testing::ValuesIn(Fixtures), VoPrintFixtureCase);

} // namespace
