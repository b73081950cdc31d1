// The start-up sequencer: two ticks of the game's timer show the loading
// screen, start the sound engine and the first level.
#include "level/VoGame.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoFault.h"
#include "shell/VoFrameWindow.h"
#include "shell/VoLog.h"
#include "shell/VoMessageBox.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoTextServer.h"

#include <wx/cursor.h>
#include <wx/utils.h>

namespace {

// The identifier of the start-up loading screen's entity.
constexpr int32_t StartupScreenId = 9999999;

void ShowLoadingScreen(VoGame& game)
{
    auto* screen = new VoEntity();
    game.LoadingScreenEntity = screen;
    VoLevel& level = *game.Level;
    VoRenderImage* image =
        level.GetImage(game.TextServer->ReplaceTags(game.LoadingScreen), nullptr, false, false, false);
    screen->Image = image;
    if (!image)
        return;
    VoApp& app = wxGetApp();
    // The texture the image made as it loaded serves as the temporary one:
    // uploading the same pixels again would leave that first texture unused
    // until the first level's load deletes it.
    if (!app.Renderer->KeepAsTemporary(image))
        app.Renderer->UploadTemporaryImage(image);
    screen->ImageId = image->ImageId;
    screen->SetX(0);
    screen->SetY(0);
    screen->SetZ(0);
    screen->Layer = 2;
    screen->RenderOrder = 1000;
    screen->Id = StartupScreenId;
    if (game.ActCamera) {
        game.ActCamera->SetX(0);
        game.ActCamera->SetY(0);
        game.ActCamera->SetZ(0);
    }
    app.RenderFrame();
    // The texture is all the screen draws from: outside the editor its
    // pixels go now rather than with the entity at the end of the first
    // level's load, as a level's own images let go of theirs.
    if (!app.StartWithEditor && !image->MaskObject)
        image->ReleasePixels();
    // From now on the image belongs to the loading screen alone: clearing
    // or reading a level must not delete it.
    for (auto it = level.ImagesByFile.begin(); it != level.ImagesByFile.end();) {
        if (it->second == image->ImageId)
            it = level.ImagesByFile.erase(it);
        else
            ++it;
    }
    level.ImagesById.erase(image->ImageId);
}

// The program is ending: a termination or close request came (taken by
// the frame or not yet), or the window was closed. The start-up then stops
// where it stands: no level is loaded or started after it and no script
// runs, so "Game.cnf" is saved as the player left it.
bool StartupEnding(const VoGame& game)
{
    return VoEndRequested() || (game.Level && game.Level->InExit);
}

// Runs a step of the start-up. A fault code thrown in it ends the game as
// the frame loop ends it on a fault, the line naming the step: false then,
// and the start-up goes no further.
template <class Step>
bool RunStartupStep(VoGame& game, const wxChar* name, Step&& step)
{
    try {
        step();
        return true;
    } catch (int code) {
        game.EndAfterFault(code, name);
        return false;
    }
}

} // namespace

void VoGame::Notify()
{
    VO_LOG(3, wxS("VoGame::Notify"));
    if (StartupEnding(*this)) {
        Stop();
    } else if (StartStage == 0) {
        StartStage = 1;
        // The sound device opens while the loading screen is drawn and the
        // timer waits; the second tick's InitSoundEngine takes it over.
        if (!RunStartupStep(*this, wxS("InitSoundEngine"), [] { wxGetApp().SoundSystem->Prepare(); }))
            return;
        if (!LoadingScreen.empty() && !LoadingScreenEntity &&
            !RunStartupStep(*this, wxS("LoadingScreen"), [&] { ShowLoadingScreen(*this); }))
            return;
        VO_LOG(3, wxS("LoadingScreen"));
        Start(100, wxTIMER_ONE_SHOT);
        // While the timer runs, the driver gets ready to draw text, which
        // the first level's first frame otherwise waits for.
        if (!Fonts.empty() && !RunStartupStep(*this, wxS("PrepareTextDrawing"), [&] {
                wxGetApp().Renderer->PrepareTextDrawing(Fonts.begin()->second.get());
            }))
            return;
    } else {
        VO_LOG(3, wxS("InitSoundEngine"));
        bool soundUp = false;
        if (!RunStartupStep(*this, wxS("InitSoundEngine"), [&] { soundUp = wxGetApp().InitSoundEngine(); }))
            return;
        if (!soundUp) {
            VO_LOG(1, wxS("InitSoundEngine Error!"));
            VoMessageBox(wxS("Sound Engine Error!"), wxS("Message"));
        }
        // The request that ended the box ends the start-up too.
        if (!StartupEnding(*this)) {
            VO_LOG(1, wxS("StartingLevel"));
            StartFirstLevel();
        }
    }
    VO_LOG(1, wxS("VoGame::Notify End"));
}

void VoGame::StartFirstLevel()
{
    wxBeginBusyCursor();
    const bool loaded = RunStartupStep(*this, wxS("LoadLevel"), [&] { Level->LoadLevel(FirstLevel); });
    wxEndBusyCursor();
    // A request that came while the level was read (a box on screen ended
    // by it, or a signal): the level stays unstarted.
    if (!loaded || StartupEnding(*this))
        return;
    // The level is started all the same, empty or as far as its damaged
    // file reads: the window would show nothing, or less than the game
    // maker made, without a word at the default log threshold.
    if (!Level->LoadFailure.empty()) {
        const wxString text = NoFirstLevelText();
        VO_LOG(1, text);
        VoTellPlayer(text);
    }
    Level->TellDamage();
    if (VoFrameWindow* frame = wxGetApp().Frame)
        frame->SetCursor(wxCursor(wxCURSOR_BLANK));
    if (!RunStartupStep(*this, wxS("StartLevel"), [&] { Level->StartLevel(); }))
        return;
    Level->FrameInterval = 20;
    Level->Start(20, wxTIMER_ONE_SHOT);
}

wxString VoGame::NoFirstLevelText() const
{
    const wxString lead = wxS("The first level cannot be loaded: ");
    if (!FirstLevel.empty())
        return lead + Level->LevelFile + wxS(": ") + Level->LoadFailure;
    if (m_noConfigReason.empty())
        return lead + wxS("none is named in Game.cnf");
    return lead + wxS("none is named (Game.cnf: ") + m_noConfigReason + wxS(")");
}
