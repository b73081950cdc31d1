// Questions to the collision data that move nothing: the collision value of
// an entity at a point, and the terrain entity under an entity, in a
// rectangle, or where the entity's mask would lie.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "script/VoScriptNatives.h"

#include <wx/gdicmn.h>

namespace {

// Coordinates past the int range wrap, as the script's own arithmetic does.
int Wrapped(int64_t value)
{
    return static_cast<int>(static_cast<uint32_t>(value));
}

cell VoScript_GetCollisionValueAt(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetCollisionValueAt", 0, [&](cell& result) {
        VoNative n(amx, params);
        if (VoEntity* e = n.Entity(1))
            result = TheSectorServer.GetMaskValueAt(e, n.Arg(2), n.Arg(3));
    });
}

// The strip under the entity's image: -1, -1 asks for the image's width and
// 16 units; other sizes are taken as given.
cell VoScript_GetCollisionAtTerrain(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetCollisionAtTerrain", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        wxRect area(e->GetX(), e->GetY(), n.Arg(2), n.Arg(3));
        if (const VoRenderImage* image = e->Image) {
            area.y = Wrapped(int64_t(area.y) + image->GetHeight());
            if (area.width == -1 && area.height == -1) {
                area.width = image->GetWidth();
                area.height = 16;
            }
        }
        result = VoNative::Handle(TheSectorServer.FindEntityAt(area, 0, 0, e));
    });
}

cell VoScript_IsCollisionAt(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IsCollisionAt", 0, [&](cell& result) {
        VoNative n(amx, params);
        if (VoEntity* e = n.Entity(1)) {
            const wxRect area(n.Arg(2), n.Arg(3), n.Arg(4), n.Arg(5));
            result = VoNative::Handle(TheSectorServer.FindEntityAt(area, 0, 0, e));
        }
    });
}

// The entity comes last. A width or height of -1 takes the image's stored
// size (not the 64 x 64 of a model).
cell VoScript_GetCollisionAt(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetCollisionAt", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(5);
        if (!e)
            return;
        wxRect area(n.Arg(1), n.Arg(2), n.Arg(3), n.Arg(4));
        if (e->Image && (area.width == -1 || area.height == -1)) {
            area.width = e->Image->Width;
            area.height = e->Image->Height;
        }
        result = VoNative::Handle(TheSectorServer.FindCollisionAt(area, e));
    });
}

} // namespace

void VoRegisterCollisionQueryNatives()
{
    VoBindNative("GetCollisionValueAt", VoScript_GetCollisionValueAt);
    VoBindNative("GetCollisionAtTerrain", VoScript_GetCollisionAtTerrain);
    VoBindNative("IsCollisionAt", VoScript_IsCollisionAt);
    VoBindNative("GetCollisionAt", VoScript_GetCollisionAt);
}
