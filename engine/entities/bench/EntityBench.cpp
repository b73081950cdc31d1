// Prints the cost of writing and reading entity records (with a few
// properties each) and of the collision test's pixel scan in its worst case:
// two 256 x 256 masks that overlap completely and never touch.

#include "entities/VoEntity.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoBench.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Builds a square mask of size x size pixels, four bytes each: 0, 128, then `red`, then `alpha`,
// with DataSize matching the allocation.
std::unique_ptr<VoRenderImage> Mask(int size, uint8_t red, uint8_t alpha)
{
    auto mask = std::make_unique<VoRenderImage>();
    mask->Width = mask->BufferWidth = size;
    mask->Height = mask->BufferHeight = size;
    mask->ResetVertices();
    mask->DataSize = uint32_t(size * size * 4);
    uint8_t* p = mask->AllocatePixels(mask->DataSize);
    for (int i = 0; i < size * size; ++i) {
        p[i * 4 + 0] = 0;
        p[i * 4 + 1] = 128;
        p[i * 4 + 2] = red;
        p[i * 4 + 3] = alpha;
    }
    return mask;
}

// Times writing 10000 entities, each with one integer, one string and one float property, into one
// buffer, then reading them all back.
void Records()
{
    const int count = 10000;
    std::vector<std::unique_ptr<VoEntity>> entities;
    for (int i = 0; i < count; ++i) {
        auto e = std::make_unique<VoEntity>();
        e->Id = i + 1;
        e->Name = wxString::Format(wxT("entity %d"), i);
        e->Texture = wxT("Images\\Level\\Tree.TGA");
        e->AddPropertyInt(wxT("hits"), i);
        e->AddPropertyString(wxT("say"), wxT("hello"));
        e->AddPropertyFloat(wxT("speed"), 1.5);
        entities.push_back(std::move(e));
    }
    VoWriter out;
    double writeMs = VoMedianMs([&] {
        // Empties the writer first so every timed run writes the same records from an empty
        // buffer, rather than appending to the last run's bytes.
        out.Bytes().clear();
        for (auto& e : entities)
            e->Save(out);
    });
    double readMs = VoMedianMs([&] {
        // A new reader over the finished bytes, so each run reads from the start.
        VoReader in(out.Bytes());
        for (int i = 0; i < count; ++i) {
            VoEntity e;
            e.Load(in);
        }
    });
    // Per entity, milliseconds times 1000 over the count gives microseconds: 20 ms for 10000
    // entities is 2 us each.
    std::printf("entity records: %d entities, %zu bytes; write %.2f ms (%.2f us each), read %.2f ms (%.2f us each)\n",
                count, out.Size(), writeMs, writeMs * 1000 / count, readMs, readMs * 1000 / count);
}

void CollisionScan()
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = image->Height = 256;
    // Both masks hold the same pixels; the mover reads alpha 255 as solid, while the other's red
    // 128 never counts as a hit.
    auto moverMask = Mask(256, 128, 255); // solid everywhere
    auto otherMask = Mask(256, 128, 255); // never solid (red 128)
    VoEntity mover, other;
    // One shared 256 x 256 image gives both entities the same bounds, so every pixel is scanned.
    mover.Image = other.Image = image.get();
    mover.MaskImage = moverMask.get();
    other.MaskImage = otherMask.get();
    const int tests = 100;
    double ms = VoMedianMs([&] {
        for (int i = 0; i < tests; ++i)
            mover.ReportContacts({&other}, 0, 0);
    });
    // For example, 65.536 ms for 100 tests is 0.655 ms per test, which is 10 ns for each of the
    // 65536 pixels.
    std::printf("collision scan: 256 x 256 overlap without contact, %.3f ms per test (%.2f ns per pixel)\n",
                ms / tests, ms * 1e6 / tests / (256.0 * 256.0));
}

} // namespace

int main(int argc, char** argv)
{
    return VoBenchMain(argc, argv, [] {
        Records();
        CollisionScan();
    });
}
