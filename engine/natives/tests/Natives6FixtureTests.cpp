// The engine script fixtures of the property, object, selector and
// measuring natives, in all three variants; a fixture that needs a native
// not built yet is skipped.
#include "natives/tests/VoFixtureCase.h"
#include "natives/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "VoNativeCanvas.h"

#include "entities/VoSectorServer.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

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

class Natives6Fixture : public testing::TestWithParam<VoFixtureCase> {};

TEST_P(Natives6Fixture, MatchesTranscript)
{
    VoFixtureCopy dir;
    Natives6FixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    const auto missing = runner.MissingNatives();
    if (!missing.empty())
        FAIL() << "unbound native: " << missing.front();
    VoExpectTranscript(runner);
}

INSTANTIATE_TEST_SUITE_P(Objects, Natives6Fixture,
                         testing::ValuesIn(VoFixtureCases({"props", "gamestate", "spawn", "screen", "iterate", "select", "collide", "measure"})),
                         VoPrintFixtureCase);

} // namespace
