// The frame loop: every frame measures its milliseconds, turns joystick and
// cursor keys into events, updates the animated entities and the script
// timers, advances fades and time-out, draws, places the sound listener,
// dispatches window messages and serves a level change.
#include "level/VoLevel.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoGame.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "shell/VoApp.h"
#include "shell/VoEndBound.h"
#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoLog.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoSoundSystem.h"

#include <wx/intl.h>
#include <wx/joystick.h>

#include <chrono>
#include <typeinfo>
#include <vector>

namespace {

// A frame below this many milliseconds keeps its time for the next one.
constexpr int64_t MinimumFrameMs = 10;
// A frame whose work took longer counts the next frame as SlowFrameMs.
constexpr int64_t SlowFrameLimit = 150;
constexpr int32_t SlowFrameMs = 100;

struct SteeringRow {
    int32_t Value;
    bool Up, Right, Down, Left;
    const wxChar* Name;
};

// Directions clockwise from north in hundredths of a degree; index + 1 is
// the argument of the direction event.
constexpr SteeringRow Steering[8] = {
    {0, true, false, false, false, wxS("north")},
    {4500, true, true, false, false, wxS("northeast")},
    {9000, false, true, false, false, wxS("east")},
    {13500, false, true, true, false, wxS("southeast")},
    {18000, false, false, true, false, wxS("south")},
    {22500, false, false, true, true, wxS("southwest")},
    {27000, false, false, false, true, wxS("west")},
    {31500, true, false, false, true, wxS("northwest")},
};

// The row index that exactly these flags make, -1 for none.
int DirectionOfFlags(bool up, bool right, bool down, bool left)
{
    for (int i = 0; i < 8; ++i) {
        const SteeringRow& row = Steering[i];
        if (row.Up == up && row.Right == right && row.Down == down && row.Left == left)
            return i;
    }
    return -1;
}

int IndexOfDirection(int32_t value)
{
    for (int i = 0; i < 8; ++i) {
        if (Steering[i].Value == value)
            return i;
    }
    return -1;
}

wxString DirectionName(int index)
{
    return index < 0 ? wxString() : wxGetTranslation(Steering[index].Name);
}

VoAnimateEntity* AsAnimated(VoEntity* entity)
{
    return entity ? entity->AsAnimated() : nullptr;
}

// A code beyond the signal handlers' own is taken as an abnormal
// termination.
void LogFault(int code, const wxChar* operation)
{
    const bool known = code >= VoFaultAccessViolation && code <= VoFaultTermination;
    VO_LOG(0, VoFatalErrorText(known ? code : VoFaultAbnormalTermination, operation));
}

// How many entities ahead the purge asks for the line of an entity's flag:
// the entities lie scattered in memory, and the purge reads little else.
constexpr size_t PurgePrefetchAhead = 20;

// The entity the game's camera follows, which the step keeps in view.
const VoEntity* FollowedEntity(const VoGame* game)
{
    return game && game->ActCamera ? game->ActCamera->Entity : nullptr;
}

// Whether the entity's class steps as the animated kinds do.
bool StepsAsAnimated(const VoAnimateEntity& entity)
{
    const std::type_info& type = typeid(entity);
    return type == typeid(VoAnimateEntity) || type == typeid(VoInterfaceEntity);
}

} // namespace

int64_t VoMonotonicMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool VoReadAppJoystick(VoJoystickState& state)
{
    wxJoystick* joystick = wxTheApp ? wxGetApp().Joystick.get() : nullptr;
    if (!joystick || !joystick->IsOk())
        return false;
    state.Buttons = uint32_t(joystick->GetButtonState());
    state.HasPov = joystick->HasPOV();
    state.Pov = state.HasPov ? joystick->GetPOVCTSPosition() : -1;
    state.XMin = joystick->GetXMin();
    state.XMax = joystick->GetXMax();
    state.YMin = joystick->GetYMin();
    state.YMax = joystick->GetYMax();
    wxPoint position = joystick->GetPosition();
    state.X = position.x;
    state.Y = position.y;
    return true;
}

void VoLevel::Notify()
{
    // Anything may have happened to the entities since the loop last ran.
    NoteOutsideChange();
    Stop();
    if (FrameInterval == 0 || InExit)
        return;
    // A box or the settings dialog on screen holds the game, as it does when
    // it opens from a frame: the loop starts once it has gone. Started under
    // it, the loop would run inside its wait, and its end would take the
    // frame away from under it.
    if (VoModalDialogOnScreen()) {
        Start(20, wxTIMER_ONE_SHOT);
        return;
    }
    SlowFrame = false;
    ViewRect = {};
    while (RunFrame()) {
    }
    EndFrameLoop();
}

bool VoLevel::RunFrame()
{
    VoApp& app = wxGetApp();
    VoGame& game = *app.Game;
    // A fault on another thread of the engine's has written its line there.
    bool logged = false;
    try {
        // A termination request, a fault signal sent from outside, or the
        // fault of another thread, arrives as a flag: it ends the game like
        // a caught fault.
        if (const std::optional<int> code = VoTakeFaultRequest(&logged))
            throw *code;
        // 1, 2: the frame clock. A frame below 10 ms keeps its time: the
        // next frame measures from the same tick.
        const int64_t frameStart = Clock();
        const int64_t elapsed = frameStart - LastTick;
        if (SlowFrame) {
            FrameMs = SlowFrameMs;
            LastTick = frameStart;
        } else if (elapsed >= MinimumFrameMs) {
            FrameMs = int32_t(elapsed);
            LastTick = frameStart;
        } else {
            FrameMs = 0;
        }
        FrameSeconds = float(FrameMs) / 1000.0f;
        SlowFrame = false;

        // 3: the clean-up of an ended pause.
        if (!Paused && PauseScript) {
            delete PauseScript;
            PauseScript = nullptr;
        }

        // 4 to 7: joystick buttons, hat, stick and cursor keys.
        bool joyUp = false, joyRight = false, joyDown = false, joyLeft = false;
        int candidate = -1;
        VoJoystickState joystick;
        if (ReadJoystick && ReadJoystick(joystick)) {
            for (int button = 0; button < 10; ++button) {
                const bool down = (joystick.Buttons >> button) & 1u;
                if (down && !GameKeyDown[button]) {
                    GameKeyDown[button] = 1;
                    VoScript::DispatchEvent(EventGameKeyDown, 0, button + 1, 0, 0, 0, 0, -1, -1);
                } else if (!down && GameKeyDown[button]) {
                    GameKeyDown[button] = 0;
                    VoScript::DispatchEvent(EventGameKeyUp, 0, button + 1, 0, 0, 0, 0, -1, -1);
                }
            }
            if (joystick.HasPov) {
                const int index = IndexOfDirection(joystick.Pov);
                if (index >= 0) {
                    const SteeringRow& row = Steering[index];
                    joyUp = row.Up;
                    joyRight = row.Right;
                    joyDown = row.Down;
                    joyLeft = row.Left;
                    candidate = index;
                }
            }
            // The axes run from negative to positive values: the centre is
            // the middle of the range.
            const int32_t centreX = int32_t((int64_t(joystick.XMin) + joystick.XMax) / 2);
            const int32_t centreY = int32_t((int64_t(joystick.YMin) + joystick.YMax) / 2);
            bool stick = false;
            if (joystick.X < centreX - game.DeadZoneX)
                joyLeft = stick = true;
            if (joystick.X > centreX + game.DeadZoneX)
                joyRight = stick = true;
            if (joystick.Y < centreY - game.DeadZoneY)
                joyUp = stick = true;
            if (joystick.Y > centreY + game.DeadZoneY)
                joyDown = stick = true;
            if (stick) {
                const int combined = DirectionOfFlags(joyUp, joyRight, joyDown, joyLeft);
                if (combined >= 0)
                    candidate = combined;
            }
        }
        if (const int keys = DirectionOfFlags(KeyUp, KeyRight, KeyDown, KeyLeft); keys >= 0)
            candidate = keys;

        // 8: a change of the steering direction.
        const int32_t candidateValue = candidate < 0 ? -1 : Steering[candidate].Value;
        if (candidateValue != Direction) {
            if (candidate < 0) {
                const int32_t result =
                    VoScript::DispatchEvent(EventJoystickDirection, 0, 0, 0, 0, 0, 0, -1, -1);
                const wxString name = DirectionName(IndexOfDirection(Direction));
                Direction = -1;
                if (result == 0 && EngineMove) {
                    for (int32_t id : std::vector<int32_t>(Selected.begin(), Selected.end())) {
                        if (VoAnimateEntity* animated = AsAnimated(FindEntity(id))) {
                            animated->ChangeAction(animated->DefaultAction);
                            animated->ChangeDirection(name);
                        }
                    }
                }
            } else {
                Direction = candidateValue;
                const wxString name = DirectionName(candidate);
                const wxString action = DefaultActions[candidate];
                const int32_t result = VoScript::DispatchEvent(EventJoystickDirection, 0,
                                                               candidate + 1, 0, 0, 0, 0, -1, -1);
                if (result == 0 && EngineMove) {
                    for (int32_t id : std::vector<int32_t>(Selected.begin(), Selected.end())) {
                        VoAnimateEntity* animated = AsAnimated(FindEntity(id));
                        if (!animated)
                            continue;
                        if (animated->SequenceName.empty())
                            animated->SequenceName = animated->ComposeSequenceName();
                        animated->ChangeAction(action);
                        animated->ChangeDirection(name);
                    }
                }
            }
        }

        // 9, 10: input cuts fades and time-out short.
        if (InputSeen)
            TimeOutLeft = FadeInLeft = FadeOutLeft = 0;
        game.FadeAlpha = 1.0f;
        game.FadeActive = 1;

        // 11: entity updates and script timers.
        if (FrameMs >= MinimumFrameMs) {
            if (app.Canvas) {
                const wxSize size = app.Canvas->GetClientSize();
                ViewRect[2] = size.x;
                ViewRect[3] = size.y;
            }
            if (game.ActCamera) {
                ViewRect[0] = game.ActCamera->GetX() - ViewRect[2] / 2;
                ViewRect[1] = game.ActCamera->GetY() - ViewRect[3] / 2;
            }
            UpdateEntities();
            VoScriptEvent::TickTimers(FrameMs, ViewRect[0], ViewRect[1], ViewRect[2], ViewRect[3]);
        }

        // 12: entities deleted by scripts.
        PurgeDeletedEntities();

        // 13: fade-in, time-out, fade-out.
        if (FadeInLeft > 0) {
            FadeInLeft -= FrameMs;
            game.FadeAlpha = FadeIn == 0 ? 0.0f : float(int32_t(FadeInLeft)) / (FadeIn * 1000.0f);
            game.FadeActive = 1;
        } else {
            game.FadeAlpha = 0.0f;
            game.FadeActive = 0;
            if (TimeOutLeft > 0) {
                TimeOutLeft -= FrameMs;
            } else if (FadeOutLeft > 0) {
                FadeOutLeft -= FrameMs;
                game.FadeAlpha =
                    FadeOut == 0 ? 1.0f : 1.0f - float(int32_t(FadeOutLeft)) / (FadeOut * 1000.0f);
                game.FadeActive = 1;
            } else if (TimeOut != 0 && NextLevel.empty()) {
                Stop();
                FrameInterval = 0;
            }
        }

        // 14, 15: draw and place the listener.
        InputSeen = 0;
        if (Clock() - frameStart > SlowFrameLimit)
            SlowFrame = true;
        app.RenderFrame();
        float listenerX = 0.0f, listenerY = 0.0f;
        VoEntity* first = Selected.empty() ? nullptr : FindEntity(*Selected.begin());
        if (first) {
            listenerX = float(first->GetX());
            listenerY = float(first->GetY());
        } else if (game.ActCamera) {
            listenerX = float(game.ActCamera->GetX());
            listenerY = float(game.ActCamera->GetY());
        }
        app.SoundSystem->SetListener(listenerX, listenerY, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                                     0.0f, 0.0f, 1.0f, 0.0f);
        if (Clock() - frameStart > SlowFrameLimit)
            SlowFrame = true;

        // 16: window messages.
        if (app.WindowMessagesPending()) {
            NoteOutsideChange();
            app.DispatchWindowMessages();
        }

        // 17: a requested level change. A request without a next level
        // (its name cleared after it was made) is dropped: the level runs
        // on, and its time-out ends the game as one with no next level does.
        if (NextLevelRequest && !InExit) {
            NextLevelRequest = 0;
            if (!NextLevel.empty()) {
                StartNextLevel();
                FrameInterval = 10;
            }
        }
    } catch (int code) {
        if (!logged)
            LogFault(code, wxS("Notify"));
        InExit = 1;
        FrameInterval = 0;
    }

    // 18, 19 (the line is made only when the log takes it).
    if (app.LogInRelease >= 3)
        VO_LOG(3, wxString::Format(wxS("Level.Notify ...End InExit = %i, Interval = %i"),
                                   int(InExit), FrameInterval));
    return FrameInterval != 0 && !InExit;
}

// Updates the running, active, shown animated entities in map order from
// the list taken before the walk: entities created meanwhile wait for the
// next frame, deleted ones are skipped, and a pause made by a script stops
// the walk. Effects are updated only while they meet the view.
//
// The walk passes over the entities whose steps it skips without touching
// them while their frame runs on, unless a script ran or a window event was
// served since the last walk began: it then visits every entity, and from
// any point of the walk where that happens.
void VoLevel::UpdateEntities()
{
    ListEntities();
    const uint64_t destroyed = DestroyedEntities;
    const uint64_t changes = OutsideChanges;
    const VoGame* game = VoCurrentGame();
    // Another level object than the game's does not count its changes.
    m_dozes.BeginWalk(FrameSeconds, changes != m_walkedChanges || VoCurrentLevel() != this,
                      ViewRect);
    m_walkedChanges = changes;
    const size_t count = m_animated.size();
    size_t i = 0;
    while (!Paused) {
        i = m_dozes.NextVisit(i);
        if (i >= count)
            break;
        m_dozes.At(i);
        // Most entries visited are sleepers whose frame ends: their step
        // is taken here; the others, and a sleeper that must step itself
        // (the failed step woke it), go through the full look.
        const bool asleep = m_dozes.Asleep(i);
        const bool slept =
            asleep && !m_dozes.Parked(i) && DestroyedEntities == destroyed &&
            m_animated[i].Animated->StepAsleep(m_dozes, i, FrameSeconds, FollowedEntity(game));
        if (!slept)
            UpdateListed(i, asleep && m_dozes.Asleep(i), destroyed, game);
        if (DestroyedEntities != destroyed || OutsideChanges != changes)
            m_dozes.VisitAllFrom(i + 1);
        ++i;
    }
    m_dozes.EndWalk(std::min(i, count));
}

[[gnu::always_inline]] inline void VoLevel::UpdateListed(size_t i, bool asleep,
                                                          uint64_t destroyed, const VoGame* game)
{
    // Once an entity was destroyed, listed pointers may be stale and an
    // identifier may name a new entity: look each one up again. An
    // entity asleep is alive: its destruction wakes it.
    const WalkEntry& entry = m_animated[i];
    VoAnimateEntity* animated = entry.Animated;
    bool ownStep = entry.OwnStep;
    if (DestroyedEntities != destroyed) {
        animated = AsAnimated(FindEntity(entry.Id));
        ownStep = false;
    }
    if (asleep) {
        if (!m_dozes.Parked(i) && animated == entry.Animated &&
            animated->StepAsleep(m_dozes, i, FrameSeconds, FollowedEntity(game)))
            return;
        entry.Animated->WakeUp();
    }
    if (!animated)
        return;
    if (!animated->ClockRunning() || !animated->Active || animated->Hidden) {
        if (ownStep)
            animated->Park(m_dozes, i);
        return;
    }
    if (animated->Effect) {
        int32_t w = 3, h = 3;
        if (animated->Image) {
            w = animated->Image->GetWidth();
            h = animated->Image->GetHeight();
        }
        const int x = ownStep ? animated->VoAnimateEntity::GetX() : animated->GetX();
        const int y = ownStep ? animated->VoAnimateEntity::GetY() : animated->GetY();
        if (!VoRectMeetsView(x, y, w, h, ViewRect)) {
            if (ownStep)
                animated->Park(m_dozes, i, {x, y, w, h});
            return;
        }
    }
    if (ownStep) {
        animated->VoAnimateEntity::Update(FrameSeconds);
        // Not after a step that destroyed an entity: it may have been
        // this one.
        if (DestroyedEntities == destroyed && animated->MayFallAsleep())
            animated->FallAsleepHere(m_dozes, i, FollowedEntity(game));
    } else {
        animated->Update(FrameSeconds);
    }
}

void VoLevel::WakeListed()
{
    // Only a sleeper is sure to be alive: its destruction wakes it.
    for (size_t i = 0; i < m_animated.size(); ++i) {
        if (m_dozes.Asleep(i))
            m_animated[i].Animated->WakeUp();
    }
}

void VoLevel::ListEntities()
{
    if (Entities.Changes() == m_listedChanges)
        return;
    WakeListed();
    m_animated.clear();
    m_everyEntity.clear();
    for (const auto& [id, entity] : Entities) {
        m_everyEntity.push_back(entity);
        if (VoAnimateEntity* animated = AsAnimated(entity))
            m_animated.push_back({id, StepsAsAnimated(*animated), animated});
    }
    m_dozes.Reset(m_animated.size());
    m_listedChanges = Entities.Changes();
}

// Entities that scripts deleted (cleared active flag) leave the level, the
// selection and the cameras; the others drop their scripts' removed
// listeners and timers.
void VoLevel::PurgeDeletedEntities()
{
    // Nothing cleared, no listener removed and no entity added: the walk
    // would find nothing to do. Clearings and removals are counted on the
    // game's level; any other level object walks every time.
    const uint64_t requests = PurgeRequests;
    if (requests == m_purgedRequests && Entities.Changes() == m_purgedChanges &&
        VoCurrentLevel() == this)
        return;
    ListEntities();
    m_doomed.clear();
    const size_t count = m_everyEntity.size();
    for (size_t i = 0; i < count; ++i) {
        // The flag and the scripts share a line.
        if (i + PurgePrefetchAhead < count)
            __builtin_prefetch(&m_everyEntity[i + PurgePrefetchAhead]->Active);
        VoEntity* entity = m_everyEntity[i];
        if (!entity->Active) {
            m_doomed.push_back(entity);
            continue;
        }
        if (entity->Script)
            entity->Script->PurgeRemovedEvents();
        if (entity->EditorScript)
            entity->EditorScript->PurgeRemovedEvents();
    }
    m_purgedRequests = requests;
    if (!m_doomed.empty())
        DestroyDoomed();
    m_purgedChanges = Entities.Changes();
}

void VoLevel::DestroyDoomed()
{
    VoCamera* camera = wxGetApp().Game->ActCamera;
    for (VoEntity* entity : m_doomed) {
        entity->Hidden = true;
        entity->Stop();
        Selected.erase(entity->Id);
        if (camera && camera->Entity == entity)
            camera->SetEntity(nullptr);
        Entities.erase(entity->Id);
        DestroyEntity(entity);
    }
    m_doomed.clear();
}

void VoLevel::EndFrameLoop()
{
    VoApp& app = wxGetApp();
    if (!InExit && (!NextLevel.empty() || app.StartWithEditor))
        return;
    // A fault while the level is left still ends the game: the frame goes,
    // and "Game.cnf" is saved on the way out. The scripts that leaving the
    // level runs (the level-exit event's listeners) end within the bound,
    // whether they return or not.
    try {
        const VoEndScriptBound bound;
        ExitLevel();
        ClearLevel();
    } catch (int code) {
        LogFault(code, wxS("Notify"));
    }
    Stop();
    FrameInterval = 0;
    app.DestroyFrame();
}

void VoLevel::EndAfterFault(int code, const wxChar* operation)
{
    LogFault(code, operation);
    InExit = 1;
    FrameInterval = 0;
    EndFrameLoop();
}
