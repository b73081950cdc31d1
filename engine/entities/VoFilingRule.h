#pragma once
// Where the sector index files an entity: its sectors and the cells it
// covers, packed into one key, and whether the key it was filed by still
// holds. Inline: every animation step asks, and most steps leave the
// entity where it was filed.

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"

#include <bit>
#include <bitset>
#include <cstdint>

namespace VoFilingRule {

using SectorSet = std::bitset<SectorCount>;

// The stored size of the entity's image (not the 64 x 64 a model reports),
// 0 x 0 without one.
[[gnu::always_inline]] inline int64_t StoredWidth(const VoEntity* entity)
{
    return entity->Image ? entity->Image->Width : 0;
}

[[gnu::always_inline]] inline int64_t StoredHeight(const VoEntity* entity)
{
    return entity->Image ? entity->Image->Height : 0;
}

// The sectors the entity is filed in, gathered as plain bits: the world or
// the screen; on layer 2, collision and both mask sectors with an image and
// a mask, collision alone with a bounding box; the flagged sector; the
// dynamic one while not static. Without branches: the layer and the flags
// differ from one entity to the next as the walk goes, and would be
// guessed wrong.
[[gnu::always_inline]] inline SectorSet Sectors(const VoEntity* entity)
{
    constexpr auto bit = [](VoSectorNumber sector) { return 1u << sector; };
    constexpr unsigned maskBits = bit(MaskSectorA) | bit(MaskSectorB);
    const auto all = [](bool on) { return 0u - unsigned(on); };
    const unsigned onLayer2 = all(entity->Layer == 2);
    const unsigned masked = all((entity->Image != nullptr) & (entity->MaskImage != nullptr));
    const unsigned boxed = all(entity->BoundingBox);
    unsigned sectors = entity->PositionType == 1 ? bit(ScreenSector) : bit(WorldSector);
    sectors |= onLayer2 & ((masked & maskBits) | ((masked | boxed) & bit(CollisionSector)));
    sectors |= all(entity->IndexFlag) & bit(FlaggedSector);
    sectors |= all(!entity->Static) & bit(DynamicSector);
    return SectorSet(sectors);
}

// The sectors and the cells of a filing in one number, never 0: every
// filing has a sector.
inline uint64_t PackKey(SectorSet sectors, int column0, int row0, int column1, int row1)
{
    return uint64_t(sectors.to_ulong()) | uint64_t(column0) << 8 | uint64_t(row0) << 16 |
           uint64_t(column1) << 24 | uint64_t(row1) << 32;
}

// The first column and row of the cells a key packs.
inline int KeyColumn0(uint64_t key)
{
    return int(key >> 8 & 0xFF);
}

inline int KeyRow0(uint64_t key)
{
    return int(key >> 16 & 0xFF);
}

// The key of the cells the entity covers at (x, y) in `sectors`, packed
// from the cell numbers as they come.
[[gnu::always_inline]] inline uint64_t CoveredKey(const VoEntity* entity, SectorSet sectors,
                                                  int64_t x, int64_t y)
{
    const int64_t right = x + StoredWidth(entity), bottom = y + StoredHeight(entity);
    // Most entities lie well inside the grid: all four ends from 0 to
    // below 8192 (the grid reaches 10240), where no cell number needs its
    // clamp. A power of two: the ends' bits taken together stay below it
    // only when every end does, and a negative end has every high bit.
    constexpr uint64_t Unclamped = 8192;
    static_assert(std::has_single_bit(Unclamped) &&
                  Unclamped <= uint64_t(VoSector::ColumnCount) * VoSector::CellSize &&
                  Unclamped <= uint64_t(VoSector::RowCount) * VoSector::CellSize);
    if ((uint64_t(x) | uint64_t(y) | uint64_t(right) | uint64_t(bottom)) < Unclamped) {
        constexpr uint64_t cell = VoSector::CellSize;
        return uint64_t(sectors.to_ulong()) | uint64_t(x) / cell << 8 | uint64_t(y) / cell << 16 |
               uint64_t(right) / cell << 24 | uint64_t(bottom) / cell << 32;
    }
    return PackKey(sectors, VoSector::ClampIndex(x), VoSector::ClampIndex(y),
                   VoSector::ClampIndex(right), VoSector::ClampIndex(bottom));
}

// Whether a query's own test of the entity's rectangle decides what the
// query takes, so that filing it in more cells than it covers changes no
// answer: an image drawn at its stored size, in a sector the queries test
// by rectangle. Models and scenes are tested by another size, entities
// without an image by 3 x 3, screen entities not at all.
[[gnu::always_inline]] inline bool TestedByRectangle(const VoEntity* entity)
{
    const VoRenderImage* image = entity->Image;
    return image && !entity->HasModel() && !image->Scene && image->Width > 0 && image->Height > 0 &&
           entity->PositionType != 1;
}

// One axis of Loosely, its first cell at `shift` in the keys and its last
// 16 bits on: the cells filed before the first wanted one and after the
// last, none below 0 and one at most in all.
[[gnu::always_inline]] inline bool LooseAxis(uint64_t filed, uint64_t wanted, int shift)
{
    const int before = int(wanted >> shift & 0xFF) - int(filed >> shift & 0xFF);
    const int after = int(filed >> (shift + 16) & 0xFF) - int(wanted >> (shift + 16) & 0xFF);
    return (before | after) >= 0 && before + after <= 1;
}

// Whether an entity filed as `filed` packs may stay there while it covers
// the cells of `wanted`: the same sectors, every wanted cell filed, and at
// most one column and one row more than it covers. An animation whose
// frames differ in size then settles in the cells of its larger frames
// instead of leaving and entering cells at every frame.
[[gnu::always_inline]] inline bool Loosely(uint64_t filed, uint64_t wanted)
{
    return filed != 0 && ((filed ^ wanted) & 0xFF) == 0 && LooseAxis(filed, wanted, 8) &&
           LooseAxis(filed, wanted, 16);
}

// Whether the entity, filed by `filed`, stays where it is filed while its
// fields put it in the cells of `key`.
[[gnu::always_inline]] inline bool Holds(const VoEntity* entity, uint64_t filed, uint64_t key)
{
    return key == filed || (Loosely(filed, key) && TestedByRectangle(entity));
}

// Whether the entity's filing holds at (x, y), the position its getters
// answer: then the index has nothing to do.
[[gnu::always_inline]] inline bool Holds(const VoEntity* entity, int x, int y)
{
    return Holds(entity, entity->Filing.Key, CoveredKey(entity, Sectors(entity), x, y));
}

} // namespace VoFilingRule
