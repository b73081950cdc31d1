// The sector index: entities filed by area and category.
#include "entities/VoSectorServer.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoEntityServices.h"
#include "entities/VoFilingRule.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoRect64.h"

#include <wx/gdicmn.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <span>

VoSectorServer TheSectorServer;

namespace {

using VoFilingRule::CoveredKey;
using VoFilingRule::KeyColumn0;
using VoFilingRule::KeyRow0;
using VoFilingRule::SectorSet;

// The entity's own rectangle for the rectangle queries.
wxRect QueryRect(const VoEntity* entity)
{
    const VoRenderImage* image = entity->Image;
    wxSize size(3, 3);
    if (image)
        size = entity->HasModel() || image->Scene ? wxSize(10, 10) : wxSize(image->Width, image->Height);
    return wxRect(VoPositionX(entity), VoPositionY(entity), size.x, size.y);
}

// A mask pixel (blue, green, red, alpha) at a position inside the image, or
// null when the position lies outside the image or its pixel data.
const uint8_t* MaskPixel(const VoRenderImage* mask, int64_t column, int64_t row)
{
    if (!mask || !mask->Pixels || column < 0 || row < 0)
        return nullptr;
    if (column >= std::min(mask->Width, mask->BufferWidth) ||
        row >= std::min(mask->Height, mask->BufferHeight))
        return nullptr;
    uint64_t offset = (uint64_t(row) * uint64_t(mask->BufferWidth) + uint64_t(column)) * 4;
    if (mask->DataSize != 0 && offset + 4 > mask->DataSize)
        return nullptr;
    return mask->Pixels + offset;
}

// How many entries ahead of the test the entities are fetched: first the
// lines of the fields, then, once those have arrived, the lines the
// fields lead to. The test reads no virtual table: the queries wait on
// the entities' lines, and take them as few as they can.
constexpr size_t FetchAhead = 8;

void PrefetchFields(const VoEntity* entity)
{
    __builtin_prefetch(&entity->Id);
    __builtin_prefetch(&entity->Active);
    __builtin_prefetch(&entity->Filing.Key);
}

void PrefetchFurther(const VoEntity* entity)
{
    if (entity->AnimatedPosition())
        __builtin_prefetch(&static_cast<const VoAnimateEntity*>(entity)->ShiftX);
}

// The axes in which a cell of the block opens it.
uintptr_t Opening(const VoFiledBlock& block, int column, int row)
{
    return (column == block.Column0 ? VoCellEntry::FirstColumn : 0) |
           (row == block.Row0 ? VoCellEntry::FirstRow : 0);
}

// From this many entities on, a query's answer is sorted by radix.
constexpr size_t RadixSortFrom = 128;

// A byte of an identifier, counted so that negative identifiers come
// first.
uint32_t RadixDigit(int32_t id, int shift)
{
    return (uint32_t(id) ^ 0x80000000u) >> shift & 0xFFu;
}

} // namespace

VoSector::VoSector()
    : Cells(size_t(ColumnCount) * RowCount)
{
}

VoSectorServer::VoSectorServer()
    : m_sectors(SectorCount)
{
}

VoSectorServer::~VoSectorServer()
{
    // Entities that outlive the index find themselves unfiled.
    ClearAll();
}

VoFiledBlock VoSectorServer::CoveredCells(const VoEntity* entity, int sector)
{
    VoFiledBlock block = CoveredCells(entity, VoPositionX(entity), VoPositionY(entity));
    block.Sector = uint8_t(sector);
    return block;
}

VoFiledBlock VoSectorServer::CoveredCells(const VoEntity* entity, int64_t x, int64_t y)
{
    VoFiledBlock block;
    block.Column0 = uint8_t(VoSector::ClampIndex(x));
    block.Row0 = uint8_t(VoSector::ClampIndex(y));
    block.Column1 = uint8_t(VoSector::ClampIndex(x + VoFilingRule::StoredWidth(entity)));
    block.Row1 = uint8_t(VoSector::ClampIndex(y + VoFilingRule::StoredHeight(entity)));
    return block;
}

// The two bits of a cell entry sit below the entity's address.
static_assert(alignof(VoEntity) >= 4);

void VoSectorServer::Enter(VoEntity* entity, int sector, int column, int row, uintptr_t firsts)
{
    VoSector& grid = m_sectors[sector];
    grid.Cell(column, row).emplace_back(entity, firsts);
    ++grid.Entries;
}

static std::vector<VoCellEntry>::iterator FindEntry(std::vector<VoCellEntry>& cell, const VoEntity* entity)
{
    return std::find_if(cell.begin(), cell.end(),
                        [entity](const VoCellEntry& entry) { return entry.Entity() == entity; });
}

void VoSectorServer::Leave(VoEntity* entity, int sector, int column, int row)
{
    VoSector& grid = m_sectors[sector];
    std::vector<VoCellEntry>& cell = grid.Cell(column, row);
    auto it = FindEntry(cell, entity);
    if (it == cell.end())
        return;
    *it = cell.back();
    cell.pop_back();
    --grid.Entries;
}

void VoSectorServer::MarkOpening(VoEntity* entity, int sector, int column, int row, uintptr_t firsts)
{
    std::vector<VoCellEntry>& cell = m_sectors[sector].Cell(column, row);
    auto it = FindEntry(cell, entity);
    if (it != cell.end())
        it->Mark(firsts);
}

void VoSectorServer::Register(VoEntity* entity)
{
    VoSectorFiling& filing = entity->Filing;
    if (filing.Slot >= 0)
        return;
    filing.Slot = int32_t(m_filedEntities.size());
    m_filedEntities.push_back(entity);
}

// Whether one of the blocks holds the cell of the sector.
static bool Covers(std::span<const VoFiledBlock> blocks, int sector, int column, int row)
{
    for (const VoFiledBlock& block : blocks) {
        if (block.Contains(sector, column, row))
            return true;
    }
    return false;
}

void VoSectorServer::FileBlock(VoEntity* entity, const VoFiledBlock& block)
{
    std::vector<VoFiledBlock>& blocks = entity->Filing.Blocks;
    if (std::find(blocks.begin(), blocks.end(), block) != blocks.end())
        return;
    for (int column = block.Column0; column <= block.Column1; ++column) {
        for (int row = block.Row0; row <= block.Row1; ++row) {
            if (!Covers(blocks, block.Sector, column, row))
                Enter(entity, block.Sector, column, row, Opening(block, column, row));
        }
    }
    blocks.push_back(block);
    Register(entity);
}

void VoSectorServer::AddEntity(VoEntity* entity)
{
    if (entity)
        FileIn(entity, VoFilingRule::Sectors(entity));
}

static uint64_t FilingKey(SectorSet sectors, const VoFiledBlock& cells)
{
    return VoFilingRule::PackKey(sectors, cells.Column0, cells.Row0, cells.Column1, cells.Row1);
}

void VoSectorServer::RemoveEntity(VoEntity* entity)
{
    if (!entity || entity->Filing.Slot < 0)
        return;
    // Every place the entity was filed, even when its position, image,
    // layer, flags or position type changed since: no entry outlives it.
    VoSectorFiling& filing = entity->Filing;
    for (const VoFiledBlock& block : filing.Blocks) {
        for (int column = block.Column0; column <= block.Column1; ++column) {
            for (int row = block.Row0; row <= block.Row1; ++row)
                Leave(entity, block.Sector, column, row);
        }
    }
    filing.Blocks.clear();
    filing.Key = 0;
    VoEntity* last = m_filedEntities.back();
    m_filedEntities[size_t(filing.Slot)] = last;
    last->Filing.Slot = filing.Slot;
    m_filedEntities.pop_back();
    filing.Slot = -1;
}

void VoSectorServer::UpdateEntity(VoEntity* entity)
{
    if (entity)
        UpdateEntity(entity, VoPositionX(entity), VoPositionY(entity));
}

void VoSectorServer::UpdateEntity(VoEntity* entity, int x, int y)
{
    const SectorSet sectors = VoFilingRule::Sectors(entity);
    const uint64_t key = CoveredKey(entity, sectors, x, y);
    const uint64_t filed = entity->Filing.Key;
    // Most steps keep the entity in its cells.
    if (VoFilingRule::Holds(entity, filed, key))
        return;
    MoveFiling(entity, sectors, key, x, y);
}

void VoSectorServer::MoveFiling(VoEntity* entity, SectorSet sectors, uint64_t key, int x, int y)
{
    const VoFiledBlock cells = CoveredCells(entity, x, y);
    std::array<VoFiledBlock, SectorCount> wanted;
    size_t count = 0;
    for (int sector = 0; sector < SectorCount; ++sector) {
        if (sectors.test(sector)) {
            wanted[count] = cells;
            wanted[count++].Sector = uint8_t(sector);
        }
    }
    // Leave the cells that no wanted block covers, enter those that no
    // filed block covered.
    VoSectorFiling& filing = entity->Filing;
    const std::span<const VoFiledBlock> kept(wanted.data(), count);
    std::vector<VoFiledBlock>& filed = filing.Blocks;
    for (const VoFiledBlock& block : filed) {
        for (int column = block.Column0; column <= block.Column1; ++column) {
            for (int row = block.Row0; row <= block.Row1; ++row) {
                if (!Covers(kept, block.Sector, column, row))
                    Leave(entity, block.Sector, column, row);
            }
        }
    }
    // A cell kept from a block that began elsewhere may open the new one.
    const bool sameStart = std::all_of(filed.begin(), filed.end(), [&cells](const VoFiledBlock& block) {
        return block.Column0 == cells.Column0 && block.Row0 == cells.Row0;
    });
    for (const VoFiledBlock& block : kept) {
        for (int column = block.Column0; column <= block.Column1; ++column) {
            for (int row = block.Row0; row <= block.Row1; ++row) {
                const uintptr_t firsts = Opening(block, column, row);
                if (!Covers(filed, block.Sector, column, row))
                    Enter(entity, block.Sector, column, row, firsts);
                else if (firsts != 0 && !sameStart)
                    MarkOpening(entity, block.Sector, column, row, firsts);
            }
        }
    }
    filed.assign(kept.begin(), kept.end());
    filing.Key = key;
    Register(entity);
}

bool VoSectorServer::IsFiled(const VoEntity* entity) const
{
    return entity && entity->Filing.Slot >= 0;
}

void VoSectorServer::ClearAll()
{
    // Only the cells some entity was filed in hold anything.
    for (VoEntity* entity : m_filedEntities) {
        for (const VoFiledBlock& block : entity->Filing.Blocks) {
            VoSector& grid = m_sectors[block.Sector];
            for (int column = block.Column0; column <= block.Column1; ++column) {
                for (int row = block.Row0; row <= block.Row1; ++row)
                    grid.Cell(column, row).clear();
            }
        }
        entity->Filing.Blocks.clear();
        entity->Filing.Slot = -1;
        entity->Filing.Key = 0;
    }
    m_filedEntities.clear();
    for (VoSector& grid : m_sectors)
        grid.Entries = 0;
}

void VoSectorServer::Rebuild(bool clearOnly)
{
    ClearAll();
    if (clearOnly)
        return;
    VoEntityLevel* level = VoEntityLevelOfApp();
    std::vector<BulkEntry>& plan = m_plan;
    plan.clear();
    plan.reserve(level->Tiles.size() + level->Entities.size() + level->Effects.size());
    for (auto& [id, tile] : level->Tiles) {
        SectorSet sectors = VoFilingRule::Sectors(tile);
        sectors.reset(FlaggedSector).reset(DynamicSector);
        plan.push_back({tile, uint8_t(sectors.to_ulong())});
    }
    for (auto& [id, entity] : level->Entities) {
        SectorSet sectors = VoFilingRule::Sectors(entity);
        sectors.set(DynamicSector);
        plan.push_back({entity, uint8_t(sectors.to_ulong())});
    }
    for (auto& [id, effect] : level->Effects)
        plan.push_back({effect, uint8_t(SectorSet().set(WorldSector).to_ulong())});
    FileAll(plan);
    plan.clear();
}

void VoSectorServer::FileAll(std::vector<BulkEntry>& plan)
{
    // Entries are counted per cell, laid out cell by cell in one array, and
    // each cell then takes its run at once: the cells are met in order, not
    // at random. An entity met a second time (kept in two of the level's
    // maps) is filed afterwards, one by one.
    std::vector<uint32_t>& next = m_cellCounts;
    next.assign(size_t(SectorCount) * VoSector::ColumnCount * VoSector::RowCount, 0);
    std::vector<BulkEntry> later;
    const size_t total = PlanBlocks(plan, next, later);
    uint32_t place = 0;
    for (uint32_t& slot : next) {
        const uint32_t count = slot;
        slot = place;
        place += count;
    }
    std::vector<VoCellEntry>& laidOut = m_laidOut;
    laidOut.assign(total, VoCellEntry(nullptr, 0));
    for (const BulkEntry& entry : plan) {
        if (!entry.Entity)
            continue;
        const VoFiledBlock& block = entry.Cells;
        for (int sector = 0; sector < SectorCount; ++sector) {
            if (!SectorSet(entry.Sectors).test(sector))
                continue;
            for (int column = block.Column0; column <= block.Column1; ++column) {
                const size_t first = CellIndex(sector, column, 0);
                for (int row = block.Row0; row <= block.Row1; ++row)
                    laidOut[next[first + size_t(row)]++] = VoCellEntry(entry.Entity, Opening(block, column, row));
            }
        }
    }
    // Each slot now holds the end of its cell's run.
    uint32_t begin = 0;
    for (int sector = 0; sector < SectorCount; ++sector) {
        VoSector& grid = m_sectors[size_t(sector)];
        const uint32_t* end = next.data() + CellIndex(sector, 0, 0);
        for (size_t cell = 0; cell < grid.Cells.size(); ++cell) {
            if (end[cell] == begin)
                continue;
            grid.Cells[cell].insert(grid.Cells[cell].end(), laidOut.begin() + begin, laidOut.begin() + end[cell]);
            grid.Entries += end[cell] - begin;
            begin = end[cell];
        }
    }
    for (const BulkEntry& entry : later)
        FileIn(entry.Entity, SectorSet(entry.Sectors));
}

size_t VoSectorServer::PlanBlocks(std::vector<BulkEntry>& plan, std::vector<uint32_t>& counts,
                                  std::vector<BulkEntry>& later)
{
    size_t total = 0;
    for (BulkEntry& entry : plan) {
        VoEntity* entity = entry.Entity;
        if (entity->Filing.Slot >= 0) {
            later.push_back(entry);
            entry.Entity = nullptr;
            continue;
        }
        const VoFiledBlock cells = CoveredCells(entity, 0);
        entry.Cells = cells;
        const SectorSet sectors(entry.Sectors);
        VoSectorFiling& filing = entity->Filing;
        filing.Blocks.clear();
        filing.Blocks.reserve(sectors.count());
        for (int sector = 0; sector < SectorCount; ++sector) {
            if (!sectors.test(sector))
                continue;
            VoFiledBlock block = cells;
            block.Sector = uint8_t(sector);
            filing.Blocks.push_back(block);
            for (int column = block.Column0; column <= block.Column1; ++column) {
                const size_t first = CellIndex(sector, column, 0);
                for (int row = block.Row0; row <= block.Row1; ++row)
                    ++counts[first + size_t(row)];
            }
            total += size_t(block.Column1 - block.Column0 + 1) * size_t(block.Row1 - block.Row0 + 1);
        }
        filing.Key = FilingKey(sectors, cells);
        Register(entity);
    }
    return total;
}

size_t VoSectorServer::CellIndex(int sector, int column, int row)
{
    return (size_t(sector) * VoSector::ColumnCount + size_t(column)) * VoSector::RowCount + size_t(row);
}

void VoSectorServer::FileIn(VoEntity* entity, std::bitset<SectorCount> sectors)
{
    const VoFiledBlock cells = CoveredCells(entity, 0);
    const uint64_t key = FilingKey(sectors, cells);
    VoSectorFiling& filing = entity->Filing;
    if (VoFilingRule::Holds(entity, filing.Key, key))
        return;
    const bool fresh = filing.Blocks.empty();
    for (int sector = 0; sector < SectorCount; ++sector) {
        if (!sectors.test(sector))
            continue;
        VoFiledBlock block = cells;
        block.Sector = uint8_t(sector);
        FileBlock(entity, block);
    }
    filing.Key = fresh ? key : 0;
}

bool VoSectorServer::Collect(int sector, const wxRect* area, std::vector<VoEntity*>& out)
{
    if (sector < 0 || sector >= SectorCount)
        return false;
    VoSector& grid = m_sectors[sector];
    if (grid.Entries == 0)
        return false;
    int column0 = 0, row0 = 0, column1 = VoSector::ColumnCount - 1, row1 = VoSector::RowCount - 1;
    if (area) {
        column0 = VoSector::ClampIndex(area->x);
        row0 = VoSector::ClampIndex(area->y);
        column1 = VoSector::ClampIndex(int64_t(area->x) + area->width);
        row1 = VoSector::ClampIndex(int64_t(area->y) + area->height);
    }
    // The entries met first, then each tested while the entities a few
    // places on are fetched: the entities lie all over memory, and the
    // test is a short read of each.
    std::vector<Met>& met = m_met;
    met.clear();
    // Past the query's first column (row), only a cell that opens its
    // entity's block in that axis can be where the entity is taken.
    for (int column = column0; column <= column1; ++column) {
        for (int row = row0; row <= row1; ++row) {
            const uintptr_t firsts = (column > column0 ? VoCellEntry::FirstColumn : 0) |
                                     (row > row0 ? VoCellEntry::FirstRow : 0);
            for (const VoCellEntry& entry : grid.Cell(column, row)) {
                if (entry.Opens(firsts))
                    met.push_back({entry.Entity(), uint8_t(column), uint8_t(row)});
            }
        }
    }
    std::vector<Found>& taken = m_found;
    taken.clear();
    // An entity filed in one block is taken in the first cell of its block
    // that the query meets; one filed in overlapping blocks (added twice
    // without a removal) is taken wherever met and reported once after
    // the sort.
    bool repeats = false;
    const size_t count = met.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + 2 * FetchAhead < count)
            PrefetchFields(met[i + 2 * FetchAhead].Entity);
        if (i + FetchAhead < count)
            PrefetchFurther(met[i + FetchAhead].Entity);
        const Met& entry = met[i];
        VoEntity* entity = entry.Entity;
        const uint64_t key = entity->Filing.Key;
        if (key == 0) {
            repeats = true;
        } else if (entry.Column != std::max(column0, KeyColumn0(key)) ||
                   entry.Row != std::max(row0, KeyRow0(key))) {
            continue;
        }
        if (!entity->Active)
            continue;
        if (area && entity->PositionType != 1 && VoOverlapOf(QueryRect(entity), *area).Empty())
            continue;
        taken.push_back({entity->Id, entity});
    }
    SortFound(taken, m_sorted);
    auto end = repeats ? std::unique(taken.begin(), taken.end(),
                                     [](const Found& a, const Found& b) { return a.Entity == b.Entity; })
                       : taken.end();
    for (auto it = taken.begin(); it != end; ++it)
        out.push_back(it->Entity);
    return taken.begin() != end;
}

void VoSectorServer::SortFound(std::vector<Found>& found, std::vector<Found>& spare)
{
    auto less = [](const Found& a, const Found& b) {
        return a.Id != b.Id ? a.Id < b.Id : a.Entity < b.Entity;
    };
    // A few are sorted by comparison; many by their identifiers' bytes,
    // lowest first, each pass keeping the order of the one before, so
    // that equal identifiers stay in the order met and are then put in
    // address order.
    if (found.size() < RadixSortFrom) {
        std::sort(found.begin(), found.end(), less);
        return;
    }
    spare.resize(found.size());
    // The four bytes are counted in one read.
    std::array<std::array<uint32_t, 256>, 4> digitCounts{};
    for (const Found& f : found) {
        for (int digit = 0; digit < 4; ++digit)
            ++digitCounts[size_t(digit)][RadixDigit(f.Id, digit * 8)];
    }
    for (int shift = 0; shift < 32; shift += 8) {
        std::array<uint32_t, 256>& counts = digitCounts[size_t(shift / 8)];
        // A byte that all share changes nothing.
        if (counts[RadixDigit(found.front().Id, shift)] == found.size())
            continue;
        uint32_t place = 0;
        for (uint32_t& c : counts) {
            const uint32_t n = c;
            c = place;
            place += n;
        }
        for (const Found& f : found)
            spare[counts[RadixDigit(f.Id, shift)]++] = f;
        found.swap(spare);
    }
    for (auto run = found.begin(); run != found.end();) {
        auto next = run + 1;
        while (next != found.end() && next->Id == run->Id)
            ++next;
        if (next - run > 1)
            std::sort(run, next, less);
        run = next;
    }
}

bool VoSectorServer::GetEntitiesInRect(int sector, const wxRect& area, std::vector<VoEntity*>& out)
{
    return Collect(sector, &area, out);
}

bool VoSectorServer::GetAllInSector(int sector, std::vector<VoEntity*>& out)
{
    return Collect(sector, nullptr, out);
}

int VoSectorServer::CompareEntities(VoEntity* const* a, VoEntity* const* b)
{
    if (!a || !b || !*a || !*b)
        return 0;
    int64_t dz = int64_t((*b)->GetZ()) - (*a)->GetZ();
    if (dz == 0)
        dz = int64_t((*b)->Id) - (*a)->Id;
    return dz < 0 ? -1 : dz > 0 ? 1 : 0;
}

VoEntity* VoSectorServer::PickEntityAt(int x, int y)
{
    std::vector<VoEntity*> found;
    GetEntitiesInRect(WorldSector, wxRect(x, y, 1, 1), found);
    std::stable_sort(found.begin(), found.end(), [](VoEntity* a, VoEntity* b) {
        return CompareEntities(&a, &b) < 0;
    });
    VoEntityLevel* level = VoEntityLevelOfApp();
    for (VoEntity* entity : found) {
        VoRenderImage* image = entity->Image;
        if (entity->PositionType != 0 || entity->Static || !image)
            continue;
        VoRenderImage* own = image;
        if (image->TextureOwnerId != image->ImageId && image->TextureOwnerId != -1) {
            auto it = level->ImagesById.find(image->TextureOwnerId);
            image = it == level->ImagesById.end() ? nullptr : it->second;
        }
        if (!image)
            continue;
        if (!image->Pixels) {
            if (image->CoreModel || image->Scene)
                return entity;
            continue;
        }
        int64_t column = int64_t(x) + own->StartPosX - entity->GetX();
        int64_t row = int64_t(y) + own->StartPosY - entity->GetY();
        const uint8_t* pixel = MaskPixel(image, column, row);
        if (pixel && pixel[3] != 0)
            return entity;
    }
    return nullptr;
}

VoEntity* VoSectorServer::FindEntityAt(const wxRect& area, int, int, VoEntity* entity)
{
    if (!entity || !entity->Collision || (!entity->MaskImage && !entity->BoundingBox))
        return nullptr;
    std::vector<VoEntity*> found;
    GetEntitiesInRect(CollisionSector, area, found);
    VoEntity* result = nullptr;
    for (VoEntity* candidate : found) {
        if (!candidate || !candidate->Collision || candidate->PositionType != 0 ||
            candidate == entity || candidate->Layer != 2)
            continue;
        if (result && candidate->Static)
            continue;
        result = candidate;
    }
    return result;
}

// The querying entity's shape at a point of the query rectangle: its mask
// placed at the rectangle's corner, where alpha 255 counts; without mask
// pixels, an entity colliding by its bounding box fills the whole
// rectangle. Points beyond its mask are outside the shape.
static bool InQueryShape(const VoEntity* entity, const wxRect& area, int64_t x, int64_t y)
{
    const VoRenderImage* mask = entity->MaskImage;
    if (!mask || !mask->Pixels)
        return entity->BoundingBox;
    const uint8_t* pixel = MaskPixel(mask, x - area.x, y - area.y);
    return pixel && pixel[3] == 255;
}

VoEntity* VoSectorServer::FindCollisionAt(const wxRect& area, VoEntity* entity)
{
    if (!entity || !entity->Collision || (!entity->MaskImage && !entity->BoundingBox))
        return nullptr;
    std::vector<VoEntity*> found;
    GetEntitiesInRect(CollisionSector, area, found);
    for (VoEntity* candidate : found) {
        if (!candidate->Collision || candidate->PositionType != 0 || candidate == entity)
            continue;
        if (candidate->BoundingBox)
            return candidate;
        const VoRenderImage* mask = candidate->MaskImage;
        if (!mask || !mask->Pixels)
            continue;
        const wxRect placed(candidate->GetX() + mask->Bounds.x, candidate->GetY() + mask->Bounds.y,
                            mask->Bounds.width, mask->Bounds.height);
        const VoRect64 overlap = VoOverlapOf(placed, area);
        for (int64_t y = overlap.Top; y < overlap.Bottom; ++y) {
            for (int64_t x = overlap.Left; x < overlap.Right; ++x) {
                if (!InQueryShape(entity, area, x, y))
                    continue;
                const uint8_t* other = MaskPixel(mask, x - placed.x, y - placed.y);
                if (other && other[2] != 128)
                    return candidate;
            }
        }
    }
    return nullptr;
}

void VoSectorServer::FindMaskedEntitiesAt(VoEntity* entity, int* red, int* green)
{
    *red = 128;
    *green = 128;
    if (!entity)
        return;
    int64_t px = int64_t(entity->GetX()) + entity->HotspotX;
    int64_t py = int64_t(entity->GetY()) + entity->HotspotY;
    std::vector<VoEntity*> found;
    GetEntitiesInRect(DynamicSector, wxRect(int(px), int(py), 1, 1), found);
    for (VoEntity* candidate : found) {
        const VoRenderImage* mask = candidate->MaskImage;
        if (!candidate->Collision || !mask || !mask->Pixels || candidate->PositionType != 0 ||
            candidate->BoundingBox)
            continue;
        const uint8_t* pixel = MaskPixel(mask, px - candidate->GetX(), py - candidate->GetY());
        if (!pixel)
            continue;
        int r = pixel[2] == 255 ? 128 : pixel[2];
        int g = pixel[1];
        if ((r > 128 && r > *red) || (r < 128 && r < *red))
            *red = r;
        if ((g > 128 && g > *green) || (g < 128 && g < *green))
            *green = g;
    }
}

int32_t VoSectorServer::GetMaskValueAt(VoEntity* entity, int x, int y)
{
    if (!entity || !entity->Collision || entity->PositionType != 0)
        return 128;
    const VoRenderImage* image = entity->Image;
    wxRect own(entity->GetX(), entity->GetY(), image ? image->GetWidth() : 1,
               image ? image->GetHeight() : 1);
    if (!own.Contains(x, y))
        return 128;
    if (entity->BoundingBox)
        return 255;
    const uint8_t* pixel =
        MaskPixel(entity->MaskImage, int64_t(x) - entity->GetX(), int64_t(y) - entity->GetY());
    return pixel ? pixel[2] : 128;
}
