#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "level/VoSectorServer.h"
#include "render/VoRenderImage.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <functional>

namespace {

uint32_t Opaque(int, int) { return 0xFF000000u; }
// Mask pixel: alpha 255, red 200, green 60, blue 0.
uint32_t RedGreenMask(int, int) { return 0xFFC83C00u; }
uint32_t WhiteMask(int, int) { return 0xFFFFFF00u; }
uint32_t NeutralMask(int, int) { return 0xFF808000u; }

VoEntity* Put(VoLevel& level, int x, int y, VoRenderImage* image = nullptr,
              VoRenderImage* mask = nullptr)
{
    auto* entity = new VoEntity();
    entity->Id = level.NextId++;
    entity->X = x;
    entity->Y = y;
    entity->Image = image;
    entity->MaskImage = mask;
    entity->Static = false;
    level.Entities[entity->Id] = entity;
    return entity;
}

std::vector<VoEntity*> InRect(int sector, int x, int y, int w, int h)
{
    std::vector<VoEntity*> out;
    TheSectorServer.GetEntitiesInRect(sector, wxRect(x, y, w, h), out);
    return out;
}

bool Holds(int sector, const VoEntity* entity)
{
    std::vector<VoEntity*> out;
    TheSectorServer.GetAllInSector(sector, out);
    return std::find(out.begin(), out.end(), entity) != out.end();
}

// A screen-fixed entity is returned by a rectangle query whatever its own
// rectangle, so it shows exactly which cells it is filed in.
bool FiledAt(const VoEntity* entity, int x, int y)
{
    auto found = InRect(ScreenSector, x, y, 0, 0);
    return std::find(found.begin(), found.end(), entity) != found.end();
}

} // namespace

TEST(SectorServer, CellIndexesClampAtTheGridEdges)
{
    struct Case { int64_t coordinate; int index; } cases[] = {
        {-127, 0}, {-50, 0}, {-100000, 0}, {0, 0}, {127, 0}, {128, 1},
        {10239, 79}, {10240, 79}, {20000, 79}, {INT32_MAX, 79},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoSector::ClampIndex(c.coordinate), c.index) << c.coordinate;
}

TEST(SectorServer, CoveredCellsFollowPositionAndStoredImageSize)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* wide = AddPixelImage(level, "wide", 100, 10, Opaque);
    VoRenderImage* cell = AddPixelImage(level, "cell", 128, 10, Opaque);

    VoEntity* left = Put(level, -50, 0, wide);
    left->PositionType = 1;
    VoEntity* far = Put(level, 20000, 0);
    far->PositionType = 1;
    VoEntity* border = Put(level, 0, 300, cell);
    border->PositionType = 1;
    for (VoEntity* e : {left, far, border})
        TheSectorServer.AddEntity(e);

    EXPECT_TRUE(FiledAt(left, 10, 10));
    EXPECT_FALSE(FiledAt(left, 130, 10));
    EXPECT_TRUE(FiledAt(far, 79 * 128 + 5, 10));
    EXPECT_FALSE(FiledAt(far, 78 * 128 + 5, 10));
    // The last column is (x + width) / 128: a right edge on the border
    // reaches into the next column.
    EXPECT_TRUE(FiledAt(border, 130, 300));
    EXPECT_FALSE(FiledAt(border, 260, 300));
}

TEST(SectorServer, CategoriesOfTheFilingRule)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 8, 8, Opaque);
    VoRenderImage* mask = AddPixelImage(level, "m", 8, 8, NeutralMask);

    VoEntity* masked = Put(level, 0, 0, image, mask);
    VoEntity* upper = Put(level, 0, 0, image, mask);
    upper->Layer = 3;
    VoEntity* box = Put(level, 0, 0);
    box->BoundingBox = true;
    VoEntity* flagged = Put(level, 0, 0);
    flagged->IndexFlag = true;
    flagged->Static = true;
    VoEntity* screen = Put(level, 0, 0);
    screen->PositionType = 1;
    for (VoEntity* e : {masked, upper, box, flagged, screen})
        TheSectorServer.AddEntity(e);

    for (int sector : {CollisionSector, MaskSectorA, MaskSectorB})
        EXPECT_TRUE(Holds(sector, masked)) << sector;
    for (int sector : {CollisionSector, MaskSectorA, MaskSectorB})
        EXPECT_FALSE(Holds(sector, upper)) << sector;
    EXPECT_TRUE(Holds(CollisionSector, box));
    EXPECT_FALSE(Holds(MaskSectorA, box));
    EXPECT_TRUE(Holds(FlaggedSector, flagged));
    EXPECT_FALSE(Holds(DynamicSector, flagged));
    EXPECT_TRUE(Holds(DynamicSector, masked));
    EXPECT_TRUE(Holds(ScreenSector, screen));
    EXPECT_FALSE(Holds(WorldSector, screen));
    EXPECT_TRUE(Holds(WorldSector, masked));
}

TEST(SectorServer, RectangleQueriesTestTheOwnRectangle)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 20, 20, Opaque);
    VoEntity* bare = Put(level, 100, 100);
    VoEntity* pictured = Put(level, 500, 500, image);
    VoEntity* inactive = Put(level, 100, 100);
    inactive->Active = false;
    for (VoEntity* e : {bare, pictured, inactive})
        TheSectorServer.AddEntity(e);

    // Without an image an entity is a 3 x 3 square at its position.
    EXPECT_EQ(InRect(WorldSector, 102, 102, 1, 1), std::vector<VoEntity*>{bare});
    EXPECT_TRUE(InRect(WorldSector, 103, 103, 1, 1).empty());
    EXPECT_EQ(InRect(WorldSector, 519, 519, 1, 1), std::vector<VoEntity*>{pictured});
    EXPECT_TRUE(InRect(WorldSector, 520, 500, 5, 5).empty());
    // An entity filed in several cells is reported once.
    EXPECT_EQ(InRect(WorldSector, 0, 0, 1000, 1000).size(), 2u);

    // A model image meets queries as a 10 x 10 square.
    image->Scene = reinterpret_cast<Lib3dsFile*>(&image);
    EXPECT_EQ(InRect(WorldSector, 509, 509, 1, 1), std::vector<VoEntity*>{pictured});
    EXPECT_TRUE(InRect(WorldSector, 510, 510, 1, 1).empty());
    image->Scene = nullptr;
}

TEST(SectorServer, RemovalFindsEntriesAfterTheEntityChanged)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 8, 8, Opaque);
    VoRenderImage* mask = AddPixelImage(level, "m", 8, 8, NeutralMask);
    VoEntity* entity = Put(level, 10, 10, image, mask);
    entity->PositionType = 1;
    TheSectorServer.AddEntity(entity);
    TheSectorServer.AddEntity(entity); // filing twice keeps one entry per cell

    // Changed without being taken out first: layer, position type, place.
    entity->Layer = 5;
    entity->PositionType = 0;
    entity->X = 5000;
    entity->MaskImage = nullptr;
    TheSectorServer.RemoveEntity(entity);
    for (int sector = 0; sector < SectorCount; ++sector)
        EXPECT_FALSE(Holds(sector, entity)) << sector;

    // Removing an entity that is not filed is harmless.
    TheSectorServer.RemoveEntity(entity);
}

TEST(SectorServer, LayersOutsideTheSetRangeShareTheOneSet)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoEntity* high = Put(level, 0, 0);
    high->Layer = 100000;
    VoEntity* low = Put(level, 0, 0);
    low->Layer = -100000;
    TheSectorServer.AddEntity(high);
    TheSectorServer.AddEntity(low);
    EXPECT_EQ(InRect(WorldSector, 0, 0, 2, 2).size(), 2u);
    TheSectorServer.RemoveEntity(high);
    TheSectorServer.RemoveEntity(low);
    EXPECT_TRUE(InRect(WorldSector, 0, 0, 2, 2).empty());
}

TEST(SectorServer, RebuildFilesTheLevelAndClearOnlyForgetsIt)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoEntity* entity = Put(level, 0, 0);
    entity->Static = true; // the entity map is filed as movers regardless
    auto* tile = new VoEntity();
    tile->Id = level.NextId++;
    tile->IndexFlag = true;
    tile->Static = false;
    level.Tiles[tile->Id] = tile;
    auto* effect = new VoEntity();
    effect->Id = level.NextId++;
    effect->PositionType = 1;
    level.Effects[effect->Id] = effect;

    TheSectorServer.Rebuild(false);
    EXPECT_TRUE(Holds(DynamicSector, entity));
    EXPECT_TRUE(Holds(WorldSector, tile));
    EXPECT_FALSE(Holds(FlaggedSector, tile));
    EXPECT_FALSE(Holds(DynamicSector, tile));
    EXPECT_TRUE(Holds(WorldSector, effect));
    EXPECT_FALSE(Holds(ScreenSector, effect));

    TheSectorServer.Rebuild(true);
    std::vector<VoEntity*> out;
    for (int sector = 0; sector < SectorCount; ++sector)
        EXPECT_FALSE(TheSectorServer.GetAllInSector(sector, out)) << sector;
    EXPECT_TRUE(out.empty());
}

TEST(SectorServer, PickTakesTheFrontMostOpaqueEntity)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* solid = AddPixelImage(level, "s", 16, 16, Opaque);
    VoRenderImage* clear = AddPixelImage(level, "c", 16, 16, [](int, int) { return 0u; });
    VoEntity* back = Put(level, 0, 0, solid);
    back->Z = 5;
    VoEntity* front = Put(level, 0, 0, solid);
    front->Z = 7;
    VoEntity* glass = Put(level, 0, 0, clear);
    glass->Z = 9;
    VoEntity* still = Put(level, 0, 0, solid);
    still->Z = 11;
    still->Static = true;
    TheSectorServer.Rebuild(false);
    still->Static = true;
    EXPECT_EQ(TheSectorServer.PickEntityAt(4, 4), front);
    front->Z = 5; // equal z: the higher identifier first
    EXPECT_EQ(TheSectorServer.PickEntityAt(4, 4), front->Id > back->Id ? front : back);
    EXPECT_EQ(TheSectorServer.PickEntityAt(40, 40), nullptr);

    VoEntity* a = back;
    EXPECT_EQ(VoSectorServer::CompareEntities(&a, nullptr), 0);
}

TEST(SectorServer, MaskValuesUnderTheHotspot)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 8, 8, Opaque);
    VoRenderImage* white = AddPixelImage(level, "w", 8, 8, WhiteMask);
    VoRenderImage* coloured = AddPixelImage(level, "c", 8, 8, RedGreenMask);
    VoEntity* mover = Put(level, 0, 0);
    mover->HotspotX = 4;
    mover->HotspotY = 4;
    VoEntity* ground = Put(level, 0, 0, image, white);
    TheSectorServer.Rebuild(false);

    int red = 0, green = 0;
    TheSectorServer.FindMaskedEntitiesAt(mover, &red, &green);
    // A red of 255 counts as 128; a green of 255 does not.
    EXPECT_EQ(red, 128);
    EXPECT_EQ(green, 255);

    ground->MaskImage = coloured;
    TheSectorServer.FindMaskedEntitiesAt(mover, &red, &green);
    EXPECT_EQ(red, 200);
    EXPECT_EQ(green, 60);

    ground->BoundingBox = true; // bounding-box entities give no mask values
    TheSectorServer.FindMaskedEntitiesAt(mover, &red, &green);
    EXPECT_EQ(red, 128);
    EXPECT_EQ(green, 128);
}

TEST(SectorServer, OwnCollisionValue)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 16, 16, Opaque);
    VoRenderImage* smallMask = AddPixelImage(level, "m", 4, 4, RedGreenMask);
    VoEntity* entity = Put(level, 100, 100, image, smallMask);

    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 101, 101), 200);
    // Inside the image but beyond the smaller mask: no value.
    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 110, 110), 128);
    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 99, 101), 128);
    entity->BoundingBox = true;
    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 115, 115), 255);
    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 116, 115), 128);
    entity->PositionType = 1;
    EXPECT_EQ(TheSectorServer.GetMaskValueAt(entity, 101, 101), 128);
}

TEST(SectorServer, CollidersAtARectangle)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 8, 8, Opaque);
    VoRenderImage* mask = AddPixelImage(level, "m", 8, 8, RedGreenMask);
    VoRenderImage* neutral = AddPixelImage(level, "n", 8, 8, NeutralMask);
    VoEntity* mover = Put(level, 0, 0, image, mask);
    VoEntity* wall = Put(level, 100, 100, image, mask);
    wall->Static = true;
    VoEntity* blank = Put(level, 100, 100, image, neutral);
    TheSectorServer.Rebuild(false);
    wall->Static = true;

    wxRect onWall(96, 96, 8, 8);
    // A non-static candidate wins over a static one.
    EXPECT_EQ(TheSectorServer.FindEntityAt(onWall, 0, 0, mover), blank);
    blank->Collision = false;
    EXPECT_EQ(TheSectorServer.FindEntityAt(onWall, 0, 0, mover), wall);
    EXPECT_EQ(TheSectorServer.FindEntityAt(wxRect(300, 300, 4, 4), 0, 0, mover), nullptr);

    // Mask against mask: the wall's red is not 128 under the mover's mask.
    EXPECT_EQ(TheSectorServer.FindCollisionAt(onWall, mover), wall);
    blank->Collision = true;
    wall->Collision = false;
    EXPECT_EQ(TheSectorServer.FindCollisionAt(onWall, mover), nullptr);
    mover->Collision = false;
    EXPECT_EQ(TheSectorServer.FindEntityAt(onWall, 0, 0, mover), nullptr);
}

TEST(SectorServer, UpdateLeavesTheIndexAsRemovalBeforeAndAdditionAfterAChange)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* small = AddPixelImage(level, "small", 100, 10, Opaque);
    VoRenderImage* large = AddPixelImage(level, "large", 300, 200, Opaque);
    struct Case {
        const char* what;
        std::function<void(VoEntity&)> change;
        bool staleEntries;
    };
    const Case cases[] = {
        {"unchanged", [](VoEntity&) {}, false},
        {"moved inside its cells", [](VoEntity& e) { e.X += 5; }, false},
        {"moved to other cells", [](VoEntity& e) { e.X += 200; e.Y += 130; }, false},
        {"filed twice before, then moved", [](VoEntity& e) { e.X = 300; }, true},
        {"kept its place, filed twice before", [](VoEntity&) {}, true},
        {"larger image", [&](VoEntity& e) { e.Image = large; }, false},
        {"no longer static", [](VoEntity& e) { e.Static = false; }, false},
        {"fixed to the world", [](VoEntity& e) { e.PositionType = 0; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two twins: one kept current by removal and addition, the other by
        // the update.
        VoEntity* twins[2];
        for (VoEntity*& e : twins) {
            e = Put(level, 100, 100, small);
            e->PositionType = 1;
            e->Static = true;
            TheSectorServer.AddEntity(e);
            if (c.staleEntries) {
                e->X = 150;
                TheSectorServer.AddEntity(e);
                e->X = 100;
            }
        }
        TheSectorServer.RemoveEntity(twins[0]);
        c.change(*twins[0]);
        TheSectorServer.AddEntity(twins[0]);
        c.change(*twins[1]);
        TheSectorServer.UpdateEntity(twins[1]);

        for (int column = 0; column < 6; ++column) {
            for (int row = 0; row < 4; ++row) {
                const int x = 64 + column * 128, y = 64 + row * 128;
                EXPECT_EQ(FiledAt(twins[1], x, y), FiledAt(twins[0], x, y)) << x << ", " << y;
            }
        }
        for (int sector : {WorldSector, DynamicSector, ScreenSector})
            EXPECT_EQ(Holds(sector, twins[1]), Holds(sector, twins[0])) << sector;
        // Both leave the index completely.
        for (VoEntity* e : twins) {
            TheSectorServer.RemoveEntity(e);
            EXPECT_FALSE(Holds(WorldSector, e) || Holds(ScreenSector, e) || Holds(DynamicSector, e));
            level.Entities.erase(e->Id);
            delete e;
        }
    }
}
