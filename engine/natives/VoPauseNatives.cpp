// Pausing the level with a pause script of its own: "Pause", "Resume" and
// "IsPaused".
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"

namespace {

void PauseAllSound(bool pause)
{
    VoSoundSystem* sound = wxGetApp().SoundSystem.get();
    if (!sound)
        return;
    if (pause)
        sound->Pause(-1);
    else
        sound->Resume(-1);
}

// Pauses the level and every sound, and puts the named script in the
// level's pause-script slot, its "main" run at once with the level's handle.
// While paused, nothing happens. A pause script still held from a pause
// resumed in this frame is replaced (deleted once it stops running, should
// it be the caller).
cell VoScript_Pause(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_Pause", 0, [&](cell&) {
        VoNative n(amx, params);
        const wxString file = n.String(1);
        VoLevel* level = n.Level();
        if (!level || level->Paused)
            return;
        level->Pause();
        PauseAllSound(true);
        VoScript::Dispose(level->PauseScript);
        auto* script = new VoScript();
        level->PauseScript = script;
        script->SetOwner(level);
        if (script->LoadScript(file) != 0)
            return;
        script->Call(wxString(), VoNative::Handle(level));
    });
}

// The pause script stays held until the next frame starts.
cell VoScript_Resume(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_Resume", 0, [&](cell&) {
        VoLevel* level = VoNative(amx, params).Level();
        if (!level || !level->Paused)
            return;
        level->Resume();
        PauseAllSound(false);
    });
}

cell VoScript_IsPaused(AMX*, const cell*)
{
    const VoLevel* level = VoCurrentLevel();
    return level && level->Paused ? 1 : 0;
}

} // namespace

void VoRegisterPauseNatives()
{
    VoBindNative("Pause", VoScript_Pause);
    VoBindNative("Resume", VoScript_Resume);
    VoBindNative("IsPaused", VoScript_IsPaused);
}
