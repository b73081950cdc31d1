// File names of model descriptors, the 3DS scene box with its default
// cameras and lights, and the chunk check that 3DS files pass before lib3ds
// reads them.
#include "render/VoModelFiles.h"

#include "render/Vo3dsSceneWriter.h"

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

// Example: descriptor "models/ship.mdl" and value " ..\tex\hull.png " trim to "..\tex\hull.png",
// become "../tex/hull.png", keep "hull.png" and give "models/hull.png". A value ending in a slash
// keeps nothing and gives an empty name, and a descriptor without a slash gives the bare file
// name.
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
    // The first point sets both corners outright, so a scene lying wholly away from the origin
    // does not keep a corner at zero.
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
    // Cameras and lights are tested separately: a scene that brings its own cameras still gets the
    // default lights, and the reverse.
    if (!scene.cameras) {
        // Each axis camera sits off one face by 1.5 times the larger of the other two extents and
        // looks at the centre. Its near range is half its distance to that face, and its far range
        // is twice its distance to the opposite face. For a 10-unit cube at the origin: x = 25,
        // near 7.5, far 50.
        float x = Mx + 1.5f * std::max(sy, sz);
        AddCamera(scene, "Camera_X", x, c[1], c[2], c, (x - Mx) * 0.5f, (x - mx) * 2.0f);
        float y = my - 1.5f * std::max(sx, sz);
        AddCamera(scene, "Camera_Y", c[0], y, c[2], c, (my - y) * 0.5f, (My - y) * 2.0f);
        float z = Mz + 1.5f * std::max(sx, sy);
        AddCamera(scene, "Camera_Z", c[0], c[1], z, c, (z - Mz) * 0.5f, (z - mz) * 2.0f);
        // The iso camera stands 0.75 of the largest extent beyond the max-x, min-y, max-z corner,
        // with a far range of three times its x distance to the far side of the box.
        float ix = Mx + 0.75f * size;
        AddCamera(scene, "Camera_ISO", ix, my - 0.75f * size, Mz + 0.75f * size, c,
                  (ix - Mx) * 0.5f, (ix - mx) * 3.0f);
    }
    if (!scene.lights) {
        // Three non-spot point lights: a 0.6 grey key light and two 0.3 grey fills, each placed
        // from the centre by multiples of the largest extent.
        AddLight(scene, "light0", 0.6f, c[0] + 0.75f * size, c[1] - size, c[2] + 1.5f * size);
        AddLight(scene, "light1", 0.3f, c[0] - size, c[1] - size, c[2] + 0.75f * size);
        AddLight(scene, "light2", 0.3f, c[0], c[1] + size, c[2] + size);
    }
}

namespace {

// The whole file; false when it cannot be read.
bool ReadWhole(const std::string& path, std::vector<uint8_t>& data)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is not a failure here; only a stream error is.
    return !in.bad();
}

} // namespace

bool VoCheck3dsChunks(const std::string& path, Vo3dsCounts* counts)
{
    std::vector<uint8_t> data;
    if (!ReadWhole(path, data))
        return false;
    Vo3dsReading reading = VoRead3dsScene(data);
    if (!reading.Refused.empty())
        return false;
    if (counts)
        *counts = reading.Counts;
    return true;
}

Lib3dsFile* VoLoad3dsScene(const std::string& path, std::string& why)
{
    std::vector<uint8_t> data;
    if (!ReadWhole(path, data)) {
        why = "cannot be read";
        return nullptr;
    }
    Vo3dsReading reading = VoRead3dsScene(data);
    why = reading.Refused;
    if (!why.empty())
        return nullptr;
    // The reading that passed the checks is written back as a canonical 3DS image in memory, and
    // lib3ds parses that instead of the file on disk.
    Lib3dsFile* scene = VoLoad3dsFromMemory(VoWrite3dsScene(reading.Scene));
    if (!scene)
        why = "lib3ds cannot read it";
    return scene;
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
