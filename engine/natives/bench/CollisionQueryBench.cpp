// Prints what the collision queries cost over a level of many terrain
// entities: the collision value at a point, the terrain in a rectangle,
// and the mask-against-mask query of an entity laid at a place.

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include <wx/gdicmn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// A 64 x 64 mask: alpha 255 in a disc, red 200 (a collision value) in it
// and 128 (none) around it.
std::unique_ptr<VoRenderImage> DiscMask()
{
    // The pixel bytes are blue, green, red and alpha, so byte 2 holds the collision value and byte
    // 3 the alpha.
    auto mask = std::make_unique<VoRenderImage>();
    mask->Width = mask->Height = mask->BufferWidth = mask->BufferHeight = 64;
    mask->DataSize = 64 * 64 * 4;
    mask->AllocatePixels(mask->DataSize);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            // The disc is strictly inside radius 30 about (32, 32): (32, 3) is in because 29² =
            // 841 < 900, while (32, 2) is out because 900 is not less than 900.
            const bool in = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 30 * 30;
            const uint8_t pixel[4] = {0, 0, uint8_t(in ? 200 : 128), uint8_t(in ? 255 : 0)};
            std::memcpy(mask->Pixels + (y * 64 + x) * 4, pixel, 4);
        }
    }
    mask->ResetVertices();
    return mask;
}

void Queries(int terrain)
{
    std::unique_ptr<VoRenderImage> mask = DiscMask();
    std::vector<std::unique_ptr<VoEntity>> entities;
    // The fixed seed 7 gives every run the same placement and the same query points.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, 10000);
    for (int i = 0; i < terrain; ++i) {
        auto e = std::make_unique<VoEntity>();
        e->Id = i + 1;
        e->X = place(random);
        e->Y = place(random);
        // Every entity shares the single mask owned by `mask`, so none of them owns an image.
        e->Image = e->MaskImage = mask.get();
        e->Static = false;
        TheSectorServer.AddEntity(e.get());
        entities.push_back(std::move(e));
    }
    VoEntity mover;
    // The mover is never filed in the sector server; it only supplies the shape that is queried.
    mover.Id = terrain + 1;
    mover.Image = mover.MaskImage = mask.get();
    const int queries = 10000;
    std::vector<wxPoint> at;
    for (int i = 0; i < queries; ++i)
        at.emplace_back(place(random), place(random));
    size_t found = 0;
    const double valueMs = VoMedianMs([&] {
        for (const wxPoint& p : at)
            found += TheSectorServer.GetMaskValueAt(entities[size_t(p.x) % entities.size()].get(), p.x, p.y) != 128;
    });
    const double rectMs = VoMedianMs([&] {
        for (const wxPoint& p : at)
            found += TheSectorServer.FindEntityAt(wxRect(p.x, p.y, 64, 16), 0, 0, &mover) != nullptr;
    });
    const double maskMs = VoMedianMs([&] {
        for (const wxPoint& p : at)
            found += TheSectorServer.FindCollisionAt(wxRect(p.x, p.y, 64, 64), &mover) != nullptr;
    });
    // The median milliseconds for all queries, times 1000 and divided by the query count, gives
    // microseconds per query; found % 10 is printed so the results are used.
    std::printf("%d terrain entities: value at a point %.3f us, terrain in a 64 x 16 strip %.3f us, "
                "64 x 64 mask laid on terrain %.3f us (%zu)\n",
                terrain, valueMs * 1000 / queries, rectMs * 1000 / queries, maskMs * 1000 / queries, found % 10);
    // The sector index is rebuilt and the shared-mask pointers are cleared before the locals that
    // hold the entities and the mask are destroyed.
    TheSectorServer.Rebuild(true);
    mover.Image = mover.MaskImage = nullptr;
    for (auto& e : entities)
        e->Image = e->MaskImage = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        // Each size runs on fresh terrain, because the previous call cleared the index before
        // returning.
        for (int terrain : {100, 2000, 20000})
            Queries(terrain);
    });
}
