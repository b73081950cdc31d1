#include "level/VoLevel.h"

#include "entities/VoAnimLibrary.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "script/VoScriptEvent.h"
#include "shell/VoApp.h"
#include "shell/VoFault.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoMessageBox.h"
#include "shell/VoSafeFile.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoStrings.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/mstream.h>
#include <wx/time.h>

#include <unordered_set>
#include <vector>

wxString VoNormalizePath(wxString path);

namespace {

VoLevelCacheClearer g_clearCaches = nullptr;

VoGame& Game()
{
    return *wxGetApp().Game;
}

// Animated and interface entities by their kind byte.
VoAnimateEntity* AsAnimated(VoEntity* entity)
{
    if (entity->Kind != VoEntityKindAnimate && entity->Kind != VoEntityKindInterface)
        return nullptr;
    return dynamic_cast<VoAnimateEntity*>(entity);
}

bool HasFolder(const wxString& name)
{
    return name.find_first_of(wxS("/\\")) != wxString::npos;
}

} // namespace

void VoSetLevelCacheClearer(VoLevelCacheClearer clear)
{
    g_clearCaches = clear;
}

VoLevel::VoLevel()
    : wxTimer(this)
{
    DefaultActions.fill(wxS("run"));
}

VoLevel::~VoLevel()
{
    // Entities that outlive the level keep no reference to its list.
    WakeListed();
    FrameInterval = 0;
    delete Script;
    delete PauseScript;
    Script = nullptr;
    PauseScript = nullptr;
    // Scripts replaced while they ran and not yet deleted go with the level.
    VoScript::DeleteDisposed();
    MusicChannel = -3;
    StopBackgroundMusic();
    // The images are the level's own, also when nobody cleared the level
    // first; a loading screen still shown keeps its image.
    DeleteImages(LoadingScreenEntity ? LoadingScreenEntity->Image : nullptr, nullptr);
}

void VoLevel::DeleteImages(const VoRenderImage* kept, const VoRenderImage* alsoKept)
{
    std::unordered_set<const VoRenderImage*> deleted;
    for (auto& [id, image] : ImagesById) {
        if (image && image != kept && image != alsoKept && deleted.insert(image).second)
            delete image;
    }
    ImagesById.clear();
    ImagesByFile.clear();
    // The mirrored copies are images of the level: none may be handed out
    // after they are gone.
    std::erase_if(FlippedImages, [&](const auto& entry) { return deleted.count(entry.second) != 0; });
}

void VoLevel::ResetInput()
{
    KeyLeft = KeyRight = KeyUp = KeyDown = 0;
    Direction = -1;
    InputSeen = 0;
    GameKeyDown.fill(0);
}

void VoLevel::DestroyEntity(VoEntity* entity)
{
    if (!entity)
        return;
    TheSectorServer.RemoveEntity(entity);
    entity->Image = nullptr;
    entity->MaskImage = nullptr;
    // The entity counts its destruction on the game's level; this level may
    // be another one.
    ++DestroyedEntities;
    delete entity;
}

bool VoLevel::ClearLevel()
{
    ResetInput();
    LayerShifts.fill(0);
    FileVersion = NewestFileVersion;
    Paused = 0;
    SaveImageData = 0;

    MusicChannel = -3;
    StopBackgroundMusic();
    TheSectorServer.Rebuild(true);

    MusicFile.clear();
    LoadingScreen.clear();
    LevelFile.clear();
    NextLevel.clear();
    NextId = 1;
    Running = 0;
    ScriptsStarted = 0;
    ScriptFile.clear();

    HeaderValues = {0, 0, 5000, 5000};
    TimeOut = FadeIn = FadeOut = 0;
    TimeOutLeft = FadeInLeft = FadeOutLeft = 0;
    ClearColour = {0, 128, 0};
    MusicSample = 0;
    MusicChannel = -1;
    DistanceFactor = 40.0f;
    ZMode = 0;

    delete Script;
    delete PauseScript;
    Script = nullptr;
    PauseScript = nullptr;

    if (VoCamera* camera = Game().ActCamera) {
        camera->SetEntity(nullptr);
        camera->SetX(0);
        camera->SetY(0);
        camera->SetZ(0);
    }
    Selected.clear();

    for (auto* map : {&Tiles, &Entities, &Effects}) {
        // Deleting an entity touches only the counters and selectors, never
        // the maps walked here; still walk a copy to be safe.
        std::vector<VoEntity*> doomed;
        doomed.reserve(map->size());
        for (auto& [id, entity] : *map)
            doomed.push_back(entity);
        map->clear();
        for (VoEntity* entity : doomed)
            DestroyEntity(entity);
    }
    // Scripts replaced while they ran go too, even when no script runs
    // again (the last level before the program ends).
    VoScript::DeleteDisposed();

    // A loading screen owns its image even while the image is registered.
    const VoRenderImage* screens[] = {
        LoadingScreenEntity ? LoadingScreenEntity->Image : nullptr,
        Game().LoadingScreenEntity ? Game().LoadingScreenEntity->Image : nullptr,
    };
    DeleteImages(screens[0], screens[1]);
    FlippedImages.clear();

    AnimLibraryCache.clear();
    RunningScriptTimers.Clear();
    CommandListeners.Clear();
    if (g_clearCaches)
        g_clearCaches();

    NextId = 1;
    wxGetApp().Renderer->DeleteAll();
    wxGetApp().Renderer->ResetState(false);
    return true;
}

bool VoLevel::NewLevel()
{
    return ClearLevel();
}

wxString VoLevel::LevelPath(const wxString& name)
{
    size_t slash = name.find_last_of(wxS("/\\"));
    wxString file = slash == wxString::npos ? name : name.substr(slash + 1);
    return VoLowerCase(VoNormalizePath(wxS("levels/") + file));
}

wxString VoLevel::ReadLevelFile(const wxString& path, const wxString& openedLine)
{
    DamagedAt.reset();
    const VoFileStream stream = wxGetApp().OpenFileStream(path);
    if (!stream) {
        VO_LOG_MISSING(wxS("Level file"), path);
        return VoMissingFileReason(path);
    }
    if (!openedLine.empty())
        VO_LOG(1, openedLine);
    if (!ReadPackedLevel(*stream, path))
        return wxString::Format(wxS("refused: it inflates to more than %zu bytes"), MaxInflatedBytes);
    return {};
}

void VoLevel::TellDamage() const
{
    if (DamagedAt)
        VoTellPlayer(wxString::Format(wxS("The level %s is damaged: reading stopped at byte %zu; it is played "
                                          "as far as it reads."),
                                      LevelFile, *DamagedAt));
}

bool VoLevel::LoadLevel(const wxString& name)
{
    wxString path = LevelPath(name);
    wxGetApp().ClearFileCache();
    VO_LOG(1, wxS("Load Level:"));
    VO_LOG(1, path);
    LoadFailure = ReadLevelFile(path);
    LevelFile = path;
    return true;
}

void VoLevel::ArmCounters()
{
    TimeOutLeft = int64_t(TimeOut) * 1000;
    FadeInLeft = int64_t(FadeIn) * 1000;
    FadeOutLeft = int64_t(FadeOut) * 1000;
}

void VoLevel::StartLevel()
{
    VoCamera* camera = Game().ActCamera;
    for (int32_t id : Selected) {
        VoEntity* entity = FindEntity(id);
        if (camera && entity)
            camera->SetEntity(entity);
    }

    bool firstStart = ScriptsStarted == 0;
    const wxString main = wxS("main");
    if (firstStart) {
        if (Script && Script->LoadScript(ScriptFile) == 0)
            Script->Call(main, 0);
        // Entities created by the level script's "main" are included.
        std::vector<VoEntity*> entities;
        for (auto& [id, entity] : Entities)
            entities.push_back(entity);
        for (VoEntity* entity : entities) {
            if (auto* animated = AsAnimated(entity)) {
                animated->AddAnimLibrary(animated->LibraryName, false);
                animated->SetSequence(animated->SequenceName);
            }
            entity->SetScript(entity->ScriptFile);
        }
    }

    // Scripts may create and delete entities: walk identifiers and look each
    // one up again before its turn.
    std::vector<int32_t> snapshot;
    snapshot.reserve(Entities.size());
    for (auto& [id, entity] : Entities)
        snapshot.push_back(id);
    for (int32_t id : snapshot) {
        VoEntity* entity = FindEntity(id);
        if (!entity || !entity->Script)
            continue;
        if (firstStart)
            entity->Script->Call(main, 0);
        else
            entity->Script->RestartTimers();
    }

    if (firstStart) {
        if (TimeOut == 0)
            TimeOutLeft = FadeInLeft = FadeOutLeft = 1;
        else
            ArmCounters();
    } else if (Script) {
        Script->RestartTimers();
    }

    ResetInput();
    for (auto& [id, entity] : Entities) {
        if (auto* animated = AsAnimated(entity))
            animated->Start(10, false);
    }
    TheSectorServer.Rebuild(false);
    Running = 1;
    if (firstStart) {
        ScriptsStarted = 1;
        VoScript::DispatchEvent(EventLevelStarted, 0, 0, 0, 0, 0, 0, -1, -1);
    }
    StartBackgroundMusic();
    LastTick = Clock();
}

void VoLevel::ExitLevel()
{
    VoScript::DispatchEvent(EventLevelExit, 0, 0, 0, 0, 0, 0, -1, -1);
    Stop();
    FrameInterval = 0;
    StopBackgroundMusic();
    if (VoCamera* camera = Game().ActCamera)
        camera->SetEntity(nullptr);
    ResetInput();
    Running = 0;
    for (auto& [id, entity] : Entities) {
        if (auto* animated = dynamic_cast<VoAnimateEntity*>(entity))
            animated->Stop();
        if (entity->Script)
            entity->Script->StopEvents();
    }
    if (Script)
        Script->StopEvents();
    if (PauseScript)
        PauseScript->StopEvents();
    wxGetApp().ClearFileCache();
}

void VoLevel::StartNextLevel()
{
    // Without a name there is nothing to open: the level is left running.
    if (NextLevel.empty())
        return;
    wxString name = NextLevel;
    ExitLevel();
    if (!HasFolder(name))
        name = wxS("levels/") + NextLevel;
    Game().SaveConfig(wxS("Game.cnf"));
    LoadFailure = ReadLevelFile(name, wxString::Format(wxS("StartNextLevel Levelfile %s."), name));
    // A file that does not open, or is refused, leaves the level exited
    // with its old content; the player is told which file and why.
    if (!LoadFailure.empty()) {
        const wxString text = wxS("The next level cannot be loaded: ") + name + wxS(": ") + LoadFailure;
        VO_LOG(1, text);
        VoTellPlayer(text);
        return;
    }
    LevelFile = name;
    // The program is ending (a request came before or while the level was
    // read): the next frame ends the game, and the level the player never
    // saw runs no script.
    if (VoEndRequested())
        return;
    TellDamage();
    StartLevel();
    ArmCounters();
}

void VoLevel::SetNextLevel(const wxString& name)
{
    NextLevel = name;
}

void VoLevel::Pause()
{
    Paused = 1;
    wxGetApp().SoundSystem->Pause(MusicChannel);
}

void VoLevel::Resume()
{
    if (!Paused)
        return;
    Paused = 0;
    wxGetApp().SoundSystem->Resume(MusicChannel);
    LastTick = Clock();
    FrameMs = 0;
    FrameSeconds = 0.0f;
}

namespace {

// The new level is written beside its file first. Then the old file gets
// its backup name as a second name (when `backup` is given), and the new one
// takes the file's place by one rename: a level file is there at every
// moment, and a failure on the way leaves the old level as it was.
VoFileResult ReplaceLevelFile(const std::string& path, const std::vector<uint8_t>& packed,
                              const std::string& backup)
{
    VoNewFile written(path);
    VoFileResult result = written.Write(packed.data(), packed.size());
    if (result && !backup.empty()) {
        result = VoBackupFile(path, backup);
        if (!result)
            result.Reason = "no backup " + backup + ": " + result.Reason;
    }
    return result ? written.Commit() : result;
}

} // namespace

void VoLevel::AskSaveLevel()
{
    if (!wxGetApp().StartWithEditor || LevelFile.empty())
        return;
    wxFileName file(LevelFile);
    if (!file.HasExt())
        file.SetExt(wxS("level"));
    if (file.GetPath().empty())
        file.SetPath(wxS("levels"));
    LevelFile = file.GetFullPath();
    VoMessageBoxes& boxes = VoGetMessageBoxes();
    if (!boxes.AskYesNo(wxS("Level modified. Save?"), LevelFile))
        return;
    const bool exists = wxFileExists(LevelFile);
    if (exists && !boxes.AskYesNo(wxS("Owerwrite Level?"), LevelFile))
        return;
    std::vector<uint8_t> packed;
    VoFileResult result{false, "the level could not be packed"};
    if (PackLevelFile(packed)) {
        wxFileName backup(file);
        backup.SetExt(wxS("bak"));
        // A level whose own name ends in ".bak" (in any case, for folders
        // that ignore it) would be its own backup: its backup gets ".bak"
        // added instead.
        if (backup.GetFullPath().IsSameAs(LevelFile, false))
            backup.SetFullName(file.GetFullName() + wxS(".bak"));
        result = ReplaceLevelFile(VoToUtf8(LevelFile), packed, exists ? VoToUtf8(backup.GetFullPath()) : "");
    }
    if (!result) {
        const wxString text = wxString::Format(wxS("Level file %s could not be written: %s"), LevelFile,
                                               VoFromUtf8(result.Reason));
        VO_LOG(1, text);
        VoLogError(text);
        boxes.Show(wxS("The level could not be saved."), LevelFile);
    }
}

bool VoLevel::PackLevelFile(std::vector<uint8_t>& bytes)
{
    wxMemoryOutputStream memory;
    if (!VoSavePackedLevel(*this, memory))
        return false;
    bytes.resize(memory.GetLength());
    return bytes.empty() || memory.CopyTo(bytes.data(), bytes.size()) == bytes.size();
}

void VoLevel::StopBackgroundMusic()
{
    // The level object outlives the application object at program end.
    auto* app = static_cast<VoApp*>(wxApp::GetInstance());
    if (app && app->SoundSystem)
        app->SoundSystem->Stop(MusicChannel);
    MusicChannel = -1;
    MusicSample = 0;
}

VoEntity* VoLevel::FindEntity(int32_t id) const
{
    auto it = Entities.find(id);
    return it == Entities.end() ? nullptr : it->second;
}
