#pragma once
// Helpers of the 3D model images: file names inside a descriptor's folder,
// the scene bounding box and the default cameras and lights of 3DS scenes.

#include <array>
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

// True when the file's 3DS chunk structure holds together (every chunk of
// the containers read fits its parent), so lib3ds gets no damaged file.
bool VoCheck3dsChunks(const std::string& path);

// True when every face of every mesh names points the mesh has.
bool VoSceneFacesValid(const Lib3dsFile& scene);
