// Walks over the level's entities with a script callback per match:
// "IterateEntities", "IterateEntitiesInsideArea", "IterateTiles",
// "IterateTilesInsideArea", "IterateCollision", and the area test
// "IsEntityInsideArea".
//
// Each walk takes a snapshot of its candidates from the sector index (as
// handles) and tests every candidate again just before its turn, so the
// called public may create, move and delete entities freely: new ones are
// not visited, deleted ones are skipped, moved ones are visited all the
// same.
#include "natives/VoNatives.h"
#include "natives/VoScriptCallback.h"

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoRect64.h"
#include "shell/VoStrings.h"

#include <wx/gdicmn.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// A rectangle for the sector index whose right and bottom edges stay inside
// the integer range, however far out the script put it.
wxRect FitRect(int64_t left, int64_t top, int64_t width, int64_t height)
{
    const int x = ClampToInt(left);
    const int y = ClampToInt(top);
    return wxRect(x, y, ClampToInt(std::min<int64_t>(width, int64_t(std::numeric_limits<int>::max()) - x)),
                  ClampToInt(std::min<int64_t>(height, int64_t(std::numeric_limits<int>::max()) - y)));
}

// The area of a centre and a size: the corner lies half the size (rounded
// toward zero) before the centre.
wxRect AreaRect(cell centreX, cell centreY, cell width, cell height)
{
    return FitRect(int64_t(centreX) - width / 2, int64_t(centreY) - height / 2, width, height);
}

// The optional filters: counter index -1 and an empty property name let
// everything through; the property look-up comes last.
struct VisitFilter {
    cell Counter = -1;
    wxString Property;

    bool Passes(const VoEntity& entity) const
    {
        if (Counter != -1 && entity.CounterIndex != Counter)
            return false;
        return Property.empty() || entity.GetPropertyCount(Property) != 0;
    }
};

std::vector<cell> Handles(const std::vector<VoEntity*>& entities)
{
    std::vector<cell> handles;
    handles.reserve(entities.size());
    for (VoEntity* entity : entities)
        handles.push_back(VoNative::Handle(entity));
    return handles;
}

// One public function of the calling script, run on the caller's own
// machine with an entity handle as its one argument. Every call made counts
// into `calls`; a fault that no native inside the public caught is thrown
// on, for the iterating native's guard.
class ScriptVisit {
public:
    ScriptVisit(const VoNative& n, const wxString& publicName)
        : m_script(n.Script()), m_index(VoFindCallback(m_script, VoNameView(publicName)))
    {
    }

    bool Found() const { return m_index >= 0; }

    void Call(cell handle, cell& calls)
    {
        if (VoRunCallback(*m_script, m_index, {handle}))
            ++calls;
    }

private:
    VoScript* m_script;
    int32_t m_index;
};

// The common walk: every candidate still alive and active that passes the
// native's own test and the filters gets one call.
template <class Test>
void Walk(ScriptVisit& visit, const std::vector<cell>& candidates, const VisitFilter& filter, Test&& test,
          cell& calls)
{
    for (cell handle : candidates) {
        VoEntity* entity = VoNative::EntityOf(handle);
        if (!entity || !entity->Active || !test(*entity) || !filter.Passes(*entity))
            continue;
        visit.Call(handle, calls);
    }
}

// Kind filter 1: animated or interface entities placed in the world; 2:
// interface entities wherever they are; anything else: every entity.
bool KindMatches(const VoEntity& entity, cell kind)
{
    if (kind == 1)
        return entity.Kind != VoEntityKindPlain && entity.PositionType == 0;
    if (kind == 2)
        return entity.Kind == VoEntityKindInterface;
    return true;
}

// Layer -2: every layer.
bool TileMatches(const VoEntity& entity, cell layer)
{
    return entity.Static && (layer == -2 || entity.Layer == layer);
}

// The four category walks: argument 1 is the kind filter of the entities or
// the layer of the tiles; with an area, its centre and size follow; then
// the public, the property name and the counter index.
cell CategoryWalk(const char* functionName, AMX* amx, const cell* params, bool tiles, bool inArea)
{
    return VoNativeGuard(functionName, 0, [&](cell& calls) {
        VoNative n(amx, params);
        const int publicArg = inArea ? 6 : 2;
        ScriptVisit visit(n, n.String(publicArg));
        const VisitFilter filter{n.Arg(publicArg + 2), n.String(publicArg + 1)};
        if (!visit.Found())
            return;
        const int sector = tiles ? WorldSector : DynamicSector;
        std::vector<VoEntity*> found;
        if (inArea)
            TheSectorServer.GetEntitiesInRect(sector, AreaRect(n.Arg(2), n.Arg(3), n.Arg(4), n.Arg(5)), found);
        else
            TheSectorServer.GetAllInSector(sector, found);
        const cell select = n.Arg(1);
        Walk(visit, Handles(found), filter,
             [&](const VoEntity& e) { return tiles ? TileMatches(e, select) : KindMatches(e, select); }, calls);
    });
}

cell VoScript_IterateEntities(AMX* amx, const cell* params)
{
    return CategoryWalk("VoScript_IterateEntities", amx, params, false, false);
}

cell VoScript_IterateEntitiesInsideArea(AMX* amx, const cell* params)
{
    return CategoryWalk("VoScript_IterateEntitiesInsideArea", amx, params, false, true);
}

cell VoScript_IterateTiles(AMX* amx, const cell* params)
{
    return CategoryWalk("VoScript_IterateTiles", amx, params, true, false);
}

cell VoScript_IterateTilesInsideArea(AMX* amx, const cell* params)
{
    return CategoryWalk("VoScript_IterateTilesInsideArea", amx, params, true, true);
}

// Byte `channel` of the pixel at (column, row) of the image; a point off
// the image or off its pixel buffer has nothing (-1).
int PixelByte(const VoRenderImage& image, int64_t column, int64_t row, int channel)
{
    if (!image.Pixels || column < 0 || row < 0 || column >= std::min(image.Width, image.BufferWidth) ||
        row >= std::min(image.Height, image.BufferHeight))
        return -1;
    const uint64_t offset = (uint64_t(row) * uint64_t(image.BufferWidth) + uint64_t(column)) * 4;
    if (image.DataSize != 0 && offset + 4 > image.DataSize)
        return -1;
    return image.Pixels[offset + channel];
}

// Whether the mover's shape (mask alpha 255) laid at the query rectangle
// meets a solid point (mask red 255) of the candidate.
bool MasksTouch(const VoRenderImage& moverMask, const VoRect64& query, const VoEntity& candidate)
{
    const VoRenderImage* mask = candidate.MaskImage;
    if (!mask || !mask->Pixels || !moverMask.Pixels)
        return false;
    const VoRect64 own = VoRect64::Of(candidate.GetX(), candidate.GetY(), mask->Bounds.width, mask->Bounds.height);
    const VoRect64 overlap = own.Intersect(query);
    if (overlap.Empty())
        return false;
    for (int64_t y = overlap.Top; y < overlap.Bottom; ++y) {
        for (int64_t x = overlap.Left; x < overlap.Right; ++x) {
            if (PixelByte(moverMask, x - query.Left, y - query.Top, 3) == 255 &&
                PixelByte(*mask, x - own.Left, y - own.Top, 2) == 255)
                return true;
        }
    }
    return false;
}

// The entities that the mover would touch standing at an offset from where
// it is: a bounding-box candidate is touched by the rectangle alone, any
// other where both masks are solid.
cell VoScript_IterateCollision(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IterateCollision", 0, [&](cell& calls) {
        VoNative n(amx, params);
        VoEntity* mover = n.Entity(1);
        if (!mover || !mover->Image || mover->Layer != 2 || !mover->Collision || !mover->MaskImage)
            return;
        const int64_t width = n.Arg(4) != 0 ? n.Arg(4) : mover->Image->GetWidth();
        const int64_t height = n.Arg(5) != 0 ? n.Arg(5) : mover->Image->GetHeight();
        const VoRect64 query = VoRect64::Of(int64_t(mover->GetX()) + n.Arg(2), int64_t(mover->GetY()) + n.Arg(3), width, height);
        ScriptVisit visit(n, n.String(6));
        const VisitFilter filter{n.Arg(8), n.String(7)};
        if (!visit.Found())
            return;
        std::vector<VoEntity*> found;
        const wxRect area = FitRect(query.Left, query.Top, width, height);
        if (!TheSectorServer.GetEntitiesInRect(CollisionSector, area, found))
            return;
        const cell moverHandle = VoNative::Handle(mover);
        Walk(visit, Handles(found), filter,
             [&](const VoEntity& e) {
                 // Looked up again: an earlier call may have changed the mover.
                 const VoEntity* self = VoNative::EntityOf(moverHandle);
                 if (!e.Collision || e.PositionType != 0 || e.Layer != 2 || &e == self)
                     return false;
                 if (e.BoundingBox)
                     return true;
                 return self && self->MaskImage && MasksTouch(*self->MaskImage, query, e);
             },
             calls);
    });
}

cell VoScript_IsEntityInsideArea(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IsEntityInsideArea", 0, [&](cell& result) {
        VoNative n(amx, params);
        std::vector<VoEntity*> found;
        if (!TheSectorServer.GetEntitiesInRect(DynamicSector, AreaRect(n.Arg(2), n.Arg(3), n.Arg(4), n.Arg(5)), found))
            return;
        if (n.Arg(1) == 0) {
            result = 1;
            return;
        }
        const VoEntity* entity = n.Entity(1);
        result = entity && std::ranges::find(found, entity) != found.end() ? 1 : 0;
    });
}

} // namespace

void VoRegisterIterationNatives()
{
    VoBindNative("IterateEntities", VoScript_IterateEntities);
    VoBindNative("IterateEntitiesInsideArea", VoScript_IterateEntitiesInsideArea);
    VoBindNative("IterateTiles", VoScript_IterateTiles);
    VoBindNative("IterateTilesInsideArea", VoScript_IterateTilesInsideArea);
    VoBindNative("IterateCollision", VoScript_IterateCollision);
    VoBindNative("IsEntityInsideArea", VoScript_IsEntityInsideArea);
}
