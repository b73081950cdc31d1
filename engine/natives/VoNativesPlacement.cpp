// Entity placement: layer, flips, the in-view and render-event flags,
// position, moves, animation shift, scaled width and height.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "render/VoRenderImage.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoSoundSystem.h"
#include "shell/VoWrapInt.h"

namespace {

// The entity's 3D sound follows it: position plus hotspot (wrapping as
// script arithmetic does), no velocity.
void PlaceSound(const VoEntity& entity)
{
    // A channel of -1 marks an entity with no sound, so there is nothing to place.
    if (entity.Channel == -1)
        return;
    // Without a sound system there is nothing to move.
    VoSoundSystem* sound = wxGetApp().SoundSystem.get();
    if (!sound)
        return;
    // For example, an X of 100 with a HotspotX of 16 places the sound at 116.
    const int x = VoWrapAdd(entity.GetX(), entity.HotspotX);
    const int y = VoWrapAdd(entity.GetY(), entity.HotspotY);
    // Z and all the velocities are passed as 0, whatever the entity's Z is.
    sound->SetChannel3DAttributes(entity.Channel, float(x), float(y), 0.0f, 0.0f, 0.0f, 0.0f);
}

// Answers the entity only when its Kind is Animate or Interface and it really is a
// VoAnimateEntity; otherwise it answers null, so the shift natives answer 0 or change nothing.
VoAnimateEntity* ShiftedKind(VoEntity* entity)
{
    if (!entity || (entity->Kind != VoEntityKindAnimate && entity->Kind != VoEntityKindInterface))
        return nullptr;
    return wxDynamicCast(entity, VoAnimateEntity);
}

cell VoScript_SetLayer(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetLayer", amx, params, [](VoEntity& e, const VoNative& n) {
        // The layer changes inside VoRefile's callback, as every position and shift change in this
        // file does; flips and flags are set directly.
        VoRefile(e, [&] { e.Layer = n.Arg(2); });
    });
}

cell VoScript_GetLayer(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetLayer", amx, params, [](VoEntity& e) { return e.Layer; });
}

cell VoScript_SetFlip(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetFlip", amx, params, [](VoEntity& e, const VoNative& n) {
        // Any non-zero argument flips. Redraw is raised only by a change and is never cleared
        // here: with FlipX false, SetFlip(e, 1, 0) raises it, and repeating the call does not.
        const bool x = n.Arg(2) != 0, y = n.Arg(3) != 0;
        if (e.FlipX != x)
            e.Redraw = true;
        e.FlipX = x;
        if (e.FlipY != y)
            e.Redraw = true;
        e.FlipY = y;
    });
}

cell VoScript_GetFlipX(AMX* amx, const cell* params)
{
    // Reads GetFlipX(), not the FlipX field that SetFlip writes.
    return VoGetEntityValue("VoScript_GetFlipX", amx, params, [](VoEntity& e) { return cell(e.GetFlipX()); });
}

cell VoScript_GetFlipY(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetFlipY", amx, params, [](VoEntity& e) { return cell(e.GetFlipY()); });
}

cell VoScript_SetEffect(AMX* amx, const cell* params)
{
    // Normalised to a bool; unlike SetFlip, this raises no Redraw.
    return VoSetEntityValue("VoScript_SetEffect", amx, params,
                    [](VoEntity& e, const VoNative& n) { e.Effect = n.Arg(2) != 0; });
}

cell VoScript_GetEffect(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetEffect", amx, params, [](VoEntity& e) { return cell(e.Effect); });
}

cell VoScript_SetEventOnRender(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetEventOnRender", amx, params,
                    [](VoEntity& e, const VoNative& n) { e.EventOnRender = n.Arg(2) != 0; });
}

cell VoScript_GetEventOnRender(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetEventOnRender", amx, params,
                    [](VoEntity& e) { return cell(e.EventOnRender); });
}

cell VoScript_Move2D(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_Move2D", amx, params, [](VoEntity& e, const VoNative& n) {
        // Both arguments are integer cells converted to floats, so no fraction can be passed.
        VoRefile(e, [&] { e.MoveInDirection(float(n.Arg(2)), float(n.Arg(3))); });
        // Comes after VoRefile, so the sound follows the new position.
        PlaceSound(e);
    });
}

cell VoScript_SetPos(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetPos", amx, params, [](VoEntity& e, const VoNative& n) {
        VoRefile(e, [&] {
            // Set in the order X, Y, then Z; the sound ignores Z.
            e.SetX(n.Arg(2));
            e.SetY(n.Arg(3));
            e.SetZ(n.Arg(4));
        });
        // As in Move2D, the sound is placed once the new position is set.
        PlaceSound(e);
    });
}

cell VoScript_GetPosX(AMX* amx, const cell* params)
{
    // Positions are answered as plain integer cells, unlike the shifts, which are answered as
    // float cells.
    return VoGetEntityValue("VoScript_GetPosX", amx, params, [](VoEntity& e) { return cell(e.GetX()); });
}

cell VoScript_GetPosY(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetPosY", amx, params, [](VoEntity& e) { return cell(e.GetY()); });
}

cell VoScript_GetPosZ(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetPosZ", amx, params, [](VoEntity& e) { return cell(e.GetZ()); });
}

cell VoScript_GetShiftX(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetShiftX", amx, params, [](VoEntity& e) {
        VoAnimateEntity* a = ShiftedKind(&e);
        // Other kinds answer 0, which reads as 0.0, since a float zero has all its bits clear.
        return a ? VoNative::FloatCell(a->ShiftX) : 0;
    });
}

cell VoScript_GetShiftY(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetShiftY", amx, params, [](VoEntity& e) {
        VoAnimateEntity* a = ShiftedKind(&e);
        return a ? VoNative::FloatCell(a->ShiftY) : 0;
    });
}

cell VoScript_SetShiftX(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetShiftX", amx, params, [](VoEntity& e, const VoNative& n) {
        // Other kinds change nothing and move no sound.
        if (VoAnimateEntity* a = ShiftedKind(&e)) {
            // The argument is read as a float cell.
            VoRefile(e, [&] { a->SetShiftX(n.Float(2)); });
            PlaceSound(e);
        }
    });
}

cell VoScript_SetShiftY(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetShiftY", amx, params, [](VoEntity& e, const VoNative& n) {
        if (VoAnimateEntity* a = ShiftedKind(&e)) {
            VoRefile(e, [&] { a->SetShiftY(n.Float(2)); });
            PlaceSound(e);
        }
    });
}

// The image's size times the entity's scale of the same axis.
cell VoScript_GetWidth(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetWidth", amx, params, [](VoEntity& e) {
        // The cast cuts the scaled size toward zero: a 10-pixel image at scale 0.35 gives 3.5,
        // answered as 3, and a negative scale gives a negative width; with no image the answer is
        // 0.
        return e.Image ? cell(float(e.Image->GetWidth()) * e.GetScaleX()) : 0;
    });
}

cell VoScript_GetHeight(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetHeight", amx, params, [](VoEntity& e) {
        // Follows the same rule along Y, using GetScaleY.
        return e.Image ? cell(float(e.Image->GetHeight()) * e.GetScaleY()) : 0;
    });
}

} // namespace

void VoRegisterPlacementNatives()
{
    // The script names are the function names without the VoScript_ prefix.
    VoBindNative("SetLayer", VoScript_SetLayer);
    VoBindNative("GetLayer", VoScript_GetLayer);
    VoBindNative("SetFlip", VoScript_SetFlip);
    VoBindNative("GetFlipX", VoScript_GetFlipX);
    VoBindNative("GetFlipY", VoScript_GetFlipY);
    VoBindNative("SetEffect", VoScript_SetEffect);
    VoBindNative("GetEffect", VoScript_GetEffect);
    VoBindNative("SetEventOnRender", VoScript_SetEventOnRender);
    VoBindNative("GetEventOnRender", VoScript_GetEventOnRender);
    VoBindNative("Move2D", VoScript_Move2D);
    VoBindNative("SetPos", VoScript_SetPos);
    VoBindNative("GetPosX", VoScript_GetPosX);
    VoBindNative("GetPosY", VoScript_GetPosY);
    // Of the getters, only GetPosX and GetPosY are passed to VoMarkNativeLeavesSteps.
    VoMarkNativeLeavesSteps(VoScript_GetPosX);
    VoMarkNativeLeavesSteps(VoScript_GetPosY);
    VoBindNative("GetPosZ", VoScript_GetPosZ);
    VoBindNative("GetShiftX", VoScript_GetShiftX);
    VoBindNative("GetShiftY", VoScript_GetShiftY);
    VoBindNative("SetShiftX", VoScript_SetShiftX);
    VoBindNative("SetShiftY", VoScript_SetShiftY);
    VoBindNative("GetWidth", VoScript_GetWidth);
    VoBindNative("GetHeight", VoScript_GetHeight);
}
