// Prints what inventories cost: adding items, counting an inventory of many
// items (kept by the inventory, no walk), and the one walk a count makes
// after some entity was freed.

#include "entities/VoEntity.h"
#include "entities/VoInventory.h"
#include "script/VoObjectHandles.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"


#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

void Inventories(int items)
{
    std::vector<std::unique_ptr<VoEntity>> entities;
    for (int i = 0; i < items; ++i) {
        entities.push_back(std::make_unique<VoEntity>());
        entities.back()->Id = i + 1;
    }
    VoInventory inventory;
    const double addMs = VoMedianMs([&] {
        for (auto& e : entities)
            inventory.Add(*e);
    });
    const int counts = 100000;
    size_t total = 0;
    const double countMs = VoMedianMs([&] {
        for (int i = 0; i < counts; ++i)
            total += inventory.Count();
    });
    // Every run frees one entity that is in no inventory: the next count
    // walks the items once.
    const double walkMs = VoMedianMs([&] {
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
    return VoBenchMain(argc, argv, [] {
        for (int items : {10, 1000, 100000})
            Inventories(items);
    });
}
