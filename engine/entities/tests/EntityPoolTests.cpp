// The memory entities live in: places apart and aligned, reused by size,
// and blocks that the system is asked to back with huge pages.
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntityPool.h"
#include "entities/VoInterfaceEntity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Place {
    void* Address;
    size_t Size;
};

// The memory map's flags of the mapping that holds `address`, or "" when
// none does.
std::string MappingFlags(const void* address)
{
    std::ifstream maps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        uintptr_t begin = 0, end = 0;
        char dash = 0;
        std::istringstream range(line);
        if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > line.find(' ')) {
            inside = at >= begin && at < end;
            continue;
        }
        if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return "";
}

} // namespace

// Sizes at and around the place sizes, the largest pooled one and above
// it: every place is aligned to a line, none overlaps another (each is
// filled whole and read back), and a released place goes to the next of
// its size.
TEST(EntityPool, PlacesAreAlignedApartAndReusedBySize)
{
    const std::vector<size_t> sizes{1,    63,   64,   65,   600,
                                    1344, 4095, VoEntityPool::LargestPooled, VoEntityPool::LargestPooled + 1,
                                    100000};
    std::vector<Place> places;
    for (int round = 0; round < 3; ++round) {
        for (size_t size : sizes)
            places.push_back({VoEntityPool::Allocate(size), size});
    }
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(places[i].Address) % VoEntityPool::PlaceAlignment, 0u);
        std::memset(places[i].Address, int(i + 1), places[i].Size);
    }
    for (size_t i = 0; i < places.size(); ++i) {
        const auto* bytes = static_cast<const unsigned char*>(places[i].Address);
        EXPECT_TRUE(std::all_of(bytes, bytes + places[i].Size,
                                [i](unsigned char b) { return b == (unsigned char)(i + 1); }))
            << "place " << i << " of " << places[i].Size << " bytes was overwritten";
    }

    // Released, then asked for again in the same sizes: the pooled sizes
    // get back the places they had.
    std::set<void*> released;
    for (const Place& place : places) {
        if (place.Size <= VoEntityPool::LargestPooled)
            released.insert(place.Address);
        VoEntityPool::Release(place.Address, place.Size);
    }
    std::vector<Place> again;
    for (const Place& place : places)
        again.push_back({VoEntityPool::Allocate(place.Size), place.Size});
    for (const Place& place : again) {
        if (VoEntityPool::Pooled && place.Size <= VoEntityPool::LargestPooled) {
            EXPECT_EQ(released.count(place.Address), 1u) << place.Size << " bytes";
        }
        VoEntityPool::Release(place.Address, place.Size);
    }
    VoEntityPool::Release(nullptr, 64);
}

// Every kind of entity is made in the pool, whose blocks the system is
// asked to back with huge pages once the entities outgrow the first block
// (that block too from then on), and a deleted entity's place is taken by
// the next one of its kind.
TEST(EntityPool, EntitiesLiveInBlocksAdvisedForHugePagesOnceTheyOutgrowOne)
{
    if (!VoEntityPool::Pooled)
        GTEST_SKIP() << "entities are not pooled under the address sanitizer";
    auto early = std::make_unique<VoEntity>();
    // More than a block's worth of places, so that the pool has taken a
    // second block whatever it held before.
    std::vector<void*> filler;
    for (size_t taken = 0; taken <= (size_t(2) << 20); taken += VoEntityPool::LargestPooled)
        filler.push_back(VoEntityPool::Allocate(VoEntityPool::LargestPooled));
    auto animated = std::make_unique<VoAnimateEntity>();
    auto plain = std::make_unique<VoEntity>();
    auto panel = std::make_unique<VoInterfaceEntity>();
    if (std::filesystem::exists("/sys/kernel/mm/transparent_hugepage")) {
        for (const VoEntity* entity : {early.get(), static_cast<VoEntity*>(animated.get()), plain.get(),
                                       static_cast<VoEntity*>(panel.get())})
            EXPECT_NE(MappingFlags(entity).find(" hg"), std::string::npos) << MappingFlags(entity);
    }

    const void* place = animated.get();
    animated.reset();
    animated = std::make_unique<VoAnimateEntity>();
    EXPECT_EQ(static_cast<const void*>(animated.get()), place);
    for (void* p : filler)
        VoEntityPool::Release(p, VoEntityPool::LargestPooled);
}

// A program whose few entities fit one block keeps them in small pages:
// a huge page would be resident whole for the first entity. Checked in a
// fresh process, whose pool has no block yet.
TEST(EntityPool, AFewEntitiesAreNotGivenAHugePage)
{
    if (!VoEntityPool::Pooled || !std::filesystem::exists("/sys/kernel/mm/transparent_hugepage"))
        GTEST_SKIP() << "no pool or no huge pages";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto first = std::make_unique<VoEntity>();
            auto second = std::make_unique<VoAnimateEntity>();
            const bool advised = MappingFlags(first.get()).find(" hg") != std::string::npos ||
                                 MappingFlags(second.get()).find(" hg") != std::string::npos;
            std::exit(advised ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}
