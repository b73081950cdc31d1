// File names of model descriptors, the 3DS scene box with its default
// cameras and lights, and the chunk check that 3DS files pass before lib3ds
// reads them.
#include "render/VoModelFiles.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

wxString VoModelFileInFolder(const wxString& descriptor, const wxString& value)
{
    wxString file = value;
    file.Trim(true).Trim(false);
    file.Replace(wxS("\\"), wxS("/"));
    file = file.AfterLast(wxS('/'));
    if (file.empty() || file == wxS(".") || file == wxS(".."))
        return wxString();
    wxString folder = descriptor;
    folder.Replace(wxS("\\"), wxS("/"));
    int slash = folder.Find(wxS('/'), true);
    return slash == wxNOT_FOUND ? file : folder.Left(size_t(slash) + 1) + file;
}

VoBox3 VoSceneBoundingBox(const Lib3dsFile& scene)
{
    VoBox3 box;
    bool first = true;
    for (const Lib3dsMesh* mesh = scene.meshes; mesh; mesh = mesh->next) {
        for (Lib3dsDword i = 0; i < mesh->points; ++i) {
            const float* p = mesh->pointL[i].pos;
            for (int k = 0; k < 3; ++k) {
                box.Min[k] = first ? p[k] : std::min(box.Min[k], p[k]);
                box.Max[k] = first ? p[k] : std::max(box.Max[k], p[k]);
            }
            first = false;
        }
    }
    return box;
}

namespace {

void AddCamera(Lib3dsFile& scene, const char* name, float x, float y, float z,
               const float target[3], float nearRange, float farRange)
{
    Lib3dsCamera* camera = lib3ds_camera_new(name);
    if (!camera)
        return;
    camera->position[0] = x;
    camera->position[1] = y;
    camera->position[2] = z;
    std::copy(target, target + 3, camera->target);
    camera->near_range = nearRange;
    camera->far_range = farRange;
    lib3ds_file_insert_camera(&scene, camera);
}

void AddLight(Lib3dsFile& scene, const char* name, float grey, float x, float y, float z)
{
    Lib3dsLight* light = lib3ds_light_new(name);
    if (!light)
        return;
    light->spot_light = LIB3DS_FALSE;
    light->see_cone = LIB3DS_FALSE;
    light->color[0] = light->color[1] = light->color[2] = grey;
    light->position[0] = x;
    light->position[1] = y;
    light->position[2] = z;
    light->spot[0] = 0.0f;
    light->outer_range = 100.0f;
    light->inner_range = 10.0f;
    light->multiplier = 1.0f;
    lib3ds_file_insert_light(&scene, light);
}

} // namespace

void VoAddDefaultCamerasAndLights(Lib3dsFile& scene, const VoBox3& box)
{
    const float mx = box.Min[0], my = box.Min[1], mz = box.Min[2];
    const float Mx = box.Max[0], My = box.Max[1], Mz = box.Max[2];
    const float sx = Mx - mx, sy = My - my, sz = Mz - mz;
    const float size = std::max({sx, sy, sz});
    const float c[3] = {(mx + Mx) / 2.0f, (my + My) / 2.0f, (mz + Mz) / 2.0f};
    if (!scene.cameras) {
        float x = Mx + 1.5f * std::max(sy, sz);
        AddCamera(scene, "Camera_X", x, c[1], c[2], c, (x - Mx) * 0.5f, (x - mx) * 2.0f);
        float y = my - 1.5f * std::max(sx, sz);
        AddCamera(scene, "Camera_Y", c[0], y, c[2], c, (my - y) * 0.5f, (My - y) * 2.0f);
        float z = Mz + 1.5f * std::max(sx, sy);
        AddCamera(scene, "Camera_Z", c[0], c[1], z, c, (z - Mz) * 0.5f, (z - mz) * 2.0f);
        float ix = Mx + 0.75f * size;
        AddCamera(scene, "Camera_ISO", ix, my - 0.75f * size, Mz + 0.75f * size, c,
                  (ix - Mx) * 0.5f, (ix - mx) * 3.0f);
    }
    if (!scene.lights) {
        AddLight(scene, "light0", 0.6f, c[0] + 0.75f * size, c[1] - size, c[2] + 1.5f * size);
        AddLight(scene, "light1", 0.3f, c[0] - size, c[1] - size, c[2] + 0.75f * size);
        AddLight(scene, "light2", 0.3f, c[0], c[1] + size, c[2] + size);
    }
}

// --- Chunk check -----------------------------------------------------------------

namespace {

struct ChunkCheck {
    explicit ChunkCheck(const std::vector<uint8_t>& data) : Data(data) {}

    const std::vector<uint8_t>& Data;
    // The lists of the triangle mesh being walked. lib3ds keeps only the
    // last points chunk and the last face array of a mesh, and computes the
    // face normals once the whole mesh is read: the faces it ends with must
    // name points of the points it ends with, wherever the chunks stand.
    // lib3ds reads points and faces only as chunks of the mesh itself: the
    // same chunks elsewhere (inside a light or a nested mesh) neither count
    // nor are checked against the mesh's points.
    struct MeshLists {
        size_t Points = 0;
        size_t Faces = 0;
        size_t PointsNamed = 0; // the highest point a face names, plus one
    };
    mutable MeshLists Lists;
    static constexpr uint32_t Mesh = 0x4100;
    // Faces of the face array being walked: lib3ds writes a material
    // group's material into each face it names, without a bound.
    mutable size_t FaceCount = 0;
    static constexpr uint32_t Faces = 0x4120;
    // Key-frame nodes lib3ds reads, as (identifier, parent identifier).
    mutable std::vector<std::pair<uint32_t, uint32_t>> Nodes;
    // The chunks around the one being walked, outermost first (0 stands for
    // the file itself): lib3ds reads meshes and nodes only at their places.
    mutable std::vector<uint32_t> Path;
    mutable Vo3dsCounts Counts;
    // lib3ds files each mesh, material, light and camera into its list by a
    // walk along the list: time growing with the square of the count (4,096
    // materials about 0.4 s, 40,000 about 20 s). Counted wherever they stand.
    mutable std::array<size_t, 4> Listed{};

    bool At(std::initializer_list<uint32_t> path) const
    {
        return std::equal(Path.begin(), Path.end(), path.begin(), path.end());
    }

    // lib3ds ends the chunks of a container at a chunk of identifier 0,
    // whatever its length, and skips the rest of the container.
    static constexpr uint32_t EndOfChunks = 0;

    // The chunks whose sub-chunks lib3ds reads, other than those walked on
    // their own below (file, scene data, key frames, named objects, meshes,
    // face arrays, nodes), with the fixed fields lib3ds reads before the
    // sub-chunks. lib3ds reads them in these places and skips them
    // elsewhere; the check walks them wherever they stand.
    //   scene data: ambient light, solid and gradient backgrounds, fog,
    //     distance cue, layered fog, materials;
    //   scene data and key frames: viewport layout, default view;
    //   named object: light, camera; light: spot light;
    //   material: colours, percentages, texture maps and masks.
    // Every other chunk is plain data to lib3ds, the tiling, blur, scales,
    // offsets, angle and tints of a map (0xA351 to 0xA368) among them.
    static constexpr size_t NotAContainer = size_t(-1);
    static size_t ContainerPrefix(uint32_t id)
    {
        switch (id) {
        case 0x2100: case 0x1200: case 0x3000: case 0xAFFF: // ambient, background, default view, material
        case 0xA010: case 0xA020: case 0xA030: // colours
        case 0xA040: case 0xA041: case 0xA050: case 0xA052: case 0xA053: case 0xA084: // percentages
        case 0xA200: case 0xA204: case 0xA210: case 0xA220: case 0xA230: // maps
        case 0xA33A: case 0xA33C: case 0xA33D: case 0xA33E: case 0xA340: case 0xA342: // masks, second map
        case 0xA344: case 0xA346: case 0xA348: case 0xA34A: case 0xA34C:
            return 0;
        case Gradient: // the middle colour's place
            return 4;
        case 0x4600: // light: position
            return 12;
        case 0x7001: // viewport layout: seven words (style, active view, swaps)
            return 14;
        case 0x2200: case 0x2300: case 0x2302: // fog, distance cue, layered fog: four numbers
            return 16;
        case 0x4610: // spot light: target, hot spot, fall-off
            return 20;
        case 0x4700: // camera: position, target, roll, lens
            return 32;
        default:
            return NotAContainer;
        }
    }

    // lib3ds reads a gradient's colours into three places per kind (plain
    // and linear), one more with each such chunk, without a bound: a
    // fourth of a kind writes past them, over its stack.
    static constexpr uint32_t Gradient = 0x1300;
    static constexpr size_t GradientColours = 3;
    mutable std::array<size_t, 2> Colours{};

    // A key track: flags, two words, a key count, then its keys, each a
    // frame number, flags, the numbers the flags ask for (tension,
    // continuity, bias, ease to and from) and its value; `value` answers
    // where the value at `at` ends, or 0 when it does not fit. lib3ds reads
    // the keys one after the other whatever the chunk's length, and gives
    // up half-way (leaking what it read) on a key past the end.
    template <typename Value>
    bool Keys(size_t begin, size_t end, Value value) const
    {
        if (end - begin < 14)
            return false;
        const uint64_t keys = U32(begin + 10);
        if (keys * 6 > end - begin - 14)
            return false;
        size_t at = begin + 14;
        for (uint64_t key = 0; key < keys; ++key) {
            if (end - at < 6)
                return false;
            at += 6 + 4 * size_t(std::popcount(U16(at + 4) & 0x1Fu));
            if (at > end || (at = value(at)) == 0)
                return false;
        }
        KeySteps += keys * (keys - (keys > 0)) / 2;
        return KeySteps <= VoMost3dsKeySteps;
    }
    // The steps lib3ds takes filing the keys of the tracks walked so far.
    mutable uint64_t KeySteps = 0;

    // A track whose keys hold `bytes` bytes of value each.
    bool Track(size_t begin, size_t end, size_t bytes) const
    {
        return Keys(begin, end, [&](size_t at) { return end - at >= bytes ? at + bytes : 0; });
    }

    // A morph track: each key's value is the name of a mesh, read into a
    // buffer of 11 bytes.
    bool MorphTrack(size_t begin, size_t end) const
    {
        return Keys(begin, end, [&](size_t at) { return at < end ? Name(at, end, 11) : 0; });
    }

    // lib3ds numbers the nodes of a key-frame section from 0 in the order it
    // reads them, whatever their kind; a node's identifier chunk (0xB030)
    // replaces its number. Older writers give nodes no identifier chunk and
    // name a parent by that number. Each section numbers its nodes anew.
    mutable uint32_t NodesOfTheSection = 0;

    // A node chunk: its identifier (0xB030) and header (0xB010: name,
    // two flag words, parent identifier, 0xFFFF for none).
    bool Node(uint32_t kind, size_t begin, size_t end, int depth) const
    {
        // The header is required: lib3ds leaves a node without one with
        // parent 0.
        const bool read = At({0, 0x4D4D, 0xB000});
        uint32_t id = read ? NodesOfTheSection++ : 0xFFFF, parent = 0xFFFF;
        bool header = false;
        Path.push_back(kind);
        while (end - begin >= 6) {
            uint32_t child = U16(begin);
            if (child == EndOfChunks) {
                begin = end;
                break;
            }
            uint32_t length = U32(begin + 2);
            if (length < 6 || length > end - begin)
                return false;
            size_t data = begin + 6, stop = begin + length;
            if (child == 0xB030) {
                // lib3ds reads the word beyond a shorter chunk.
                if (stop - data < 2)
                    return false;
                id = U16(data);
            }
            if (child == 0xB010) {
                size_t words = Name(data, stop);
                if (!words || stop - words < 6)
                    return false;
                parent = U16(words + 4);
                header = true;
            }
            if (!Chunk(child, data, stop, depth + 1, kind))
                return false;
            begin = stop;
        }
        Path.pop_back();
        if (read)
            Nodes.emplace_back(id, parent);
        return header && begin == end;
    }

    // lib3ds files each node under its parent as it reads it, searching the
    // whole tree for the parent, so its reading takes time growing with the
    // square of the node count (8,000 nodes about 0.4 s, 32,000 about 8 s);
    // it and the draw walk go down the tree by recursion (lib3ds overflowed
    // an 8 MB stack between 32,000 and 65,000 levels, the draw walk at
    // 20,000). Real scenes stay far below both bounds (VoMost3dsOfAKind,
    // VoDeepest3dsNode).
    //
    // Every node has an identifier of its own and its parent chain ends
    // within the depth bound. A node whose parent is missing is a root, as
    // lib3ds files it. Each node's depth is found once: linear time.
    bool NodesFormATree() const
    {
        if (Nodes.size() > VoMost3dsOfAKind)
            return false;
        std::unordered_map<uint32_t, size_t> byId;
        for (size_t n = 0; n < Nodes.size(); ++n) {
            auto [id, parent] = Nodes[n];
            if (id == 0xFFFF || parent == id || !byId.emplace(id, n).second)
                return false;
        }
        constexpr uint32_t Unknown = 0, Climbing = uint32_t(-1);
        std::vector<uint32_t> depth(Nodes.size(), Unknown);
        std::vector<size_t> chain;
        for (size_t n = 0; n < Nodes.size(); ++n) {
            // Climb to a root or to a node whose depth is known.
            chain.clear();
            uint32_t known = 0;
            for (size_t at = n;;) {
                if (depth[at] == Climbing)
                    return false; // a cycle
                if (depth[at] != Unknown) {
                    known = depth[at];
                    break;
                }
                depth[at] = Climbing;
                chain.push_back(at);
                auto parent = byId.find(Nodes[at].second);
                if (parent == byId.end())
                    break;
                at = parent->second;
            }
            for (auto at = chain.rbegin(); at != chain.rend(); ++at)
                if ((depth[*at] = ++known) > VoDeepest3dsNode)
                    return false;
            Counts.Deepest = std::max<size_t>(Counts.Deepest, known);
        }
        return true;
    }

    // lib3ds reads names into buffers of 64 bytes (the key-frame header's
    // into 13, a morph key's into 11) and refuses a longer one half-way
    // through the file, leaving what it had made for the object unfreed.
    static constexpr size_t NameBuffer = 64;
    // Where the zero-terminated name at `begin` ends (after its zero), or 0
    // when it has no zero within the chunk or does not fit the buffer.
    size_t Name(size_t begin, size_t end, size_t buffer = NameBuffer) const
    {
        size_t stop = std::min(end, begin + buffer);
        auto nul = std::find(Data.begin() + long(begin), Data.begin() + long(stop), uint8_t(0));
        return nul == Data.begin() + long(stop) ? 0 : size_t(nul - Data.begin()) + 1;
    }

    uint32_t U16(size_t at) const { return uint32_t(Data[at]) | uint32_t(Data[at + 1]) << 8; }
    uint32_t U32(size_t at) const { return U16(at) | U16(at + 2) << 16; }

    // An array chunk: a 16-bit count followed by count records of `size`
    // bytes; answers where the records end.
    bool Array(size_t begin, size_t end, size_t size, size_t& after) const
    {
        if (end - begin < 2)
            return false;
        after = begin + 2 + size_t(U16(begin)) * size;
        return after <= end;
    }

    // The chunks in [begin, end) of a chunk `parent`; containers are walked
    // into.
    bool Chunks(size_t begin, size_t end, int depth, uint32_t parent) const
    {
        if (depth > 32)
            return false;
        Path.push_back(parent);
        while (begin < end) {
            if (end - begin < 6)
                return false;
            uint32_t id = U16(begin);
            if (id == EndOfChunks)
                break;
            uint32_t length = U32(begin + 2);
            if (length < 6 || length > end - begin)
                return false;
            if (!Chunk(id, begin + 6, begin + length, depth, parent))
                return false;
            begin += length;
        }
        Path.pop_back();
        return true;
    }

    // A triangle mesh: its lists, then whether its faces fit its points.
    bool TriangleMesh(size_t begin, size_t end, int depth) const
    {
        const bool read = At({0, 0x4D4D, 0x3D3D, 0x4000});
        const MeshLists outer = Lists;
        Lists = {};
        const bool ok = Chunks(begin, end, depth + 1, Mesh) && Lists.PointsNamed <= Lists.Points;
        if (ok && read) {
            ++Counts.Meshes;
            Counts.Points += Lists.Points;
            Counts.Faces += Lists.Faces;
        }
        Lists = outer;
        return ok;
    }

    bool WithinItsList(uint32_t id) const
    {
        static constexpr std::array<uint32_t, 4> Listings = {Mesh, 0xAFFF, 0x4600, 0x4700};
        auto kind = std::find(Listings.begin(), Listings.end(), id);
        return kind == Listings.end() || ++Listed[size_t(kind - Listings.begin())] <= VoMost3dsOfAKind;
    }

    bool Chunk(uint32_t id, size_t begin, size_t end, int depth, uint32_t parent) const
    {
        if (!WithinItsList(id))
            return false;
        size_t after = 0;
        if ((id == 0x4110 || id == 0x4140 || id == Faces) && parent != Mesh)
            return true;
        if ((id == 0x4130 || id == 0x4190) && parent != Faces)
            return true;
        switch (id) {
        case Mesh:
            return TriangleMesh(begin, end, depth);
        case 0xB000: // key frames
            if (At({0, 0x4D4D}))
                NodesOfTheSection = 0;
            return Chunks(begin, end, depth + 1, id);
        case 0x4D4D: // file
        case 0x3D3D: // scene data
            return Chunks(begin, end, depth + 1, id);
        case 0x4000: { // named object: a name, then its chunks
            size_t chunks = Name(begin, end);
            return chunks && Chunks(chunks, end, depth + 1, id);
        }
        case 0xA000: case 0xA300: // material name, map file name
        case 0xB011: case 0x1100: // instance name, background bitmap
        case 0x4653: // spot light projector's map
            return Name(begin, end) != 0;
        case 0xB00A: // key-frame header: revision, name
            return end - begin >= 2 && Name(begin + 2, end, 13) != 0;
        case 0xB001: case 0xB002: case 0xB003: case 0xB004: // key-frame nodes
        case 0xB005: case 0xB006: case 0xB007:
            return Node(id, begin, end, depth);
        case 0xB020: case 0xB022: case 0xB025: // position, scale, colour keys
            return Track(begin, end, 12);
        case 0xB021: // rotation keys
            return Track(begin, end, 16);
        case 0xB023: case 0xB024: case 0xB027: case 0xB028: // one-number keys
            return Track(begin, end, 4);
        case 0xB026: // morph keys
            return MorphTrack(begin, end);
        case 0xB029: // hide keys
            return Track(begin, end, 0);
        case 0x4110: // points
            if (!Array(begin, end, 12, after))
                return false;
            Lists.Points = U16(begin);
            return true;
        case 0x4140: // texture coordinates
            return Array(begin, end, 8, after);
        case Faces: { // faces (three point indices and flags), then sub-chunks
            if (!Array(begin, end, 8, after))
                return false;
            Lists.Faces = U16(begin);
            Lists.PointsNamed = 0;
            for (size_t face = begin + 2; face < after; face += 8)
                for (size_t corner = 0; corner < 3; ++corner)
                    Lists.PointsNamed = std::max<size_t>(Lists.PointsNamed, U16(face + 2 * corner) + 1);
            const size_t outer = FaceCount;
            FaceCount = U16(begin);
            const bool ok = Chunks(after, end, depth + 1, id);
            FaceCount = outer;
            return ok;
        }
        case 0x4130: { // material group: a name, then a count of face indices
            size_t indices = Name(begin, end);
            if (!indices || !Array(indices, end, 2, after))
                return false;
            for (size_t at = indices + 2; at < after; at += 2)
                if (U16(at) >= FaceCount)
                    return false;
            return true;
        }
        case 0x4190: // box map: six map names
            for (int map = 0; map < 6 && begin; ++map)
                begin = Name(begin, end);
            return begin != 0;
        case 0x0010: case 0x0013: // colour, linear colour
            return parent != Gradient || ++Colours[id == 0x0013] <= GradientColours;
        case Gradient: {
            const auto outer = Colours;
            Colours = {};
            const bool ok = Container(id, begin, end, depth);
            Colours = outer;
            return ok;
        }
        default:
            return Container(id, begin, end, depth);
        }
    }

    // The chunks after the fixed part of a chunk ContainerPrefix names;
    // true for any other chunk.
    bool Container(uint32_t id, size_t begin, size_t end, int depth) const
    {
        const size_t prefix = ContainerPrefix(id);
        if (prefix == NotAContainer)
            return true;
        return end - begin >= prefix && Chunks(begin + prefix, end, depth + 1, id);
    }
};

} // namespace

bool VoCheck3dsChunks(const std::string& path, Vo3dsCounts* counts)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.size() < 6)
        return false;
    ChunkCheck check{data};
    if (check.U16(0) != 0x4D4D || check.U32(2) < 6 || check.U32(2) > data.size())
        return false;
    if (!check.Chunks(0, check.U32(2), 0, 0) || !check.NodesFormATree())
        return false;
    if (counts) {
        *counts = check.Counts;
        counts->Nodes = check.Nodes.size();
    }
    return true;
}

bool VoSceneFacesValid(const Lib3dsFile& scene)
{
    for (const Lib3dsMesh* mesh = scene.meshes; mesh; mesh = mesh->next)
        for (Lib3dsDword f = 0; f < mesh->faces; ++f)
            for (Lib3dsWord point : mesh->faceL[f].points)
                if (point >= mesh->points)
                    return false;
    return true;
}
