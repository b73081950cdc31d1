#pragma once
// Where the sector index has filed an entity. The index alone reads and
// writes it; an entity carries it so that re-filing after a frame step
// costs a comparison when the covered cells stay the same.

#include <cstdint>
#include <vector>

// A block of cells of one sector, both ends included.
struct VoFiledBlock {
    uint8_t Sector = 0;
    uint8_t Column0 = 0, Row0 = 0, Column1 = 0, Row1 = 0;
    bool operator==(const VoFiledBlock&) const = default;
    bool Contains(int sector, int column, int row) const
    {
        return Sector == sector && column >= Column0 && column <= Column1 && row >= Row0 &&
               row <= Row1;
    }
};

struct VoSectorFiling {
    // While the blocks are exactly those of one filing, that filing's
    // sectors and cells packed into one number; 0 otherwise.
    uint64_t Key = 0;
    // Place in the index's list of filed entities, -1 while not filed.
    int32_t Slot = -1;
    // Every block the entity is filed in; blocks of one sector may overlap
    // when the entity was added twice without a removal in between.
    std::vector<VoFiledBlock> Blocks;
};
