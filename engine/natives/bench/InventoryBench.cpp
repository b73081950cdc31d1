// Prints what inventories cost: adding items, counting an inventory of many
// items (kept by the inventory, no walk), and the one walk a count makes
// after some entity was freed.

#include "entities/VoEntity.h"
#include "entities/VoInventory.h"
#include "script/VoObjectHandles.h"
#include "shell/VoApp.h"

#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

template <typename Work>
double MedianMs(Work work)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

void Inventories(int items)
{
    std::vector<std::unique_ptr<VoEntity>> entities;
    for (int i = 0; i < items; ++i) {
        entities.push_back(std::make_unique<VoEntity>());
        entities.back()->Id = i + 1;
    }
    VoInventory inventory;
    const double addMs = MedianMs([&] {
        for (auto& e : entities)
            inventory.Add(*e);
    });
    const int counts = 100000;
    size_t total = 0;
    const double countMs = MedianMs([&] {
        for (int i = 0; i < counts; ++i)
            total += inventory.Count();
    });
    // Every run frees one entity that is in no inventory: the next count
    // walks the items once.
    const double walkMs = MedianMs([&] {
        VoEntity* other = new VoEntity();
        VoObjectHandles::Acquire(other); // a handle, retired with the entity
        delete other;
        total += inventory.Count();
    });
    std::printf("inventory of %d items: add %.3f us each, count %.4f us, count after a free %.3f ms (%zu)\n", items,
                addMs * 1000 / items, countMs * 1000 / counts, walkMs, total % 10);
}

} // namespace

int main(int argc, char** argv)
{
    wxApp::SetInstance(new VoApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return 1;
    }
    for (int items : {10, 1000, 100000})
        Inventories(items);
    wxEntryCleanup();
    return 0;
}
