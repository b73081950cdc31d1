#pragma once
// A 3DS scene as our reader takes it from a file: only what the draw, the
// default cameras and lights, the bounding box and lib3ds's evaluation use,
// each value as lib3ds would end up with it after reading every chunk of the
// file. Numbers read straight from the file stay as their bytes (little-
// endian, as in the file), so a scene written back from this holds them bit
// for bit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The keys of one track of a node: the flags of its last chunk and the keys
// of all its chunks in file order, each as the file holds it (frame, flags,
// the numbers the flags ask for, the value).
struct Vo3dsTrack {
    uint32_t Chunk = 0; // the track's chunk identifier (0xB020 and on)
    uint16_t Flags = 0;
    uint32_t Keys = 0;
    std::string Bytes;
    std::vector<int32_t> Frames; // each key's frame, in file order
    std::vector<size_t> Starts;  // where each key begins in Bytes
    size_t Chunks = 0;           // chunks the keys came from
};

struct Vo3dsNode {
    uint32_t Kind = 0; // the node's chunk identifier (0xB001 to 0xB007)
    uint16_t Id = 0;
    uint16_t Parent = 0xFFFF;
    std::string Name;
    std::optional<std::string> Pivot; // 12 bytes
    // Tracks of the kinds lib3ds reads for a node of this kind, in the order
    // their first chunk came.
    std::vector<Vo3dsTrack> Tracks;
};

struct Vo3dsFace {
    std::string Corners; // three point indices and the flags: 8 bytes
    uint32_t Smoothing = 0;
    std::string Material;
};

struct Vo3dsMesh {
    std::string Name;
    std::optional<std::string> Matrix; // 48 bytes
    uint16_t Points = 0;
    std::string PointBytes; // 12 bytes a point
    std::vector<Vo3dsFace> Faces;
    bool Smoothed = false; // a smoothing chunk was read for these faces
};

// A colour as lib3ds ends up with it (red, green, blue; alpha 1 once set).
using Vo3dsColour = std::optional<std::array<float, 3>>;

struct Vo3dsMaterial {
    std::string Name;
    Vo3dsColour Ambient, Diffuse, Specular;
    std::optional<int16_t> Shininess; // percent
    bool TwoSided = false;
};

struct Vo3dsCamera {
    std::string Name;
    std::string Fixed; // position, target, roll, lens: 32 bytes
    std::optional<std::string> Ranges; // near, far: 8 bytes
};

struct Vo3dsLight {
    std::string Name;
    std::string Position; // 12 bytes
    Vo3dsColour Colour;
    std::optional<std::string> Spot; // target, hot spot, fall-off: 20 bytes
};

struct Vo3dsScene {
    Vo3dsColour Ambient;
    std::vector<Vo3dsMaterial> Materials;
    std::vector<Vo3dsMesh> Meshes;
    std::vector<Vo3dsCamera> Cameras;
    std::vector<Vo3dsLight> Lights;
    std::vector<Vo3dsNode> Nodes; // in file order, identifiers resolved
};
