/*
 * Builds the parameter lists and test names for script fixture cases, copies the shared fixture
 * scripts into a fresh working directory, and turns a runner's problems into test failures. It
 * also binds look-up natives for scripts only under names the engine leaves unbound, and unbinds
 * exactly those on destruction.
 */
#include "natives/tests/VoFixtureCase.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "natives/tests/VoFixtureRunner.h"

#include <filesystem>

namespace fs = std::filesystem;

std::string VoPrintFixtureCase(const testing::TestParamInfo<VoFixtureCase>& info)
{
    // For example, fixture "spawn" in variant d1 is named "spawn_d1".
    return std::string(info.param.Name) + "_" + info.param.Variant;
}

std::vector<VoFixtureCase> VoFixtureCases(std::initializer_list<const char*> names)
{
    std::vector<VoFixtureCase> cases;
    for (const char* name : names) {
        for (const char* variant : {"d0", "d1", "d3"})
            cases.push_back({name, variant});
    }
    return cases;
}

VoFixtureCopy::VoFixtureCopy()
{
    const fs::path source = fs::path(VoSharedDir()) / "fixtures" / "scripts";
    // Without an error_code argument, fs::copy throws on failure, so a missing source folder stops
    // the test.
    fs::copy(source, m_dir.Path(), fs::copy_options::recursive);
}

void VoExpectTranscript(VoFixtureRunner& runner)
{
    for (const std::string& problem : runner.Run())
        ADD_FAILURE() << problem;
}

cell VoStandInGetSelf(AMX* amx, const cell* params)
{
    return VoNative::Handle(VoNative(amx, params).Self());
}

cell VoStandInGetEntity(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    const wxString name = n.String(1);
    // The first entity in the table's order whose name matches exactly wins; 0 when none does.
    for (auto& [id, entity] : n.Level()->Entities) {
        if (entity->Name == name)
            return VoNative::Handle(entity);
    }
    return 0;
}

VoStandInNatives::VoStandInNatives(std::initializer_list<std::pair<const char*, AMX_NATIVE>> rows)
{
    for (auto [name, function] : rows) {
        AMX_NATIVE engines = nullptr;
        // When engines comes back non-null, that function is bound back under the name and the
        // name is not recorded, so the destructor leaves it alone.
        VoBindNative(name, function, &engines);
        if (engines)
            VoBindNative(name, engines); // the engine's own native stays
        else
            m_bound.push_back(name);
    }
}

VoStandInNatives::~VoStandInNatives()
{
    // Only names this object bound itself are unbound.
    for (const char* name : m_bound)
        VoBindNative(name, nullptr);
}
