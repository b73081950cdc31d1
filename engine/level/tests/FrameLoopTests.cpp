// The frame loop one frame at a time, with a clock and a joystick of the
// test's making: fades and time-out, input cutting them short, slow and
// short frames, steering and game-key events, the level change.
#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoCapturedLog.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/event.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<VoEvent> Events;
std::function<void(const VoEvent&)> OnEvent;
int32_t EventAnswer = 0;

int32_t Record(const VoEvent& event)
{
    Events.push_back(event);
    // A listener acting as a script's would: the walk is told.
    if (OnEvent) {
        VoLevel::NoteOutsideChange();
        OnEvent(event);
    }
    return EventAnswer;
}

// An animated entity that records the seconds of its updates.
class CountingEntity : public VoAnimateEntity {
public:
    void Update(float seconds) override { Updates.push_back(seconds); }
    std::vector<float> Updates;
};

class ActingEntity;

class RecordingLevel : public VoLevel {
public:
    void StartNextLevel() override { ++NextLevelStarts; }
    void ExitLevel() override
    {
        ++Exits;
        VoLevel::ExitLevel();
    }
    bool ClearLevel() override
    {
        ++Clears;
        return VoLevel::ClearLevel();
    }
    int NextLevelStarts = 0;
    int Exits = 0;
    int Clears = 0;
};

VoGame& Game()
{
    return *wxGetApp().Game;
}

struct FrameFixture : ::testing::Test {
    VoScopedWorkDir dir;
    RecordingLevel level;
    int64_t now = 100000;
    VoJoystickState stick;
    bool joystickPresent = false;
    VoScript::DispatchHook previous = nullptr;
    VoLevel* gameLevel = nullptr;

    void SetUp() override
    {
        // The game's level: the walk counts the changes scripts make.
        gameLevel = std::exchange(Game().Level, &level);
        Events.clear();
        OnEvent = nullptr;
        EventAnswer = 0;
        previous = VoScript::SetDispatchHook(Record);
        Game().ResetGamePads();
        level.Clock = [this] { return now; };
        level.ReadJoystick = [this](VoJoystickState& state) {
            state = stick;
            return joystickPresent;
        };
        level.LastTick = now;
        level.FrameInterval = 20;
        level.Running = 1;
    }
    void TearDown() override
    {
        VoScript::SetDispatchHook(previous);
        Reset();
        Game().Level = gameLevel;
    }
    // Deletes the level's entities and empties the selection.
    void Reset()
    {
        for (auto& [id, entity] : level.Entities)
            delete entity;
        level.Entities.clear();
        level.Selected.clear();
        OnEvent = nullptr;
    }
    // One frame that starts `ms` after the previous one.
    bool Frame(int64_t ms)
    {
        now += ms;
        return level.RunFrame();
    }
    CountingEntity* AddEntity(int32_t id)
    {
        auto* entity = new CountingEntity();
        entity->Id = id;
        entity->Kind = VoEntityKindAnimate;
        entity->Start(10, false);
        level.Entities[id] = entity;
        return entity;
    }
    // An entity that acts during the walk (ActingEntity below); byListener
    // makes the act come from a listener of its sequence event.
    ActingEntity* AddActor(int32_t id, bool byListener);
    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const VoEvent& e : Events) {
            if (e.Code != EventRenderBegin && e.Code != EventRenderEnd)
                codes.push_back(e.Code);
        }
        return codes;
    }
    void Arm(int16_t fadeIn, int16_t timeOut, int16_t fadeOut)
    {
        level.FadeIn = fadeIn;
        level.TimeOut = timeOut;
        level.FadeOut = fadeOut;
        level.FadeInLeft = fadeIn * 1000;
        level.TimeOutLeft = timeOut * 1000;
        level.FadeOutLeft = fadeOut * 1000;
    }
};

} // namespace

TEST_F(FrameFixture, FadeInTimeOutFadeOutThenTheGameEnds)
{
    Arm(2, 5, 1);
    std::vector<float> alpha;
    std::vector<uint8_t> active;
    int frames = 0;
    while (Frame(100)) {
        alpha.push_back(Game().FadeAlpha);
        active.push_back(Game().FadeActive);
        ASSERT_LT(++frames, 200);
    }
    // 20 frames of fade-in, 50 unfaded, 10 of fade-out, then the end.
    ASSERT_EQ(alpha.size(), 80u);
    EXPECT_FLOAT_EQ(alpha[0], 0.95f);
    EXPECT_FLOAT_EQ(alpha[18], 0.05f);
    EXPECT_FLOAT_EQ(alpha[19], 0.0f);
    EXPECT_EQ(active[19], 1);
    EXPECT_EQ(active[20], 0);
    EXPECT_FLOAT_EQ(alpha[69], 0.0f);
    EXPECT_FLOAT_EQ(alpha[70], 0.1f);
    EXPECT_FLOAT_EQ(alpha[79], 1.0f);
    EXPECT_EQ(active[79], 1);
    EXPECT_EQ(level.FrameInterval, 0);
    EXPECT_FALSE(level.InExit);
}

TEST_F(FrameFixture, KeyPressCutsFadesAndTimeOutShort)
{
    Arm(2, 5, 1);
    EXPECT_TRUE(Frame(100));
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = 'A';
    level.OnKeyDown(press);
    EXPECT_TRUE(level.InputSeen);
    EXPECT_FALSE(Frame(100));
    EXPECT_EQ(level.FadeInLeft, 0);
    EXPECT_EQ(level.FrameInterval, 0);
}

TEST_F(FrameFixture, F12AloneDoesNotCutTheFades)
{
    Arm(2, 5, 1);
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = WXK_F12;
    level.OnKeyDown(press);
    EXPECT_FALSE(level.InputSeen);
    EXPECT_TRUE(Frame(100));
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.front().Code, EventKeyDown);
    EXPECT_EQ(Events.front().A2, 351);
}

TEST_F(FrameFixture, SpentLevelWithNextLevelNameRunsOnUnfaded)
{
    Arm(0, 1, 0);
    level.NextLevel = wxS("town");
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(Frame(100));
    EXPECT_EQ(Game().FadeActive, 0);
    EXPECT_EQ(level.FrameInterval, 20);
}

TEST_F(FrameFixture, ShortFramesKeepTheirTimeUntilTenMilliseconds)
{
    CountingEntity* entity = AddEntity(1);
    Arm(0, 1, 0);
    Frame(4);
    Frame(4);
    EXPECT_TRUE(entity->Updates.empty());
    EXPECT_EQ(level.TimeOutLeft, 1000);
    Frame(4);
    ASSERT_EQ(entity->Updates.size(), 1u);
    EXPECT_FLOAT_EQ(entity->Updates[0], 0.012f);
    EXPECT_EQ(level.TimeOutLeft, 1000 - 12);
    Frame(25);
    ASSERT_EQ(entity->Updates.size(), 2u);
    EXPECT_FLOAT_EQ(entity->Updates[1], 0.025f);
}

TEST_F(FrameFixture, SlowFrameMakesTheNextCountOneHundredMilliseconds)
{
    CountingEntity* entity = AddEntity(1);
    // The frame's own work takes 200 ms: a listener of the steering event
    // holds it up.
    OnEvent = [this](const VoEvent& e) {
        if (e.Code == EventJoystickDirection)
            now += 200;
    };
    level.KeyUp = 1;
    Frame(20);
    OnEvent = nullptr;
    Frame(20);
    Frame(30);
    ASSERT_EQ(entity->Updates.size(), 3u);
    EXPECT_FLOAT_EQ(entity->Updates[0], 0.02f);
    EXPECT_FLOAT_EQ(entity->Updates[1], 0.1f);
    EXPECT_FLOAT_EQ(entity->Updates[2], 0.03f);
}

TEST_F(FrameFixture, PausedLevelAndInactiveOrHiddenEntitiesAreNotUpdated)
{
    CountingEntity* hidden = AddEntity(1);
    hidden->Hidden = true;
    CountingEntity* stopped = AddEntity(2);
    stopped->Stop();
    CountingEntity* moving = AddEntity(3);
    Frame(20);
    EXPECT_TRUE(hidden->Updates.empty());
    EXPECT_TRUE(stopped->Updates.empty());
    EXPECT_EQ(moving->Updates.size(), 1u);
    level.Paused = 1;
    Frame(20);
    EXPECT_EQ(moving->Updates.size(), 1u);
}

TEST_F(FrameFixture, CursorKeysMakeDirectionEvents)
{
    struct Case {
        bool up, right, down, left;
        int32_t direction;
        int32_t argument;
    };
    const Case cases[] = {
        {true, false, false, true, 31500, 8}, {false, true, false, false, 9000, 3},
        {false, false, true, true, 22500, 6}, {true, false, false, false, 0, 1},
    };
    for (const Case& c : cases) {
        Events.clear();
        level.KeyUp = c.up;
        level.KeyRight = c.right;
        level.KeyDown = c.down;
        level.KeyLeft = c.left;
        Frame(20);
        ASSERT_EQ(Codes(), std::vector<int32_t>{EventJoystickDirection}) << c.direction;
        EXPECT_EQ(Events[0].A2, c.argument);
        EXPECT_EQ(level.Direction, c.direction);
        Events.clear();
        Frame(20);
        EXPECT_TRUE(Codes().empty());
    }
    // Left with right makes no direction from the keys: released, once.
    level.KeyUp = level.KeyDown = 0;
    level.KeyLeft = level.KeyRight = 1;
    Events.clear();
    Frame(20);
    Frame(20);
    ASSERT_EQ(Codes(), std::vector<int32_t>{EventJoystickDirection});
    EXPECT_EQ(Events[0].A2, 0);
    EXPECT_EQ(level.Direction, -1);
}

TEST_F(FrameFixture, EngineMoveTurnsSelectedEntitiesUnlessAListenerTakesOver)
{
    CountingEntity* hero = AddEntity(5);
    hero->DefaultAction = wxS("stand");
    level.Selected.insert(5);
    level.EngineMove = 1;
    level.KeyRight = 1;
    Frame(20);
    EXPECT_EQ(hero->Action, wxS("run"));
    EXPECT_EQ(hero->Direction, wxS("east"));
    level.KeyRight = 0;
    Frame(20);
    EXPECT_EQ(hero->Action, wxS("stand"));
    EXPECT_EQ(hero->Direction, wxS("east"));

    EventAnswer = 1;
    level.KeyUp = 1;
    Frame(20);
    EXPECT_EQ(hero->Action, wxS("stand"));
    EXPECT_EQ(hero->Direction, wxS("east"));
}

TEST_F(FrameFixture, JoystickButtonsAndStickAroundTheMiddleOfTheRange)
{
    joystickPresent = true;
    stick.XMin = stick.YMin = -32767;
    stick.XMax = stick.YMax = 32767;
    stick.Buttons = 1u << 2;
    for (int i = 0; i < 3; ++i)
        Frame(20);
    stick.Buttons = 0;
    Frame(20);
    // A stick at rest in the middle of a symmetric range steers nowhere.
    ASSERT_EQ(Codes(), (std::vector<int32_t>{EventGameKeyDown, EventGameKeyUp}));
    EXPECT_EQ(Events[0].A2, 3);
    EXPECT_EQ(Events[0].A4, 0);
    Events.clear();
    stick.X = -20000;
    Frame(20);
    ASSERT_EQ(Codes(), std::vector<int32_t>{EventJoystickDirection});
    EXPECT_EQ(Events[0].A2, 7);
    Events.clear();
    stick.X = 0;
    stick.HasPov = true;
    stick.Pov = 13500;
    Frame(20);
    ASSERT_EQ(Codes(), std::vector<int32_t>{EventJoystickDirection});
    EXPECT_EQ(Events[0].A2, 4);
}

TEST_F(FrameFixture, LetterGameKeysMatchInEitherCase)
{
    // The toolkit reports letters by their upper-case code; the default table
    // holds lower-case letters and a game maker's table may hold either.
    struct Case {
        int32_t entry;
        int pressed;
        bool gameKey;
    };
    const Case cases[] = {
        {'d', 'D', true}, {'d', 'd', true}, {'D', 'd', true}, {'D', 'D', true},
        {'d', 'E', false}, {'[', '{', false}, {WXK_F11, WXK_F11, true}, {WXK_F11, 'z', false},
    };
    for (const Case& c : cases) {
        Game().GamePadKeys[0] = c.entry;
        Events.clear();
        wxKeyEvent press(wxEVT_KEY_DOWN);
        press.m_keyCode = c.pressed;
        level.OnKeyDown(press);
        wxKeyEvent release(wxEVT_KEY_UP);
        release.m_keyCode = c.pressed;
        level.OnKeyUp(release);
        const std::vector<int32_t> expected = c.gameKey
            ? std::vector<int32_t>{EventGameKeyDown, EventKeyDown, EventGameKeyUp, EventKeyUp}
            : std::vector<int32_t>{EventKeyDown, EventKeyUp};
        EXPECT_EQ(Codes(), expected) << c.entry << " pressed " << c.pressed;
        if (c.gameKey) {
            EXPECT_EQ(Events[0].A2, 1);
        }
    }
}

TEST_F(FrameFixture, GameKeysWithModifiersOncePerPress)
{
    wxKeyEvent escape(wxEVT_KEY_DOWN);
    escape.m_keyCode = WXK_ESCAPE;
    escape.SetShiftDown(true);
    escape.SetAltDown(true);
    level.OnKeyDown(escape);
    level.OnKeyDown(escape);
    wxKeyEvent release(wxEVT_KEY_UP);
    release.m_keyCode = WXK_ESCAPE;
    release.SetShiftDown(true);
    level.OnKeyUp(release);
    level.OnKeyUp(release);
    ASSERT_EQ(Codes(), (std::vector<int32_t>{EventGameKeyDown, EventKeyDown, EventKeyDown,
                                              EventGameKeyUp, EventKeyUp, EventKeyUp}));
    EXPECT_EQ(Events[0].A2, 5);
    EXPECT_EQ(Events[0].A4, 1);
    EXPECT_EQ(Events[0].A5, 0);
    EXPECT_EQ(Events[0].A6, 1);
    EXPECT_EQ(Events[1].A2, WXK_ESCAPE);
    EXPECT_EQ(Events[3].A2, 5);
    EXPECT_EQ(Events[3].A4, 0);
    EXPECT_EQ(Events[4].A4, 1);
}

TEST_F(FrameFixture, LevelChangeRunsAtTheEndOfTheFrame)
{
    level.NextLevel = wxS("town2");
    level.NextLevelRequest = 1;
    EXPECT_TRUE(Frame(20));
    EXPECT_EQ(level.NextLevelStarts, 1);
    EXPECT_EQ(level.NextLevelRequest, 0);
    EXPECT_EQ(level.FrameInterval, 10);
    EXPECT_TRUE(Frame(20));
    EXPECT_EQ(level.NextLevelStarts, 1);
}

// "SetNextLevel("x"); SetTimeOutTime(5000); SetNextLevel("")" in one frame
// leaves a request with no name: it is dropped, and the time-out then ends
// the game as a level's own time-out with no next level does.
TEST_F(FrameFixture, LevelChangeRequestWithoutANameIsDropped)
{
    Arm(0, 5, 0);
    level.NextLevelRequest = 1;
    level.NextLevel.clear();
    EXPECT_TRUE(Frame(20));
    EXPECT_EQ(level.NextLevelStarts, 0);
    EXPECT_EQ(level.NextLevelRequest, 0);
    EXPECT_EQ(level.FrameInterval, 20);
    int frames = 1;
    while (Frame(100))
        ASSERT_LT(++frames, 200);
    EXPECT_EQ(level.NextLevelStarts, 0);
    EXPECT_EQ(level.FrameInterval, 0);
}

// The loop's keep-running value falls to 0: with a next-level name or in
// the editor the loop only returns, the level keeps its content and the
// window stays open; otherwise the game ends (exit, clear, window closed).
TEST_F(FrameFixture, StoppedLoopReturnsWithANextLevelOrInTheEditor)
{
    struct Case {
        const char* name;
        const char* next;
        bool editor;
        bool ends;
    } cases[] = {
        {"next level set", "town2", false, false},
        {"in the editor", "", true, false},
        {"neither", "", false, true},
    };
    VoApp& app = wxGetApp();
    auto* frame = app.Frame;
    auto* canvas = app.Canvas;
    app.Frame = nullptr; // the test's own windows stay
    app.Canvas = nullptr;
    // A few frames, then something (a script, say) stops the loop.
    int ticks = 0;
    level.Clock = [this, &ticks] {
        if (++ticks % 4 == 0)
            level.FrameInterval = 0;
        return now += 20;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!level.Entities.count(5))
            AddEntity(5);
        level.NextLevel = wxString::FromUTF8(c.next);
        app.StartWithEditor = c.editor;
        level.Exits = level.Clears = 0;
        level.FrameInterval = 20;
        level.Running = 1;
        level.Notify();
        EXPECT_EQ(level.FrameInterval, 0);
        EXPECT_EQ(level.Exits, c.ends ? 1 : 0);
        EXPECT_EQ(level.Clears, c.ends ? 1 : 0);
        EXPECT_EQ(level.Entities.count(5), c.ends ? 0u : 1u);
        EXPECT_EQ(level.Running, c.ends ? 0 : 1);
    }
    app.StartWithEditor = 0;
    level.NextLevel.clear();
    app.Frame = frame;
    app.Canvas = canvas;
}

TEST_F(FrameFixture, CaughtFaultEndsTheLoop)
{
    level.KeyUp = 1;
    OnEvent = [](const VoEvent& e) {
        if (e.Code == EventJoystickDirection)
            throw int(1);
    };
    EXPECT_FALSE(Frame(20));
    EXPECT_EQ(level.InExit, 1);
    EXPECT_EQ(level.FrameInterval, 0);
    level.InExit = 0;
}

// A fault while the ended loop leaves the level (here in a listener of the
// level's exit event, past every script guard) still ends the game: the
// line names it, the level is left running nothing, the window goes.
TEST_F(FrameFixture, FaultWhileTheLevelIsLeftStillEndsTheGame)
{
    VoApp& app = wxGetApp();
    auto* frame = app.Frame;
    auto* canvas = app.Canvas;
    app.Frame = nullptr; // the test's own windows stay
    app.Canvas = nullptr;
    OnEvent = [](const VoEvent& e) {
        if (e.Code == EventLevelExit)
            throw int(1);
    };
    level.Exits = level.Clears = 0;
    level.InExit = 1;
    {
        VoCapturedLog log(0, "loop end");
        EXPECT_NO_THROW(level.EndFrameLoop());
        EXPECT_EQ(log.LinesWith(wxS("\"Fatal Error: Divide by zero at Notify\"")).size(), 1u);
    }
    EXPECT_EQ(level.Exits, 1);
    EXPECT_EQ(level.FrameInterval, 0);
    EXPECT_FALSE(level.IsRunning());
    level.InExit = 0;
    app.Frame = frame;
    app.Canvas = canvas;
}

TEST_F(FrameFixture, DeletedEntityLeavesLevelSelectionAndCamera)
{
    CountingEntity* doomed = AddEntity(7);
    AddEntity(8);
    level.Selected.insert(7);
    VoCamera* camera = Game().ActCamera;
    ASSERT_NE(camera, nullptr);
    doomed->X = 40;
    camera->SetEntity(doomed);
    doomed->Active = false;
    Frame(20);
    EXPECT_EQ(level.Entities.count(7), 0u);
    EXPECT_EQ(level.Entities.count(8), 1u);
    EXPECT_EQ(level.Selected.count(7), 0u);
    EXPECT_EQ(camera->Entity, nullptr);
    EXPECT_EQ(camera->GetX(), 40);
    camera->SetX(0);
}

namespace {

// An animated entity that counts its updates and then runs a step of the
// test's making: in the update itself, or, as a script would, in a listener
// of the sequence event that the update raises.
class ActingEntity : public CountingEntity {
public:
    void Update(float seconds) override
    {
        CountingEntity::Update(seconds);
        if (ByListener)
            VoAnimateEntity::Update(seconds);
        else if (Act)
            Act();
    }
    std::function<void()> Act;
    bool ByListener = false;
};

// The ways a step reaches the walk.
constexpr bool ActSources[] = {false, true};

const char* SourceName(bool byListener)
{
    return byListener ? "by a listener" : "by the update";
}

// A looped sequence of one 10 ms frame: every update of at least 10 ms ends
// a pass and raises event 10.
void PlayTicks(VoAnimateEntity& entity)
{
    const wxString file = wxS("frameloop/tick.ani");
    if (!AnimLibraryCache.count(file)) {
        auto sequence = std::make_unique<VoAnimSequence>();
        sequence->Type = AnimLooped;
        auto frame = std::make_unique<VoAnimFrame>();
        frame->Duration = 0.01f;
        sequence->AddFrame(std::move(frame));
        auto library = std::make_unique<VoAnimLibrary>();
        library->Insert(wxS("tick"), std::move(sequence));
        AnimLibraryCache[file] = std::move(library);
    }
    entity.LoadAnimLibrary(nullptr, file, false);
    entity.Collision = false;
    entity.SetSequence(wxS("tick"));
}

} // namespace

ActingEntity* FrameFixture::AddActor(int32_t id, bool byListener)
{
    auto* actor = new ActingEntity();
    actor->Id = id;
    level.Entities[id] = actor;
    if (byListener) {
        actor->ByListener = true;
        PlayTicks(*actor);
        OnEvent = [actor](const VoEvent& e) {
            if (e.Code == EventSequenceWrapped && actor->Act)
                actor->Act();
        };
    }
    actor->Start(10, false);
    return actor;
}

// What a step during one entity's update does to another entity: the walk
// follows the list of the entity map taken before it, in map order.
TEST_F(FrameFixture, EntitiesChangedByAnUpdateDuringTheWalk)
{
    struct Case {
        const char* what;
        std::function<void(FrameFixture&, CountingEntity& target)> act;
        // Updates of the target in this frame when the walk meets it after
        // the actor, and in the next frame.
        size_t afterActor, next;
        bool purged;
    };
    const Case cases[] = {
        {"deleted", [](FrameFixture&, CountingEntity& t) {
             // As the script's deletion does it.
             TheSectorServer.RemoveEntity(&t);
             t.Hidden = true;
             t.Active = false;
         }, 0, 0, true},
        {"hidden", [](FrameFixture&, CountingEntity& t) { t.Hidden = true; }, 0, 0, false},
        {"clock stopped", [](FrameFixture&, CountingEntity& t) { t.Stop(); }, 0, 0, false},
        {"moved", [](FrameFixture&, CountingEntity& t) {
             TheSectorServer.RemoveEntity(&t);
             t.SetX(3000);
             TheSectorServer.AddEntity(&t);
         }, 1, 1, false},
    };
    for (bool byListener : ActSources) {
        for (const Case& c : cases) {
            // Try actor and target both ways round in the map's order.
            for (int round = 0; round < 2; ++round) {
                SCOPED_TRACE(std::string(c.what) + ", " + SourceName(byListener) +
                             (round ? ", actor second" : ", actor first"));
                ActingEntity* actor = AddActor(1, byListener);
                CountingEntity* target = AddEntity(2);
                TheSectorServer.AddEntity(target);
                bool actorFirst = level.Entities.begin()->first == 1;
                if (actorFirst != (round == 0)) {
                    // Another map order: the same two entities, keys swapped.
                    level.Entities.clear();
                    actor->Id = 2;
                    target->Id = 1;
                    level.Entities[2] = actor;
                    level.Entities[1] = target;
                    actorFirst = level.Entities.begin()->first == 2;
                }
                bool acted = false;
                actor->Act = [&] {
                    if (!acted)
                        c.act(*this, *target);
                    acted = true;
                };
                const int32_t targetId = target->Id;
                Frame(20);
                ASSERT_TRUE(acted);
                const size_t expected = actorFirst ? c.afterActor : 1;
                EXPECT_EQ(level.Entities.count(targetId), c.purged ? 0u : 1u);
                if (c.purged) {
                    Frame(20);
                    EXPECT_EQ(actor->Updates.size(), 2u);
                } else {
                    EXPECT_EQ(target->Updates.size(), expected);
                    Frame(20);
                    EXPECT_EQ(target->Updates.size(), expected + c.next);
                    std::vector<VoEntity*> found;
                    TheSectorServer.GetEntitiesInRect(WorldSector,
                                                      wxRect(target->GetX(), 0, 2, 2), found);
                    EXPECT_EQ(std::count(found.begin(), found.end(), target), 1);
                }
                Reset();
            }
        }
    }
}

TEST_F(FrameFixture, EntitiesMadeOrDestroyedDuringTheWalk)
{
    for (bool byListener : ActSources) {
        SCOPED_TRACE(SourceName(byListener));
        // Made during the walk: first updated in the next frame.
        ActingEntity* maker = AddActor(1, byListener);
        CountingEntity* made = nullptr;
        maker->Act = [&] {
            if (!made)
                made = AddEntity(50);
        };
        Frame(20);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->Updates.empty());
        Frame(20);
        EXPECT_EQ(made->Updates.size(), 1u);
        EXPECT_EQ(maker->Updates.size(), 2u);
        Reset();

        // Destroyed during the walk and replaced under its identifier (a
        // new entity made with an identifier in use): the walk meets the
        // new entity, never the freed one, and the others as before.
        for (int round = 0; round < 8; ++round) {
            SCOPED_TRACE(round);
            ActingEntity* actor = AddActor(100 + round, byListener);
            for (int32_t id = 1; id <= 6; ++id)
                AddEntity(id);
            const int32_t victim = 1 + round % 6;
            VoEntity* replacement = nullptr;
            actor->Act = [&] {
                if (!replacement)
                    replacement = level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, victim);
            };
            Frame(20);
            ASSERT_NE(replacement, nullptr);
            EXPECT_EQ(level.FindEntity(victim), replacement);
            for (int32_t id = 1; id <= 6; ++id) {
                if (id != victim) {
                    EXPECT_EQ(static_cast<CountingEntity*>(level.FindEntity(id))->Updates.size(),
                              1u)
                        << id;
                }
            }
            Frame(20);
            EXPECT_EQ(actor->Updates.size(), 2u);
            Reset();
        }
    }
}

namespace {

// An animated entity that notes in a shared list when it is updated.
class OrderedEntity : public VoAnimateEntity {
public:
    explicit OrderedEntity(std::vector<VoEntity*>& log)
        : Log(log)
    {
    }
    void Update(float) override { Log.push_back(this); }
    std::vector<VoEntity*>& Log;
};

} // namespace

// Between frames the map may grow (and rehash), lose entries, have an entry
// replaced or be refilled in another order: each frame's walk updates the
// entities the map holds at its start, in the map's order then.
TEST_F(FrameFixture, UpdateWalkFollowsTheEntityMapAsItStands)
{
    std::vector<VoEntity*> updated;
    std::vector<VoEntity*> outside;
    int32_t nextId = 1;
    auto add = [&] {
        auto* entity = new OrderedEntity(updated);
        entity->Id = nextId++;
        entity->Start(10, false);
        level.Entities[entity->Id] = entity;
        return entity;
    };
    auto mapOrder = [&] {
        std::vector<VoEntity*> order;
        for (const auto& [id, entity] : level.Entities)
            order.push_back(entity);
        return order;
    };
    auto frame = [&](const char* what) {
        SCOPED_TRACE(what);
        updated.clear();
        Frame(20);
        EXPECT_EQ(updated, mapOrder());
    };

    for (int i = 0; i < 30; ++i)
        add();
    frame("first");
    frame("unchanged");
    for (int i = 0; i < 200; ++i)
        add();
    frame("grown");
    for (int32_t id = 3; id <= 60; id += 6) {
        outside.push_back(level.FindEntity(id));
        level.Entities.erase(id);
    }
    frame("entries erased");
    for (int32_t id = 100; id <= 140; id += 10) {
        outside.push_back(level.FindEntity(id));
        auto* entity = new OrderedEntity(updated);
        entity->Id = id;
        entity->Start(10, false);
        level.Entities[id] = entity;
    }
    frame("entries replaced");
    // The same entities under each other's keys.
    std::vector<VoEntity*> entities = mapOrder();
    level.Entities.clear();
    for (size_t i = 0; i < entities.size(); ++i) {
        VoEntity* entity = entities[(i + 7) % entities.size()];
        entity->Id = 1000 + int32_t(i);
        level.Entities[entity->Id] = entity;
    }
    frame("refilled");
    for (VoEntity* entity : outside)
        delete entity;
}

// A script that deletes an entity outside the walk (a key listener, run
// with the window messages after the purge): the next frame's walk passes
// it by and the purge of that frame takes it out.
TEST_F(FrameFixture, EntityDeletedByAKeyListenerIsSkippedThenPurged)
{
    std::vector<VoEntity*> updated;
    auto* doomed = new OrderedEntity(updated);
    auto* other = new OrderedEntity(updated);
    for (auto [id, entity] : {std::pair{1, doomed}, std::pair{2, other}}) {
        entity->Id = id;
        entity->Start(10, false);
        level.Entities[id] = entity;
    }
    TheSectorServer.AddEntity(doomed);
    Frame(20);
    EXPECT_EQ(updated.size(), 2u);
    OnEvent = [&](const VoEvent& e) {
        if (e.Code != EventKeyDown)
            return;
        TheSectorServer.RemoveEntity(doomed);
        doomed->Hidden = true;
        doomed->Active = false;
    };
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = 'A';
    level.OnKeyDown(press);
    OnEvent = nullptr;
    EXPECT_EQ(level.Entities.count(1), 1u);
    updated.clear();
    Frame(20);
    EXPECT_EQ(updated, std::vector<VoEntity*>{other});
    EXPECT_EQ(level.Entities.count(1), 0u);
    std::vector<VoEntity*> found;
    EXPECT_FALSE(TheSectorServer.GetAllInSector(WorldSector, found));
}

namespace {

// An animated entity whose class replaces the update with the very same
// step: the walk calls it through the class and never skips a step of it.
class AwakeEntity : public VoAnimateEntity {
public:
    void Update(float seconds) override { VoAnimateEntity::Update(seconds); }
};

// Frames of three sizes without shift, played looped, back and forth and
// once, and a sequence whose frames carry the entity along.
struct IdleFrames {
    std::vector<std::unique_ptr<VoRenderImage>> Images;
    IdleFrames()
    {
        for (int size : {16, 40, 140}) {
            auto image = std::make_unique<VoRenderImage>();
            image->Width = image->Height = size;
            image->ImageId = 700 + size;
            Images.push_back(std::move(image));
        }
        auto library = std::make_unique<VoAnimLibrary>();
        const std::pair<const char*, int> kinds[] = {{"idle", AnimLooped},
                                                     {"pong", AnimPingPong},
                                                     {"once", AnimSingle},
                                                     {"walk", AnimLooped},
                                                     {"endless", AnimLooped}};
        for (const auto& [name, type] : kinds) {
            auto sequence = std::make_unique<VoAnimSequence>();
            sequence->Type = type;
            // "endless" holds its second frame for ever: the share of it
            // shown is not a number.
            const float second = name == std::string("endless") ? INFINITY : 0.15f;
            const float durations[] = {0.25f, second, 0.35f};
            for (int f = 0; f < 3; ++f) {
                auto frame = std::make_unique<VoAnimFrame>();
                frame->Image = Images[size_t(f)].get();
                frame->Duration = durations[f];
                if (name == std::string("walk"))
                    frame->ShiftX = 2.5f;
                sequence->AddFrame(std::move(frame));
            }
            library->Insert(name, std::move(sequence));
        }
        // "still": three images of one size, the first with a mask.
        for (int id : {801, 802, 803, 804}) {
            auto image = std::make_unique<VoRenderImage>();
            image->Width = image->Height = 40;
            image->ImageId = id;
            Images.push_back(std::move(image));
        }
        auto still = std::make_unique<VoAnimSequence>();
        still->Type = AnimLooped;
        for (int f = 0; f < 3; ++f) {
            auto frame = std::make_unique<VoAnimFrame>();
            frame->Image = Images[size_t(3 + f)].get();
            frame->Mask = f == 0 ? Images[6].get() : nullptr;
            frame->Duration = f == 1 ? 0.15f : 0.25f;
            still->AddFrame(std::move(frame));
        }
        library->Insert("still", std::move(still));
        AnimLibraryCache[wxS("frameloop/idle.ani")] = std::move(library);
    }
    ~IdleFrames() { AnimLibraryCache.erase(wxS("frameloop/idle.ani")); }
};

// An entity at (300, 200) that plays `sequence` of the idle frames, in the
// level's map under `id`.
void PlayIdle(VoLevel& level, VoAnimateEntity& e, int32_t id, const wxString& sequence)
{
    e.Id = id;
    e.X = 300;
    e.Y = 200;
    e.Collision = false;
    e.Static = false;
    level.Entities[id] = &e;
    e.LoadAnimLibrary(nullptr, wxS("frameloop/idle.ani"), false);
    e.SetSequence(sequence);
    e.Start(20, false);
}

// Equal, or both not a number: a frame without end makes the shifts and
// the share so, alike.
bool SameFloat(float a, float b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// What a step leaves that anything but the step itself reads.
void ExpectSameState(const VoAnimateEntity& a, const VoAnimateEntity& b)
{
    EXPECT_EQ(a.GetX(), b.GetX());
    EXPECT_EQ(a.GetY(), b.GetY());
    EXPECT_EQ(a.Image, b.Image);
    EXPECT_EQ(a.ImageId, b.ImageId);
    EXPECT_EQ(a.MaskImage, b.MaskImage);
    EXPECT_EQ(a.MaskId, b.MaskId);
    // The draw's own value, which a step resets: the sleeper's next step
    // does.
    if (!a.Asleep()) {
        EXPECT_EQ(a.DisplayValue, b.DisplayValue);
    }
    EXPECT_EQ(&a.ShownFrame(), &b.ShownFrame());
    EXPECT_EQ(a.Sequence, b.Sequence);
    EXPECT_EQ(a.FrameIndex, b.FrameIndex);
    EXPECT_EQ(a.PlayDirection, b.PlayDirection);
    EXPECT_EQ(a.PassRunning, b.PassRunning);
    EXPECT_EQ(a.Interval, b.Interval);
    EXPECT_PRED2(SameFloat, a.ShiftX, b.ShiftX);
    EXPECT_PRED2(SameFloat, a.ShiftY, b.ShiftY);
    EXPECT_EQ(a.ModelMatrix, b.ModelMatrix);
    EXPECT_EQ(a.Filing.Key, b.Filing.Key);
}

// What a pass-end listener does to the entity named: 0 moves it by its
// field (into other cells) and makes it collide on layer 2, 1 sets a shift (which wakes it),
// 2 starts its clock anew.
void ActOnWrapped(const VoEvent& event, int action)
{
    if (event.Code != EventSequenceWrapped)
        return;
    auto* e = dynamic_cast<VoAnimateEntity*>(VoObjectHandles::Find(event.A3));
    if (!e)
        return;
    if (action == 0) {
        e->X += 300;
        e->Collision = true;
    } else if (action == 1) {
        e->SetShiftY(1.5f);
    } else {
        e->Start(20, false);
    }
}

size_t EventsNaming(int32_t code, const VoEntity& entity)
{
    const int32_t handle = VoObjectHandles::Acquire(const_cast<VoEntity*>(&entity));
    return size_t(std::count_if(Events.begin(), Events.end(), [&](const VoEvent& e) {
        return e.Code == code && (code == EventEntityMoved ? e.A1 : e.A3) == handle;
    }));
}

} // namespace

// The walk skips the steps of an entity whose frame has no shift while
// nothing a step reads changes, and keeps their time in its own list. A
// twin whose class replaces the update is stepped every frame: after every
// frame both must show the same, and the same time once the skipping walk
// is asked for it, whatever changed in between.
TEST_F(FrameFixture, SkippedStepsLeaveEntitiesAsTheirStepsWould)
{
    IdleFrames frames;
    VoRenderImage other;
    other.Width = other.Height = 90;
    other.ImageId = 999;
    struct Case {
        const char* What;
        const char* Sequence;
        // Made to both twins after the given frame.
        std::function<void(FrameFixture&, VoAnimateEntity&, int frame)> Change;
    };
    const Case cases[] = {
        {"left alone", "idle", nullptr},
        {"back and forth", "pong", nullptr},
        {"once", "once", nullptr},
        {"carried along", "walk", nullptr},
        {"into a frame without end", "endless", nullptr},
        // Frames whose images have one size keep the entity in its cells;
        // the mask of one of them changes its sectors on layer 2.
        {"frames of one size", "still", nullptr},
        {"frames of one size off layer 2 a while", "still",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 0 || f == 40)
                 e.Layer = f == 0 ? 1 : 2;
         }},
        {"frames of one size moved and taken out of the index", "still",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.X += 130;
             if (f == 11 || f == 23)
                 TheSectorServer.RemoveEntity(&e);
             if (f == 23)
                 TheSectorServer.AddEntity(&e);
         }},
        {"frames of one size resized", "still",
         [&](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 6 || f == 19)
                 frames.Images[5]->Width = f == 6 ? 300 : 40;
         }},
        {"shifted without end", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.SetShiftX(INFINITY);
             if (f == 30)
                 e.SetShiftY(-INFINITY);
         }},
        {"moved by its fields", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.X += 300;
             if (f == 13)
                 e.Y -= 40;
         }},
        {"moved by the setters", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.SetX(e.X + 5);
             if (f == 13)
                 e.SetShiftY(3.5f);
         }},
        {"hidden a while", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6 || f == 14)
                 e.Hidden = f == 6;
         }},
        {"an effect", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Effect = true;
         }},
        {"images changed", "idle",
         [&](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Image = &other;
             if (f == 11)
                 e.MaskImage = &other;
             if (f == 17)
                 e.ImageId = 5;
             if (f == 23)
                 e.DisplayValue = 3;
         }},
        {"image resized", "idle",
         [&](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 6)
                 frames.Images[0]->Width = 300;
             if (f == 19)
                 frames.Images[0]->Width = 16;
         }},
        {"filing flags", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Static = true;
             if (f == 10)
                 e.IndexFlag = true;
             if (f == 14)
                 e.BoundingBox = true;
             if (f == 18)
                 e.Layer = 1;
             if (f == 22)
                 e.PositionType = 1;
         }},
        {"taken out of the index", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6 || f == 17)
                 TheSectorServer.RemoveEntity(&e);
             if (f == 17)
                 TheSectorServer.AddEntity(&e);
         }},
        {"colliding on layer 2", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Layer = 1;
             if (f == 9)
                 e.Collision = true;
             if (f == 15)
                 e.Layer = 2;
         }},
        {"a sound channel", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Channel = 4;
         }},
        {"stopped and started", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.Stop();
             if (f == 12)
                 e.Start(20, false);
         }},
        {"sequence changed", "idle",
         [](FrameFixture&, VoAnimateEntity& e, int f) {
             if (f == 6)
                 e.SetSequence(wxS("pong"));
             if (f == 16)
                 e.SetSequence(wxS("walk"));
             if (f == 24)
                 e.SetSequence(wxS("idle"));
         }},
        {"entity map changed", "idle",
         [](FrameFixture& fixture, VoAnimateEntity&, int f) {
             if (f == 6 && !fixture.level.Entities.count(50))
                 fixture.AddEntity(50);
         }},
        // Listeners of the pass end acting on the entity whose pass ended,
        // within its step: the step goes on after them.
        {"heard at the pass end", "idle",
         [](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 0)
                 OnEvent = [](const VoEvent&) {};
         }},
        {"moved and made to collide at the pass end", "idle",
         [](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 0)
                 OnEvent = [](const VoEvent& event) { ActOnWrapped(event, 0); };
         }},
        {"woken at the pass end", "idle",
         [](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 0)
                 OnEvent = [](const VoEvent& event) { ActOnWrapped(event, 1); };
         }},
        {"restarted at the pass end", "idle",
         [](FrameFixture&, VoAnimateEntity&, int f) {
             if (f == 0)
                 OnEvent = [](const VoEvent& event) { ActOnWrapped(event, 2); };
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Events.clear();
        VoAnimateEntity* twins[2] = {new VoAnimateEntity(), new AwakeEntity()};
        for (int i = 0; i < 2; ++i)
            PlayIdle(level, *twins[i], i + 1, wxString(c.Sequence));
        bool skipped = false, asleepAtPassStart = false;
        const int frameMs[] = {16, 16, 17, 10, 33, 16, 12, 40};
        // Over about two passes: the frames end asleep, and so does the
        // second pass, between the few wakes that compare the times.
        for (int f = 0; f < 100; ++f) {
            SCOPED_TRACE(f);
            Frame(frameMs[f % 8]);
            skipped = skipped || twins[0]->Asleep();
            asleepAtPassStart = asleepAtPassStart || (twins[0]->Asleep() && twins[0]->PassRunning == 0);
            ExpectSameState(*twins[0], *twins[1]);
            if (f == 3 || f == 36 || f == 69 || f == 99) {
                twins[0]->WakeUp();
                EXPECT_EQ(twins[0]->Elapsed, twins[1]->Elapsed);
                EXPECT_PRED2(SameFloat, twins[0]->Fraction, twins[1]->Fraction);
            }
            if (c.Change) {
                for (VoAnimateEntity* e : twins)
                    c.Change(*this, *e, f);
                // As a script's natives would have made them.
                VoLevel::NoteOutsideChange();
            }
        }
        for (int code : {EventSequenceWrapped, EventEntityMoved})
            EXPECT_EQ(EventsNaming(code, *twins[0]), EventsNaming(code, *twins[1])) << code;
        // Without a change the walk did skip steps (a carried entity's
        // steps change its position and are never skipped).
        if (c.Change == nullptr) {
            EXPECT_EQ(skipped, std::string(c.Sequence) != "walk");
            // A looped pass ends asleep, and the next one starts so.
            EXPECT_EQ(asleepAtPassStart, std::string(c.Sequence) == "idle" ||
                                             std::string(c.Sequence) == "still");
        }
        frames.Images[0]->Width = 16;
        Reset();
    }
}

// The walk passes by without a look the entities it would not step
// (stopped, hidden or inactive ones, and effects out of view) until they
// wake, something outside the walk changed, or an effect's rectangle meets
// the view. A twin whose class replaces the update is looked at every
// frame: as the view pans over them and things change, both must show the
// same after every frame.
TEST_F(FrameFixture, EntitiesPassedWithoutAStepComeBackAsTheirTwins)
{
    IdleFrames frames;
    VoApp& app = wxGetApp();
    VoRenderWindow* canvas = std::exchange(app.Canvas, nullptr);
    VoCamera& camera = *Game().ActCamera;
    level.ViewRect = {0, 0, 200, 150};
    // The view runs leftward from 900 to -260: over the twins at x 300
    // from about the twelfth frame to the nineteenth.
    const auto place = [&](int f) {
        camera.SetX(1000 - 40 * f);
        camera.SetY(200);
    };
    struct Case {
        const char* What;
        bool Effect;
        // Made to both twins after the given frame.
        std::function<void(VoAnimateEntity&, int frame)> Change;
    };
    const Case cases[] = {
        {"an effect the view passes over", true, nullptr},
        {"an effect moved into view and out", true,
         [](VoAnimateEntity& e, int f) {
             if (f == 3)
                 e.X = 800;
             if (f == 9)
                 e.X = 300;
         }},
        {"an effect whose images grow into view", true,
         [&](VoAnimateEntity&, int f) {
             for (auto& image : frames.Images) {
                 if (f == 3)
                     image->Width += 600;
                 if (f == 8)
                     image->Width -= 600;
             }
         }},
        {"an effect hidden in view", true,
         [](VoAnimateEntity& e, int f) {
             if (f == 13 || f == 17)
                 e.Hidden = f == 13;
         }},
        {"an effect no more", true,
         [](VoAnimateEntity& e, int f) {
             if (f == 5)
                 e.Effect = false;
         }},
        {"stopped and started", false,
         [](VoAnimateEntity& e, int f) {
             if (f == 3)
                 e.Stop();
             if (f == 8)
                 e.Start(20, false);
         }},
        {"hidden and shown", false,
         [](VoAnimateEntity& e, int f) {
             if (f == 3 || f == 9)
                 e.Hidden = f == 3;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        Events.clear();
        VoAnimateEntity* twins[2] = {new VoAnimateEntity(), new AwakeEntity()};
        for (int i = 0; i < 2; ++i) {
            PlayIdle(level, *twins[i], i + 1, wxS("idle"));
            twins[i]->Effect = c.Effect;
        }
        bool passed = false;
        const int frameMs[] = {16, 16, 17, 10, 33, 16, 12, 40};
        for (int f = 0; f < 30; ++f) {
            SCOPED_TRACE(f);
            place(f);
            Frame(frameMs[f % 8]);
            passed = passed || (twins[0]->Asleep() && f < 10);
            ExpectSameState(*twins[0], *twins[1]);
            // Once the view has passed (a wake would end the parking).
            if (f == 19 || f == 29) {
                twins[0]->WakeUp();
                EXPECT_EQ(twins[0]->Elapsed, twins[1]->Elapsed);
                EXPECT_EQ(twins[0]->Fraction, twins[1]->Fraction);
            }
            if (c.Change) {
                for (VoAnimateEntity* e : twins)
                    c.Change(*e, f);
                VoLevel::NoteOutsideChange();
            }
        }
        EXPECT_TRUE(passed);
        for (int code : {EventSequenceWrapped, EventEntityMoved})
            EXPECT_EQ(EventsNaming(code, *twins[0]), EventsNaming(code, *twins[1])) << code;
        // The view did pass over them.
        EXPECT_GT(twins[1]->Elapsed, 0.0f);
        Reset();
    }
    camera.SetX(0);
    camera.SetY(0);
    app.Canvas = canvas;
}

// A listener of an entity's pass end changes sleeping entities that the
// walk meets after that entity, or met before it: each shows the change in
// the same frame or the next, as its twin stepped every frame does. Until
// then no script ran, and the walk passed the sleepers by.
TEST_F(FrameFixture, ChangesMadeDuringTheWalkReachTheSleepersAsTheirSteps)
{
    IdleFrames frames;
    VoRenderImage other;
    other.Width = other.Height = 90;
    other.ImageId = 999;
    // One frame of 70 ms: the pass ends in the fifth frame of 16 ms.
    auto beat = std::make_unique<VoAnimSequence>();
    beat->Type = AnimLooped;
    auto beatFrame = std::make_unique<VoAnimFrame>();
    beatFrame->Image = frames.Images[0].get();
    beatFrame->Duration = 0.07f;
    beat->AddFrame(std::move(beatFrame));
    AnimLibraryCache[wxS("frameloop/idle.ani")]->Insert(wxS("beat"), std::move(beat));
    struct Case {
        const char* What;
        std::function<void(VoAnimateEntity&)> Change;
    };
    const Case cases[] = {
        {"moved by its fields", [](VoAnimateEntity& e) { e.X += 300; }},
        {"hidden", [](VoAnimateEntity& e) { e.Hidden = true; }},
        {"image changed", [&](VoAnimateEntity& e) { e.Image = &other; }},
        {"layer changed", [](VoAnimateEntity& e) { e.Layer = 1; }},
        // Until the test lifts it two frames on.
        {"paused", [&](VoAnimateEntity&) { level.Paused = true; }},
    };
    // The place of an identifier in the map's order.
    auto place = [&](int32_t id) {
        size_t n = 0;
        for (const auto& [key, entity] : level.Entities) {
            if (key == id)
                return n;
            ++n;
        }
        return n;
    };
    for (const Case& c : cases) {
        for (bool actorFirst : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.What << (actorFirst ? ", walked first" : ""));
            // The map's order follows the order of insertion here.
            auto* actor = new VoAnimateEntity();
            VoAnimateEntity* twins[2] = {new VoAnimateEntity(), new AwakeEntity()};
            if (!actorFirst)
                PlayIdle(level, *actor, 10, wxS("beat"));
            PlayIdle(level, *twins[0], 5, wxS("idle"));
            PlayIdle(level, *twins[1], 6, wxS("idle"));
            if (actorFirst)
                PlayIdle(level, *actor, 10, wxS("beat"));
            ASSERT_EQ(place(10) < place(5), actorFirst);
            const int32_t handle = VoObjectHandles::Acquire(actor);
            int changes = 0;
            OnEvent = [&](const VoEvent& e) {
                if (e.Code == EventSequenceWrapped && e.A3 == handle && changes++ == 0) {
                    for (VoAnimateEntity* twin : twins)
                        c.Change(*twin);
                }
            };
            for (int frame = 0; frame < 8; ++frame) {
                SCOPED_TRACE(frame);
                if (frame == 6 && level.Paused) {
                    level.Paused = false;
                    VoLevel::NoteOutsideChange();
                }
                Frame(16);
                ExpectSameState(*twins[0], *twins[1]);
            }
            EXPECT_EQ(changes, 1);
            twins[0]->WakeUp();
            EXPECT_EQ(twins[0]->Elapsed, twins[1]->Elapsed);
            EXPECT_EQ(twins[0]->Fraction, twins[1]->Fraction);
            Reset();
        }
    }
}

// An entity whose steps the walk skips, destroyed and replaced under its
// identifier by an entity walked before it: the walk meets the new entity
// and never the freed one, then the list of the changed map.
TEST_F(FrameFixture, SkippingWalkMeetsTheEntityMadeInPlaceOfASleepingOne)
{
    IdleFrames frames;
    ActingEntity* actor = AddActor(1, false);
    auto* sleeper = new VoAnimateEntity();
    sleeper->Id = 2;
    sleeper->Collision = false;
    level.Entities[2] = sleeper;
    sleeper->LoadAnimLibrary(nullptr, wxS("frameloop/idle.ani"), false);
    sleeper->SetSequence(wxS("idle"));
    sleeper->Start(20, false);
    Frame(16);
    Frame(16);
    ASSERT_TRUE(sleeper->Asleep());
    VoEntity* replacement = nullptr;
    actor->Act = [&] {
        if (!replacement)
            replacement = level.CreateEntityFromFile(VoEntityKindAnimate, nullptr, 2);
    };
    Frame(16);
    ASSERT_NE(replacement, nullptr);
    EXPECT_EQ(level.FindEntity(2), replacement);
    Frame(16);
    Frame(16);
    EXPECT_EQ(actor->Updates.size(), 5u);
}
