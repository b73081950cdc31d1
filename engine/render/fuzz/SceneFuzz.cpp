// A 3DS scene: our reading, the canonical file written from it, lib3ds's
// reading of that, the scene's bounding box and its default cameras and
// lights. A scene our reading accepts must be read by lib3ds from the
// canonical file as our reading walked it: the same meshes, points, faces
// and key-frame nodes in a tree as deep, every face naming points of its
// mesh; the canonical file read again must give itself back. Where lib3ds
// can read the file itself safely and cheaply (no node with two morph track
// chunks, few steps), its reading of the file and of the canonical file
// must agree on everything the engine uses.
//
// A scene the loader keeps then goes through what its draw takes from it
// without GL: the plan (the nodes drawn, with their meshes), and the
// materials and vertex normals of every mesh. Where lib3ds's own look-ups
// and normal routine are cheap (and the routine safe: at most 128 normals
// summed at a point), the results must be theirs.
#include "ModelFixtures.h"
#include "SceneCompare.h"

#include "render/Vo3dsDrawPlan.h"
#include "render/Vo3dsSceneReader.h"
#include "render/Vo3dsSceneWriter.h"
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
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

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "scene_3ds_fuzz: %s\n", what.c_str());
    std::abort();
}

void Expect(const char* what, size_t walked, size_t read)
{
    if (walked != read)
        Fail("our reading walked " + std::to_string(walked) + " " + what + ", lib3ds read " +
             std::to_string(read) + " from the canonical file");
}

// Above this many steps a comparison with lib3ds's walks is left out.
constexpr size_t CheapEnough = 2000000;

struct SceneFree {
    void operator()(Lib3dsFile* scene) const { lib3ds_file_free(scene); }
};
using ScenePtr = std::unique_ptr<Lib3dsFile, SceneFree>;

void CompareWithLibrary(const char* path, const std::vector<uint8_t>& data)
{
    const Vo3dsReading reading = VoRead3dsScene(data);
    if (!reading.Refused.empty())
        return;
    const std::vector<uint8_t> canonical = VoWrite3dsScene(reading.Scene);
    const Vo3dsReading again = VoRead3dsScene(canonical);
    if (!again.Refused.empty())
        Fail("our reading refuses the canonical file: " + again.Refused);
    if (VoWrite3dsScene(again.Scene) != canonical)
        Fail("the canonical file read again gives another");
    ScenePtr scene(VoLoad3dsFromMemory(canonical));
    if (!scene)
        Fail("lib3ds refuses the canonical file");
    const Vo3dsCounts& walked = reading.Counts;
    Vo3dsCounts read;
    for (const Lib3dsMesh* mesh = scene->meshes; mesh; mesh = mesh->next) {
        ++read.Meshes;
        read.Points += mesh->points;
        read.Faces += mesh->faces;
    }
    CountNodes(scene->nodes, read);
    if (!VoSceneFacesValid(*scene))
        Fail("our reading passed a face naming a point its mesh lacks");
    Expect("meshes", walked.Meshes, read.Meshes);
    Expect("points", walked.Points, read.Points);
    Expect("faces", walked.Faces, read.Faces);
    Expect("nodes", walked.Nodes, read.Nodes);
    Expect("levels of nodes", walked.Deepest, read.Deepest);

    if (walked.MorphTracksMerged || walked.Chunks + walked.LibrarySteps > CheapEnough)
        return;
    ScenePtr original(lib3ds_file_load(path));
    if (!original)
        return; // lib3ds itself gives up on the file as it stands
    lib3ds_file_eval(original.get(), 0.0f);
    lib3ds_file_eval(scene.get(), 0.0f);
    const std::string differs = VoSceneDifference(*original, *scene);
    if (!differs.empty())
        Fail("lib3ds reads the file and its canonical form differently: " + differs);
}

size_t Count(const auto* list)
{
    size_t count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

// What lib3ds's normal routine walks: every corner at a point, for each
// corner there.
size_t CornersSquared(const Lib3dsMesh& mesh)
{
    std::vector<size_t> at(mesh.points, 0);
    for (Lib3dsDword p = 0; p < mesh.faces; ++p)
        for (Lib3dsWord point : mesh.faceL[p].points)
            ++at[point];
    size_t sum = 0;
    for (size_t n : at)
        sum += n * n;
    return sum;
}

void PrepareAsTheDraw(Lib3dsFile& scene)
{
    const Vo3dsDrawPlan plan(scene);
    Vo3dsCounts counted;
    CountNodes(scene.nodes, counted);
    if (counted.Nodes * Count(scene.meshes) <= CheapEnough) {
        const std::vector<Vo3dsDrawnNode> expected = VoDrawnByTheLibrary(scene);
        bool same = expected.size() == plan.Drawn().size();
        for (size_t i = 0; same && i < expected.size(); ++i)
            same = expected[i].Node == plan.Drawn()[i].Node && expected[i].Mesh == plan.Drawn()[i].Mesh;
        if (!same)
            Fail("the plan draws other nodes or meshes than lib3ds's look-ups give");
    }
    const size_t materials = Count(scene.materials);
    for (Lib3dsMesh* mesh = scene.meshes; mesh; mesh = mesh->next) {
        Vo3dsMeshLook look;
        if (!plan.Prepare(*mesh, look))
            Fail("the loader kept a mesh whose normals cannot be made");
        if (size_t(mesh->faces) * materials <= CheapEnough)
            for (Lib3dsDword p = 0; p < mesh->faces; ++p) {
                const char* name = mesh->faceL[p].material;
                if (look.Materials[p] != (name[0] ? lib3ds_file_material_by_name(&scene, name) : nullptr))
                    Fail("face " + std::to_string(p) + " has another material than lib3ds's look-up gives");
            }
        if (look.NormalsWork.MostSummed <= 128 && CornersSquared(*mesh) <= CheapEnough) {
            const std::string differs = VoNormalsAgainstTheLibrary(*mesh, look.Normals.data());
            if (!differs.empty())
                Fail("mesh " + std::string(mesh->name) + ": " + differs);
        }
    }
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
    CompareWithLibrary("scene.3ds", std::vector<uint8_t>(data, data + size));
    {
        VoRenderImage image;
        image.Load3DS(wxS("scene.3ds"));
        if (image.Scene)
            PrepareAsTheDraw(*image.Scene);
    }
    wxGetApp().ClearFileCache();
    return 0;
}
