// The level's background music: replace its sample, start it, stop it. A
// sample handle that names no sample plays nothing (the sound layer
// refuses it).
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"

#include <cstdint>

namespace {

// Arguments: sample (0: the level's own music file at the next start),
// music volume. Starts nothing; the volume reaches the music when it
// starts next.
cell VoScript_SetBckMusic(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetBckMusic", -1, [&](cell&) {
        VoNative n(amx, params);
        if (VoLevel* level = VoCurrentLevel())
            level->SetBackgroundMusic(static_cast<uint32_t>(n.Arg(1)));
        wxGetApp().Game->MusicVolume = n.Arg(2);
    });
}

// Answers the music channel after the start, -1 when nothing plays.
cell VoScript_StartBckMusic(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_StartBckMusic", -1, [&](cell& result) {
        if (VoLevel* level = VoCurrentLevel()) {
            level->StartBackgroundMusic();
            result = level->MusicChannel;
        }
    });
}

cell VoScript_StopBckMusic(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_StopBckMusic", -1, [&](cell&) {
        if (VoLevel* level = VoCurrentLevel())
            level->StopBackgroundMusic();
    });
}

} // namespace

void VoRegisterMusicNatives()
{
    VoBindNative("SetBckMusic", VoScript_SetBckMusic);
    VoBindNative("StartBckMusic", VoScript_StartBckMusic);
    VoBindNative("StopBckMusic", VoScript_StopBckMusic);
}
