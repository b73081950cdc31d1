#pragma once
// What the engine script fixture tests share: a case (fixture name and
// compiled variant) with its printable test name, a working directory that
// is a copy of the fixtures with a recording session over it, and stand-in
// look-up natives bound only where the engine has no native of its own.

#include <amx.h>
#include <gtest/gtest.h>

#include "script/tests/VoScriptTestApp.h"
#include "testing/VoTestSupport.h"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

class VoFixtureRunner;

struct VoFixtureCase {
    const char* Name;
    const char* Variant;
};

std::string VoPrintFixtureCase(const testing::TestParamInfo<VoFixtureCase>& info);
// Each named fixture in the three variants "d0", "d1" and "d3".
std::vector<VoFixtureCase> VoFixtureCases(std::initializer_list<const char*> names);

// The fixtures run from a copy: nothing a run writes lands in the shared
// folder, and a file left by one run cannot reach the next.
class VoFixtureCopy {
public:
    VoFixtureCopy();
    std::string Path() const { return m_dir.Path(); }

private:
    VoScopedWorkDir m_dir;
    VoRecordingSession m_session;
};

// Fails the running test with each difference the runner finds.
void VoExpectTranscript(VoFixtureRunner& runner);

// "GetSelf" answers the handle of "self", "GetEntity" the handle of the
// entity of that name.
cell VoStandInGetSelf(AMX* amx, const cell* params);
cell VoStandInGetEntity(AMX* amx, const cell* params);

// Binds each row only where the engine has no native of that name, for the
// object's lifetime.
class VoStandInNatives {
public:
    explicit VoStandInNatives(std::initializer_list<std::pair<const char*, AMX_NATIVE>> rows);
    ~VoStandInNatives();
    VoStandInNatives(const VoStandInNatives&) = delete;
    VoStandInNatives& operator=(const VoStandInNatives&) = delete;

private:
    std::vector<const char*> m_bound;
};
