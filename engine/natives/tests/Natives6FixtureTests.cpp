// The engine script fixtures of the property, object, selector and
// measuring natives, in all three variants; a fixture that needs a native
// not built yet is skipped.
#include "script/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "VoNativeCanvas.h"

#include "level/VoLevel.h"
#include "level/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace {

class Natives6FixtureRunner : public VoFixtureRunner {
public:
    using VoFixtureRunner::VoFixtureRunner;

protected:
    void ResetWorld() override
    {
        VoFixtureRunner::ResetWorld();
        TheSectorServer.Rebuild(true);
        // A fresh level has no images: identifiers of images new to it are
        // what the fixtures count.
        for (auto& [id, image] : Level->ImagesById)
            delete image;
        Level->ImagesById.clear();
        Level->ImagesByFile.clear();
        FlippedImages.clear();
    }

    // "canvas W H": a shown render canvas of that client size with a
    // renderer set up on it, for the natives that read the canvas or draw.
    void Setup(const std::vector<std::string>& words) override
    {
        VoFixtureRunner::Setup(words);
        if (!words.empty() && words[0] == "canvas")
            m_canvas = std::make_unique<VoNativeCanvas>(CanvasWidth, CanvasHeight);
    }

private:
    std::unique_ptr<VoNativeCanvas> m_canvas;
};

struct FixtureCase {
    const char* Name;
    const char* Variant;
};

std::string PrintCase(const testing::TestParamInfo<FixtureCase>& info)
{
    return std::string(info.param.Name) + "_" + info.param.Variant;
}

class Natives6Fixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(Natives6Fixture, MatchesTranscript)
{
    VoScopedWorkDir dir;
    const fs::path source = fs::path(VoSharedDir()) / "fixtures" / "scripts";
    fs::copy(source, dir.Path(), fs::copy_options::recursive);
    VoRecordingSession session;
    Natives6FixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    const auto missing = runner.MissingNatives();
    if (!missing.empty())
        GTEST_SKIP() << "not built yet: " << missing.front();
    for (const std::string& problem : runner.Run())
        ADD_FAILURE() << problem;
}

std::vector<FixtureCase> Cases()
{
    std::vector<FixtureCase> cases;
    for (const char* name : {"props", "gamestate", "spawn", "screen", "iterate", "select", "collide", "measure"}) {
        for (const char* variant : {"d0", "d1", "d3"})
            cases.push_back({name, variant});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Objects, Natives6Fixture, testing::ValuesIn(Cases()), PrintCase);

} // namespace
