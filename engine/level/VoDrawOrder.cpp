// The draw-order sorts of a frame's entities.
#include "level/VoDrawOrder.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"

#include <algorithm>
#include <utility>

namespace {

// Two 32-bit values in one 64-bit key that orders as the pair does.
int64_t Pair(int64_t high, int32_t low)
{
    return high * (int64_t(1) << 32) + int64_t(uint32_t(low) ^ 0x80000000u);
}

constexpr size_t FetchAhead = 8;
// From this many entities on, the keys are sorted by radix.
constexpr size_t RadixSortFrom = 256;

} // namespace

template <class KeyOf>
void VoDrawOrder::Sort(std::vector<VoEntity*>& list, KeyOf keyOf)
{
    m_keys.clear();
    const size_t count = list.size();
    for (size_t i = 0; i < count; ++i) {
        // The entities lie all over memory: their keys are asked for a few
        // entities ahead.
        if (i + FetchAhead < count) {
            const VoEntity* next = list[i + FetchAhead];
            __builtin_prefetch(&next->Layer);
            __builtin_prefetch(&next->ForcedRender);
            __builtin_prefetch(&next->RenderOrder);
        }
        auto [first, second] = keyOf(*list[i]);
        m_keys.push_back({first, second, uint32_t(i), list[i]});
    }
    SortKeys();
    for (size_t i = 0; i < m_keys.size(); ++i)
        list[i] = m_keys[i].Entity;
}

void VoDrawOrder::SortKeys()
{
    std::vector<Key>& keys = m_keys;
    if (keys.size() < RadixSortFrom) {
        std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.First != b.First)
                return a.First < b.First;
            if (a.Second != b.Second)
                return a.Second < b.Second;
            return a.Place < b.Place;
        });
        return;
    }
    // By the keys' bytes, lowest first, each pass keeping the order of the
    // one before (the places, at the start). A byte that all keys share
    // needs no pass: one walk finds the bytes that differ, a second counts
    // the values of those alone.
    auto byte = [](const Key& key, int index) {
        const uint64_t value = uint64_t(index < 8 ? key.Second : key.First) ^ (uint64_t(1) << 63);
        return uint32_t(value >> (index % 8 * 8) & 0xFF);
    };
    uint64_t differFirst = 0, differSecond = 0;
    for (const Key& key : keys) {
        differFirst |= uint64_t(key.First ^ keys.front().First);
        differSecond |= uint64_t(key.Second ^ keys.front().Second);
    }
    int passes[16];
    int passCount = 0;
    for (int index = 0; index < 16; ++index) {
        const uint64_t differ = index < 8 ? differSecond : differFirst;
        if (differ >> (index % 8 * 8) & 0xFF)
            passes[passCount++] = index;
    }
    std::vector<uint32_t>& counts = m_counts;
    counts.assign(size_t(passCount) * 256, 0);
    for (const Key& key : keys) {
        for (int pass = 0; pass < passCount; ++pass)
            ++counts[size_t(pass) * 256 + byte(key, passes[pass])];
    }
    m_spare.resize(keys.size());
    for (int pass = 0; pass < passCount; ++pass) {
        const int index = passes[pass];
        uint32_t* count = counts.data() + size_t(pass) * 256;
        uint32_t place = 0;
        for (int digit = 0; digit < 256; ++digit) {
            const uint32_t n = count[digit];
            count[digit] = place;
            place += n;
        }
        for (const Key& key : keys)
            m_spare[count[byte(key, index)]++] = key;
        keys.swap(m_spare);
    }
}

void VoDrawOrder::ByRenderOrder(std::vector<VoEntity*>& list)
{
    Sort(list, [](const VoEntity& e) {
        return std::pair(Pair(e.Layer, int8_t(e.ForcedRender)), Pair(e.Z, e.RenderOrder));
    });
}

void VoDrawOrder::ByDepth(std::vector<VoEntity*>& list)
{
    Sort(list, [](const VoEntity& e) {
        return std::pair(int64_t(e.Layer) * 1000 + e.GetZ(), int64_t(0));
    });
}

void VoDrawOrder::ByBaseLine(std::vector<VoEntity*>& list)
{
    Sort(list, [](const VoEntity& e) {
        return std::pair(int64_t(e.Layer), int64_t(VoPositionY(&e)) + e.HotspotY);
    });
}

void VoDrawOrder::ByLayerZ(std::vector<VoEntity*>& list)
{
    Sort(list, [](const VoEntity& e) { return std::pair(int64_t(e.Layer), int64_t(e.Z)); });
}
