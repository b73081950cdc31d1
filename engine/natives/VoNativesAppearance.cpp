// Entity appearance and flags: colour, transparency, scale, rotation,
// texture filter, hidden, collision, inventory item, force visible, player
// number, position type, and the entity the active camera follows.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"

#include <wx/colour.h>

namespace {

// Stores a value that the entity's drawing depends on; a change asks for
// a redraw.
template <class T>
void StoreDrawn(VoEntity& e, T& field, T value)
{
    // Comparing first means that storing the value already held leaves Redraw as it was. For
    // example, SetRGB(e, 255, 0, 0) on an entity that is already pure red marks nothing.
    if (field != value) {
        field = value;
        e.Redraw = true;
    }
}

// Each channel is cut to its low 8 bits by the uint8_t cast, so 256 stores 0 and -1 stores 255.
// The three channels are checked one by one, so a change to any of them marks a redraw. The native
// always answers 0.
cell VoScript_SetRGB(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetRGB", amx, params, [](VoEntity& e, const VoNative& n) {
        StoreDrawn(e, e.Red, uint8_t(n.Arg(2)));
        StoreDrawn(e, e.Green, uint8_t(n.Arg(3)));
        StoreDrawn(e, e.Blue, uint8_t(n.Arg(4)));
    });
}

// The getters read the colour through GetColour(), not through the Red, Green and Blue fields that
// SetRGB writes. They answer 0 for a handle that names no live entity.
cell VoScript_GetRed(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetRed", amx, params, [](VoEntity& e) { return cell(e.GetColour().Red()); });
}

cell VoScript_GetGreen(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetGreen", amx, params, [](VoEntity& e) { return cell(e.GetColour().Green()); });
}

cell VoScript_GetBlue(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetBlue", amx, params, [](VoEntity& e) { return cell(e.GetColour().Blue()); });
}

// Argument 2 is read as a float. Only a value that differs from the stored one marks a redraw.
cell VoScript_SetTransparency(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetTransparency", amx, params,
                    [](VoEntity& e, const VoNative& n) { StoreDrawn(e, e.Transparency, n.Float(2)); });
}

// Reads through GetTransparency() and hands the float back as a cell.
cell VoScript_GetTransparency(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetTransparency", amx, params,
                    [](VoEntity& e) { return VoNative::FloatCell(e.GetTransparency()); });
}

// The two axes are stored independently. For example, SetScale(e, 2.0, 1.0) on an entity at scale
// 1.0 by 1.0 changes only ScaleX, and that one change is enough to mark a redraw.
cell VoScript_SetScale(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetScale", amx, params, [](VoEntity& e, const VoNative& n) {
        StoreDrawn(e, e.ScaleX, n.Float(2));
        StoreDrawn(e, e.ScaleY, n.Float(3));
    });
}

cell VoScript_GetScaleX(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetScaleX", amx, params,
                    [](VoEntity& e) { return VoNative::FloatCell(e.GetScaleX()); });
}

cell VoScript_GetScaleY(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetScaleY", amx, params,
                    [](VoEntity& e) { return VoNative::FloatCell(e.GetScaleY()); });
}

// The outer comparison keeps UpdateMatrix from running when the angle has not changed. Once inside
// it, StoreDrawn's own check always finds a difference, so a real change always marks a redraw.
cell VoScript_SetRotate(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetRotate", amx, params, [](VoEntity& e, const VoNative& n) {
        if (e.Rotation != n.Float(2)) {
            StoreDrawn(e, e.Rotation, n.Float(2));
            // Runs after Rotation is stored, so the matrix is built from the new angle.
            e.UpdateMatrix();
        }
    });
}

cell VoScript_GetRotate(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetRotate", amx, params,
                    [](VoEntity& e) { return VoNative::FloatCell(e.GetRotation()); });
}

// Any non-zero argument stores 1 and zero stores 0. The filter setting is then passed to the
// renderer on every call, even when the stored value did not change.
cell VoScript_SetFilter(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetFilter", amx, params, [](VoEntity& e, const VoNative& n) {
        StoreDrawn(e, e.Filter, uint8_t(n.Arg(2) != 0));
        // A render ID of -1, or no renderer at all, skips the renderer call; the flag is still
        // stored on the entity.
        const int texture = e.GetRenderID();
        if (texture != -1 && wxGetApp().Renderer)
            wxGetApp().Renderer->SetTexture(texture, e.Filter != 0);
    });
}

// Answers 0 or 1, because SetFilter stores only those two values.
cell VoScript_GetFilter(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetFilter", amx, params, [](VoEntity& e) { return cell(e.Filter); });
}

// Flags store 1 for any non-zero value.
#define VO_FLAG_NATIVES(SETTER, GETTER, FIELD)                                                     \
    cell VoScript_##SETTER(AMX* amx, const cell* params)                                           \
    {                                                                                              \
        return VoSetEntityValue("VoScript_" #SETTER, amx, params,                                  \
                                [](VoEntity& e, const VoNative& n) { e.FIELD = n.Arg(2) != 0; });  \
    }                                                                                              \
    cell VoScript_##GETTER(AMX* amx, const cell* params)                                           \
    {                                                                                              \
        return VoGetEntityValue("VoScript_" #GETTER, amx, params,                                  \
                                [](VoEntity& e) { return cell(e.FIELD); });                        \
    }

// Each line expands to a setter and a getter over one field. Both are guarded by VoSetEntityValue
// and VoGetEntityValue, so a handle that names no live entity makes the setter do nothing and the
// getter answer 0.
VO_FLAG_NATIVES(SetHidden, IsHidden, Hidden)
VO_FLAG_NATIVES(SetCollisonDetection, GetCollisonDetection, Collision)
VO_FLAG_NATIVES(SetAsInventoryItem, IsAsInventoryItem, InventoryItem)
VO_FLAG_NATIVES(SetForceVisible, GetForceVisible, ForceVisible)
#undef VO_FLAG_NATIVES

cell VoScript_SetPlayerNum(AMX* amx, const cell* params)
{
    // The player number is stored as given, with no range applied in this code, and GetPlayerNum
    // answers it unchanged.
    return VoSetEntityValue("VoScript_SetPlayerNum", amx, params,
                    [](VoEntity& e, const VoNative& n) { e.PlayerNum = n.Arg(2); });
}

cell VoScript_GetPlayerNum(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_GetPlayerNum", amx, params, [](VoEntity& e) { return e.PlayerNum; });
}

// The sector index files by the position type: the entity leaves the cells
// of its old type before the change and is filed by the new one after it.
cell VoScript_SetPosTyp(AMX* amx, const cell* params)
{
    // Unlike the natives above, this runs without VoNativeGuard. It answers 0 whether or not the
    // handle names an entity.
    VoNative n(amx, params);
    if (VoEntity* e = n.Entity(1))
        VoRefile(*e, [&] { e->PositionType = n.Arg(2); });
    return 0;
}

cell VoScript_GetPosTyp(AMX* amx, const cell* params)
{
    // A handle that names no entity answers 0, which the script cannot tell apart from a real
    // position type of 0.
    VoEntity* e = VoNative(amx, params).Entity(1);
    return e ? e->PositionType : 0;
}

// The current game's active camera, or null when there is no game or the game has no camera.
VoCamera* ActiveCamera()
{
    VoGame* game = VoCurrentGame();
    return game ? game->ActCamera : nullptr;
}

// A handle that names no live entity stops the following, as 0 does.
cell VoScript_SetActCameraEntity(AMX* amx, const cell* params)
{
    // No VoNativeGuard here, and the native always answers 0.
    VoNative n(amx, params);
    if (VoCamera* camera = ActiveCamera()) {
        // Both offsets are set even when the entity is null.
        camera->SetEntity(n.Entity(1));
        camera->SetOffsetX(n.Arg(2));
        camera->SetOffsetY(n.Arg(3));
    }
    return 0;
}

// Answers 0 when there is no game or no camera; otherwise it answers the handle of the followed
// entity.
cell VoScript_GetActCameraEntity(AMX*, const cell*)
{
    VoCamera* camera = ActiveCamera();
    return camera ? VoNative::Handle(camera->Entity) : 0;
}

} // namespace

// The quoted strings are the names scripts call. Each one is bound to the function it names, with
// the spelling as it stands.
void VoRegisterAppearanceNatives()
{
    VoBindNative("SetRGB", VoScript_SetRGB);
    VoBindNative("GetRed", VoScript_GetRed);
    VoBindNative("GetGreen", VoScript_GetGreen);
    VoBindNative("GetBlue", VoScript_GetBlue);
    VoBindNative("SetTransparency", VoScript_SetTransparency);
    VoBindNative("GetTransparency", VoScript_GetTransparency);
    VoBindNative("SetScale", VoScript_SetScale);
    VoBindNative("GetScaleX", VoScript_GetScaleX);
    VoBindNative("GetScaleY", VoScript_GetScaleY);
    VoBindNative("SetRotate", VoScript_SetRotate);
    VoBindNative("GetRotate", VoScript_GetRotate);
    VoBindNative("SetFilter", VoScript_SetFilter);
    VoBindNative("GetFilter", VoScript_GetFilter);
    VoBindNative("SetHidden", VoScript_SetHidden);
    VoBindNative("IsHidden", VoScript_IsHidden);
    VoBindNative("SetCollisonDetection", VoScript_SetCollisonDetection);
    VoBindNative("GetCollisonDetection", VoScript_GetCollisonDetection);
    VoBindNative("SetAsInventoryItem", VoScript_SetAsInventoryItem);
    VoBindNative("IsAsInventoryItem", VoScript_IsAsInventoryItem);
    VoBindNative("SetForceVisible", VoScript_SetForceVisible);
    VoBindNative("GetForceVisible", VoScript_GetForceVisible);
    VoBindNative("SetPlayerNum", VoScript_SetPlayerNum);
    VoBindNative("GetPlayerNum", VoScript_GetPlayerNum);
    VoBindNative("SetPosTyp", VoScript_SetPosTyp);
    VoBindNative("GetPosTyp", VoScript_GetPosTyp);
    VoBindNative("SetActCameraEntity", VoScript_SetActCameraEntity);
    VoBindNative("GetActCameraEntity", VoScript_GetActCameraEntity);
}
