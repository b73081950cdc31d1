// The active camera's position, the level's entity counters, fresh
// identifiers and the entity hotspot.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"

// The process's identifier counter of "GetNewIDValue".
int32_t VoNewIdCounter = 0;

namespace {

// Identical to the helper of the same name in the appearance natives; each copy sits in its own
// anonymous namespace, so the two do not clash.
VoCamera* ActiveCamera()
{
    VoGame* game = VoCurrentGame();
    return game ? game->ActCamera : nullptr;
}

// With no active camera the three getters answer 0, the same as a camera standing at coordinate 0.
cell VoScript_GetCameraPosX(AMX*, const cell*)
{
    VoCamera* camera = ActiveCamera();
    return camera ? camera->GetX() : 0;
}

cell VoScript_GetCameraPosY(AMX*, const cell*)
{
    VoCamera* camera = ActiveCamera();
    return camera ? camera->GetY() : 0;
}

cell VoScript_GetCameraPosZ(AMX*, const cell*)
{
    VoCamera* camera = ActiveCamera();
    return camera ? camera->GetZ() : 0;
}

// Stops any following; the camera then stands exactly at (x, y, z).
cell VoScript_SetActCameraPos(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    if (VoCamera* camera = ActiveCamera()) {
        // The coordinates are written straight into the X, Y and Z fields, not through a setter,
        // and the native answers 0 whether or not a camera exists.
        camera->SetEntity(nullptr);
        camera->X = n.Arg(1);
        camera->Y = n.Arg(2);
        camera->Z = n.Arg(3);
    }
    return 0;
}

// Answers 0 both for an entity with counter index 0 and for a handle that names no entity.
cell VoScript_GetCounterIndex(AMX* amx, const cell* params)
{
    VoEntity* e = VoNative(amx, params).Entity(1);
    return e ? e->CounterIndex : 0;
}

cell VoScript_SetCounterIndex(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    // Goes through MoveCounter rather than writing CounterIndex directly.
    if (VoEntity* e = n.Entity(1))
        e->MoveCounter(n.Arg(2));
    return 0;
}

cell VoScript_GetCounterValue(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    VoLevel* level = n.Level();
    // Argument 1 is the counter's index in the current level; with no level the answer is 0.
    return level ? level->Counters[n.Arg(1)] : 0;
}

cell VoScript_GetNewIDValue(AMX*, const cell*)
{
    // Pre-increment from a start of 0, so the first call answers 1, then 2, 3 and so on; the
    // counter is shared by all scripts in the process.
    return ++VoNewIdCounter;
}

cell VoScript_SetHotSpot(AMX* amx, const cell* params)
{
    // Both hotspot coordinates are stored as given; the getters answer them unchanged, or 0 for a
    // handle that names no live entity.
    return VoSetEntityValue("VoScript_SetHotSpot", amx, params, [](VoEntity& e, const VoNative& n) {
        e.HotspotX = n.Arg(2);
        e.HotspotY = n.Arg(3);
    });
}

cell VoScript_GetHotSpotX(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetHotSpotX", amx, params, [](VoEntity& e) { return e.HotspotX; });
}

cell VoScript_GetHotSpotY(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetHotSpotY", amx, params, [](VoEntity& e) { return e.HotspotY; });
}

} // namespace

void VoRegisterCameraNatives()
{
    VoBindNative("GetCameraPosX", VoScript_GetCameraPosX);
    VoBindNative("GetCameraPosY", VoScript_GetCameraPosY);
    VoBindNative("GetCameraPosZ", VoScript_GetCameraPosZ);
    VoBindNative("SetActCameraPos", VoScript_SetActCameraPos);
    VoBindNative("GetCounterIndex", VoScript_GetCounterIndex);
    VoBindNative("SetCounterIndex", VoScript_SetCounterIndex);
    VoBindNative("GetCounterValue", VoScript_GetCounterValue);
    VoBindNative("GetNewIDValue", VoScript_GetNewIDValue);
    VoBindNative("SetHotSpot", VoScript_SetHotSpot);
    VoBindNative("GetHotSpotX", VoScript_GetHotSpotX);
    VoBindNative("GetHotSpotY", VoScript_GetHotSpotY);
}
