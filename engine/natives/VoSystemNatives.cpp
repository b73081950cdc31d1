// The game's system state: the (empty) system save and load, the language
// of the localised texts, and the see-through alpha and fade time.
#include "natives/VoNatives.h"
#include "natives/VoScriptText.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "script/VoScriptNatives.h"
#include "shell/VoTextServer.h"

namespace {

// Both system save and load do nothing and always return 0 to the script.
cell VoScript_SaveSystem(AMX*, const cell*)
{
    return 0;
}

cell VoScript_LoadSystem(AMX*, const cell*)
{
    return 0;
}

// Runs `body` on the game when there is one.
template <class Body>
cell WithGame(const char* functionName, Body&& body)
{
    // The function name labels the guard, and 0 is the starting result, so with no current game
    // the body is skipped and the native returns 0.
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        if (VoGame* game = VoCurrentGame())
            body(*game, result);
    });
}

cell VoScript_SetLanguage(AMX* amx, const cell* params)
{
    // Argument 1 is the language name, and the text server loads the texts for it; without a text
    // server the call does nothing.
    return WithGame("VoScript_SetLanguage", [&](VoGame& game, cell&) {
        if (game.TextServer)
            game.TextServer->Load(VoNative(amx, params).String(1));
    });
}

cell VoScript_GetLanguage(AMX* amx, const cell* params)
{
    // Without a text server the result stays 0 and the script's string is left untouched.
    return WithGame("VoScript_GetLanguage", [&](VoGame& game, cell& result) {
        if (!game.TextServer)
            return;
        const wxString& name = game.TextServer->Language;
        // The language name is copied into the script's string argument 1, and its length as
        // measured by VoTextLength is returned.
        VoNative(amx, params).SetString(1, name);
        result = VoTextLength(name);
    });
}

cell VoScript_GetGameTransparency(AMX*, const cell*)
{
    return WithGame("VoScript_GetGameTransparency",
                    [&](VoGame& game, cell& result) { result = VoNative::FloatCell(game.GameTransparency); });
}

cell VoScript_SetGameTransparency(AMX* amx, const cell* params)
{
    return WithGame("VoScript_SetGameTransparency",
                    [&](VoGame& game, cell&) { game.GameTransparency = VoNative(amx, params).Float(1); });
}

cell VoScript_GetGameTransparencyFadeTime(AMX*, const cell*)
{
    return WithGame("VoScript_GetGameTransparencyFadeTime",
                    [&](VoGame& game, cell& result) { result = game.GameTransparencyFadeTime; });
}

cell VoScript_SetGameTransparencyFadeTime(AMX*, const cell* params)
{
    return WithGame("VoScript_SetGameTransparencyFadeTime",
                    [&](VoGame& game, cell&) { game.GameTransparencyFadeTime = params[1]; });
}

} // namespace

void VoRegisterSystemNatives()
{
    // Each native is registered under the name scripts call it by.
    VoBindNative("SaveSystem", VoScript_SaveSystem);
    VoBindNative("LoadSystem", VoScript_LoadSystem);
    VoBindNative("SetLanguage", VoScript_SetLanguage);
    VoBindNative("GetLanguage", VoScript_GetLanguage);
    VoBindNative("GetGameTransparency", VoScript_GetGameTransparency);
    VoBindNative("SetGameTransparency", VoScript_SetGameTransparency);
    VoBindNative("GetGameTransparencyFadeTime", VoScript_GetGameTransparencyFadeTime);
    VoBindNative("SetGameTransparencyFadeTime", VoScript_SetGameTransparencyFadeTime);
}
