// A 3DS scene: our chunk check, then lib3ds, the scene's bounding box and
// its default cameras and lights. A scene the check accepts must also be
// read by lib3ds as the check walked it: the same meshes, points, faces
// and key-frame nodes, every face naming points of its mesh.
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Without recursion: the tree may be as deep as the check allows.
size_t CountNodes(Lib3dsNode* first)
{
    size_t count = 0;
    std::vector<Lib3dsNode*> siblings{first};
    while (!siblings.empty()) {
        Lib3dsNode* node = siblings.back();
        siblings.pop_back();
        for (; node; node = node->next) {
            ++count;
            siblings.push_back(node->childs);
        }
    }
    return count;
}

void Expect(const char* what, size_t walked, size_t read)
{
    if (walked == read)
        return;
    std::fprintf(stderr, "scene_3ds_fuzz: the chunk check walked %zu %s, lib3ds read %zu\n", walked, what, read);
    std::abort();
}

void CompareWithLibrary(const char* path, const Vo3dsCounts& walked)
{
    Lib3dsFile* scene = lib3ds_file_load(path);
    if (!scene)
        return; // refused by lib3ds itself, as the loader then refuses it
    Vo3dsCounts read;
    for (const Lib3dsMesh* mesh = scene->meshes; mesh; mesh = mesh->next) {
        ++read.Meshes;
        read.Points += mesh->points;
        read.Faces += mesh->faces;
    }
    read.Nodes = CountNodes(scene->nodes);
    const bool facesValid = VoSceneFacesValid(*scene);
    lib3ds_file_free(scene);
    if (!facesValid) {
        std::fprintf(stderr, "scene_3ds_fuzz: the chunk check passed a face naming a point its mesh lacks\n");
        std::abort();
    }
    Expect("meshes", walked.Meshes, read.Meshes);
    Expect("points", walked.Points, read.Points);
    Expect("faces", walked.Faces, read.Faces);
    Expect("nodes", walked.Nodes, read.Nodes);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoFuzzWriteFile("scene.3ds", data, size);
    Vo3dsCounts walked;
    if (VoCheck3dsChunks("scene.3ds", &walked))
        CompareWithLibrary("scene.3ds", walked);
    {
        VoRenderImage image;
        image.Load3DS(wxS("scene.3ds"));
    }
    wxGetApp().ClearFileCache();
    return 0;
}
