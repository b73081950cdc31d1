// The script fixtures of the string, number, script-string and file
// natives, in all three compiled variants.
#include "script/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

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

cell StandInGetSelf(AMX* amx, const cell* params)
{
    return VoNative::Handle(VoNative(amx, params).Self());
}

cell StandInGetEntity(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    const wxString name = n.String(1);
    for (auto& [id, entity] : n.Level()->Entities) {
        if (entity->Name == name)
            return VoNative::Handle(entity);
    }
    return 0;
}

const std::pair<const char*, AMX_NATIVE> StandInRows[] = {
    {"SetGamePropertyInt", StandInSetGamePropertyInt},
    {"GetGamePropertyInt", StandInGetGamePropertyInt},
    {"GetSelf", StandInGetSelf},
    {"GetEntity", StandInGetEntity},
};

// Binds each stand-in only where the engine has no native of its own, for
// the object's lifetime.
class StandIns {
public:
    StandIns()
    {
        StandInProperties().clear();
        for (auto [name, function] : StandInRows) {
            AMX_NATIVE engines = nullptr;
            VoBindNative(name, function, &engines);
            if (engines)
                VoBindNative(name, engines);
            else
                m_bound.push_back(name);
        }
    }
    ~StandIns()
    {
        for (const char* name : m_bound)
            VoBindNative(name, nullptr);
    }

private:
    std::vector<const char*> m_bound;
};

struct FixtureCase {
    const char* Name;
    const char* Variant;
};

std::string PrintCase(const testing::TestParamInfo<FixtureCase>& info)
{
    return std::string(info.param.Name) + "_" + info.param.Variant;
}

class StringNativeFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(StringNativeFixture, MatchesTranscript)
{
    // A copy of the fixtures is the working directory: the file natives read
    // from it, and nothing a run does reaches the shared folder.
    VoScopedWorkDir dir;
    const fs::path source = fs::path(VoSharedDir()) / "fixtures" / "scripts";
    fs::copy(source, dir.Path(), fs::copy_options::recursive);
    VoRecordingSession session;
    StandIns standIns;
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    const std::vector<std::string> missing = runner.MissingNatives();
    ASSERT_TRUE(missing.empty()) << "natives missing: " << testing::PrintToString(missing);
    for (const std::string& problem : runner.Run())
        ADD_FAILURE() << problem;
}

const FixtureCase Fixtures[] = {
    {"strings", "d0"},   {"strings", "d1"},   {"strings", "d3"},   {"numbers", "d0"},
    {"numbers", "d1"},   {"numbers", "d3"},   {"scriptstr", "d0"}, {"scriptstr", "d1"},
    {"scriptstr", "d3"}, {"files", "d0"},     {"files", "d1"},     {"files", "d3"},
};

INSTANTIATE_TEST_SUITE_P(Strings, StringNativeFixture, testing::ValuesIn(Fixtures), PrintCase);

} // namespace
