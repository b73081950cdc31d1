// The GL-free part of drawing a 3DS scene: vertex normals against lib3ds's
// own routine, the bound on the smoothing masks at a point, the material of
// each face and the nodes drawn with their meshes, and how the steps of
// each grow on the largest scenes the chunk check lets through.

#include "ModelTestSupport.h"

#include "render/Vo3dsDrawPlan.h"
#include "render/Vo3dsNormals.h"
#include "render/VoRenderImage.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/vector.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using Vec = std::array<float, 3>;
using Face = std::array<unsigned, 3>;

// Our normals against the library's routine, on a mesh that routine can
// take.
void ExpectTheLibrarysNormals(const Lib3dsMesh& mesh)
{
    std::vector<Vec> ours(size_t(mesh.faces) * 3);
    const Vo3dsNormalsWork work = VoVertexNormals(mesh, ours.data());
    ASSERT_TRUE(work.Done);
    ASSERT_LE(work.MostSummed, 128u) << "more than the library's routine can take";
    EXPECT_EQ(VoNormalsAgainstTheLibrary(mesh, ours.data()), "");
}

std::vector<Vec> Grid(int side)
{
    std::vector<Vec> points;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            points.push_back({float(x), float(y), 0.0f});
    return points;
}

std::vector<Face> GridFaces(int side)
{
    std::vector<Face> faces;
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x) {
            const unsigned a = unsigned(y * side + x), b = a + 1, c = a + unsigned(side), d = c + 1;
            faces.push_back({a, b, d});
            faces.push_back({a, d, c});
        }
    return faces;
}

const std::vector<Vec> CubePoints = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                     {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
// Two triangles per side, sides in the order -z, +z, -y, +x, +y, -x.
const std::vector<Face> CubeFaces = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                     {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};

std::vector<uint32_t> PerSide(std::vector<uint32_t> sides)
{
    std::vector<uint32_t> faces;
    for (uint32_t mask : sides)
        faces.insert(faces.end(), 2, mask);
    return faces;
}

// A unit vector `angle` radians from +z, towards +x.
Vec Tilted(double angle)
{
    return {float(std::sin(angle)), 0.0f, float(std::cos(angle))};
}

// Faces all naming points 0, 1 and 2 (and a fourth face elsewhere), with the
// normals given set by hand.
Vo3dsMeshPtr FacesWithNormals(const std::vector<Vec>& normals, const std::vector<uint32_t>& smoothing = {})
{
    std::vector<Face> faces(normals.size(), Face{0, 1, 2});
    Vo3dsMeshPtr mesh = VoMake3dsMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, faces, smoothing);
    VoSet3dsNormals(*mesh, normals);
    return mesh;
}

Vo3dsMeshPtr RandomMesh(std::mt19937& random, bool nearDuplicates)
{
    std::uniform_int_distribution<int> pointCount(6, 40), faceCount(20, 300);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    const int points = pointCount(random);
    std::vector<Vec> positions;
    for (int i = 0; i < points; ++i) {
        // Some points repeat an earlier one: faces without area.
        if (i > 0 && random() % 8 == 0)
            positions.push_back(positions[random() % positions.size()]);
        else
            positions.push_back({coordinate(random), coordinate(random), coordinate(random)});
    }
    const uint32_t maskSets[][4] = {{1, 1, 1, 1}, {1, 2, 3, 0}, {1, 2, 4, 6}, {0x80000000u, 1, 0x80000001u, 0}};
    const auto& masks = maskSets[random() % 4];
    const bool anyMask = random() % 5 == 0;
    std::vector<Face> faces;
    std::vector<uint32_t> smoothing;
    const int count = faceCount(random);
    for (int p = 0; p < count; ++p) {
        Face face{unsigned(random() % points), unsigned(random() % points), unsigned(random() % points)};
        if (random() % 10 == 0)
            face[2] = face[0]; // a point named twice
        faces.push_back(face);
        smoothing.push_back(anyMask ? uint32_t(random()) : masks[random() % 4]);
    }
    Vo3dsMeshPtr mesh = VoMake3dsMesh(positions, faces, smoothing);
    if (nearDuplicates) {
        // Normals a few hundredths of a degree to a few tenths from six
        // directions: many pairs on either side of the library's tolerance.
        std::uniform_real_distribution<double> turn(0.0, 0.012);
        for (Lib3dsDword p = 0; p < mesh->faces; ++p) {
            const int axis = int(random() % 6);
            double v[3] = {0, 0, 0};
            v[axis % 3] = axis < 3 ? 1.0 : -1.0;
            v[(axis + 1) % 3] += std::tan(turn(random));
            v[(axis + 2) % 3] += std::tan(turn(random));
            const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            for (int k = 0; k < 3; ++k)
                mesh->faceL[p].normal[k] = float(v[k] / length);
        }
    }
    return mesh;
}

} // namespace

TEST(SceneNormals, AgreeWithTheLibrarysRoutine)
{
    const float nan = std::nanf(""), inf = INFINITY;
    std::vector<std::pair<std::string, Vo3dsMeshPtr>> cases;
    cases.emplace_back("a flat grid in one group", VoMake3dsMesh(Grid(6), GridFaces(6)));
    cases.emplace_back("a cube in one group", VoMake3dsMesh(CubePoints, CubeFaces));
    cases.emplace_back("a cube with a group per side", VoMake3dsMesh(CubePoints, CubeFaces, PerSide({1, 2, 4, 8, 16, 32})));
    cases.emplace_back("a cube of mixed masks, two sides unsmoothed",
                       VoMake3dsMesh(CubePoints, CubeFaces, PerSide({0, 1, 3, 2, 0x80000001u, 0})));
    cases.emplace_back("faces without area among others",
                       VoMake3dsMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 0}},
                                {{0, 1, 2}, {0, 0, 0}, {0, 1, 3}, {4, 0, 1}, {2, 1, 0}}));
    cases.emplace_back("faces naming a point twice",
                       VoMake3dsMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                {{0, 0, 1}, {0, 1, 0}, {0, 1, 2}, {0, 3, 1}, {2, 2, 0}}, {1, 1, 1, 3, 2}));
    // In group 1, (2,0,0) is within the tolerance of (0.5,0,0) (their dot
    // product is 1), and in group 2 (1.4142135,0,0) of the diagonal: lib3ds
    // never makes such normals, but its routine takes them as any other.
    // Zero vectors are never within the tolerance of anything.
    cases.emplace_back("normals within the tolerance though not of length 1",
                       FacesWithNormals({{2, 0, 0}, {0, 0, 0}, {0.5f, 0, 0}, {1.4142135f, 0, 0},
                                         {0.70710677f, 0.70710677f, 0}, {0, 1, 0}, {0, -0.0f, 0}, {1e-30f, 0, 0},
                                         {0, 0, 3}, {0, 0, 1}, {3, 4, 0}},
                                        {1, 1, 1, 2, 2, 1, 1, 1, 4, 4, 0}));
    cases.emplace_back("infinite and not-a-number normals beside finite ones",
                       FacesWithNormals({{nan, 0, 0}, {0, 0, 1}, {inf, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-inf, inf, 0}},
                                        {1, 3, 2, 2, 4, 4}));
    cases.emplace_back("two faces facing apart in one group", FacesWithNormals({{0, 0, 1}, {0, 0, -1}}));
    // Normals 0, 0.003, 0.006 and 0.009 radians from +z: each within the
    // tolerance of its neighbours only, so what is summed depends on the
    // order of the walk. Every order.
    std::vector<int> order = {0, 1, 2, 3};
    do {
        std::vector<Vec> normals;
        std::string what = "normals near each other, in the order";
        for (int i : order) {
            normals.push_back(Tilted(0.003 * i));
            what += " " + std::to_string(i);
        }
        cases.emplace_back(what, FacesWithNormals(normals));
    } while (std::next_permutation(order.begin(), order.end()));
    std::mt19937 random(53);
    for (int i = 0; i < 40; ++i)
        cases.emplace_back("random mesh " + std::to_string(i), RandomMesh(random, i % 2 == 1));

    for (const auto& [what, mesh] : cases) {
        SCOPED_TRACE(what);
        ExpectTheLibrarysNormals(*mesh);
    }
}

// A fan of smoothed faces around one point, each turned its own way. The
// library's routine keeps the normals it has summed at a point in room for
// 128 and writes past it from the 129th on (a fan of 129 faces ended the
// program). The normal at the centre is the sum of all of them, normalised.
TEST(SceneNormals, FanOfMoreThan128SmoothedFaces)
{
    for (unsigned n : {129u, 200u, 500u}) {
        SCOPED_TRACE(n);
        // Rim points at uneven radii and heights around a centre above them.
        std::vector<Vec> points = {{0, 0, 1}};
        for (unsigned i = 0; i < n; ++i) {
            const double angle = 2 * M_PI * i / n, radius = 1.0 + 0.25 * (i % 3);
            points.push_back({float(radius * std::cos(angle)), float(radius * std::sin(angle)), float(0.1 * (i % 2))});
        }
        std::vector<Face> faces;
        for (unsigned i = 0; i < n; ++i)
            faces.push_back({0, 1 + i, 1 + (i + 1) % n});
        Vo3dsMeshPtr mesh = VoMake3dsMesh(points, faces);

        // The expected normal, in double precision from the points.
        double sum[3] = {0, 0, 0};
        std::vector<std::array<double, 3>> each;
        for (const Face& f : faces) {
            const Vec &a = points[f[0]], &b = points[f[1]], &c = points[f[2]];
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            std::array<double, 3> cross = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                           u[0] * v[1] - u[1] * v[0]};
            const double length = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
            for (int k = 0; k < 3; ++k)
                sum[k] += cross[k] /= length;
            each.push_back(cross);
        }
        // No two of them within the library's tolerance of each other.
        for (size_t i = 0; i < each.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                ASSERT_LT(std::inner_product(each[i].begin(), each[i].end(), each[j].begin(), 0.0), 1 - 2e-5);
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);

        std::vector<Vec> normals(3 * n);
        const Vo3dsNormalsWork work = VoVertexNormals(*mesh, normals.data());
        ASSERT_TRUE(work.Done);
        EXPECT_EQ(work.MostSummed, n);
        for (unsigned p = 0; p < n; ++p)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR(normals[3 * p][k], sum[k] / length, 1e-5) << "face " << p;
    }
}

namespace {

double StepsPerCorner(const Lib3dsMesh& mesh)
{
    std::vector<Vec> normals(size_t(mesh.faces) * 3);
    const Vo3dsNormalsWork work = VoVertexNormals(mesh, normals.data());
    EXPECT_TRUE(work.Done);
    return double(work.Steps) / double(normals.size());
}

} // namespace

// The steps per face corner stay level when the faces grow fourfold, up to
// the most a mesh holds: the work grows linearly with the faces. (The
// library's routine walks every corner at a point once for each corner
// there: 65,535 smoothed faces on three points took it 106 s.)
TEST(SceneNormals, StepsGrowLinearlyWithTheFaces)
{
    const struct {
        const char* what;
        Vo3dsMeshPtr (*make)(unsigned);
    } kinds[] = {
        {"smoothed faces on three points", VoSmoothedFacesOnThreePoints},
        {"a fan of distinct normals", VoFanOfDistinctNormals},
        {"64 smoothing masks on three points", VoSixtyFourMasksOnThreePoints},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        const double small = StepsPerCorner(*kind.make(16383));
        const double large = StepsPerCorner(*kind.make(65533));
        EXPECT_LE(large, 1.25 * small) << small << " steps a corner at 16,383 faces, " << large << " at 65,533";
    }
}

// Each distinct mask at a point costs a walk over the faces there; a point
// may carry 64. Masks count once however many faces carry them, and faces
// without smoothing carry none.
TEST(SceneNormals, SmoothingMasksAtAPointAreBounded)
{
    auto masksAtPointZero = [](unsigned distinct, unsigned elsewhere) {
        // Faces (0, 2, 3) with `distinct` masks, each twice, one face
        // without smoothing, then `elsewhere` faces of other masks at point
        // 1 (and points of their own).
        std::vector<Vec> points(4 + elsewhere, Vec{0, 0, 0});
        std::vector<Face> faces;
        std::vector<uint32_t> masks;
        for (unsigned i = 0; i < 2 * distinct; ++i) {
            const unsigned m = i % distinct;
            faces.push_back({0, 2, 3});
            masks.push_back(1u << m % 32 | (m % 64 >= 32 ? 1u << (m + 3) % 32 : 0u) | (m >= 64 ? 1u << 31 : 0u));
        }
        faces.push_back({0, 2, 3});
        masks.push_back(0);
        for (unsigned i = 0; i < elsewhere; ++i) {
            faces.push_back({1, 4 + i, 4 + i});
            masks.push_back(0x40000000u | i);
        }
        return VoMake3dsMesh(points, faces, masks);
    };
    const struct {
        const char* what;
        Vo3dsMeshPtr mesh;
        bool bounded;
    } cases[] = {
        {"64 masks at a point", masksAtPointZero(64, 0), true},
        {"65 masks at a point", masksAtPointZero(65, 0), false},
        {"64 at one point, 64 more at another", masksAtPointZero(64, 64), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Vec> normals(size_t(c.mesh->faces) * 3);
        EXPECT_EQ(VoVertexNormals(*c.mesh, normals.data()).Done, c.bounded);
        Vo3dsFilePtr scene(lib3ds_file_new());
        lib3ds_file_insert_mesh(scene.get(), VoMake3dsMesh(CubePoints, CubeFaces, {}, "cube").release());
        Lib3dsMesh* copy = lib3ds_mesh_new("other");
        lib3ds_mesh_new_point_list(copy, c.mesh->points);
        lib3ds_mesh_new_face_list(copy, c.mesh->faces);
        std::copy(c.mesh->faceL, c.mesh->faceL + c.mesh->faces, copy->faceL);
        lib3ds_file_insert_mesh(scene.get(), copy);
        EXPECT_EQ(VoSceneSmoothingBounded(*scene), c.bounded);
    }
}

TEST(SceneDrawPlan, FacesTakeTheFirstMaterialOfTheirName)
{
    Vo3dsFilePtr scene(lib3ds_file_new());
    for (const char* name : {"red", "blue", "red", ""})
        VoAdd3dsMaterial(*scene, name);
    const char* named[] = {"blue", "red", "", "none", "red", "blue", "blue"};
    Vo3dsMeshPtr mesh = VoMake3dsMesh(CubePoints, std::vector<Face>(std::size(named), Face{0, 1, 2}));
    for (size_t p = 0; p < std::size(named); ++p)
        std::strcpy(mesh->faceL[p].material, named[p]);

    const Vo3dsDrawPlan plan(*scene);
    Vo3dsMeshLook look;
    ASSERT_TRUE(plan.Prepare(*mesh, look));
    for (size_t p = 0; p < std::size(named); ++p) {
        SCOPED_TRACE(p);
        Lib3dsMaterial* expected = named[p][0] ? lib3ds_file_material_by_name(scene.get(), named[p]) : nullptr;
        EXPECT_EQ(look.Materials[p], expected);
    }
    // blue, red, none, red, blue: the face without a name and the second
    // blue in a row take no look-up.
    EXPECT_EQ(look.MaterialLookUps, 5u);
}

TEST(SceneDrawPlan, DrawnNodesComeChildrenFirstWithTheirMeshes)
{
    Vo3dsFilePtr scene(lib3ds_file_new());
    for (const char* name : {"body", "arm", "twin", "twin", "spare"})
        lib3ds_file_insert_mesh(scene.get(), VoMake3dsMesh(CubePoints, CubeFaces, {}, name).release());
    Lib3dsFile& s = *scene;
    VoAdd3dsNode(s, lib3ds_node_new_object(), 0, LIB3DS_NO_PARENT, "body");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 1, 0, "arm");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 2, 0, "$$$DUMMY");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 3, 2, "hand", "arm"); // its morph names the mesh
    VoAdd3dsNode(s, lib3ds_node_new_camera(), 4, 0, "body");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 5, LIB3DS_NO_PARENT, "nothing");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 6, LIB3DS_NO_PARENT, "twin");
    VoAdd3dsNode(s, lib3ds_node_new_object(), 7, 1, "body", "gone"); // falls back on its own name

    const std::vector<Vo3dsDrawnNode> expected = VoDrawnByTheLibrary(*scene);
    ASSERT_EQ(expected.size(), 5u);
    const Vo3dsDrawPlan plan(*scene);
    ASSERT_EQ(plan.Drawn().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].Node->name);
        EXPECT_EQ(plan.Drawn()[i].Node, expected[i].Node);
        EXPECT_EQ(plan.Drawn()[i].Mesh, expected[i].Mesh);
    }
}

// Faces naming materials one after another, nodes each naming a mesh: the
// steps per entry stay level when everything grows fourfold, up to the most
// the chunk check lets a scene hold (lib3ds's look-ups walk the list for
// every face and every node of every frame: 65,535 faces among 4,096
// materials took 6.9 s).
TEST(SceneDrawPlan, StepsGrowLinearlyWithFacesMaterialsAndNodes)
{
    auto materialSteps = [](unsigned faces, unsigned materials) {
        Vo3dsFilePtr scene = VoSceneOfFacesAmongMaterials(faces, materials);
        const Lib3dsMesh& mesh = *scene->meshes;
        const Vo3dsDrawPlan plan(*scene);
        Vo3dsMeshLook look;
        EXPECT_TRUE(plan.Prepare(mesh, look));
        EXPECT_EQ(look.Materials[faces - 1], lib3ds_file_material_by_name(scene.get(), mesh.faceL[faces - 1].material));
        return double(plan.Steps() + look.MaterialLookUps) / (faces + materials);
    };
    const double small = materialSteps(16383, 1024), large = materialSteps(65535, 4096);
    EXPECT_LE(large, 1.25 * small) << "faces and materials: " << small << " steps an entry, then " << large;

    auto nodeSteps = [](unsigned nodes) {
        const Vo3dsDrawPlan plan(*VoSceneOfNodesAndMeshes(nodes));
        EXPECT_EQ(plan.Drawn().size(), nodes);
        return double(plan.Steps()) / (2 * nodes);
    };
    const double fewer = nodeSteps(1024), more = nodeSteps(4096);
    EXPECT_LE(more, 1.25 * fewer) << "nodes and meshes: " << fewer << " steps an entry, then " << more;
}

// --- Loading --------------------------------------------------------------------

namespace {

constexpr auto Word = &Vo3dsWord;
constexpr auto Dword = &Vo3dsDword;
constexpr auto Chunk = &Vo3dsChunk;

// A scene of one mesh "fan": faces (0, i+1, i+2) round point 0, face i in
// the smoothing groups masks[i].
std::string FanScene(const std::vector<uint32_t>& masks)
{
    const size_t faces = masks.size();
    std::string points = Word(uint32_t(faces + 2));
    for (size_t i = 0; i < faces + 2; ++i) {
        const float xyz[3] = {i ? std::cos(0.1f * float(i)) : 0.0f, i ? std::sin(0.1f * float(i)) : 0.0f, i ? 0.0f : 1.0f};
        for (float f : xyz)
            points += Vo3dsReal(f);
    }
    std::string faceList = Word(uint32_t(faces)), smoothing;
    for (size_t i = 0; i < faces; ++i) {
        faceList += Word(0) + Word(uint32_t(i + 1)) + Word(uint32_t(i + 2)) + Word(0);
        smoothing += Dword(masks[i]);
    }
    const std::string mesh = Chunk(0x4110, points) + Chunk(0x4120, faceList + Chunk(0x4150, smoothing));
    return Chunk(0x4D4D, Chunk(0x3D3D, Chunk(0x4000, std::string("fan", 4) + Chunk(0x4100, mesh))));
}

} // namespace

using SceneLoad = ModelTest;

// A point carrying more smoothing masks than the draw's normals take is
// refused when the scene loads, with the reason in the log.
TEST_F(SceneLoad, PointOfMoreSmoothingMasksThanTheBoundIsRefused)
{
    for (unsigned distinct : {64u, 65u}) {
        SCOPED_TRACE(distinct);
        std::vector<uint32_t> masks;
        for (unsigned i = 0; i < distinct; ++i)
            masks.push_back(1u << i % 32 | (i >= 32 ? 1u << (i + 5) % 32 : 0u) | (i >= 64 ? 1u << 30 : 0u));
        dir->Write("fan.3ds", FanScene(masks));
        VoRenderImage image;
        image.Load3DS(wxS("fan.3ds"));
        EXPECT_EQ(image.Scene != nullptr, distinct == 64);
    }
    EXPECT_NE(Logged().find(wxS("3DS scene fan.3ds: more than 64 smoothing masks meet at one point")), wxString::npos)
        << Logged();
}
