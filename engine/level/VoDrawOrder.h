#pragma once
// The sorts that put a frame's entities into draw order. Each reads an
// entity's keys once into a compact list and sorts that, keeping entities
// with equal keys in their order, as a stable sort comparing the entities
// themselves would; the working space is kept from frame to frame.

#include <cstdint>
#include <vector>

class VoEntity;

class VoDrawOrder {
public:
    // By layer, forced-render value, depth field and render order.
    void ByRenderOrder(std::vector<VoEntity*>& list);
    // By layer x 1000 + depth.
    void ByDepth(std::vector<VoEntity*>& list);
    // By layer, then by the base line (vertical position plus hot spot).
    void ByBaseLine(std::vector<VoEntity*>& list);
    // By layer, then by the depth field.
    void ByLayerZ(std::vector<VoEntity*>& list);

    // The frame's lists while its draw order is built (not owned).
    std::vector<VoEntity*> Ground;
    std::vector<VoEntity*> Statics;
    std::vector<VoEntity*> Moving;

private:
    struct Key {
        int64_t First;
        int64_t Second;
        uint32_t Place;
        VoEntity* Entity;
    };
    template <class KeyOf>
    void Sort(std::vector<VoEntity*>& list, KeyOf keyOf);
    // Sorts the keys by both values, then by place.
    void SortKeys();

    std::vector<Key> m_keys;
    std::vector<Key> m_spare;
    std::vector<uint32_t> m_counts;
};
