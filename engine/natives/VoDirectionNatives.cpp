// The engine's own movement of selected figures (selection, default
// actions per compass direction, on/off), the bearing between two
// entities, and the writing direction of the loaded language.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "script/VoScriptNatives.h"
#include "shell/VoTextServer.h"
#include "shell/VoWrapInt.h"

#include <cmath>

namespace {

// The bearing from A to B in degrees, counter-clockwise from up with y
// growing downwards (0 up, 90 left, 180 down, 270 right); -1 when the
// points coincide. Differences wrap as script arithmetic does.
float VoEntityBearing(int xa, int ya, int xb, int yb)
{
    if (xa == xb && ya == yb)
        return -1.0f;
    if (xa == xb)
        return yb > ya ? 180.0f : 0.0f;
    if (ya == yb)
        return xb > xa ? 270.0f : 90.0f;
    const float dx = float(VoWrapAdd(xa, VoWrapMul(xb, -1)));
    const float dy = float(VoWrapAdd(ya, VoWrapMul(yb, -1)));
    const float a = float(std::atan(double(dx) / double(dy))) * 57.29578f;
    if (dx < 0.0f && dy > 0.0f)
        return a + 360.0f;
    if (dy < 0.0f)
        return a + 180.0f;
    return a;
}

cell VoScript_IsRight2Left(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_IsRight2Left", 0, [&](cell& result) {
        VoGame* game = VoCurrentGame();
        if (game && game->TextServer)
            result = game->TextServer->RightToLeft;
    });
}

// Only the eight compass directions have an entry; another index is
// ignored.
cell VoScript_SetDefAction(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetDefAction", 0, [&](cell&) {
        VoNative n(amx, params);
        VoLevel* level = VoCurrentLevel();
        if (level && n.Arg(1) >= 0 && size_t(n.Arg(1)) < level->DefaultActions.size())
            level->DefaultActions[size_t(n.Arg(1))] = n.String(2);
    });
}

cell VoScript_EnableEngineMove(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_EnableEngineMove", 0, [&](cell&) {
        if (VoLevel* level = VoCurrentLevel())
            level->EngineMove = params[1] != 0 ? 1 : 0;
    });
}

cell VoScript_GetEntityDirection(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetEntityDirection", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* from = n.Entity(1);
        VoEntity* to = n.Entity(2);
        if (from && to)
            result = VoNative::FloatCell(VoEntityBearing(VoWrapAdd(from->GetX(), from->HotspotX),
                                                         VoWrapAdd(from->GetY(), from->HotspotY),
                                                         VoWrapAdd(to->GetX(), to->HotspotX),
                                                         VoWrapAdd(to->GetY(), to->HotspotY)));
    });
}

cell SelectEntity(AMX* amx, const cell* params, bool alone)
{
    return VoNativeGuard(alone ? "VoScript_SelectEntity" : "VoScript_Add2SelectedEntity", 0, [&](cell&) {
        VoEntity* e = VoNative(amx, params).Entity(1);
        VoLevel* level = VoCurrentLevel();
        if (!e || !level)
            return;
        if (alone)
            level->Selected.clear();
        level->Selected.insert(e->Id);
    });
}

cell VoScript_SelectEntity(AMX* amx, const cell* params)
{
    return SelectEntity(amx, params, true);
}

cell VoScript_Add2SelectedEntity(AMX* amx, const cell* params)
{
    return SelectEntity(amx, params, false);
}

} // namespace

void VoRegisterDirectionNatives()
{
    VoBindNative("IsRight2Left", VoScript_IsRight2Left);
    VoBindNative("SetDefAction", VoScript_SetDefAction);
    VoBindNative("EnableEngineMove", VoScript_EnableEngineMove);
    VoBindNative("GetEntityDirection", VoScript_GetEntityDirection);
    VoBindNative("SelectEntity", VoScript_SelectEntity);
    VoBindNative("Add2SelectedEntity", VoScript_Add2SelectedEntity);
}
