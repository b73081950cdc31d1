// A 3DS scene: our chunk check, then lib3ds, the scene's bounding box and
// its default cameras and lights. A scene the check accepts must also be
// read by lib3ds as the check walked it: the same meshes, points, faces
// and key-frame nodes in a tree as deep, every face naming points of its
// mesh.
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The nodes of the tree and the depth of its deepest, without recursion:
// the tree may be as deep as the check allows.
void CountNodes(Lib3dsNode* first, Vo3dsCounts& read)
{
    std::vector<std::pair<Lib3dsNode*, size_t>> siblings{{first, 1}};
    while (!siblings.empty()) {
        auto [node, depth] = siblings.back();
        siblings.pop_back();
        for (; node; node = node->next) {
            ++read.Nodes;
            read.Deepest = std::max(read.Deepest, depth);
            siblings.emplace_back(node->childs, depth + 1);
        }
    }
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
    CountNodes(scene->nodes, read);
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
    Expect("levels of nodes", walked.Deepest, read.Deepest);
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
