// The key codes of the ten game keys, and whether a handle is an entity of
// the level's entity list rather than a tile.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "script/VoScriptNatives.h"

namespace {

// The game-pad entry of key number 1 to 10; null for any other number.
int32_t* GamePadEntry(cell number)
{
    VoGame* game = VoCurrentGame();
    if (!game || number < 1 || number > VoGame::GamePadCount || size_t(number) > game->GamePadKeys.size())
        return nullptr;
    return &game->GamePadKeys[size_t(number - 1)];
}

// Argument: key number. Its key code, -1 for a number outside 1 to 10.
cell VoScript_GetGamePadRedefinitions(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_GetGamePadRedefinitions", -1, [&](cell& result) {
        if (const int32_t* entry = GamePadEntry(params[1]))
            result = *entry;
    });
}

// Arguments: key number, key code (unchecked). Answers the code stored, -1
// when the number is refused.
cell VoScript_SetGamePadRedefinitions(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_SetGamePadRedefinitions", -1, [&](cell& result) {
        if (int32_t* entry = GamePadEntry(params[1])) {
            *entry = params[2];
            result = params[2];
        }
    });
}

// 1 for an entity whose static flag is clear; 0 for a tile and for a
// handle that names nothing.
cell VoScript_IsEntity(AMX* amx, const cell* params)
{
    const VoEntity* e = VoNative(amx, params).Entity(1);
    return e && !e->Static ? 1 : 0;
}

} // namespace

void VoRegisterGamePadNatives()
{
    VoBindNative("GetGamePadRedefinitions", VoScript_GetGamePadRedefinitions);
    VoBindNative("SetGamePadRedefinitions", VoScript_SetGamePadRedefinitions);
    VoBindNative("IsEntity", VoScript_IsEntity);
}
