#pragma once
// The sector index: the level's entities filed by area and category in
// seven grids of 80 x 80 cells of 128 x 128 world units, for drawing,
// picking, collision and the script queries.

#include <array>
#include <bitset>
#include <cstdint>
#include <unordered_map>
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

// One cell's set of entities by identifier (not owned).
class VoSubSector {
public:
    virtual ~VoSubSector() = default;
    std::unordered_map<int32_t, VoEntity*> Entities;
};

// A cell: one entity set serves every layer.
class VoZSector {
public:
    virtual ~VoZSector() = default;
    VoSubSector& SetForLayer(int32_t layer);
    VoSubSector Set;
};

class VoYSector {
public:
    static constexpr int CellCount = 80;
    virtual ~VoYSector() = default;
    std::array<VoZSector, CellCount> Cells;
};

class VoSector {
public:
    static constexpr int ColumnCount = 80;
    static constexpr int CellSize = 128;
    virtual ~VoSector() = default;
    // Cell index of a world coordinate, clamped into the grid.
    static int ClampIndex(int64_t coordinate);
    VoZSector& Cell(int column, int row) { return Columns[column].Cells[row]; }
    std::array<VoYSector, ColumnCount> Columns;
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
    void Rebuild(bool clearOnly);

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
    // A block of cells of one sector, both ends included.
    struct CellRange {
        int Sector;
        int Column0, Row0, Column1, Row1;
        bool operator==(const CellRange&) const = default;
    };
    static CellRange CoveredCells(const VoEntity* entity, int sector);
    void File(VoEntity* entity, int sector);
    void FileCells(VoEntity* entity, const CellRange& cells);
    void FileIn(VoEntity* entity, std::bitset<SectorCount> sectors);
    void Unfile(const VoEntity* entity, const CellRange& cells);
    void ClearAll();
    // Active entities of the sector met by the area (all of them without an
    // area), each once.
    bool Collect(int sector, const wxRect* area, std::vector<VoEntity*>& out);

    std::vector<VoSector> m_sectors;
    std::vector<VoEntity*> m_scratch;
    // Where each entity has been filed, so that removal finds every entry
    // even after the entity changed what its filing depends on.
    std::unordered_map<const VoEntity*, std::vector<CellRange>> m_filed;
};

// The one sector index of the program.
extern VoSectorServer TheSectorServer;
