#pragma once
// The level's entities, tiles or effects by object identifier. A hash map
// that counts its changes: the frame loop keeps lists derived from the
// entity map and takes them anew only when the count moved. Entries are
// read through const iterators; every way of writing one counts.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>

class VoEntity;

class VoEntityMap {
public:
    using Map = std::unordered_map<int32_t, VoEntity*>;
    using value_type = Map::value_type;
    using iterator = Map::const_iterator;
    using const_iterator = Map::const_iterator;

    const_iterator begin() const { return m_map.begin(); }
    const_iterator end() const { return m_map.end(); }
    const_iterator find(int32_t id) const { return m_map.find(id); }
    size_t count(int32_t id) const { return m_map.count(id); }
    bool contains(int32_t id) const { return m_map.contains(id); }
    size_t size() const { return m_map.size(); }
    bool empty() const { return m_map.empty(); }
    size_t bucket_count() const { return m_map.bucket_count(); }

    // The slot of an identifier, made empty when absent; the caller may
    // store into it, so it counts as a change.
    VoEntity*& operator[](int32_t id)
    {
        ++m_changes;
        return m_map[id];
    }
    template <typename... Args>
    std::pair<const_iterator, bool> emplace(Args&&... args)
    {
        ++m_changes;
        return m_map.emplace(std::forward<Args>(args)...);
    }
    std::pair<const_iterator, bool> insert(const value_type& entry)
    {
        ++m_changes;
        return m_map.insert(entry);
    }
    size_t erase(int32_t id)
    {
        ++m_changes;
        return m_map.erase(id);
    }
    const_iterator erase(const_iterator at)
    {
        ++m_changes;
        return m_map.erase(at);
    }
    void clear()
    {
        ++m_changes;
        m_map.clear();
    }
    void reserve(size_t count)
    {
        ++m_changes;
        m_map.reserve(count);
    }

    // Grows with every change of the entries or of their order.
    uint64_t Changes() const { return m_changes; }

private:
    Map m_map;
    uint64_t m_changes = 0;
};
