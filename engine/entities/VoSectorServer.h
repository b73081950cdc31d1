#pragma once
// The sector index: the level's entities filed by area and category in
// seven grids of 80 x 80 cells of 128 x 128 world units, for drawing,
// picking, collision and the script queries.

#include "entities/VoSectorFiling.h"

#include <bitset>
#include <cstdint>
#include <vector>

class VoEntity;
class wxRect;

// Category sectors.
enum VoSectorNumber : int {
    WorldSector = 0,
    CollisionSector = 1,
    MaskSectorA = 2,
    MaskSectorB = 3,
    FlaggedSector = 4,
    DynamicSector = 5,
    ScreenSector = 6,
    SectorCount = 7,
};

// An entity filed in a cell (not owned), with whether the cell opens the
// columns and the rows of the block it was entered by. A query takes an
// entity in the first cell of its block that it meets, and passes most of
// the others by these two bits without reading the entity. A bit may stay
// set where the cell no longer opens the block (the query then reads the
// entity to decide); it is never clear where the cell does.
class VoCellEntry {
public:
    static constexpr uintptr_t FirstColumn = 1, FirstRow = 2;
    VoCellEntry(VoEntity* entity, uintptr_t firsts)
        : m_bits(reinterpret_cast<uintptr_t>(entity) | firsts)
    {
    }
    VoEntity* Entity() const { return reinterpret_cast<VoEntity*>(m_bits & ~(FirstColumn | FirstRow)); }
    // Whether the cell opens the block in each of the axes of `firsts`.
    bool Opens(uintptr_t firsts) const { return (m_bits & firsts) == firsts; }
    void Mark(uintptr_t firsts) { m_bits |= firsts; }

private:
    uintptr_t m_bits;
};

// One category sector: a grid of 80 x 80 cells of 128 x 128 world units,
// each cell a flat list of the entities filed there.
class VoSector {
public:
    static constexpr int ColumnCount = 80;
    static constexpr int RowCount = 80;
    static constexpr int CellSize = 128;
    VoSector();
    // Cell index of a world coordinate, clamped into the grid.
    static int ClampIndex(int64_t coordinate)
    {
        // A shift, not a division: a negative coordinate lands in cell 0
        // either way.
        static_assert(CellSize == 128);
        const int64_t index = coordinate >> 7;
        return index >= ColumnCount ? ColumnCount - 1 : index < 0 ? 0 : int(index);
    }
    std::vector<VoCellEntry>& Cell(int column, int row) { return Cells[size_t(column) * RowCount + row]; }
    std::vector<std::vector<VoCellEntry>> Cells;
    // Entries over all cells: a query of an empty sector walks nothing.
    size_t Entries = 0;
};

class VoSectorServer {
public:
    VoSectorServer();
    virtual ~VoSectorServer();
    VoSectorServer(const VoSectorServer&) = delete;
    VoSectorServer& operator=(const VoSectorServer&) = delete;

    void AddEntity(VoEntity* entity);
    void RemoveEntity(VoEntity* entity);
    // Leaves the index as RemoveEntity before a change and AddEntity after
    // it would, touching only the cells the entity entered or left: the
    // animation step files every animated entity anew each frame, and most
    // stay in their cells.
    void UpdateEntity(VoEntity* entity);
    // The same, with the position that the entity's getters answer.
    void UpdateEntity(VoEntity* entity, int x, int y);
    void Rebuild(bool clearOnly);
    // Whether the entity is filed anywhere in the index.
    bool IsFiled(const VoEntity* entity) const;

    bool GetEntitiesInRect(int sector, const wxRect& area, std::vector<VoEntity*>& out);
    bool GetAllInSector(int sector, std::vector<VoEntity*>& out);
    VoEntity* PickEntityAt(int x, int y);
    VoEntity* FindEntityAt(const wxRect& area, int unused1, int unused2, VoEntity* entity);
    // The first terrain candidate in the area that the entity would touch
    // with its mask laid at the area's corner: a bounding-box candidate at
    // once, a masked one where the entity's alpha 255 meets a red other
    // than 128.
    VoEntity* FindCollisionAt(const wxRect& area, VoEntity* entity);
    void FindMaskedEntitiesAt(VoEntity* entity, int* red, int* green);
    int32_t GetMaskValueAt(VoEntity* entity, int x, int y);
    static int CompareEntities(VoEntity* const* a, VoEntity* const* b);

private:
    static VoFiledBlock CoveredCells(const VoEntity* entity, int sector);
    static VoFiledBlock CoveredCells(const VoEntity* entity, int64_t x, int64_t y);
    // Puts the entity in the block's cells that none of its blocks of the
    // same sector covers yet, and records the block. Of an entity filed in
    // overlapping blocks, the first block a query meets holds its cells
    // there, marked by that block: the query still finds the entity.
    void FileBlock(VoEntity* entity, const VoFiledBlock& block);
    void FileIn(VoEntity* entity, std::bitset<SectorCount> sectors);
    // UpdateEntity's move into the cells of `key` at (x, y), in `sectors`.
    void MoveFiling(VoEntity* entity, std::bitset<SectorCount> sectors, uint64_t key, int x, int y);
    void Enter(VoEntity* entity, int sector, int column, int row, uintptr_t firsts);
    void Leave(VoEntity* entity, int sector, int column, int row);
    // Marks the entity's entry in a cell as opening its block in `firsts`.
    void MarkOpening(VoEntity* entity, int sector, int column, int row, uintptr_t firsts);
    void Register(VoEntity* entity);
    void ClearAll();
    // An entity of a rebuild and the sectors to file it in.
    struct BulkEntry {
        VoEntity* Entity;
        uint8_t Sectors;
        // The cells it covers (any sector), once planned.
        VoFiledBlock Cells{};
    };
    // Files the entities of a rebuild into an index that holds none of
    // them.
    void FileAll(std::vector<BulkEntry>& plan);
    // Gives each entity of the plan its blocks and counts its entries per
    // cell; an entity filed already goes to `later`. Answers the entries
    // in all.
    size_t PlanBlocks(std::vector<BulkEntry>& plan, std::vector<uint32_t>& counts,
                      std::vector<BulkEntry>& later);
    // Place of a cell in an array of all cells, sector by sector.
    static size_t CellIndex(int sector, int column, int row);
    // Active entities of the sector met by the area (all of them without an
    // area), each once.
    bool Collect(int sector, const wxRect* area, std::vector<VoEntity*>& out);

    std::vector<VoSector> m_sectors;
    // An entity a query takes, with its identifier for the sort.
    struct Found {
        int32_t Id;
        VoEntity* Entity;
    };
    // A cell entry a query meets, with its cell.
    struct Met {
        VoEntity* Entity;
        uint8_t Column, Row;
    };
    // Sorts by identifier, equal ones by address; `spare` is working space.
    static void SortFound(std::vector<Found>& found, std::vector<Found>& spare);
    std::vector<Met> m_met;
    std::vector<Found> m_found;
    std::vector<Found> m_sorted;
    // Working space of a rebuild, kept to spare allocations.
    std::vector<BulkEntry> m_plan;
    std::vector<uint32_t> m_cellCounts;
    std::vector<VoCellEntry> m_laidOut;
    // Every entity with at least one block, so that a clear reaches the
    // used cells and forgets every entity's blocks.
    std::vector<VoEntity*> m_filedEntities;
};

// The one sector index of the program.
extern VoSectorServer TheSectorServer;
