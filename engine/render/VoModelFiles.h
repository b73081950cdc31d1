#pragma once
// Helpers of the 3D model images: file names inside a descriptor's folder,
// the scene bounding box and the default cameras and lights of 3DS scenes,
// and the loading of 3DS scenes.

#include "render/Vo3dsSceneReader.h"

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

// True when our reading of the 3DS file accepts it (VoRead3dsScene): every
// chunk read fits its parent and holds what is read from it, faces name
// points their mesh ends with, no more entries of a kind than the bound, no
// more keys than lib3ds files within its bound of steps, key frames lib3ds's
// arithmetic holds, the key-frame nodes form a tree lib3ds and the draw walk
// can take. `counts`, when given, receives what was walked.
bool VoCheck3dsChunks(const std::string& path, Vo3dsCounts* counts = nullptr);

// The scene of a 3DS file as lib3ds reads it from the canonical file written
// from our reading (lib3ds never reads the file itself); null with `why`
// set when our reading refuses the file or lib3ds the canonical one.
Lib3dsFile* VoLoad3dsScene(const std::string& path, std::string& why);

// True when every face of every mesh names points the mesh has.
bool VoSceneFacesValid(const Lib3dsFile& scene);
