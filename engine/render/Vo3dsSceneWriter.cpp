// The canonical 3DS file of a scene, and lib3ds's load of it from memory.
#include "render/Vo3dsSceneWriter.h"

#include <lib3ds/file.h>
#include <lib3ds/io.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

class ChunkWriter {
public:
    std::vector<uint8_t> Bytes;

    void U16(uint32_t value)
    {
        Bytes.push_back(uint8_t(value));
        Bytes.push_back(uint8_t(value >> 8));
    }
    void U32(uint32_t value)
    {
        U16(value & 0xFFFF);
        U16(value >> 16);
    }
    void Float(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Raw(std::string_view bytes) { Bytes.insert(Bytes.end(), bytes.begin(), bytes.end()); }
    // A name with its terminating zero.
    void Name(const std::string& name)
    {
        Raw(name);
        Bytes.push_back(0);
    }

    // A chunk whose contents `fill` writes; its length is set once they are.
    template <typename Fill>
    void Chunk(uint32_t id, Fill fill)
    {
        const size_t start = Bytes.size();
        U16(id);
        U32(0);
        fill();
        const uint32_t length = uint32_t(Bytes.size() - start);
        for (int k = 0; k < 4; ++k)
            Bytes[start + 2 + size_t(k)] = uint8_t(length >> (8 * k));
    }
    void Leaf(uint32_t id, const std::string& bytes)
    {
        Chunk(id, [&] { Raw(bytes); });
    }
    // A colour chunk holding one linear float colour (lights: plain).
    void Colour(uint32_t id, const Vo3dsColour& colour, uint32_t leaf = 0x0013)
    {
        if (!colour)
            return;
        Chunk(id, [&] { Chunk(leaf, [&] { for (float c : *colour) Float(c); }); });
    }
};

void WriteMaterial(ChunkWriter& out, const Vo3dsMaterial& material)
{
    out.Chunk(0xAFFF, [&] {
        out.Chunk(0xA000, [&] { out.Name(material.Name); });
        out.Colour(0xA010, material.Ambient);
        out.Colour(0xA020, material.Diffuse);
        out.Colour(0xA030, material.Specular);
        if (material.Shininess)
            out.Chunk(0xA040, [&] { out.Chunk(0x0030, [&] { out.U16(uint16_t(*material.Shininess)); }); });
        if (material.TwoSided)
            out.Chunk(0xA081, [] {});
    });
}

// Faces, their smoothing groups, and a material group for each material the
// faces name, in the order of their first face.
void WriteFaces(ChunkWriter& out, const Vo3dsMesh& mesh)
{
    out.Chunk(0x4120, [&] {
        out.U16(uint32_t(mesh.Faces.size()));
        for (const Vo3dsFace& face : mesh.Faces)
            out.Raw(face.Corners);
        if (mesh.Smoothed)
            out.Chunk(0x4150, [&] {
                for (const Vo3dsFace& face : mesh.Faces)
                    out.U32(face.Smoothing);
            });
        // One pass over the faces files each into its material's group.
        std::unordered_map<std::string_view, size_t> group;
        std::vector<std::pair<const std::string*, std::vector<uint32_t>>> groups;
        for (size_t f = 0; f < mesh.Faces.size(); ++f) {
            const std::string& name = mesh.Faces[f].Material;
            if (name.empty())
                continue;
            auto [at, added] = group.emplace(name, groups.size());
            if (added)
                groups.emplace_back(&name, std::vector<uint32_t>());
            groups[at->second].second.push_back(uint32_t(f));
        }
        for (const auto& named : groups)
            out.Chunk(0x4130, [&] {
                out.Name(*named.first);
                out.U16(uint32_t(named.second.size()));
                for (uint32_t f : named.second)
                    out.U16(f);
            });
    });
}

void WriteMesh(ChunkWriter& out, const Vo3dsMesh& mesh)
{
    out.Chunk(0x4000, [&] {
        out.Name(mesh.Name);
        out.Chunk(0x4100, [&] {
            if (mesh.Matrix)
                out.Leaf(0x4160, *mesh.Matrix);
            if (mesh.Points)
                out.Chunk(0x4110, [&] {
                    out.U16(mesh.Points);
                    out.Raw(mesh.PointBytes);
                });
            if (!mesh.Faces.empty())
                WriteFaces(out, mesh);
        });
    });
}

void WriteCamera(ChunkWriter& out, const Vo3dsCamera& camera)
{
    out.Chunk(0x4000, [&] {
        out.Name(camera.Name);
        out.Chunk(0x4700, [&] {
            out.Raw(camera.Fixed);
            if (camera.Ranges)
                out.Leaf(0x4720, *camera.Ranges);
        });
    });
}

void WriteLight(ChunkWriter& out, const Vo3dsLight& light)
{
    out.Chunk(0x4000, [&] {
        out.Name(light.Name);
        out.Chunk(0x4600, [&] {
            out.Raw(light.Position);
            if (light.Colour)
                out.Chunk(0x0010, [&] { for (float c : *light.Colour) out.Float(c); });
            if (light.Spot)
                out.Leaf(0x4610, *light.Spot);
        });
    });
}

// The order of a track's keys in which lib3ds files each at the head of its
// list, walking only past the keys of its own frame filed before it: latest
// frame first, the keys of one frame in file order. lib3ds's list then is
// the one it makes of the keys in file order (first frame first, the keys of
// a frame in file order). Morph keys lib3ds appends as they come: in file
// order.
std::vector<size_t> FilingOrder(const Vo3dsTrack& track)
{
    std::vector<size_t> order(track.Frames.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (track.Chunk != 0xB026)
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t a, size_t b) { return track.Frames[a] > track.Frames[b]; });
    return order;
}

void WriteNode(ChunkWriter& out, const Vo3dsNode& node)
{
    out.Chunk(node.Kind, [&] {
        out.Chunk(0xB030, [&] { out.U16(node.Id); });
        out.Chunk(0xB010, [&] {
            out.Name(node.Name);
            out.U16(0);
            out.U16(0);
            out.U16(node.Parent);
        });
        if (node.Pivot)
            out.Leaf(0xB013, *node.Pivot);
        for (const Vo3dsTrack& track : node.Tracks)
            out.Chunk(track.Chunk, [&] {
                out.U16(track.Flags);
                out.U32(0);
                out.U32(0);
                out.U32(track.Keys);
                for (size_t key : FilingOrder(track)) {
                    const size_t next = key + 1 < track.Starts.size() ? track.Starts[key + 1] : track.Bytes.size();
                    out.Raw(std::string_view(track.Bytes).substr(track.Starts[key], next - track.Starts[key]));
                }
            });
    });
}

// A file in memory, read through lib3ds's I/O callbacks.
struct MemoryFile {
    const std::vector<uint8_t>& Bytes;
    size_t At = 0;
};

Lib3dsBool MemoryError(void*)
{
    return LIB3DS_FALSE;
}

long MemorySeek(void* self, long offset, Lib3dsIoSeek origin)
{
    MemoryFile& file = *static_cast<MemoryFile*>(self);
    long base = origin == LIB3DS_SEEK_SET ? 0 : origin == LIB3DS_SEEK_CUR ? long(file.At) : long(file.Bytes.size());
    if (offset < -base || base + offset > long(file.Bytes.size()))
        return -1;
    file.At = size_t(base + offset);
    return 0;
}

long MemoryTell(void* self)
{
    return long(static_cast<MemoryFile*>(self)->At);
}

size_t MemoryRead(void* self, void* buffer, size_t size)
{
    MemoryFile& file = *static_cast<MemoryFile*>(self);
    const size_t count = std::min(size, file.Bytes.size() - file.At);
    std::memcpy(buffer, file.Bytes.data() + file.At, count);
    file.At += count;
    return count;
}

size_t MemoryWrite(void*, const void*, size_t)
{
    return 0;
}

} // namespace

std::vector<uint8_t> VoWrite3dsScene(const Vo3dsScene& scene)
{
    ChunkWriter out;
    out.Chunk(0x4D4D, [&] {
        out.Chunk(0x3D3D, [&] {
            out.Colour(0x2100, scene.Ambient);
            for (const Vo3dsMaterial& material : scene.Materials)
                WriteMaterial(out, material);
            for (const Vo3dsMesh& mesh : scene.Meshes)
                WriteMesh(out, mesh);
            for (const Vo3dsCamera& camera : scene.Cameras)
                WriteCamera(out, camera);
            for (const Vo3dsLight& light : scene.Lights)
                WriteLight(out, light);
        });
        if (!scene.Nodes.empty())
            out.Chunk(0xB000, [&] {
                for (const Vo3dsNode& node : scene.Nodes)
                    WriteNode(out, node);
            });
    });
    return std::move(out.Bytes);
}

Lib3dsFile* VoLoad3dsFromMemory(const std::vector<uint8_t>& bytes)
{
    MemoryFile file{bytes};
    Lib3dsIo* io = lib3ds_io_new(&file, MemoryError, MemorySeek, MemoryTell, MemoryRead, MemoryWrite);
    Lib3dsFile* scene = io ? lib3ds_file_new() : nullptr;
    if (scene && !lib3ds_file_read(scene, io)) {
        lib3ds_file_free(scene);
        scene = nullptr;
    }
    if (io)
        lib3ds_io_free(io);
    return scene;
}
