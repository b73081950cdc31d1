// What the draw of a 3DS scene takes from the scene, on the largest scenes
// the chunk check lets through (a figure printer, not a test): the vertex
// normals, the materials of the faces and the nodes with their meshes, in
// steps and milliseconds, beside lib3ds's own normal routine and look-ups
// (what the draw once called). The routine runs only where it can (at most
// 128 normals summed at a point) and within seconds; "not run" says where
// it does not.
//
// Then the loading of the worst scenes our reading accepts, each at a size
// and at twice that size: our reading, the canonical file and lib3ds's
// reading of it from memory, beside lib3ds's reading of the file itself
// where that ends within seconds.
//
// "scene_bench smoke" (a test) makes every row once on small scenes and
// fails when our normals, materials or nodes differ from lib3ds's, a row
// did no work or a scene does not load; it never looks at a time.
#include "ModelFixtures.h"

#include "render/Vo3dsDrawPlan.h"
#include "render/Vo3dsNormals.h"
#include "render/Vo3dsSceneReader.h"
#include "render/Vo3dsSceneWriter.h"
#include "testing/VoBench.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using NormalList = std::vector<std::array<float, 3>>;

bool g_failed = false;

void Check(bool ok, const std::string& what)
{
    if (!ok) {
        std::fprintf(stderr, "scene_bench: %s\n", what.c_str());
        g_failed = true;
    }
}

double Once(auto&& work)
{
    const auto start = VoBenchClock::now();
    work();
    return VoMillisecondsSince(start);
}

std::string Ms(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms);
    return text;
}

// One mesh: our normals (median of seven), then lib3ds's routine once when
// `library` allows it and the routine has room for the mesh.
void NormalsRow(const char* what, const Lib3dsMesh& mesh, bool library, bool smoke)
{
    NormalList ours(size_t(mesh.faces) * 3);
    Vo3dsNormalsWork work;
    const double ms = VoMedianMs([&] { work = VoVertexNormals(mesh, ours.data()); });
    Check(work.Done && work.Steps > 0, std::string(what) + ": no normals made");
    std::string theirs = "not run";
    if (work.MostSummed > 128) {
        theirs = "overflows";
    } else if (library) {
        std::vector<float> normals(ours.size() * 3);
        theirs = Ms(Once([&] {
            lib3ds_mesh_calculate_normals(const_cast<Lib3dsMesh*>(&mesh), reinterpret_cast<Lib3dsVector*>(normals.data()));
        }));
        if (smoke)
            Check(VoNormalsAgainstTheLibrary(mesh, ours.data()).empty(), std::string(what) + ": normals differ");
    }
    std::printf("%-36s %7u %10zu %8.2f %6zu %10s %12s\n", what, unsigned(mesh.faces), work.Steps,
                double(work.Steps) / double(ours.size()), work.MostSummed, Ms(ms).c_str(), theirs.c_str());
}

void NormalsTable(bool smoke)
{
    std::printf("vertex normals\n%-36s %7s %10s %8s %6s %10s %12s\n", "mesh", "faces", "steps", "a corner",
                "summed", "ms", "lib3ds ms");
    const unsigned largest = smoke ? 512 : 65535;
    for (unsigned n : {smoke ? 128u : 2048u, smoke ? 256u : 8192u, largest})
        NormalsRow("smoothed faces on three points", *VoSmoothedFacesOnThreePoints(n), n <= 8192, smoke);
    for (unsigned n : {129u, smoke ? 256u : 4096u, smoke ? 512u : 65533u})
        NormalsRow("fan of distinct normals at a point", *VoFanOfDistinctNormals(n), false, smoke);
    NormalsRow("64 smoothing masks on three points", *VoSixtyFourMasksOnThreePoints(smoke ? 512 : 65535),
               smoke, smoke);
    std::printf("(lib3ds's routine walks every corner at a point for each corner there: on 65,535 smoothed "
                "faces on three points it took 106 s; 'overflows': more than its 128 normals at a point)\n\n");
}

void MaterialsTable(bool smoke)
{
    std::printf("face materials\n%-8s %9s %10s %13s %16s\n", "faces", "materials", "steps", "plan+look ms",
                "lib3ds a face ms");
    const unsigned faces = smoke ? 512 : 65535, materials = smoke ? 64 : 4096;
    Vo3dsFilePtr scene = VoSceneOfFacesAmongMaterials(faces, materials);
    const Lib3dsMesh& mesh = *scene->meshes;
    size_t steps = 0;
    Vo3dsMeshLook look;
    const double ms = VoMedianMs([&] {
        const Vo3dsDrawPlan plan(*scene);
        look.Materials.clear();
        plan.Prepare(mesh, look);
        steps = plan.Steps() + look.MaterialLookUps;
    });
    std::vector<Lib3dsMaterial*> theirs(faces);
    const double library = Once([&] {
        for (unsigned p = 0; p < faces; ++p)
            theirs[p] = lib3ds_file_material_by_name(scene.get(), mesh.faceL[p].material);
    });
    Check(look.Materials == theirs, "face materials differ from lib3ds's look-ups");
    std::printf("%-8u %9u %10zu %13s %16s\n", faces, materials, steps, Ms(ms).c_str(), Ms(library).c_str());
    std::printf("(steps: entries indexed and look-ups; plan+look: the plan with its indexes, then the mesh's "
                "materials and normals; lib3ds: its look-up by name for every face)\n\n");
}

void NodesTable(bool smoke)
{
    std::printf("nodes and their meshes\n%-6s %6s %10s %10s %14s %20s\n", "nodes", "meshes", "plan steps",
                "plan ms", "frame walk ms", "lib3ds frame walk ms");
    const unsigned n = smoke ? 64 : 4096;
    Vo3dsFilePtr scene = VoSceneOfNodesAndMeshes(n);
    size_t steps = 0, drawn = 0;
    const double planMs = VoMedianMs([&] { steps = Vo3dsDrawPlan(*scene).Steps(); });
    const Vo3dsDrawPlan plan(*scene);
    const double walkMs = VoMedianMs([&] {
        drawn = 0;
        for (const Vo3dsDrawnNode& node : plan.Drawn())
            drawn += node.Mesh->faces + 1;
    });
    std::vector<Vo3dsDrawnNode> theirs;
    const double libraryMs = VoMedianMs([&] { theirs = VoDrawnByTheLibrary(*scene); });
    Check(drawn == n && theirs.size() == n, "nodes not drawn");
    for (size_t i = 0; i < theirs.size() && i < plan.Drawn().size(); ++i)
        Check(theirs[i].Node == plan.Drawn()[i].Node && theirs[i].Mesh == plan.Drawn()[i].Mesh,
              "drawn nodes differ from lib3ds's look-ups");
    std::printf("%-6u %6u %10zu %10s %14s %20s\n", n, n, steps, Ms(planMs).c_str(), Ms(walkMs).c_str(),
                Ms(libraryMs).c_str());
    std::printf("(a frame walks the plan made once; lib3ds's walk looks each node's mesh up by name, every "
                "frame)\n");
}

// A mesh of one triangle after `before`, in the scene data.
std::string SceneOf(const std::string& before, const std::string& keyFrames = "")
{
    const std::string points = Vo3dsWord(3) + std::string(36, '\0');
    const std::string face = Vo3dsWord(1) + Vo3dsWord(0) + Vo3dsWord(1) + Vo3dsWord(2) + Vo3dsWord(0);
    const std::string box = Vo3dsChunk(0x4000, Vo3dsName("box") + Vo3dsChunk(0x4100, Vo3dsChunk(0x4110, points) +
                                                                                     Vo3dsChunk(0x4120, face)));
    return Vo3dsChunk(0x4D4D, Vo3dsChunk(0x3D3D, before + box) +
                                  (keyFrames.empty() ? "" : Vo3dsChunk(0xB000, keyFrames)));
}

std::string Repeated(const std::string& piece, unsigned n)
{
    std::string all;
    all.reserve(piece.size() * n);
    for (unsigned i = 0; i < n; ++i)
        all += piece;
    return all;
}

std::string EmptyChunks(unsigned n)
{
    return SceneOf(Repeated(Vo3dsChunk(0x1234, ""), n));
}

std::string Views(unsigned n)
{
    const std::string view = Vo3dsChunk(0x7012, std::string(49, '\0'));
    return SceneOf(Vo3dsChunk(0x7001, std::string(14, '\0') + Repeated(view, n)));
}

std::string LyingPointFlags(unsigned n)
{
    const std::string flags = Vo3dsChunk(0x4111, Vo3dsWord(65535) + std::string(6, '\0'));
    const std::string box = Vo3dsChunk(
        0x4000, Vo3dsName("box") + Vo3dsChunk(0x4100, Repeated(flags, n) + Vo3dsChunk(0x4110, Vo3dsWord(0))));
    return Vo3dsChunk(0x4D4D, Vo3dsChunk(0x3D3D, box));
}

// An object node "box" holding `tracks`.
std::string NodeOf(const std::string& tracks)
{
    const std::string header = Vo3dsName("box") + Vo3dsWord(0) + Vo3dsWord(0) + Vo3dsWord(0xFFFF);
    return SceneOf("", Vo3dsChunk(0xB002, Vo3dsChunk(0xB030, Vo3dsWord(0)) + Vo3dsChunk(0xB010, header) + tracks));
}

// A node's hide keys, one to a chunk.
std::string HideKeysOneToAChunk(unsigned n)
{
    std::string tracks;
    for (unsigned k = 0; k < n; ++k)
        tracks += Vo3dsChunk(0xB029, Vo3dsWord(0) + Vo3dsDword(0) + Vo3dsDword(0) + Vo3dsDword(1) + Vo3dsDword(k) +
                                         Vo3dsWord(0));
    return NodeOf(tracks);
}

// A node's position track of one chunk, its keys at these frames in this
// order.
std::string PositionKeys(const std::vector<int32_t>& frames)
{
    std::string keys;
    keys.reserve(frames.size() * 18);
    for (int32_t frame : frames)
        keys += Vo3dsDword(uint32_t(frame)) + Vo3dsWord(0) + std::string(12, '\0');
    return NodeOf(Vo3dsChunk(0xB020, Vo3dsWord(0) + Vo3dsDword(0) + Vo3dsDword(0) +
                                         Vo3dsDword(uint32_t(frames.size())) + keys));
}

std::vector<int32_t> Ascending(unsigned n)
{
    std::vector<int32_t> frames(n);
    std::iota(frames.begin(), frames.end(), 0);
    return frames;
}

std::string KeysAscending(unsigned n)
{
    return PositionKeys(Ascending(n));
}

// The first half of the keys in an order of their own (the same every run).
std::string KeysFirstHalfShuffled(unsigned n)
{
    std::vector<int32_t> frames = Ascending(n);
    std::mt19937 random(59);
    std::shuffle(frames.begin(), frames.begin() + n / 2, random);
    return PositionKeys(frames);
}

std::string KeysAtOneFrame(unsigned n)
{
    return PositionKeys(std::vector<int32_t>(n, 7));
}

// Above this many steps lib3ds's reading of the file itself is not run.
constexpr uint64_t LibraryWithinSeconds = 20000000;

// One scene: our reading, the canonical file and lib3ds's reading of it
// (median of seven); `before`: that time at half the size, for the growth.
double LoadRow(const char* what, unsigned n, const std::string& bytes, double before, bool smoke)
{
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    Vo3dsReading reading;
    size_t canonicalBytes = 0;
    bool loaded = false;
    const double ms = VoMedianMs(
        [&] {
            reading = VoRead3dsScene(data);
            const std::vector<uint8_t> canonical = VoWrite3dsScene(reading.Scene);
            canonicalBytes = canonical.size();
            Lib3dsFile* scene = VoLoad3dsFromMemory(canonical);
            loaded = scene != nullptr;
            if (scene)
                lib3ds_file_free(scene);
        });
    Check(reading.Refused.empty() && loaded, std::string(what) + ": not loaded " + reading.Refused);
    std::string theirs = "not run";
    if (!smoke && reading.Counts.Chunks + reading.Counts.LibrarySteps <= LibraryWithinSeconds) {
        const std::string path = (std::filesystem::temp_directory_path() / "scene_bench.3ds").string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        theirs = Ms(Once([&] {
            if (Lib3dsFile* scene = lib3ds_file_load(path.c_str()))
                lib3ds_file_free(scene);
        }));
        std::filesystem::remove(path);
    }
    char growth[32] = "";
    if (before > 0)
        std::snprintf(growth, sizeof growth, "%.2f", ms / before);
    std::printf("%-30s %7u %9zu %8zu %10zu %12llu %9s %7s %12s\n", what, n, bytes.size(), reading.Counts.Chunks,
                canonicalBytes, static_cast<unsigned long long>(reading.Counts.LibrarySteps), Ms(ms).c_str(), growth,
                theirs.c_str());
    return ms;
}

void LoadTable(bool smoke)
{
    std::printf("\nloading the worst accepted scenes\n%-30s %7s %9s %8s %10s %12s %9s %7s %12s\n", "scene", "n",
                "bytes", "chunks", "canonical", "lib3ds steps", "ours ms", "growth", "lib3ds ms");
    const struct {
        const char* what;
        std::function<std::string(unsigned)> make;
        unsigned n;
    } scenes[] = {
        {"empty chunks", EmptyChunks, smoke ? 100u : 200000u},
        {"views of a layout", Views, smoke ? 100u : 20000u},
        {"point flags claiming 65,535", LyingPointFlags, smoke ? 100u : 20000u},
        {"hide keys one to a chunk", HideKeysOneToAChunk, smoke ? 100u : 11585u},
        {"track of keys ascending", KeysAscending, smoke ? 100u : 23170u},
        {"track, first half shuffled", KeysFirstHalfShuffled, smoke ? 100u : 23170u},
        {"track of keys at one frame", KeysAtOneFrame, smoke ? 100u : 11585u},
    };
    for (const auto& scene : scenes) {
        const double half = LoadRow(scene.what, scene.n, scene.make(scene.n), 0, smoke);
        LoadRow(scene.what, 2 * scene.n, scene.make(2 * scene.n), half, smoke);
    }
    std::printf("(chunks: walked by our reading; canonical: bytes of the file lib3ds reads; lib3ds steps: what "
                "lib3ds would take reading the file itself (key filing, counts read past their chunks, views "
                "grown one at a time); ours ms: our reading, the canonical file and lib3ds's reading of it; "
                "growth: ours ms over that at half the size; lib3ds ms: lib3ds reading the file itself, run "
                "below %llu steps)\n",
                static_cast<unsigned long long>(LibraryWithinSeconds));
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc > 1 && std::strcmp(argv[1], "smoke") == 0;
    NormalsTable(smoke);
    MaterialsTable(smoke);
    NodesTable(smoke);
    LoadTable(smoke);
    return g_failed ? 1 : 0;
}
