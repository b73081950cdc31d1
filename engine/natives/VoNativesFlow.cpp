// Level flow: the next level, level changes, fade-in, time-out and
// fade-out lengths, and the fade overlay. They only write fields of the
// current level and the game; the frame loop acts on them.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"

namespace {

// The three time setters: whole seconds truncated toward zero and cut to
// 16 bits, the counter in milliseconds.
void SetTime(int16_t& seconds, int64_t& left, cell milliseconds)
{
    seconds = static_cast<int16_t>(milliseconds / 1000);
    left = milliseconds;
}

cell VoScript_SetNextLevel(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    const wxString name = n.String(1);
    if (VoLevel* level = n.Level())
        level->SetNextLevel(name);
    return 0;
}

cell VoScript_LoadLevel(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    const wxString name = n.String(1);
    VoLevel* level = n.Level();
    if (level && !name.empty()) {
        level->SetNextLevel(name);
        level->NextLevelRequest = 1;
    }
    return 0;
}

cell VoScript_SetFadeinTime(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoLevel* level = n.Level())
        SetTime(level->FadeIn, level->FadeInLeft, n.Arg(1));
    return 0;
}

cell VoScript_SetFadeoutTime(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoLevel* level = n.Level())
        SetTime(level->FadeOut, level->FadeOutLeft, n.Arg(1));
    return 0;
}

// A level change is requested only when a next level is named: with none,
// the time-out runs out and ends the game as a level's own time-out does
// (a change to an unnamed level could only fail).
cell VoScript_SetTimeOutTime(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoLevel* level = n.Level()) {
        SetTime(level->TimeOut, level->TimeOutLeft, n.Arg(1));
        if (!level->NextLevel.empty())
            level->NextLevelRequest = 1;
    }
    return 0;
}

// Lasts until the frame loop's next fade step.
cell VoScript_SetFade(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoGame* game = VoCurrentGame())
        game->FadeActive = n.Arg(1) != 0 ? 1 : 0;
    return 0;
}

} // namespace

void VoRegisterFlowNatives()
{
    VoBindNative("SetNextLevel", VoScript_SetNextLevel);
    VoBindNative("SetFadeinTime", VoScript_SetFadeinTime);
    VoBindNative("SetFadeoutTime", VoScript_SetFadeoutTime);
    VoBindNative("SetTimeOutTime", VoScript_SetTimeOutTime);
    VoBindNative("SetFade", VoScript_SetFade);
    VoBindNative("LoadLevel", VoScript_LoadLevel);
}
