// Vertex normals of 3DS meshes in linear time, and the bound on the
// smoothing masks around one point that keeps them so.
#include "render/Vo3dsNormals.h"

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace {

// The face corners at each point, in the order lib3ds's routine walks them:
// it files each corner at the head of its point's list, face after face, so
// a point's list runs from the last corner there back to the first. A face
// naming a point twice stands there twice. Corner i of face p is 3p + i.
class PointCorners {
public:
    // False when a face names a point the mesh lacks.
    bool Build(const Lib3dsMesh& mesh)
    {
        const size_t corners = size_t(mesh.faces) * 3;
        m_start.assign(size_t(mesh.points) + 1, 0);
        for (size_t c = 0; c < corners; ++c) {
            const size_t point = mesh.faceL[c / 3].points[c % 3];
            if (point >= mesh.points)
                return false;
            ++m_start[point + 1];
        }
        for (size_t p = 0; p < mesh.points; ++p)
            m_start[p + 1] += m_start[p];
        std::vector<uint32_t> fill(m_start.begin(), m_start.end() - 1);
        m_corners.resize(corners);
        for (size_t c = corners; c-- > 0;)
            m_corners[fill[mesh.faceL[c / 3].points[c % 3]]++] = uint32_t(c);
        return true;
    }

    size_t Points() const { return m_start.size() - 1; }

    std::span<const uint32_t> At(size_t point) const
    {
        return {m_corners.data() + m_start[point], m_corners.data() + m_start[point + 1]};
    }

    size_t Longest() const
    {
        size_t longest = 0;
        for (size_t p = 0; p < Points(); ++p)
            longest = std::max<size_t>(longest, m_start[p + 1] - m_start[p]);
        return longest;
    }

private:
    std::vector<uint32_t> m_start;
    std::vector<uint32_t> m_corners;
};

// lib3ds's test of a face normal against one already summed.
bool WithinTolerance(const float* summed, const float* normal)
{
    const float dot = lib3ds_vector_dot(const_cast<float*>(summed), const_cast<float*>(normal));
    return std::fabs(double(dot) - 1.0) < 1e-5;
}

// What a face normal can be, for the tolerance test. lib3ds makes face
// normals of length 1, or (1, 0, 0) for a face without area, or zero or NaN
// components from points too far out; Other is there for exactness only.
enum class Kind : uint8_t {
    // Its dot product with any normal is zero or not a number: never within
    // the tolerance, either way round.
    Zero,
    // Its dot product with any normal is infinite or not a number.
    NotFinite,
    // Of length 1 within rounding (squared length within 4e-6 of 1). Two
    // such within the tolerance are less than 0.0054 apart, so each
    // coordinate of one lies within a cell of 1/128 of the other's; two
    // that are not are at least 0.0034 apart, so few summed ones share a
    // cell.
    Unit,
    // Any other finite vector: compared with every summed normal.
    Other,
};

Kind KindOf(const float* v)
{
    if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
        return Kind::NotFinite;
    if (v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f)
        return Kind::Zero;
    const double squared = double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2];
    return std::fabs(squared - 1.0) <= 4e-6 ? Kind::Unit : Kind::Other;
}

// The cell of a Unit normal: each coordinate in steps of 1/128, offset to
// 1..258, in 9 bits each; neighbouring cells differ by 1 in a field.
uint32_t CellOf(const float* v)
{
    uint32_t cell = 0;
    for (int k = 0; k < 3; ++k)
        cell |= uint32_t(std::floor(double(v[k]) * 128.0) + 130.0) << (9 * k);
    return cell;
}

// The normals summed so far into one corner's normal, Unit ones filed by
// cell in an open-addressed table that a new round empties at once.
class SummedNormals {
public:
    explicit SummedNormals(size_t most)
    {
        int bits = 4;
        while ((size_t(1) << bits) < 2 * most)
            ++bits;
        m_slots.resize(size_t(1) << bits);
        m_mask = m_slots.size() - 1;
        m_shift = 64 - bits;
    }

    void Clear()
    {
        ++m_round;
        m_units.clear();
        m_next.clear();
        m_others.clear();
    }

    // True when `normal` (Unit or Other) lies within the tolerance of a
    // summed normal; each comparison is a step.
    bool Near(const float* normal, Kind kind, uint32_t cell, size_t& steps) const
    {
        auto near = [&](const float* summed) {
            ++steps;
            return WithinTolerance(summed, normal);
        };
        if (std::any_of(m_others.begin(), m_others.end(), near))
            return true;
        if (kind == Kind::Other)
            return std::any_of(m_units.begin(), m_units.end(), near);
        for (int32_t dz = -1; dz <= 1; ++dz)
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const Slot* slot = Find(cell + uint32_t(dx + dy * 512 + dz * 512 * 512));
                    for (uint32_t at = slot ? slot->Head : None; at != None; at = m_next[at])
                        if (near(m_units[at]))
                            return true;
                }
        return false;
    }

    void Add(const float* normal, Kind kind, uint32_t cell)
    {
        if (kind == Kind::Other) {
            m_others.push_back(normal);
            return;
        }
        if (kind != Kind::Unit)
            return;
        size_t at = Hash(cell);
        while (m_slots[at].Round == m_round && m_slots[at].Cell != cell)
            at = (at + 1) & m_mask;
        Slot& slot = m_slots[at];
        if (slot.Round != m_round)
            slot = Slot{cell, m_round, None};
        m_next.push_back(slot.Head);
        slot.Head = uint32_t(m_units.size());
        m_units.push_back(normal);
    }

private:
    static constexpr uint32_t None = UINT32_MAX;
    struct Slot {
        uint32_t Cell = 0;
        uint32_t Round = 0;
        uint32_t Head = None;
    };

    size_t Hash(uint32_t cell) const { return size_t(uint64_t(cell) * 0x9E3779B97F4A7C15ull >> m_shift); }

    const Slot* Find(uint32_t cell) const
    {
        for (size_t at = Hash(cell); m_slots[at].Round == m_round; at = (at + 1) & m_mask)
            if (m_slots[at].Cell == cell)
                return &m_slots[at];
        return nullptr;
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    int m_shift = 60;
    uint32_t m_round = 1;
    std::vector<const float*> m_units;
    std::vector<uint32_t> m_next;
    std::vector<const float*> m_others;
};

class MeshNormals {
public:
    explicit MeshNormals(const Lib3dsMesh& mesh) : m_mesh(mesh) {}

    Vo3dsNormalsWork Make(std::array<float, 3>* normals)
    {
        if (!m_at.Build(m_mesh))
            return m_work;
        m_kinds.resize(m_mesh.faces);
        m_cells.resize(m_mesh.faces);
        for (size_t p = 0; p < m_mesh.faces; ++p) {
            const float* normal = m_mesh.faceL[p].normal;
            m_kinds[p] = KindOf(normal);
            m_cells[p] = m_kinds[p] == Kind::Unit ? CellOf(normal) : 0;
        }
        SummedNormals summed(m_at.Longest());
        // The normal made for each smoothing mask at the point being walked.
        std::vector<std::pair<Lib3dsDword, std::array<float, 3>>> made;
        for (size_t point = 0; point < m_at.Points(); ++point) {
            made.clear();
            for (uint32_t corner : m_at.At(point)) {
                const Lib3dsFace& face = m_mesh.faceL[corner / 3];
                float* normal = normals[corner].data();
                if (!face.smoothing) {
                    std::copy(face.normal, face.normal + 3, normal);
                    lib3ds_vector_normalize(normal);
                    continue;
                }
                auto it = std::find_if(made.begin(), made.end(),
                                       [&](const auto& m) { return m.first == face.smoothing; });
                if (it == made.end()) {
                    if (made.size() == VoMost3dsSmoothingMasksAtAPoint)
                        return m_work;
                    made.emplace_back(face.smoothing, Smoothed(point, face.smoothing, summed));
                    it = made.end() - 1;
                }
                std::copy(it->second.begin(), it->second.end(), normal);
            }
        }
        m_work.Done = true;
        return m_work;
    }

private:
    // The normal of a corner with smoothing `mask` at `point`.
    std::array<float, 3> Smoothed(size_t point, Lib3dsDword mask, SummedNormals& summed)
    {
        summed.Clear();
        std::array<float, 3> sum;
        lib3ds_vector_zero(sum.data());
        size_t count = 0;
        for (uint32_t corner : m_at.At(point)) {
            ++m_work.Steps;
            const size_t p = corner / 3;
            const Lib3dsFace& face = m_mesh.faceL[p];
            if (!(face.smoothing & mask))
                continue;
            const bool comparable = m_kinds[p] == Kind::Unit || m_kinds[p] == Kind::Other;
            if (comparable && summed.Near(face.normal, m_kinds[p], m_cells[p], m_work.Steps))
                continue;
            lib3ds_vector_add(sum.data(), sum.data(), const_cast<float*>(face.normal));
            summed.Add(face.normal, m_kinds[p], m_cells[p]);
            ++count;
        }
        m_work.MostSummed = std::max(m_work.MostSummed, count);
        lib3ds_vector_normalize(sum.data());
        return sum;
    }

    const Lib3dsMesh& m_mesh;
    PointCorners m_at;
    std::vector<Kind> m_kinds;
    std::vector<uint32_t> m_cells;
    Vo3dsNormalsWork m_work;
};

bool MeshSmoothingBounded(const Lib3dsMesh& mesh)
{
    PointCorners at;
    if (!at.Build(mesh))
        return false;
    std::vector<Lib3dsDword> masks;
    for (size_t point = 0; point < at.Points(); ++point) {
        masks.clear();
        for (uint32_t corner : at.At(point)) {
            const Lib3dsDword mask = mesh.faceL[corner / 3].smoothing;
            if (!mask || std::find(masks.begin(), masks.end(), mask) != masks.end())
                continue;
            if (masks.size() == VoMost3dsSmoothingMasksAtAPoint)
                return false;
            masks.push_back(mask);
        }
    }
    return true;
}

} // namespace

Vo3dsNormalsWork VoVertexNormals(const Lib3dsMesh& mesh, std::array<float, 3>* normals)
{
    return MeshNormals(mesh).Make(normals);
}

bool VoSceneSmoothingBounded(const Lib3dsFile& scene)
{
    for (const Lib3dsMesh* mesh = scene.meshes; mesh; mesh = mesh->next)
        if (!MeshSmoothingBounded(*mesh))
            return false;
    return true;
}
