// Single values the engine keeps for scripts: hit and experience points,
// the entity kind, the level's layer shifts, the hot positions of
// animation sequences, and the mask channel swap.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"

namespace {

// Answers the entity's hit points as a cell; VoGetEntityValue resolves argument 1 to the entity
// and decides what a missing one answers.
cell VoScript_GetHP(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetHP", amx, params, [](VoEntity& e) { return cell(e.HitPoints); });
}

cell VoScript_GetXP(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetXP", amx, params, [](VoEntity& e) { return cell(e.Experience); });
}

// Argument 2 is stored as given, with no range check, so a script can set negative or very large
// hit points.
cell VoScript_SetHP(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetHP", amx, params,
                            [](VoEntity& e, const VoNative& n) { e.HitPoints = n.Arg(2); });
}

// Experience takes argument 2 unchecked, in the same way as SetHP.
cell VoScript_SetXP(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetXP", amx, params,
                            [](VoEntity& e, const VoNative& n) { e.Experience = n.Arg(2); });
}

// The kind passes through int8_t before widening, so it is sign-extended: a kind whose value is
// 200 answers -56, not 200.
cell VoScript_GetEntityType(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetEntityType", amx, params,
                            [](VoEntity& e) { return cell(static_cast<int8_t>(e.Kind)); });
}

// The layer argument counts one below the entity layers: -1 is layer 0,
// 4 is layer 5; null for any other argument.
int32_t* LayerShift(cell argument)
{
    VoLevel* level = VoCurrentLevel();
    if (!level || argument < -1 || argument > 4)
        return nullptr;
    // After the range check, argument + 1 lies between 0 and 5, so the index stays within the six
    // layer shifts.
    return &level->LayerShifts[size_t(argument + 1)];
}

// Reads the raw cell without VoNative; an out-of-range layer or no current level answers 0, the
// same as a real shift of 0.
cell VoScript_GetLayerShift(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_GetLayerShift", 0, [&](cell& result) {
        if (int32_t* shift = LayerShift(params[1]))
            result = *shift;
    });
}

// An out-of-range layer or a missing level ignores the new value, and the native answers 0 either
// way.
cell VoScript_SetLayerShift(AMX*, const cell* params)
{
    return VoNativeGuard("VoScript_SetLayerShift", 0, [&](cell&) {
        if (int32_t* shift = LayerShift(params[1]))
            *shift = params[2];
    });
}

// Only the entity argument is used; any further arguments are ignored.
cell VoScript_SwapMaskChannels(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SwapMaskChannels", amx, params,
                            [](VoEntity& e, const VoNative&) { e.SwapMaskChannels(); });
}

// Hot positions of a sequence, by its exact name (a short one read without a
// string of its own); plain entities have no library and read 0.0.
template <float (VoAnimateEntity::*Get)(std::wstring_view) const>
cell GetAnimShift(const char* functionName, AMX* amx, const cell* params)
{
    // Get is a member-function pointer fixed at compile time, so the X and Y natives are separate
    // instantiations with no runtime choice between them.
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        const VoScriptName sequence = n.Name(2);
        // wxDynamicCast uses wx type info and gives null for an entity that is not a
        // VoAnimateEntity.
        auto* animated = wxDynamicCast(e, VoAnimateEntity);
        // FloatCell carries the float's bit pattern in the cell, so the script must read the
        // result as a float.
        result = VoNative::FloatCell(animated ? (animated->*Get)(sequence.View()) : 0.0f);
    });
}

template <void (VoAnimateEntity::*Set)(std::wstring_view, float)>
cell SetAnimShift(const char* functionName, AMX* amx, const cell* params)
{
    return VoNativeGuard(functionName, 0, [&](cell&) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        const VoScriptName sequence = n.Name(2);
        // On a plain entity the set is skipped without error, and argument 3 is never read.
        if (auto* animated = wxDynamicCast(e, VoAnimateEntity))
            (animated->*Set)(sequence.View(), n.Float(3));
    });
}

cell VoScript_GetAnimShiftX(AMX* amx, const cell* params)
{
    return GetAnimShift<&VoAnimateEntity::GetAnimShiftX>("VoScript_GetAnimShiftX", amx, params);
}

cell VoScript_GetAnimShiftY(AMX* amx, const cell* params)
{
    return GetAnimShift<&VoAnimateEntity::GetAnimShiftY>("VoScript_GetAnimShiftY", amx, params);
}

cell VoScript_SetAnimShiftX(AMX* amx, const cell* params)
{
    return SetAnimShift<&VoAnimateEntity::SetAnimShiftX>("VoScript_SetAnimShiftX", amx, params);
}

cell VoScript_SetAnimShiftY(AMX* amx, const cell* params)
{
    return SetAnimShift<&VoAnimateEntity::SetAnimShiftY>("VoScript_SetAnimShiftY", amx, params);
}

} // namespace

void VoRegisterEntityValueNatives()
{
    VoBindNative("GetHP", VoScript_GetHP);
    VoBindNative("GetXP", VoScript_GetXP);
    VoBindNative("SetHP", VoScript_SetHP);
    VoBindNative("SetXP", VoScript_SetXP);
    VoBindNative("GetEntityType", VoScript_GetEntityType);
    VoBindNative("GetLayerShift", VoScript_GetLayerShift);
    VoBindNative("SetLayerShift", VoScript_SetLayerShift);
    VoBindNative("SwapMaskChannels", VoScript_SwapMaskChannels);
    VoBindNative("GetAnimShiftX", VoScript_GetAnimShiftX);
    VoBindNative("GetAnimShiftY", VoScript_GetAnimShiftY);
    VoBindNative("SetAnimShiftX", VoScript_SetAnimShiftX);
    VoBindNative("SetAnimShiftY", VoScript_SetAnimShiftY);
}
