// Debug mode and difficulty: "IsDebugMode", "UseDValue", "UseDFValue",
// "SetDifficulty", "GetDifficulty".
#include "natives/VoNatives.h"

#include "level/VoGame.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"

namespace {

// Reads the running game's difficulty, or 0 when there is no game yet.
int8_t CurrentDifficulty()
{
    VoGame* game = wxGetApp().Game.get();
    return game ? game->Difficulty : 0;
}

// Answers 0 whatever it is called with.
cell VoScript_IsDebugMode(AMX*, const cell*)
{
    return 0;
}

// The argument numbered difficulty + 1, its bits unchanged; 0 when the
// call passed no argument for the difficulty (never read past them).
cell PickByDifficulty(const char* functionName, AMX* amx, const cell* params)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoNative n(amx, params);
        const int d = CurrentDifficulty();
        // Difficulty d reads argument d + 1: with d = 2 and three arguments the third is returned,
        // with only two the result stays 0; a negative d also gives 0.
        if (d >= 0 && d < n.ArgCount())
            result = n.Arg(d + 1);
    });
}

cell VoScript_UseDValue(AMX* amx, const cell* params)
{
    return PickByDifficulty("VoScript_UseDValue", amx, params);
}

cell VoScript_UseDFValue(AMX* amx, const cell* params)
{
    return PickByDifficulty("VoScript_UseDFValue", amx, params);
}

cell VoScript_SetDifficulty(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetDifficulty", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoGame* game = wxGetApp().Game.get();
        if (!game)
            return;
        result = game->Difficulty;
        // The previous difficulty is returned; only the low byte of the argument is kept, read as
        // signed, so 255 is stored as -1 and 258 as 2.
        game->Difficulty = static_cast<int8_t>(static_cast<uint8_t>(n.Arg(1) & 0xFF));
    });
}

cell VoScript_GetDifficulty(AMX*, const cell*)
{
    return CurrentDifficulty();
}

} // namespace

void VoRegisterDifficultyNatives()
{
    VoBindNative("IsDebugMode", VoScript_IsDebugMode);
    VoBindNative("UseDValue", VoScript_UseDValue);
    VoBindNative("UseDFValue", VoScript_UseDFValue);
    VoBindNative("SetDifficulty", VoScript_SetDifficulty);
    VoBindNative("GetDifficulty", VoScript_GetDifficulty);
}
