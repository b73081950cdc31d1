// The engine script fixtures of the script host, in all three variants.
#include "script/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Stand-ins for the two look-up natives the event fixtures use, bound only
// while those rows have no native of their own: "GetSelf" answers the
// handle of "self", "GetEntity" the handle of the entity of that name.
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

class StandInLookups {
public:
    StandInLookups()
    {
        Bind("GetSelf", StandInGetSelf);
        Bind("GetEntity", StandInGetEntity);
    }
    ~StandInLookups()
    {
        for (const char* name : m_bound)
            VoBindNative(name, nullptr);
    }

private:
    void Bind(const char* name, AMX_NATIVE function)
    {
        AMX_NATIVE previous = nullptr;
        VoBindNative(name, function, &previous);
        if (previous)
            VoBindNative(name, previous); // the engine's own native stays
        else
            m_bound.push_back(name);
    }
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

class ScriptFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(ScriptFixture, MatchesTranscript)
{
    // The fixtures run from a copy: nothing a run writes lands in the shared
    // folder, and a file left by one run cannot reach the next.
    VoScopedWorkDir dir;
    const fs::path source = fs::path(VoSharedDir()) / "fixtures" / "scripts";
    fs::copy(source, dir.Path(), fs::copy_options::recursive);
    VoRecordingSession session;
    VoFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    StandInLookups lookups;
    if (auto missing = runner.MissingNatives(); !missing.empty()) {
        std::string names;
        for (const std::string& name : missing)
            names += " " + name;
        GTEST_SKIP() << "natives not built yet:" << names;
    }
    for (const std::string& problem : runner.Run())
        ADD_FAILURE() << problem;
}

const FixtureCase HostFixtures[] = {
    {"host", "d0"},   {"host", "d1"},   {"host", "d3"},   {"events", "d0"}, {"events", "d1"},
    {"events", "d3"}, {"relay", "d0"},  {"relay", "d1"},  {"relay", "d3"},  {"timers", "d0"},
    {"timers", "d1"}, {"timers", "d3"},
};

INSTANTIATE_TEST_SUITE_P(Host, ScriptFixture, testing::ValuesIn(HostFixtures), PrintCase);

} // namespace
