// The engine script fixtures of the entity natives, in all three variants,
// run on a level the way the level starts them.
#include "natives/tests/VoFixtureCase.h"
#include "natives/tests/VoFixtureRunner.h"
#include "script/tests/VoScriptTestApp.h"

#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "natives/VoNatives.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoStrings.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>


namespace {

// A first start arms the level's counters (a level without time-out gets
// 1 ms on each) and files every entity in the sector index; the camera
// and the fade flag start fresh with each fixture.
class NativeFixtureRunner : public VoFixtureRunner {
public:
    NativeFixtureRunner(std::string folder, std::string fixture, std::string variant)
        : VoFixtureRunner(std::move(folder), std::move(fixture), std::move(variant))
    {
        CheckFields["NextLevel"] = [this] { return "\"" + VoToUtf8(Level->NextLevel) + "\""; };
        CheckFields["FadeActive"] = [] { return std::to_string(wxGetApp().Game->FadeActive); };
    }

protected:
    void ResetWorld() override
    {
        VoFixtureRunner::ResetWorld();
        TheSectorServer.Rebuild(true);
        VoGame& game = *wxGetApp().Game;
        game.Camera = VoCamera();
        game.ActCamera = &game.Camera;
        Level->Counters.clear();
        Level->NextLevel.clear();
        Level->NextLevelRequest = 0;
        Level->TimeOut = Level->FadeIn = Level->FadeOut = 0;
        Level->TimeOutLeft = Level->FadeInLeft = Level->FadeOutLeft = 0;
        VoNewIdCounter = 0;
        game.FadeActive = 0;
    }

    void StepStart() override
    {
        const bool firstStart = Level->ScriptsStarted == 0;
        VoFixtureRunner::StepStart();
        if (!firstStart)
            return;
        if (Level->TimeOut == 0) {
            Level->TimeOutLeft = Level->FadeInLeft = Level->FadeOutLeft = 1;
        } else {
            Level->TimeOutLeft = Level->TimeOut * 1000;
            Level->FadeInLeft = Level->FadeIn * 1000;
            Level->FadeOutLeft = Level->FadeOut * 1000;
        }
        TheSectorServer.Rebuild(false);
    }
};

class NativeFixture : public testing::TestWithParam<VoFixtureCase> {};

TEST_P(NativeFixture, MatchesTranscript)
{
    VoFixtureCopy dir;
    NativeFixtureRunner runner(dir.Path(), GetParam().Name, GetParam().Variant);
    const auto missing = runner.MissingNatives();
    ASSERT_TRUE(missing.empty()) << "unbound natives, first: " << missing.front();
    VoExpectTranscript(runner);
}

INSTANTIATE_TEST_SUITE_P(Entity, NativeFixture,
                         testing::ValuesIn(VoFixtureCases({"lookup", "placement", "appearance", "camera", "soundflow", "anim"})),
                         VoPrintFixtureCase);

} // namespace
