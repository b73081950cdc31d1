#include "LevelTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <functional>
#include <random>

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
    // A rectangle reaching past the last coordinate still ends where it ends.
    VoEntity* far = Put(level, INT32_MAX - 10, 500, image);
    TheSectorServer.AddEntity(far);
    EXPECT_EQ(InRect(WorldSector, INT32_MAX - 5, 505, 1, 1), std::vector<VoEntity*>{far});
    EXPECT_TRUE(InRect(WorldSector, INT32_MAX - 30, 505, 20, 1).empty());
    TheSectorServer.RemoveEntity(far);
    // An entity filed in several cells is reported once.
    EXPECT_EQ(InRect(WorldSector, 0, 0, 1000, 1000).size(), 2u);

    // A model image meets queries as a 10 x 10 square.
    image->Scene = reinterpret_cast<Lib3dsFile*>(&image);
    EXPECT_EQ(InRect(WorldSector, 509, 509, 1, 1), std::vector<VoEntity*>{pictured});
    EXPECT_TRUE(InRect(WorldSector, 510, 510, 1, 1).empty());
    image->Scene = nullptr;
}

// The queries test the rectangle at the position the getters answer: the
// animated kinds add their frames' shifts (truncated), the others do not.
TEST(SectorServer, RectangleQueriesTestThePositionTheGettersAnswer)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "i", 20, 20, Opaque);
    const struct {
        const char* Kind;
        std::function<VoEntity*()> Make;
        int ExpectedX, ExpectedY;
    } cases[] = {
        {"plain", [] { return new VoEntity(); }, 1000, 2000},
        {"animated", [] { return new VoAnimateEntity(); }, 1300, 1999},
        {"interface", [] { return new VoInterfaceEntity(); }, 1300, 1999},
    };
    for (const auto& c : cases) {
        VoEntity* entity = c.Make();
        entity->Id = level.NextId++;
        entity->X = 1000;
        entity->Y = 2000;
        entity->PositionType = 0;
        entity->Image = image;
        level.Entities[entity->Id] = entity;
        if (auto* animated = entity->AsAnimated()) {
            animated->ShiftX = 300.9f;
            animated->ShiftY = -0.5f;
        }
        ASSERT_EQ(entity->GetX(), c.ExpectedX) << c.Kind;
        ASSERT_EQ(entity->GetY(), c.ExpectedY) << c.Kind;
        TheSectorServer.AddEntity(entity);
        EXPECT_EQ(InRect(WorldSector, c.ExpectedX + 19, c.ExpectedY + 19, 1, 1),
                  std::vector<VoEntity*>{entity})
            << c.Kind;
        EXPECT_TRUE(InRect(WorldSector, c.ExpectedX + 20, c.ExpectedY + 20, 1, 1).empty())
            << c.Kind;
        TheSectorServer.RemoveEntity(entity);
    }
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

namespace {

// What the index must answer, worked out entity by entity: an entity is
// filed in a sector's cells that its covered blocks of the moments of its
// filings span (one block, unless it was added again without a removal),
// and a query takes the active ones there that meet the area (screen-fixed
// ones without the geometry test), each once, in identifier order, equal
// identifiers in address order.
struct Block {
    std::bitset<SectorCount> Sectors;
    int Column0, Row0, Column1, Row1;
};

struct Filed {
    VoEntity* Entity;
    std::vector<Block> Blocks;
};

std::bitset<SectorCount> RuleSectors(const VoEntity* e, bool rebuilt)
{
    std::bitset<SectorCount> s;
    if (e->Layer == 2) {
        if (e->Image && e->MaskImage)
            s.set(CollisionSector).set(MaskSectorA).set(MaskSectorB);
        else if (e->BoundingBox)
            s.set(CollisionSector);
    }
    if (e->IndexFlag)
        s.set(FlaggedSector);
    if (rebuilt || !e->Static)
        s.set(DynamicSector);
    s.set(e->PositionType == 1 ? ScreenSector : WorldSector);
    return s;
}

Block BlockNow(const VoEntity* e, bool rebuilt)
{
    const int w = e->Image ? e->Image->Width : 0, h = e->Image ? e->Image->Height : 0;
    return Block{RuleSectors(e, rebuilt), VoSector::ClampIndex(e->X), VoSector::ClampIndex(e->Y),
                 VoSector::ClampIndex(int64_t(e->X) + w), VoSector::ClampIndex(int64_t(e->Y) + h)};
}

Filed FiledNow(VoEntity* e, bool rebuilt)
{
    return Filed{e, {BlockNow(e, rebuilt)}};
}

std::vector<VoEntity*> BruteForce(const std::vector<Filed>& filed, int sector, const wxRect* area)
{
    int c0 = 0, r0 = 0, c1 = 79, r1 = 79;
    if (area) {
        c0 = VoSector::ClampIndex(area->x);
        r0 = VoSector::ClampIndex(area->y);
        c1 = VoSector::ClampIndex(int64_t(area->x) + area->width);
        r1 = VoSector::ClampIndex(int64_t(area->y) + area->height);
    }
    std::vector<VoEntity*> out;
    for (const Filed& f : filed) {
        VoEntity* e = f.Entity;
        const bool met = std::any_of(f.Blocks.begin(), f.Blocks.end(), [&](const Block& b) {
            return b.Sectors.test(sector) && b.Column1 >= c0 && b.Column0 <= c1 && b.Row1 >= r0 &&
                   b.Row0 <= r1;
        });
        if (!met || !e->Active)
            continue;
        if (area && e->PositionType != 1) {
            wxSize size(3, 3);
            if (e->Image)
                size = wxSize(e->Image->Width, e->Image->Height);
            if (!wxRect(e->X, e->Y, size.x, size.y).Intersects(*area))
                continue;
        }
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(), [](VoEntity* a, VoEntity* b) {
        return a->Id != b->Id ? a->Id < b->Id : std::less<VoEntity*>()(a, b);
    });
    return out;
}

// No image, then opaque images from a pixel to wider than five cells.
std::vector<VoRenderImage*> ImagesOfFiveSizes(VoLevel& level)
{
    std::vector<VoRenderImage*> images = {nullptr};
    const int sizes[][2] = {{1, 1}, {40, 30}, {128, 128}, {300, 200}, {700, 90}};
    for (const auto& size : sizes)
        images.push_back(AddPixelImage(level, wxString::Format("b%d", size[0]), size[0], size[1],
                                       Opaque));
    return images;
}

// Every sector's whole content and rectangle queries at random over the
// coordinates from `low` to `high` against the brute-force answers of the
// model.
void ExpectBruteForceAnswers(const std::vector<Filed>& model, std::mt19937& random, int low = -300,
                             int high = 10500)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int sector = 0; sector < SectorCount; ++sector) {
        std::vector<VoEntity*> all;
        TheSectorServer.GetAllInSector(sector, all);
        ASSERT_EQ(all, BruteForce(model, sector, nullptr)) << sector;
        for (int q = 0; q < 60; ++q) {
            const wxRect area(pick(low, high), pick(low, high), pick(0, 900), pick(0, 700));
            std::vector<VoEntity*> found;
            TheSectorServer.GetEntitiesInRect(sector, area, found);
            ASSERT_EQ(found, BruteForce(model, sector, &area))
                << sector << ": " << area.x << ", " << area.y << ", " << area.width << " x "
                << area.height;
        }
    }
}

} // namespace

TEST(SectorServer, AnswersAsABruteForceSearchAfterBulkBuildsAndMoves)
{
    // Entities spread over and beyond the grid, and crowded into a few
    // cells where every move shifts the entries of cells of hundreds.
    struct Case {
        const char* What;
        int Low, High;
        int Rounds;
    } cases[] = {
        {"spread", -600, 10800, 3},
        {"crowded", 0, 600, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        LevelGuard guard;
        VoLevel& level = TestLevel();
        std::mt19937 random(2024);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
        const std::vector<VoRenderImage*> images = ImagesOfFiveSizes(level);
        // Entities in every category.
        auto randomise = [&](VoEntity* e) {
            e->X = pick(c.Low, c.High);
            e->Y = pick(c.Low, c.High);
            e->Image = images[size_t(pick(0, int(images.size()) - 1))];
            e->MaskImage = pick(0, 2) == 0 ? images[2] : nullptr;
            e->Layer = pick(0, 3) == 0 ? 1 : 2;
            e->BoundingBox = pick(0, 3) == 0;
            e->IndexFlag = pick(0, 4) == 0;
            e->Static = pick(0, 1) == 0;
            e->PositionType = pick(0, 9) == 0 ? 1 : 0;
        };
        std::vector<Filed> model;
        for (int i = 0; i < 3000; ++i) {
            VoEntity* e = Put(level, 0, 0);
            randomise(e);
            e->Active = pick(0, 19) != 0;
            // Negative identifiers, and identifiers shared by two entities
            // (answered in address order).
            if (i % 7 == 3)
                e->Id = -e->Id;
            else if (i % 10 == 9)
                e->Id = e->Id - 1;
        }
        auto rebuild = [&] {
            TheSectorServer.Rebuild(false);
            model.clear();
            for (auto& [id, e] : level.Entities)
                model.push_back(FiledNow(e, true));
        };
        auto compare = [&](const char* stage) {
            SCOPED_TRACE(stage);
            ExpectBruteForceAnswers(model, random, c.Low - 300, c.High);
        };
        rebuild();
        compare("bulk build");

        // Moves by small steps (mostly within their cells), jumps and
        // changes of category, kept current by the update, by removal and
        // addition, or by an addition without a removal (the entity is
        // then filed where it was and where it is); entities switched on
        // and off.
        for (int round = 0; round < c.Rounds; ++round) {
            for (Filed& f : model) {
                VoEntity* e = f.Entity;
                if (pick(0, 9) == 0)
                    e->Active = !e->Active;
                const int how = pick(0, 6);
                if (how == 0)
                    continue;
                if (how <= 2) {
                    e->X += pick(-6, 6);
                    e->Y += pick(-6, 6);
                    TheSectorServer.UpdateEntity(e);
                } else if (how == 3) {
                    randomise(e);
                    TheSectorServer.UpdateEntity(e);
                } else if (how <= 5) {
                    TheSectorServer.RemoveEntity(e);
                    randomise(e);
                    TheSectorServer.AddEntity(e);
                } else {
                    e->X += pick(-300, 300);
                    e->Y += pick(-300, 300);
                    TheSectorServer.AddEntity(e);
                    f.Blocks.push_back(BlockNow(e, false));
                    continue;
                }
                f = FiledNow(e, false);
            }
            compare("moved");
        }
        // Removed entities leave every sector.
        std::vector<Filed> kept;
        for (size_t i = 0; i < model.size(); ++i) {
            if (i % 7 == 0)
                TheSectorServer.RemoveEntity(model[i].Entity);
            else
                kept.push_back(model[i]);
        }
        model = kept;
        compare("removed");
        // A second bulk build over the moved entities starts afresh.
        rebuild();
        compare("second bulk build");
    }
}

// A level read from its file is filed in one bulk build: tiles by the
// filing rule without categories 4 and 5, entities always in 5, effects in
// the world sector only; steps afterwards keep the index current.
TEST(SectorServer, AnswersAsABruteForceSearchAfterALevelLoad)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    std::mt19937 random(77);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    const std::vector<VoRenderImage*> images = ImagesOfFiveSizes(level);
    level.SaveImageData = 1;
    for (int i = 0; i < 3000; ++i) {
        auto* e = new VoEntity();
        e->Id = level.NextId++;
        e->X = pick(-600, 10800);
        e->Y = pick(-600, 10800);
        VoRenderImage* image = images[size_t(pick(0, int(images.size()) - 1))];
        VoRenderImage* mask = pick(0, 2) == 0 ? images[2] : nullptr;
        e->ImageId = image ? image->ImageId : -1;
        e->MaskId = mask ? mask->ImageId : -1;
        e->Layer = pick(0, 3) == 0 ? 1 : 2;
        e->BoundingBox = pick(0, 3) == 0;
        e->IndexFlag = pick(0, 4) == 0;
        e->PositionType = pick(0, 9) == 0 ? 1 : 0;
        auto& map = i % 3 == 0 ? level.Tiles : i % 3 == 1 ? level.Entities : level.Effects;
        map[e->Id] = e;
    }
    LoadPackedLevel(level, SavePackedLevel(level), "levels/bulk.lvl");
    ASSERT_EQ(level.Tiles.size() + level.Entities.size() + level.Effects.size(), 3000u);

    std::vector<Filed> model;
    for (auto& [id, tile] : level.Tiles) {
        Filed f = FiledNow(tile, false);
        f.Blocks[0].Sectors.reset(FlaggedSector).reset(DynamicSector);
        model.push_back(f);
    }
    for (auto& [id, entity] : level.Entities)
        model.push_back(FiledNow(entity, true));
    for (auto& [id, effect] : level.Effects) {
        Filed f = FiledNow(effect, false);
        f.Blocks[0].Sectors = std::bitset<SectorCount>().set(WorldSector);
        model.push_back(f);
    }
    for (size_t i = 0; i < model.size(); i += 20)
        model[i].Entity->Active = false;
    {
        SCOPED_TRACE("level load");
        ExpectBruteForceAnswers(model, random);
    }

    // Steps of the entity map's entities, small and large.
    for (Filed& f : model) {
        VoEntity* e = f.Entity;
        if (level.Entities.count(e->Id) == 0 || level.Entities[e->Id] != e || pick(0, 2) == 0)
            continue;
        e->X += pick(0, 1) == 0 ? pick(-6, 6) : pick(-2000, 2000);
        e->Y += pick(-6, 6);
        TheSectorServer.UpdateEntity(e);
        f = FiledNow(e, false);
    }
    SCOPED_TRACE("moved after the load");
    ExpectBruteForceAnswers(model, random);
}

// An entity whose image changes size may stay in cells it no longer covers
// (an animation settles in the cells of its larger frames), but no query
// may answer otherwise than for an entity filed exactly where it is: most
// entities are taken by their own rectangle, while an entity without an
// image (3 x 3 from its position, filed by its position alone), a
// screen-fixed one and a query without area go by the cells.
TEST(SectorServer, ShrunkenEntitiesAnswerAsIfFiledWhereTheyAre)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // At (126, 254): cells 0..1 x 1..2, 0 x 1 and 0 x 1..2.
    VoRenderImage* mid = AddPixelImage(level, "mid", 20, 20, Opaque);
    VoRenderImage* small = AddPixelImage(level, "small", 1, 1, Opaque);
    VoRenderImage* flat = AddPixelImage(level, "flat", 0, 5, Opaque);
    struct Case {
        const char* What;
        std::function<void(VoEntity&)> Change;
        bool AddAgain;
    };
    const Case cases[] = {
        {"smaller frame", [&](VoEntity& e) { e.Image = small; }, false},
        {"smaller frame, added again", [&](VoEntity& e) { e.Image = small; }, true},
        {"smaller frame, moved a little", [&](VoEntity& e) { e.Image = small; e.X += 1; }, false},
        {"smaller frame, moved a cell on", [&](VoEntity& e) { e.Image = small; e.X += 128; }, false},
        {"image taken away", [](VoEntity& e) { e.Image = nullptr; }, false},
        {"image taken away, added again", [](VoEntity& e) { e.Image = nullptr; }, true},
        {"image of no width", [&](VoEntity& e) { e.Image = flat; }, false},
        {"fixed to the screen", [&](VoEntity& e) { e.Image = small; e.PositionType = 1; }, false},
        {"static", [&](VoEntity& e) { e.Image = small; e.Static = true; }, false},
    };
    std::vector<wxRect> areas;
    for (int x = 100; x < 170; ++x) {
        for (int y = 230; y < 300; ++y)
            areas.emplace_back(x, y, 1, 1);
    }
    for (int x = 0; x < 600; x += 9) {
        for (int y = 100; y < 500; y += 9)
            areas.emplace_back(x, y, 7, 3);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        VoEntity* e = Put(level, 126, 254, mid);
        TheSectorServer.AddEntity(e);
        // A cycle of frames ending on the larger one.
        for (VoRenderImage* frame : {small, mid}) {
            e->Image = frame;
            TheSectorServer.UpdateEntity(e);
        }
        // Added again without a removal, it is filed where it was and
        // where it is.
        const Block before = BlockNow(e, false);
        c.Change(*e);
        std::vector<Filed> model = {FiledNow(e, false)};
        if (c.AddAgain) {
            model[0].Blocks.push_back(before);
            TheSectorServer.AddEntity(e);
        } else {
            TheSectorServer.UpdateEntity(e);
        }
        for (int sector = 0; sector < SectorCount; ++sector) {
            std::vector<VoEntity*> all;
            TheSectorServer.GetAllInSector(sector, all);
            EXPECT_EQ(all, BruteForce(model, sector, nullptr)) << sector;
            for (const wxRect& area : areas) {
                std::vector<VoEntity*> found;
                TheSectorServer.GetEntitiesInRect(sector, area, found);
                ASSERT_EQ(found, BruteForce(model, sector, &area))
                    << sector << ": " << area.x << ", " << area.y;
            }
        }
        TheSectorServer.RemoveEntity(e);
        level.Entities.erase(e->Id);
        delete e;
    }
}
