/*
 * Defines the program's one sector index and the cell arithmetic of its grids: the constructor
 * makes one 80 x 80 grid for each category sector, and ClampIndex turns a world coordinate into a
 * cell index inside a grid. The filing methods defined here leave the index as it is, the queries
 * find no entity, and the mask reads answer 128.
 */
#include "level/VoSectorServer.h"

VoSectorServer TheSectorServer;

VoSubSector& VoZSector::SetForLayer(int32_t) { return Set; }

// Division truncates toward zero and the result is then clamped: 300 gives cell 2, 20000 gives 156
// and so 79, and -200 gives -1 and so 0.
int VoSector::ClampIndex(int64_t coordinate)
{
    int64_t index = coordinate / CellSize;
    if (index >= ColumnCount)
        return ColumnCount - 1;
    return index < 0 ? 0 : static_cast<int>(index);
}

VoSectorServer::VoSectorServer() : m_sectors(SectorCount) {}
VoSectorServer::~VoSectorServer() = default;

void VoSectorServer::AddEntity(VoEntity*) {}
void VoSectorServer::RemoveEntity(VoEntity*) {}
void VoSectorServer::Rebuild(bool) {}
bool VoSectorServer::GetEntitiesInRect(int, const wxRect&, std::vector<VoEntity*>&) { return false; }
bool VoSectorServer::GetAllInSector(int, std::vector<VoEntity*>&) { return false; }
VoEntity* VoSectorServer::PickEntityAt(int, int) { return nullptr; }
VoEntity* VoSectorServer::FindEntityAt(const wxRect&, int, int, VoEntity*) { return nullptr; }
VoEntity* VoSectorServer::FindCollisionInRect(const wxRect&, VoEntity*) { return nullptr; }
void VoSectorServer::FindMaskedEntitiesAt(VoEntity*, int* red, int* green) { *red = 128; *green = 128; }
int32_t VoSectorServer::GetMaskValueAt(VoEntity*, int, int) { return 128; }
int VoSectorServer::CompareEntities(VoEntity* const*, VoEntity* const*) { return 0; }
void VoSectorServer::File(VoEntity*, int, const CellRange&) {}
void VoSectorServer::Unfile(VoEntity*, const CellRange&) {}
void VoSectorServer::ClearAll() {}
