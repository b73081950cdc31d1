#pragma once
// Helpers of the 3D model images: file names inside a descriptor's folder,
// the scene bounding box and the default cameras and lights of 3DS scenes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include <wx/string.h>

struct Lib3dsFile;

// The file-name part of `value` in the folder of `descriptor` (its folder
// part is ignored, so the result stays in the descriptor's folder); empty
// when the value names no file.
wxString VoModelFileInFolder(const wxString& descriptor, const wxString& value);

// Axis-aligned box of every mesh point of a scene; (0,0,0)-(0,0,0) for a
// scene without points.
struct VoBox3 {
    std::array<float, 3> Min{};
    std::array<float, 3> Max{};
};
VoBox3 VoSceneBoundingBox(const Lib3dsFile& scene);

// Adds the default cameras when the scene has none, then the default lights
// when it has none.
void VoAddDefaultCamerasAndLights(Lib3dsFile& scene, const VoBox3& box);

// What the chunk check walked of what lib3ds reads: the meshes, the points
// and faces they end with (summed over the meshes), the key-frame nodes and
// the depth of the deepest in their tree (a node without parent at 1).
struct Vo3dsCounts {
    size_t Meshes = 0;
    size_t Points = 0;
    size_t Faces = 0;
    size_t Nodes = 0;
    size_t Deepest = 0;
};

// The most key-frame nodes a scene may hold, and as many meshes, materials,
// lights and cameras; the deepest a node may stand (a node without parent
// stands at depth 1).
constexpr size_t VoMost3dsOfAKind = 4096;
constexpr size_t VoDeepest3dsNode = 1024;
// lib3ds files each key of a track by a walk along the keys before it: a
// track of k keys takes k (k - 1) / 2 steps. A scene's tracks together may
// take no more than this many (one track of 23,170 keys, about half a
// second; a thousand tracks of 700 keys).
constexpr uint64_t VoMost3dsKeySteps = uint64_t(1) << 28;

// True when the file's 3DS chunk structure holds together (every chunk of
// the containers read fits its parent, faces name points their mesh ends
// with, no more entries of a kind than the bound, no more keys than lib3ds
// files within its bound of steps, the key-frame nodes form a tree lib3ds
// and the draw walk can take), so lib3ds gets no damaged file.
// `counts`, when given, receives what was walked.
bool VoCheck3dsChunks(const std::string& path, Vo3dsCounts* counts = nullptr);

// True when every face of every mesh names points the mesh has.
bool VoSceneFacesValid(const Lib3dsFile& scene);
