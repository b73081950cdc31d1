// Assorted queries and settings: two entity flags, texture compression,
// plane geometry (side of a line, point in a triangle), selector membership
// and the level's file name.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"
#include "natives/VoScriptText.h"

#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoWrapInt.h"

#include <cmath>

namespace {

// Signed distance of P from the line through A and B (0 when A equals B).
float VoScript_PointLineSide(float px, float py, float ax, float ay, float bx, float by)
{
    const float dx = bx - ax;
    const float dy = by - ay;
    const float length = std::sqrt(dx * dx + dy * dy);
    const float divisor = length == 0.0f ? 1.0f : length;
    return ((px - ax) * dy - (py - ay) * dx) / divisor;
}

// The flag decides whether a layer-2 entity is filed among the colliders.
cell VoScript_SetCollisonWithBoundingBox(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetCollisonWithBoundingBox", amx, params, [](VoEntity& e, const VoNative& n) {
        VoRefileIfFiled(e, [&] { e.BoundingBox = n.Arg(2) != 0; });
    });
}

cell VoScript_SetTexturaCompression(AMX* amx, const cell* params)
{
    return VoSetEntityValue("VoScript_SetTexturaCompression", amx, params,
                            [](VoEntity& e, const VoNative& n) { e.SetTexturaCompression(n.Arg(2) != 0); });
}

cell VoScript_GetLineSide(AMX* amx, const cell* params)
{
    VoNative n(amx, params);
    return VoNative::FloatCell(
        VoScript_PointLineSide(n.Float(1), n.Float(2), n.Float(3), n.Float(4), n.Float(5), n.Float(6)));
}

cell VoScript_IsVisible(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_IsVisible", amx, params, [&](VoEntity& e) {
        VoNative n(amx, params);
        const float ax = n.Float(2), ay = n.Float(3);
        const float bx = n.Float(4), by = n.Float(5);
        const float cx = n.Float(6), cy = n.Float(7);
        const float px = float(VoWrapAdd(e.GetX(), e.HotspotX));
        const float py = float(VoWrapAdd(e.GetY(), e.HotspotY));
        const float s1 = VoScript_PointLineSide(px, py, ax, ay, bx, by);
        const float s2 = VoScript_PointLineSide(px, py, bx, by, cx, cy);
        const float s3 = VoScript_PointLineSide(px, py, cx, cy, ax, ay);
        // Comparisons with a value that is not a number are false: outside.
        const bool allAbove = s1 >= 0.0f && s2 >= 0.0f && s3 >= 0.0f;
        const bool allBelow = s1 <= 0.0f && s2 <= 0.0f && s3 <= 0.0f;
        return cell(allAbove || allBelow);
    });
}

// A handle that names no live entity is in no selector: 0, and no
// selector is made for it.
cell VoScript_FindInSelector(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_FindInSelector", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoLevel* level = VoCurrentLevel();
        VoEntity* e = n.Entity(2);
        if (!level || !e)
            return;
        result = level->SelectorNamed(n.Name(1).View()).count(e->Id) ? 1 : 0;
    });
}

cell VoScript_SetForcedrender(AMX* amx, const cell* params)
{
    return VoGetEntityValue("VoScript_SetForcedrender", amx, params, [&](VoEntity& e) {
        const int8_t previous = e.ForcedRender;
        e.ForcedRender = static_cast<int8_t>(params[2]);
        return cell(previous);
    });
}

cell VoScript_GetLevelName(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetLevelName", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoLevel* level = VoCurrentLevel();
        if (!level)
            return;
        // The name is written from where the level keeps it; only a cut one
        // is a string of its own.
        const wxString& file = level->LevelFile;
        const bool tooLong = n.Arg(2) >= 0 && VoTextLength(file) > n.Arg(2);
        wxString cut;
        if (tooLong) {
            // Cut to that many UTF-16 units, never inside a surrogate pair.
            std::u16string units = VoTextUnits(file);
            size_t keep = size_t(n.Arg(2));
            if (keep > 0 && units[keep - 1] >= 0xD800 && units[keep - 1] < 0xDC00)
                --keep;
            units.resize(keep);
            cut = VoTextFromUnits(units);
        }
        const wxString& name = tooLong ? cut : file;
        n.SetString(1, name);
        result = VoTextLength(name);
    });
}

} // namespace

void VoRegisterAssortedNatives()
{
    VoBindNative("SetCollisonWithBoundingBox", VoScript_SetCollisonWithBoundingBox);
    VoBindNative("SetTexturaCompression", VoScript_SetTexturaCompression);
    VoBindNative("GetLineSide", VoScript_GetLineSide);
    VoBindNative("IsVisible", VoScript_IsVisible);
    VoBindNative("FindInSelector", VoScript_FindInSelector);
    VoBindNative("SetForcedrender", VoScript_SetForcedrender);
    VoBindNative("GetLevelName", VoScript_GetLevelName);
}
