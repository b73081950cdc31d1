// Model images: Cal3D descriptors, 3DS scenes with their default cameras and
// lights, and the model instances of entities.

#include "ModelTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "level/VoGame.h"
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"
#include "testing/VoTestText.h"

#include <cal3d/coreanimation.h>
#include <cal3d/corematerial.h>
#include <cal3d/coremesh.h>
#include <cal3d/coresubmesh.h>
#include <cal3d/coremodel.h>
#include <cal3d/mixer.h>
#include <cal3d/model.h>
#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/light.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <lib3ds/viewport.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

namespace {

std::vector<std::array<float, 3>> Corners(std::array<float, 3> a, std::array<float, 3> b)
{
    // Two triangles spanning both corners.
    return {a, {b[0], a[1], a[2]}, b, a, b, {a[0], b[1], b[2]}};
}

constexpr auto Chunk3ds = &Vo3dsChunk;

// Writes "mesh.3ds", one named object "box" holding one mesh of the chunks
// given, and loads it into `image`; answers what the chunk check said.
bool CheckAndLoadMesh(VoScopedWorkDir& dir, const std::string& mesh, VoRenderImage& image)
{
    dir.Write("mesh.3ds",
              Chunk3ds(0x4D4D, Chunk3ds(0x3D3D, Chunk3ds(0x4000, std::string("box", 4) + Chunk3ds(0x4100, mesh)))));
    const bool passes = VoCheck3dsChunks(dir.Path() + "/mesh.3ds");
    image.Load3DS(wxS("mesh.3ds"));
    return passes;
}

} // namespace

TEST(ModelFileNames, DescriptorEntriesStayInTheDescriptorsFolder)
{
    const struct {
        const char* descriptor;
        const char* value;
        const char* expected;
    } cases[] = {
        {"models/hero/hero.cfg", "hero.csf", "models/hero/hero.csf"},
        {"models/hero/hero.cfg", "sub/body.cmf", "models/hero/body.cmf"},
        {"models/hero/hero.cfg", "..\\..\\..\\etc\\passwd", "models/hero/passwd"},
        {"models/hero/hero.cfg", "/etc/passwd", "models/hero/passwd"},
        {"models\\hero\\hero.cfg", "C:\\art\\skin.tga", "models/hero/skin.tga"},
        {"hero.cfg", "x/y.caf", "y.caf"},
        {"models/hero/hero.cfg", "..", ""},
        {"models/hero/hero.cfg", "sub/", ""},
        {"models/hero/hero.cfg", "  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VoModelFileInFolder(wxString::FromUTF8(c.descriptor), wxString::FromUTF8(c.value)),
                  wxString::FromUTF8(c.expected))
            << c.value;
}

using CalModelImage = ModelTest;

TEST_F(CalModelImage, DescriptorLoadsPartsInOrder)
{
    WriteHero(HeroDescriptor);
    VoRenderImage image;
    image.Load(wxS("models/hero/hero.cfg"), false);
    EXPECT_EQ(image.Name, wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    CalCoreModel& core = *image.CoreModel;
    ASSERT_NE(core.getCoreSkeleton(), nullptr);
    ASSERT_EQ(core.getCoreAnimationCount(), 2);
    EXPECT_FLOAT_EQ(core.getCoreAnimation(0)->getDuration(), 1.0f);
    EXPECT_FLOAT_EQ(core.getCoreAnimation(1)->getDuration(), 2.0f);
    EXPECT_EQ(core.getCoreMeshCount(), 1); // "sub/hero.cmf" is read from the folder
    EXPECT_EQ(core.getCoreMaterialCount(), 1);
    EXPECT_EQ(core.getCoreMaterialId(0, 0), 0);
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.GetHeight(), 64);

    // A second load of the same image keeps its model.
    CalCoreModel* first = image.CoreModel;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    EXPECT_EQ(image.CoreModel, first);
}

// A descriptor saved on Windows: UTF-16 with Windows paths, whose folder
// parts are dropped like any other.
TEST_F(CalModelImage, WindowsDescriptorInUtf16)
{
    std::string text = HeroDescriptor;
    text.replace(text.find("sub/hero.cmf"), 12, "sub\\hero.cmf");
    text.replace(text.find("walk.caf"), 8, "anims\\walk.caf");
    WriteHero(VoEncodeText(text, VoTextEncoding::Utf16Le));
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    EXPECT_EQ(image.CoreModel->getCoreAnimationCount(), 2);
    EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 1);
    EXPECT_EQ(image.CoreModel->getCoreMaterialCount(), 1);
}

// Part names with "/" in them, as a modelling tool may write them.
TEST_F(CalModelImage, PartsNamedWithASlashLoad)
{
    std::string text = HeroDescriptor;
    text.replace(text.find("body="), 5, "body/main=");
    text.replace(text.find("skin="), 5, "skin/base=");
    text.replace(text.find("second="), 7, "run/fast=");
    WriteHero(text);
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    EXPECT_EQ(image.CoreModel->getCoreAnimationCount(), 2);
    EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 1);
    EXPECT_EQ(image.CoreModel->getCoreMaterialCount(), 1);
}

TEST_F(CalModelImage, ScaleAppliesToTheWholeModel)
{
    WriteHero(std::string(HeroDescriptor).replace(0, 7, "scale=2"));
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    EXPECT_EQ(image.ModelScale, 2.0f);
    ASSERT_NE(image.CoreModel, nullptr);
    ASSERT_EQ(image.CoreModel->getCoreMeshCount(), 1);
    const auto& vertex = image.CoreModel->getCoreMesh(0)->getCoreSubmesh(0)->getVectorVertex()[0];
    EXPECT_FLOAT_EQ(vertex.position.y, 20.0f);
    EXPECT_FLOAT_EQ(vertex.position.z, 20.0f);
}

TEST_F(CalModelImage, MaterialMapsWithTexturesAreLogged)
{
    WriteHero(HeroDescriptor, {"maps/skin.tga", "C:\\art\\glow.tga", "missing.tga"});
    dir->Write("models/hero/skin.tga", std::string("not really a picture"));
    dir->Write("models/hero/glow.tga", std::string("neither"));
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    wxString log = Logged();
    EXPECT_NE(log.find(wxS("setMapUserData materialId 0 mapId 0 error: ")), wxString::npos) << log;
    EXPECT_NE(log.find(wxS("models/hero/skin.tga RenderID")), wxString::npos) << log;
    EXPECT_NE(log.find(wxS("setMapUserData materialId 0 mapId 1 error: ")), wxString::npos) << log;
    EXPECT_EQ(log.find(wxS("mapId 2")), wxString::npos) << log;
    CalCoreMaterial* material = image.CoreModel->getCoreMaterial(0);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getMapUserData(2), nullptr);
}

// A map named in the 8-bit code page of older tools finds its file, whose
// name the disk holds in UTF-8.
TEST_F(CalModelImage, MaterialMapNamedInWindows1252FindsItsFile)
{
    WriteHero(HeroDescriptor, {"h\xE4ut.tga"});
    dir->Write("models/hero/h\xC3\xA4ut.tga", std::string("not really a picture"));
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    EXPECT_TRUE(Logged().Contains(wxS("setMapUserData materialId 0 mapId 0 error: 0 models/hero/h\u00E4ut.tga")))
        << Logged();
}

TEST_F(CalModelImage, MissingAndBrokenFiles)
{
    // No descriptor: an empty core model.
    VoRenderImage none;
    none.LoadCal3D(wxS("models/none.cfg"));
    ASSERT_NE(none.CoreModel, nullptr);
    EXPECT_EQ(none.CoreModel->getCoreSkeleton(), nullptr);

    // A skeleton that does not load stops with nothing else loaded.
    WriteHero("skeleton=gone.csf\n[mesh]\na=hero.cmf\n[animation]\na=walk.caf\n");
    VoRenderImage noSkeleton;
    noSkeleton.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(noSkeleton.CoreModel, nullptr);
    EXPECT_EQ(noSkeleton.CoreModel->getCoreSkeleton(), nullptr);
    EXPECT_EQ(noSkeleton.CoreModel->getCoreMeshCount(), 0);
    EXPECT_NE(Logged().find(wxS("Cal3D model models/hero/hero.cfg: the skeleton does not load")),
              wxString::npos);

    // Missing or damaged parts are skipped; a file outside the folder is
    // never reached.
    dir->Write("hero2.cmf", dir->Read("models/hero/hero.cmf"));
    dir->Write("models/hero/broken.caf", std::string("CAF\0garbage", 11));
    dir->Write("models/hero/hero.cfg",
               std::string("skeleton=hero.csf\n[animation]\na=broken.caf\nb=walk.caf\n"
                           "[mesh]\na=../../hero2.cmf\nb=missing.cmf\n[material]\nm=nothing.crf\n"));
    app.ClearFileCache();
    VoRenderImage partial;
    partial.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(partial.CoreModel, nullptr);
    EXPECT_NE(partial.CoreModel->getCoreSkeleton(), nullptr);
    EXPECT_EQ(partial.CoreModel->getCoreAnimationCount(), 1);
    EXPECT_EQ(partial.CoreModel->getCoreMeshCount(), 0);
    EXPECT_EQ(partial.CoreModel->getCoreMaterialCount(), 0);

    // Not an INI file at all.
    dir->Write("models/hero/hero.cfg", std::string("\xff\xfe\x00[[[=\n\x01", 9));
    app.ClearFileCache();
    VoRenderImage garbage;
    garbage.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(garbage.CoreModel, nullptr);
    EXPECT_EQ(garbage.CoreModel->getCoreSkeleton(), nullptr);
}

// Cal3D sizes a submesh's arrays by the counts in the mesh file before it
// reads them; counts beyond any memory make it throw. The mesh is refused
// with a log line and the rest of the model loads.
TEST_F(CalModelImage, MeshWithHugeCountsIsRefused)
{
    // A binary mesh: magic, version, submesh count, then per submesh its
    // material thread, vertex count and face count.
    const struct {
        const char* what;
        size_t offset;
    } cases[] = {{"vertex count", 16}, {"face count", 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteHero(HeroDescriptor);
        std::vector<uint8_t> mesh = dir->Read("models/hero/hero.cmf");
        ASSERT_GT(mesh.size(), c.offset + 4);
        ASSERT_EQ(std::string(mesh.begin(), mesh.begin() + 3), "CMF");
        for (int k = 0; k < 4; ++k)
            mesh[c.offset + k] = k == 3 ? 0x7F : 0xFF;
        dir->Write("models/hero/hero.cmf", mesh);
        app.ClearFileCache();
        VoRenderImage image;
        EXPECT_NO_THROW(image.LoadCal3D(wxS("models/hero/hero.cfg")));
        ASSERT_NE(image.CoreModel, nullptr);
        EXPECT_NE(image.CoreModel->getCoreSkeleton(), nullptr);
        EXPECT_EQ(image.CoreModel->getCoreAnimationCount(), 2);
        EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 0);
        EXPECT_EQ(image.CoreModel->getCoreMaterialCount(), 1);
        EXPECT_NE(Logged().find(wxS("Cal3D model models/hero/hero.cfg: ")), wxString::npos) << Logged();
        EXPECT_NE(Logged().find(wxS("hero.cmf refused: ")), wxString::npos) << Logged();
    }
}

class ModelInstance : public CalModelImage {
protected:
    void SetUp() override
    {
        CalModelImage::SetUp();
        WriteHero(HeroDescriptor);
        image.LoadCal3D(wxS("models/hero/hero.cfg"));
        ASSERT_NE(image.CoreModel, nullptr);
    }
    VoRenderImage image;
};

TEST_F(ModelInstance, PlainEntityAttachesAndDrops)
{
    VoGame* game = VoCurrentGame();
    game->ModelLod = 0.5f;
    VoEntity entity;
    entity.SetCoreModel(image.CoreModel);
    ASSERT_NE(entity.Model, nullptr);
    EXPECT_EQ(entity.Model->getVectorMesh().size(), 1u);
    EXPECT_EQ(entity.Model->getCoreModel(), image.CoreModel);
    entity.SetCoreModel(nullptr);
    EXPECT_EQ(entity.Model, nullptr);
    game->ModelLod = 1.0f;

    // A core model without skeleton gives no instance.
    CalCoreModel empty("VoCoreModel");
    entity.SetCoreModel(image.CoreModel);
    entity.SetCoreModel(&empty);
    EXPECT_EQ(entity.Model, nullptr);
}

TEST_F(ModelInstance, AnimatedEntityPlaysAnimationZeroOverAndOver)
{
    VoAnimateEntity entity;
    entity.Image = &image;
    entity.SetCoreModel(image.CoreModel);
    ASSERT_NE(entity.Model, nullptr);
    EXPECT_FLOAT_EQ(entity.ModelAnimationDuration, 1.0f);
    EXPECT_FLOAT_EQ(entity.ModelBlendOutTime, 0.3f);
    EXPECT_EQ(entity.Model->getMixer()->getAnimationActionList().size(), 1u);

    // A null core model changes nothing for the animated kind.
    CalModel* model = entity.Model;
    entity.SetCoreModel(nullptr);
    EXPECT_EQ(entity.Model, model);

    // Without library the clock starts with 20 ms.
    EXPECT_FALSE(entity.SetSequence(wxS("walk")));
    EXPECT_EQ(entity.Interval, 20);
    EXPECT_TRUE(entity.AdvanceFrame(0.4f));
    EXPECT_FLOAT_EQ(entity.Elapsed, 0.4f);
    EXPECT_TRUE(entity.AdvanceFrame(0.4f));
    // Reaching the duration starts the action again and the clock anew.
    EXPECT_TRUE(entity.AdvanceFrame(0.4f));
    EXPECT_FLOAT_EQ(entity.Elapsed, 0.0f);
    EXPECT_GE(entity.Model->getMixer()->getAnimationActionList().size(), 1u);
    entity.Image = nullptr;
}

// --- 3DS ---------------------------------------------------------------------------

using SceneImage = ModelTest;

TEST_F(SceneImage, DefaultCamerasAndLightsFromOurBoundingBox)
{
    Vo3dsFixture fixture;
    fixture.Points = Corners({0, 0, 0}, {2, 4, 6});
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/scene.3ds", fixture));
    VoRenderImage image;
    image.Load(wxS("scene.3ds"), false);
    ASSERT_NE(image.Scene, nullptr);
    EXPECT_EQ(image.GetWidth(), 64);

    const struct {
        const char* name;
        float x, y, z, nearRange, farRange;
    } cameras[] = {
        {"Camera_X", 11, 2, 3, 4.5f, 22},
        {"Camera_Y", 1, -9, 3, 4.5f, 26},
        {"Camera_Z", 1, 2, 12, 3, 24},
        {"Camera_ISO", 6.5f, -4.5f, 10.5f, 2.25f, 19.5f},
    };
    Lib3dsCamera* camera = image.Scene->cameras;
    for (const auto& c : cameras) {
        ASSERT_NE(camera, nullptr) << c.name;
        Lib3dsCamera* found = lib3ds_file_camera_by_name(image.Scene, const_cast<char*>(c.name));
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_FLOAT_EQ(found->position[0], c.x) << c.name;
        EXPECT_FLOAT_EQ(found->position[1], c.y) << c.name;
        EXPECT_FLOAT_EQ(found->position[2], c.z) << c.name;
        EXPECT_FLOAT_EQ(found->near_range, c.nearRange) << c.name;
        EXPECT_FLOAT_EQ(found->far_range, c.farRange) << c.name;
        EXPECT_FLOAT_EQ(found->target[0], 1) << c.name;
        EXPECT_FLOAT_EQ(found->target[1], 2) << c.name;
        EXPECT_FLOAT_EQ(found->target[2], 3) << c.name;
        camera = camera->next;
    }
    EXPECT_EQ(camera, nullptr);

    const struct {
        const char* name;
        float grey, x, y, z;
    } lights[] = {
        {"light0", 0.6f, 5.5f, -4, 12},
        {"light1", 0.3f, -5, -4, 7.5f},
        {"light2", 0.3f, 1, 8, 9},
    };
    int count = 0;
    for (Lib3dsLight* l = image.Scene->lights; l; l = l->next)
        ++count;
    EXPECT_EQ(count, 3);
    for (const auto& l : lights) {
        Lib3dsLight* found = lib3ds_file_light_by_name(image.Scene, const_cast<char*>(l.name));
        ASSERT_NE(found, nullptr) << l.name;
        EXPECT_FLOAT_EQ(found->color[0], l.grey) << l.name;
        EXPECT_FLOAT_EQ(found->color[2], l.grey) << l.name;
        EXPECT_FLOAT_EQ(found->position[0], l.x) << l.name;
        EXPECT_FLOAT_EQ(found->position[1], l.y) << l.name;
        EXPECT_FLOAT_EQ(found->position[2], l.z) << l.name;
        EXPECT_FALSE(found->spot_light) << l.name;
        EXPECT_FLOAT_EQ(found->outer_range, 100) << l.name;
        EXPECT_FLOAT_EQ(found->inner_range, 10) << l.name;
        EXPECT_FLOAT_EQ(found->multiplier, 1) << l.name;
    }

    Lib3dsFile* scene = image.Scene;
    image.Load3DS(wxS("scene.3ds"));
    EXPECT_EQ(image.Scene, scene);
}

TEST_F(SceneImage, BoundingBoxOfAllNegativePoints)
{
    Vo3dsFixture fixture;
    fixture.Points = Corners({-10, -8, -6}, {-2, -4, -1});
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/neg.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("neg.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    VoBox3 box = VoSceneBoundingBox(*image.Scene);
    EXPECT_EQ(box.Min, (std::array<float, 3>{-10, -8, -6}));
    EXPECT_EQ(box.Max, (std::array<float, 3>{-2, -4, -1}));
    // size 8 (x), centre (-6, -6, -3.5): "Camera_X" at -2 + 1.5 * 5.
    Lib3dsCamera* camera = lib3ds_file_camera_by_name(image.Scene, const_cast<char*>("Camera_X"));
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->position[0], 5.5f);
    EXPECT_FLOAT_EQ(camera->position[1], -6.0f);
    EXPECT_FLOAT_EQ(camera->position[2], -3.5f);
}

TEST_F(SceneImage, OwnCameraKeptLightsAdded)
{
    Vo3dsFixture fixture;
    fixture.Points = Corners({0, 0, 0}, {1, 1, 1});
    fixture.Camera = true;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/cam.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("cam.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    ASSERT_NE(image.Scene->cameras, nullptr);
    EXPECT_STREQ(image.Scene->cameras->name, "Cam1");
    EXPECT_EQ(image.Scene->cameras->next, nullptr);
    EXPECT_NE(lib3ds_file_light_by_name(image.Scene, const_cast<char*>("light2")), nullptr);

    fixture.Camera = false;
    fixture.Light = true;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/lamp.3ds", fixture));
    VoRenderImage lit;
    lit.Load3DS(wxS("lamp.3ds"));
    ASSERT_NE(lit.Scene, nullptr);
    ASSERT_NE(lit.Scene->lights, nullptr);
    EXPECT_STREQ(lit.Scene->lights->name, "Lamp");
    EXPECT_EQ(lit.Scene->lights->next, nullptr);
    EXPECT_NE(lib3ds_file_camera_by_name(lit.Scene, const_cast<char*>("Camera_ISO")), nullptr);
}

TEST_F(SceneImage, BrokenScenesAreNoModels)
{
    Vo3dsFixture fixture;
    fixture.Points = Corners({0, 0, 0}, {2, 4, 6});
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/good.3ds", fixture));
    std::vector<uint8_t> good = dir->Read("good.3ds");
    ASSERT_GT(good.size(), 60u);

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    cases.push_back({"missing", {}});
    cases.push_back({"empty", {0}});
    cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}});
    cases.push_back({"cut", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2))});
    std::vector<uint8_t> longChunk = good;
    longChunk[8] = 0xff; // the scene chunk claims more than the file holds
    longChunk[9] = 0xff;
    cases.push_back({"long chunk", longChunk});
    // Points counted beyond their chunk: find the point array (0x4110).
    std::vector<uint8_t> points = good;
    for (size_t i = 0; i + 8 < points.size(); ++i)
        if (points[i] == 0x10 && points[i + 1] == 0x41) {
            points[i + 6] = 0xff;
            points[i + 7] = 0x7f;
            break;
        }
    cases.push_back({"point count", points});
    // A face naming a point the mesh lacks (face array 0x4120: count, then
    // three indices and flags per face).
    std::vector<uint8_t> faces = good;
    for (size_t i = 0; i + 12 < faces.size(); ++i)
        if (faces[i] == 0x20 && faces[i + 1] == 0x41) {
            faces[i + 8] = 0x00;
            faces[i + 9] = 0x40;
            break;
        }
    cases.push_back({"face index", faces});

    for (auto& [name, bytes] : cases) {
        std::string file = "bad_" + std::to_string(&name - &cases[0].first) + ".3ds";
        if (name != "missing")
            dir->Write(file, bytes);
        VoRenderImage image;
        image.Load3DS(wxString::FromUTF8(file));
        EXPECT_EQ(image.Scene, nullptr) << name;
        EXPECT_EQ(image.Name, wxString::FromUTF8(file)) << name;
        EXPECT_NE(Logged().find(wxS("3DS scene ") + wxString::FromUTF8(file) + wxS(" cannot be loaded")),
                  wxString::npos)
            << name;
    }
}

// lib3ds reads names into 64-byte buffers (13 for the key-frame header's,
// 11 for a morph key's) and refuses a longer one part-way through the file,
// leaking the material or node it was reading; the chunk check refuses such
// files first.
TEST_F(SceneImage, NamesLongerThanTheLibrarysBuffersAreRefused)
{
    const auto chunk = Chunk3ds;
    auto name = [](size_t length) { return std::string(length, 'n') + std::string(1, '\0'); };
    const std::string node_id = chunk(0xB030, std::string(2, '\0'));
    const std::string no_parent = std::string(4, '\0') + "\xff\xff";
    const struct {
        const char* what;
        std::function<std::string(size_t)> scene;
        size_t longest;
    } cases[] = {
        {"material name", [&](size_t n) { return chunk(0x3D3D, chunk(0xAFFF, chunk(0xA000, name(n)))); }, 63},
        {"object name", [&](size_t n) { return chunk(0x3D3D, chunk(0x4000, name(n))); }, 63},
        {"node name",
         [&](size_t n) { return chunk(0xB000, chunk(0xB002, node_id + chunk(0xB010, name(n) + no_parent))); }, 63},
        {"key-frame header name",
         [&](size_t n) { return chunk(0xB000, chunk(0xB00A, std::string(2, '\0') + name(n) + std::string(4, '\0'))); },
         12},
        {"morph key name",
         [&](size_t n) {
             // Two keys, the second with tension and bias.
             const std::string track = std::string(10, '\0') + std::string{2, 0, 0, 0} + std::string(6, '\0') +
                                       name(2) + std::string(4, '\0') + std::string{5, 0} + std::string(8, '\0') +
                                       name(n);
             return chunk(0xB000, chunk(0xB002, node_id + chunk(0xB010, name(0) + no_parent) + chunk(0xB026, track)));
         },
         10},
        {"spot light projector name",
         [&](size_t n) {
             const std::string spot = chunk(0x4610, std::string(20, '\0') + chunk(0x4653, name(n)));
             return chunk(0x3D3D, chunk(0x4000, std::string("lamp", 5) + chunk(0x4600, std::string(12, '\0') + spot)));
         },
         63},
    };
    for (const auto& c : cases)
        for (size_t n : {c.longest, c.longest + 1}) {
            dir->Write("named.3ds", chunk(0x4D4D, c.scene(n)));
            EXPECT_EQ(VoCheck3dsChunks(dir->Path() + "/named.3ds"), n == c.longest) << c.what << " of " << n;
        }
    // A file chunk too short for its own header.
    dir->Write("empty.3ds", std::string("MM") + std::string(12, '\0'));
    EXPECT_FALSE(VoCheck3dsChunks(dir->Path() + "/empty.3ds"));
}

// lib3ds reads points and faces only as chunks of a mesh itself. Points in a
// chunk of the mesh that lib3ds skips (a light's), or in a mesh nested
// there, count for none of its faces: faces naming them are refused, while
// faces naming the mesh's own points still pass. lib3ds writes a material
// group's name into every face the group names, and reads a box map's six
// names into 64-byte buffers: a group naming a face the array lacks, and a
// longer name, are refused.
TEST_F(SceneImage, FacesAndTheirGroupsNameOnlyWhatTheMeshHolds)
{
    const auto chunk = Chunk3ds;
    // `count` points at the origin; one face of points 0, 1 and 2, then the
    // face array's sub-chunks.
    auto points = [&](int count) {
        return chunk(0x4110, std::string{char(count), '\0'} + std::string(size_t(12 * count), '\0'));
    };
    auto face = [&](const std::string& subChunks) {
        return chunk(0x4120, std::string{1, 0, 0, 0, 1, 0, 2, 0, 0, 0} + subChunks);
    };
    auto group = [&](char index) { return chunk(0x4130, std::string("red", 4) + std::string{1, 0, index, 0}); };
    auto boxMap = [&](size_t length) {
        std::string names;
        for (int k = 0; k < 6; ++k)
            names += std::string(length, 'm') + std::string(1, '\0');
        return chunk(0x4190, names);
    };
    const std::string light = std::string(12, '\0');
    const struct {
        const char* what;
        std::string mesh;
        bool passes;
    } cases[] = {
        {"own points", points(3) + face(""), true},
        {"points inside a light", chunk(0x4600, light + points(3)) + face(""), false},
        {"points of a mesh inside a light", chunk(0x4600, light + chunk(0x4100, points(3))) + face(""), false},
        {"own points, then a nested mesh of none",
         points(3) + chunk(0x4600, light + chunk(0x4100, points(0))) + face(""), true},
        {"material group of face 0", points(3) + face(group(0)), true},
        {"material group of face 1 of 1", points(3) + face(group(1)), false},
        {"box map of names of 63", points(3) + face(boxMap(63)), true},
        {"box map of names of 64", points(3) + face(boxMap(64)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoRenderImage image;
        EXPECT_EQ(CheckAndLoadMesh(*dir, c.mesh, image), c.passes);
        EXPECT_EQ(image.Scene != nullptr, c.passes);
    }
}

// lib3ds keeps only the last points chunk and the last face array of a
// mesh, and computes the face normals once the whole mesh is read, from the
// points it ends with. Faces naming points a later points chunk drops are
// refused (lib3ds would read past its new point list, or from none); faces
// before their points, and a face array replaced by one that fits, load
// with normals from the points the mesh ends with.
TEST_F(SceneImage, FacesFitThePointsTheMeshEndsWith)
{
    const auto chunk = Chunk3ds;
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto number = [](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        std::string s;
        for (int k = 0; k < 4; ++k)
            s += char(bits >> (8 * k));
        return s;
    };
    // `count` points: (0,0,0), (0,1,0), (0,0,1) (a triangle facing +x),
    // then points along the x axis.
    auto points = [&](unsigned count) {
        std::string data = word(count);
        for (unsigned i = 0; i < count; ++i)
            data += number(i > 2 ? float(i) : 0.0f) + number(i == 1 ? 1.0f : 0.0f) + number(i == 2 ? 1.0f : 0.0f);
        return chunk(0x4110, data);
    };
    auto face = [&](unsigned a, unsigned b, unsigned c) {
        return chunk(0x4120, word(1) + word(a) + word(b) + word(c) + word(0));
    };
    const struct {
        const char* what;
        std::string mesh;
        bool passes;
    } cases[] = {
        {"points, a face, then a points chunk of none", points(3) + face(0, 1, 2) + points(0), false},
        {"100 points, a face of point 99, then one point", points(100) + face(0, 1, 99) + points(1), false},
        {"a face array replaced by one naming a point the mesh lacks", points(3) + face(0, 1, 2) + face(0, 1, 3),
         false},
        {"a face before its points", face(0, 1, 2) + points(3), true},
        {"one point, a face, then three points", points(1) + face(0, 1, 2) + points(3), true},
        {"a face array naming a missing point, replaced", points(3) + face(0, 1, 5) + face(0, 1, 2), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoRenderImage image;
        EXPECT_EQ(CheckAndLoadMesh(*dir, c.mesh, image), c.passes);
        ASSERT_EQ(image.Scene != nullptr, c.passes);
        if (!image.Scene)
            continue;
        const Lib3dsMesh* mesh = image.Scene->meshes;
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->points, 3u);
        ASSERT_EQ(mesh->faces, 1u);
        EXPECT_FLOAT_EQ(mesh->faceL[0].normal[0], 1.0f);
    }
}

// lib3ds ends the chunks of a container at a chunk of identifier 0, whatever
// length it claims, and reads nothing more of that container: what follows
// is neither checked nor counted, and the chunks before it are.
TEST_F(SceneImage, ChunksAfterAnIdentifierZeroAreNotRead)
{
    const auto chunk = Chunk3ds;
    const std::string end = std::string(2, '\0') + std::string("\xff\xff\xff\x7f", 4); // beyond the file
    const std::string points = chunk(0x4110, std::string{3, 0} + std::string(36, '\0'));
    auto face = [&](char point) { return chunk(0x4120, std::string{1, 0, 0, 0, 1, 0, point, 0, 0, 0}); };
    auto object = [&](const std::string& mesh) { return chunk(0x4000, std::string("box", 4) + chunk(0x4100, mesh)); };
    const struct {
        const char* what;
        std::string scene;
        size_t meshes, faces;
    } cases[] = {
        {"the end before a mesh", end + object(points + face(9)), 0, 0},
        {"the end after a mesh", object(points + face(2)) + end, 1, 1},
        {"the end before a face of a missing point", object(points + end + face(9)), 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir->Write("end.3ds", chunk(0x4D4D, chunk(0x3D3D, c.scene)));
        Vo3dsCounts counts;
        ASSERT_TRUE(VoCheck3dsChunks(dir->Path() + "/end.3ds", &counts));
        EXPECT_EQ(counts.Meshes, c.meshes);
        EXPECT_EQ(counts.Points, 3 * c.meshes);
        EXPECT_EQ(counts.Faces, c.faces);
        VoRenderImage image;
        image.Load3DS(wxS("end.3ds"));
        ASSERT_NE(image.Scene, nullptr);
        size_t meshes = 0;
        for (const Lib3dsMesh* mesh = image.Scene->meshes; mesh; mesh = mesh->next, ++meshes)
            EXPECT_EQ(mesh->faces, c.faces);
        EXPECT_EQ(meshes, c.meshes);
    }
}

// lib3ds files meshes, materials, lights and cameras into their lists by a
// walk along each list, taking time growing with the square of their count:
// as many as the bound pass, one more is refused.
TEST_F(SceneImage, EntriesOfAKindAreBounded)
{
    const auto chunk = Chunk3ds;
    auto name = [](const char* prefix, size_t n) { return prefix + std::to_string(n) + std::string(1, '\0'); };
    auto object = [&](size_t n, const std::string& body) { return chunk(0x4000, name("o", n) + body); };
    const struct {
        const char* what;
        std::function<std::string(size_t)> entry;
    } kinds[] = {
        {"meshes", [&](size_t n) { return object(n, chunk(0x4100, "")); }},
        {"materials", [&](size_t n) { return chunk(0xAFFF, chunk(0xA000, name("m", n))); }},
        {"lights", [&](size_t n) { return object(n, chunk(0x4600, std::string(12, '\0'))); }},
        {"cameras", [&](size_t n) { return object(n, chunk(0x4700, std::string(32, '\0'))); }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        std::string entries;
        for (size_t n = 0; n < VoMost3dsOfAKind; ++n)
            entries += kind.entry(n);
        dir->Write("many.3ds", chunk(0x4D4D, chunk(0x3D3D, entries)));
        EXPECT_TRUE(VoCheck3dsChunks(dir->Path() + "/many.3ds"));
        dir->Write("many.3ds", chunk(0x4D4D, chunk(0x3D3D, entries + kind.entry(VoMost3dsOfAKind))));
        EXPECT_FALSE(VoCheck3dsChunks(dir->Path() + "/many.3ds"));
    }
}

// Scenes as lib3ds itself writes them, with the viewport layouts and
// default views of both sections, a material's texture map with its tiling
// and scales, and a gradient background of three colours (each plain and
// linear), pass the check and load. What the engine does not use of them
// never reaches lib3ds: it reads the scene without views, maps or
// background, and with the material each face names.
TEST_F(SceneImage, ViewsMapsAndGradientsAsTheLibraryWritesThem)
{
    const struct {
        const char* what;
        std::function<void(Vo3dsFixture&)> set;
    } cases[] = {
        {"views", [](Vo3dsFixture& f) { f.Views = true; }},
        {"a texture map", [](Vo3dsFixture& f) { f.TextureMap = "skin.tga"; }},
        {"a gradient", [](Vo3dsFixture& f) { f.Gradient = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Vo3dsFixture fixture;
        fixture.Points = Corners({0, 0, 0}, {1, 1, 1});
        c.set(fixture);
        ASSERT_TRUE(VoWrite3ds(dir->Path() + "/written.3ds", fixture));
        EXPECT_TRUE(VoCheck3dsChunks(dir->Path() + "/written.3ds"));
        VoRenderImage image;
        image.Load3DS(wxS("written.3ds"));
        ASSERT_NE(image.Scene, nullptr);
        const Lib3dsFile& scene = *image.Scene;
        EXPECT_EQ(scene.viewport.layout.views, 0u);
        EXPECT_EQ(scene.viewport_keyf.layout.views, 0u);
        EXPECT_EQ(scene.background.gradient.top[1], 0.0f);
        EXPECT_EQ(scene.meshes->faces, 2u);
        if (scene.materials) {
            EXPECT_STREQ(scene.materials->name, "skin");
            EXPECT_STREQ(scene.materials->texture1_map.name, "");
            EXPECT_STREQ(scene.meshes->faceL[0].material, "skin");
        }
    }
}

// lib3ds reads the sub-chunks of a container by moving on by each one's
// length, from after the fields it reads first: a sub-chunk of length 0
// comes back for ever (the load never ends), a shorter length than the
// header reads a header out of the sub-chunk's data, and a length running
// past the container reads what follows it twice. Such a sub-chunk is
// refused in every container lib3ds reads, wherever lib3ds reads it, and
// only there: the container's fixed fields are no sub-chunks. lib3ds
// skips an unknown sub-chunk that fits.
TEST_F(SceneImage, SubChunksFitEveryContainerTheLibraryReads)
{
    const auto chunk = Chunk3ds;
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    // A sub-chunk of identifier 1, unknown to lib3ds everywhere.
    auto header = [&](uint32_t length) { return word(1) + word(length & 0xffff) + word(length >> 16); };
    const std::string fits = chunk(1, "data");
    // Something after each container, so a length past it stays in the file.
    auto file = [&](const std::string& data) { return chunk(0x4D4D, data + chunk(1, std::string(40, 'x'))); };
    auto scene = [&](const std::string& data) { return file(chunk(0x3D3D, data)); };
    auto keys = [&](const std::string& data) { return file(chunk(0xB000, data)); };
    auto object = [&](const std::string& data) { return scene(chunk(0x4000, std::string("o", 2) + data)); };
    auto light = [&](const std::string& data) { return object(chunk(0x4600, std::string(12, '\1') + data)); };
    auto material = [&](const std::string& data) { return scene(chunk(0xAFFF, data)); };
    // A viewport layout's fields: style, active view 1, swaps.
    auto layout = [&](unsigned style) {
        return word(style) + word(1) + word(0) + word(2) + word(0) + word(1) + word(4);
    };
    const std::string point = chunk(0x4110, word(1) + std::string(12, '\0'));
    const std::string face = word(1) + word(0) + word(0) + word(0) + word(0);
    const std::string node =
        chunk(0xB030, word(1)) + chunk(0xB010, std::string(1, '\0') + word(0) + word(0) + word(0xFFFF));

    std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> containers = {
        {"file", [&](const std::string& sub) { return chunk(0x4D4D, sub) + chunk(1, std::string(40, 'x')); }},
        {"scene data", scene},
        {"key frames", keys},
        {"named object", object},
        {"mesh", [&](const std::string& sub) { return object(chunk(0x4100, sub)); }},
        {"face array",
         [&](const std::string& sub) { return object(chunk(0x4100, point + chunk(0x4120, face + sub))); }},
        {"light", light},
        {"spot light", [&](const std::string& sub) { return light(chunk(0x4610, std::string(20, '\1') + sub)); }},
        {"camera", [&](const std::string& sub) { return object(chunk(0x4700, std::string(32, '\1') + sub)); }},
        {"material", material},
        {"ambient light", [&](const std::string& sub) { return scene(chunk(0x2100, sub)); }},
        {"solid background", [&](const std::string& sub) { return scene(chunk(0x1200, sub)); }},
        {"gradient", [&](const std::string& sub) { return scene(chunk(0x1300, std::string(4, '\1') + sub)); }},
        {"fog", [&](const std::string& sub) { return scene(chunk(0x2200, std::string(16, '\1') + sub)); }},
        {"distance cue", [&](const std::string& sub) { return scene(chunk(0x2300, std::string(16, '\1') + sub)); }},
        {"layered fog", [&](const std::string& sub) { return scene(chunk(0x2302, std::string(16, '\1') + sub)); }},
        {"viewport layout in the scene data",
         [&](const std::string& sub) { return scene(chunk(0x7001, layout(3) + sub)); }},
        {"viewport layout of style 0 in the key frames",
         [&](const std::string& sub) { return keys(chunk(0x7001, layout(0) + sub)); }},
        {"default view in the scene data", [&](const std::string& sub) { return scene(chunk(0x3000, sub)); }},
        {"default view in the key frames", [&](const std::string& sub) { return keys(chunk(0x3000, sub)); }},
    };
    // Colours, percentages, texture maps and masks of materials.
    for (unsigned id : {0xA010, 0xA020, 0xA030, 0xA040, 0xA041, 0xA050, 0xA052, 0xA053, 0xA084, 0xA200,
                        0xA204, 0xA210, 0xA220, 0xA230, 0xA33A, 0xA33C, 0xA33D, 0xA33E, 0xA340, 0xA342,
                        0xA344, 0xA346, 0xA348, 0xA34A, 0xA34C})
        containers.emplace_back("material part " + std::to_string(id),
                                [&, id](const std::string& sub) { return material(chunk(uint16_t(id), sub)); });
    for (unsigned id = 0xB001; id <= 0xB007; ++id)
        containers.emplace_back("node " + std::to_string(id),
                                [&, id](const std::string& sub) { return keys(chunk(uint16_t(id), node + sub)); });

    const struct {
        const char* what;
        std::string sub;
        bool passes;
    } subs[] = {
        {"a sub-chunk that fits", fits, true},
        {"a sub-chunk of length 0", header(0) + "data", false},
        {"a sub-chunk of length 5", header(5) + "data", false},
        {"a sub-chunk running past its container", header(20) + "data", false},
    };
    for (const auto& [what, container] : containers)
        for (const auto& sub : subs) {
            SCOPED_TRACE(what + ": " + sub.what);
            dir->Write("sub.3ds", container(fits + sub.sub));
            const bool passes = VoCheck3dsChunks(dir->Path() + "/sub.3ds");
            EXPECT_EQ(passes, sub.passes);
            if (passes != sub.passes)
                continue; // lib3ds might never come back
            const wxString before = Logged();
            VoRenderImage image;
            image.Load3DS(wxS("sub.3ds"));
            EXPECT_EQ(image.Scene != nullptr, sub.passes);
            const bool logged = Logged().Mid(before.size()).Contains(wxS("3DS scene sub.3ds cannot be loaded"));
            EXPECT_EQ(logged, !sub.passes);
        }
}

// lib3ds reads a gradient's plain and linear colours into three places
// each, one further with each colour chunk, and writes a fourth of a kind
// over its stack. Other colour chunks overwrite one place.
TEST_F(SceneImage, GradientsOfMoreThanThreeColoursOfAKindAreRefused)
{
    const auto chunk = Chunk3ds;
    auto colours = [&](unsigned id, int count) {
        std::string data;
        for (int n = 0; n < count; ++n)
            data += chunk(uint16_t(id), std::string(12, '\0'));
        return data;
    };
    auto gradient = [&](const std::string& data) { return chunk(0x1300, std::string(4, '\0') + data); };
    const struct {
        const char* what;
        std::string scene;
        bool passes;
    } cases[] = {
        {"three of each", gradient(colours(0x10, 3) + colours(0x13, 3)), true},
        {"four plain", gradient(colours(0x10, 4)), false},
        {"four linear", gradient(colours(0x13, 4) + colours(0x10, 3)), false},
        {"three linear in each of two gradients", gradient(colours(0x13, 3)) + gradient(colours(0x13, 3)), true},
        {"five in a solid background", chunk(0x1200, colours(0x13, 5)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir->Write("gradient.3ds", chunk(0x4D4D, chunk(0x3D3D, c.scene)));
        const bool passes = VoCheck3dsChunks(dir->Path() + "/gradient.3ds");
        EXPECT_EQ(passes, c.passes);
        if (passes != c.passes)
            continue; // lib3ds would overwrite its stack
        VoRenderImage image;
        image.Load3DS(wxS("gradient.3ds"));
        EXPECT_EQ(image.Scene != nullptr, c.passes);
    }
}

namespace {

const unsigned NoParent = 0xFFFF;

// A file of key-frame object nodes, given as (identifier, parent): each an
// identifier chunk and a header of an empty name, two flag words and the
// parent's identifier.
std::string KeyFrameNodes(const std::vector<std::pair<unsigned, unsigned>>& nodes)
{
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    std::string section;
    for (auto [id, parent] : nodes)
        section += Chunk3ds(0xB002, Chunk3ds(0xB030, word(id)) +
                                        Chunk3ds(0xB010, std::string(1, '\0') + word(0) + word(0) + word(parent)));
    return Chunk3ds(0x4D4D, Chunk3ds(0xB000, section));
}

// Nodes of a lib3ds tree, and the depth of its deepest (a root at 1).
std::pair<size_t, size_t> NodesAndDepth(Lib3dsNode* roots)
{
    size_t count = 0, deepest = 0;
    std::vector<std::pair<Lib3dsNode*, size_t>> pending{{roots, 1}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            ++count;
            deepest = std::max(deepest, depth);
            pending.emplace_back(node->childs, depth + 1);
        }
    }
    return {count, deepest};
}

} // namespace

// lib3ds files key-frame nodes under their parents (found by identifier,
// wherever they stand in the file) and goes down the tree by recursion, as
// the draw walk does; its filing takes time growing with the square of the
// node count. Chains up to the depth bound load as lib3ds builds them, in
// either order; deeper chains, and more nodes than the bound, are refused
// (a chain of 20,000 took seconds to check and overflowed the draw walk's
// stack). The tree rules hold beside them: own identifiers, no cycles, a
// node whose parent is missing is a root.
TEST_F(SceneImage, KeyFrameNodeTreesAreBounded)
{
    const unsigned none = NoParent;
    // A chain of `length` nodes from identifier `first` below `above`, the
    // top first or the deepest node first.
    auto chain = [&](size_t length, bool rootFirst, unsigned first = 0, unsigned above = NoParent) {
        std::vector<std::pair<unsigned, unsigned>> nodes;
        for (unsigned n = 0; n < length; ++n)
            nodes.emplace_back(first + n, n ? first + n - 1 : above);
        if (!rootFirst)
            std::reverse(nodes.begin(), nodes.end());
        return nodes;
    };
    auto with = [](std::vector<std::pair<unsigned, unsigned>> nodes,
                   const std::vector<std::pair<unsigned, unsigned>>& more) {
        nodes.insert(nodes.end(), more.begin(), more.end());
        return nodes;
    };
    std::vector<std::pair<unsigned, unsigned>> flat;
    for (unsigned n = 0; n < VoMost3dsOfAKind; ++n)
        flat.emplace_back(n, none);
    const size_t deepest = VoDeepest3dsNode;
    const size_t half = deepest / 2;
    // 50 leaves below the last node of a chain.
    auto broom = [&](size_t length) {
        std::vector<std::pair<unsigned, unsigned>> leaves;
        for (unsigned n = 0; n < 50; ++n)
            leaves.emplace_back(30000 + n, unsigned(length - 1));
        return with(chain(length, true), leaves);
    };
    const struct {
        const char* what;
        std::vector<std::pair<unsigned, unsigned>> nodes;
        bool passes;
        size_t depth; // of the tree lib3ds builds
    } cases[] = {
        {"a chain to the bound, root first", chain(deepest, true), true, deepest},
        {"a chain to the bound, root last", chain(deepest, false), true, deepest},
        {"leaves at the bound", broom(deepest - 1), true, deepest},
        {"a chain beyond the bound, root first", chain(deepest + 1, true), false, 0},
        {"a chain beyond the bound, root last", chain(deepest + 1, false), false, 0},
        {"leaves beyond the bound", broom(deepest), false, 0},
        {"a chain of 20,000", chain(20000, true), false, 0},
        {"a chain to the bound below another chain, deepest first",
         with(chain(half, true), chain(deepest - half, false, 5000, unsigned(half - 1))), true, deepest},
        {"a chain beyond the bound below another chain, deepest first",
         with(chain(half, true), chain(deepest - half + 1, false, 5000, unsigned(half - 1))), false, 0},
        {"as many nodes as the bound", flat, true, 1},
        {"one node more", with(flat, {{unsigned(VoMost3dsOfAKind), none}}), false, 0},
        {"a parent that is missing", {{1, 7}, {2, 1}}, true, 2},
        {"a node its own parent", {{1, 1}}, false, 0},
        {"two nodes each the other's parent", {{1, 2}, {2, 1}, {3, none}}, false, 0},
        {"a cycle below a root", {{1, none}, {2, 1}, {3, 4}, {4, 5}, {5, 3}}, false, 0},
        {"an identifier twice", {{1, none}, {1, none}}, false, 0},
        {"a node without identifier", {{none, none}}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dir->Write("nodes.3ds", KeyFrameNodes(c.nodes));
        EXPECT_EQ(VoCheck3dsChunks(dir->Path() + "/nodes.3ds"), c.passes);
        if (c.nodes.size() > 2 * deepest)
            continue; // lib3ds takes long over large node counts
        VoRenderImage image;
        image.Load3DS(wxS("nodes.3ds"));
        ASSERT_EQ(image.Scene != nullptr, c.passes);
        if (image.Scene) {
            EXPECT_EQ(NodesAndDepth(image.Scene->nodes), std::make_pair(c.nodes.size(), c.depth));
        }
    }
}

namespace {

// A key-frame object node: its name, its parent's number (NoParent for
// none) and, unless `id` is negative, an identifier chunk.
struct OldNode {
    const char* name;
    unsigned parent;
    int id = -1;
};

// A file of key-frame sections of such nodes.
std::string KeyFrameSections(const std::vector<std::vector<OldNode>>& sections)
{
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    std::string file;
    for (const auto& nodes : sections) {
        std::string section;
        for (const OldNode& node : nodes) {
            std::string body = node.id < 0 ? std::string() : Chunk3ds(0xB030, word(unsigned(node.id)));
            body += Chunk3ds(0xB010, node.name + std::string(1, '\0') + word(0) + word(0) + word(node.parent));
            section += Chunk3ds(0xB002, body);
        }
        file += Chunk3ds(0xB000, section);
    }
    return Chunk3ds(0x4D4D, file);
}

// "name<parent" for each node of a lib3ds tree ("name<" for a root), sorted.
std::vector<std::string> Parents(Lib3dsNode* roots)
{
    std::vector<std::string> parents;
    std::vector<Lib3dsNode*> pending{roots};
    while (!pending.empty()) {
        Lib3dsNode* node = pending.back();
        pending.pop_back();
        for (; node; node = node->next) {
            parents.push_back(std::string(node->name) + "<" + (node->parent ? node->parent->name : ""));
            pending.push_back(node->childs);
        }
    }
    std::sort(parents.begin(), parents.end());
    return parents;
}

} // namespace

// Older writers give key-frame nodes no identifier chunk and name a parent
// by its position among the nodes of the key-frame section, counted from 0
// over all nodes, as lib3ds numbers them; an identifier chunk replaces the
// number. Such trees load as lib3ds builds them, and the tree rules apply
// to the numbers: a node whose parent is its own number (lib3ds recurses
// until its stack overflows), cycles and numbers taken twice are refused.
TEST_F(SceneImage, NodesWithoutIdentifierAreNumberedByPosition)
{
    const unsigned none = NoParent;
    const struct {
        const char* what;
        std::vector<std::vector<OldNode>> sections;
        std::vector<std::string> parents; // empty when refused
        size_t depth;
    } cases[] = {
        {"a chain, parents first", {{{"a", none}, {"b", 0}, {"c", 1}}}, {"a<", "b<a", "c<b"}, 3},
        {"children before their parent", {{{"c", 1}, {"a", none}, {"b", 1}}}, {"a<", "b<a", "c<a"}, 2},
        {"numbers counting nodes with identifiers", {{{"a", none, 10}, {"b", 10}, {"c", 1}}},
         {"a<", "b<a", "c<b"}, 3},
        {"each section numbering anew", {{{"a", none, 7}}, {{"x", 7}, {"y", 0}}}, {"a<", "x<a", "y<x"}, 3},
        {"a node its own parent by its number", {{{"a", none}, {"b", 1}}}, {}, 0},
        {"the first node of a second section its own parent", {{{"a", none, 7}}, {{"x", 0}}}, {}, 0},
        {"two nodes each the other's parent", {{{"a", 1}, {"b", 0}}}, {}, 0},
        {"a number an identifier takes too", {{{"a", none, 1}, {"b", none}}}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool passes = !c.parents.empty();
        dir->Write("old.3ds", KeyFrameSections(c.sections));
        Vo3dsCounts counts;
        const bool checked = VoCheck3dsChunks(dir->Path() + "/old.3ds", &counts);
        EXPECT_EQ(checked, passes);
        if (checked != passes)
            continue; // lib3ds might overflow its stack
        VoRenderImage image;
        image.Load3DS(wxS("old.3ds"));
        ASSERT_EQ(image.Scene != nullptr, passes);
        if (!image.Scene)
            continue;
        EXPECT_EQ(Parents(image.Scene->nodes), c.parents);
        EXPECT_EQ(counts.Nodes, c.parents.size());
        EXPECT_EQ(counts.Deepest, c.depth);
    }

    // lib3ds reads an identifier chunk too short for its word from the
    // bytes after it: here the header's identifier, 0xB010, which the
    // header names as parent.
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    dir->Write("short.3ds",
               Chunk3ds(0x4D4D, Chunk3ds(0xB000, Chunk3ds(0xB002, Chunk3ds(0xB030, "") +
                                                                     Chunk3ds(0xB010, std::string(1, '\0') + word(0) +
                                                                                          word(0) + word(0xB010))))));
    EXPECT_FALSE(VoCheck3dsChunks(dir->Path() + "/short.3ds"));
}

namespace {

// Writes "keys.3ds", checks it and loads it into `image`: the first node
// lib3ds read, or null when the check refused the file (then the image is
// no model). `passes`: whether the check must pass it.
const Lib3dsNode* FirstNodeLoaded(VoScopedWorkDir& dir, const std::string& file, bool passes, VoRenderImage& image)
{
    dir.Write("keys.3ds", file);
    EXPECT_EQ(VoCheck3dsChunks(dir.Path() + "/keys.3ds"), passes);
    image.Load3DS(wxS("keys.3ds"));
    if (!passes) {
        EXPECT_EQ(image.Scene, nullptr);
        return nullptr;
    }
    const Lib3dsNode* first = image.Scene ? image.Scene->nodes : nullptr;
    EXPECT_NE(first, nullptr);
    return first;
}

} // namespace

// lib3ds files each key of a track by a walk past the keys it already
// holds at the key's frame or an earlier one; the canonical file holds the
// latest frame first, so only keys of one frame are walked: k keys at one
// frame take k (k - 1) / 2 steps, 32,768 over a second. The keys of a
// scene's tracks together are bounded by those steps: 23,170 keys at one
// frame take 268,412,865 and pass, one more takes 268,436,035 and is
// refused; the steps of separate nodes add up; keys each at a frame of its
// own take none.
TEST_F(SceneImage, KeysOfAllTracksAreBoundedByTheLibrarysFilingSteps)
{
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto dword = [&](unsigned v) { return word(v & 0xffff) + word(v >> 16); };
    // An object node with a hide track of `keys` keys at frame 0, or at
    // frames 0, 1, 2... when `ownFrames`.
    auto node = [&](unsigned id, unsigned keys, bool ownFrames) {
        std::string track = word(0) + dword(0) + dword(0) + dword(keys);
        for (unsigned k = 0; k < keys; ++k)
            track += dword(ownFrames ? k : 0) + word(0);
        return Chunk3ds(0xB002, Chunk3ds(0xB030, word(id)) +
                                    Chunk3ds(0xB010, std::string(1, '\0') + word(0) + word(0) + word(0xFFFF)) +
                                    Chunk3ds(0xB029, track));
    };
    const struct {
        const char* what;
        std::vector<unsigned> tracks;
        bool passes;
        bool ownFrames = false;
    } cases[] = {
        {"one track at the bound", {23170}, true},
        {"one key more", {23171}, false},
        {"two tracks within the bound together", {16384, 16384}, true},
        {"three tracks beyond it together", {16384, 16384, 16384}, false},
        {"many short tracks", std::vector<unsigned>(3000, 100), true},
        {"one track of twice the keys, each at a frame of its own", {46340}, true, true},
        {"three tracks of keys each at a frame of its own", {16384, 16384, 16384}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string section;
        for (unsigned n = 0; n < c.tracks.size(); ++n)
            section += node(n, c.tracks[n], c.ownFrames);
        const std::string file = Chunk3ds(0x4D4D, Chunk3ds(0xB000, section));
        if (c.tracks.size() != 1) {
            dir->Write("keys.3ds", file);
            EXPECT_EQ(VoCheck3dsChunks(dir->Path() + "/keys.3ds"), c.passes);
            continue;
        }
        VoRenderImage image;
        const Lib3dsNode* node = FirstNodeLoaded(*dir, file, c.passes, image);
        if (!c.passes || !node)
            continue;
        size_t keys = 0;
        for (const Lib3dsBoolKey* key = node->data.object.hide_track.keyL; key; key = key->next)
            ++keys;
        EXPECT_EQ(keys, c.tracks[0]);
    }
}

// Each key of a track carries a number for each of the flags tension,
// continuity, bias, ease to and ease from (bits 0 to 4) before its value;
// lib3ds reads them whatever the chunk's length. A key whose flags ask for
// more numbers than its chunk holds is refused (lib3ds read on into the
// next chunk, gave up half-way and leaked what it had read).
TEST_F(SceneImage, KeysHoldTheNumbersTheirFlagsAskFor)
{
    auto word = [](unsigned v) { return std::string{char(v & 0xff), char(v >> 8)}; };
    auto dword = [&](unsigned v) { return word(v & 0xffff) + word(v >> 16); };
    auto real = [&](float f) { return dword(std::bit_cast<uint32_t>(f)); };
    // One position key at frame 0 of the flags given, then `numbers`
    // numbers (1.5, 2.5, ...) and the position (7, 8, 9).
    auto scene = [&](unsigned flags, unsigned numbers) {
        std::string key = dword(0) + word(flags);
        for (unsigned n = 0; n < numbers; ++n)
            key += real(1.5f + float(n));
        key += real(7) + real(8) + real(9);
        const std::string track = word(0) + dword(0) + dword(0) + dword(1) + key;
        return Chunk3ds(0x4D4D, Chunk3ds(0xB000, Chunk3ds(0xB002, Chunk3ds(0xB030, word(0)) +
                                                                     Chunk3ds(0xB010, std::string(1, '\0') + word(0) +
                                                                                          word(0) + word(0xFFFF)) +
                                                                     Chunk3ds(0xB020, track) + Chunk3ds(0xB013, real(0) + real(0) + real(0)))));
    };
    const struct {
        const char* what;
        unsigned flags, numbers;
        bool passes;
        float tension, easeFrom; // as lib3ds reads them
    } cases[] = {
        {"no flags", 0x00, 0, true, 0.0f, 0.0f},
        {"tension", 0x01, 1, true, 1.5f, 0.0f},
        {"all five", 0x1F, 5, true, 1.5f, 5.5f},
        {"ease from alone", 0x10, 1, true, 0.0f, 1.5f},
        {"flags above the five ask for nothing", 0xFFE0, 0, true, 0.0f, 0.0f},
        {"tension without its number", 0x01, 0, false, 0, 0},
        {"all five with four numbers", 0x1F, 4, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoRenderImage image;
        const Lib3dsNode* node = FirstNodeLoaded(*dir, scene(c.flags, c.numbers), c.passes, image);
        if (!c.passes || !node)
            continue;
        const Lib3dsLin3Key* key = node->data.object.pos_track.keyL;
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->tcb.tens, c.tension);
        EXPECT_EQ(key->tcb.ease_from, c.easeFrom);
        EXPECT_EQ(key->value[0], 7.0f);
        EXPECT_EQ(key->value[2], 9.0f);
    }
}

TEST_F(ModelInstance, CopiesGetTheirOwnInstance)
{
    VoEntity source;
    source.Image = &image;
    source.SetCoreModel(image.CoreModel);
    VoEntity copy;
    copy.CopyFrom(source);
    ASSERT_NE(copy.Model, nullptr);
    EXPECT_NE(copy.Model, source.Model);
    EXPECT_EQ(copy.Model->getVectorMesh().size(), 1u);

    // An image whose descriptor did not load holds a core model without
    // skeleton: the copy gets no instance (and does not crash).
    VoRenderImage broken;
    broken.LoadCal3D(wxS("models/none.cfg"));
    VoEntity other;
    other.Image = &broken;
    VoEntity copyOfBroken;
    copyOfBroken.CopyFrom(other);
    EXPECT_EQ(copyOfBroken.Model, nullptr);
    source.Image = copy.Image = other.Image = copyOfBroken.Image = nullptr;
}

TEST_F(SceneImage, MutatedScenesLoadOrFailCleanly)
{
    Vo3dsFixture fixture;
    fixture.Points = Corners({0, 0, 0}, {2, 4, 6});
    fixture.Camera = true;
    fixture.Light = true;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/good.3ds", fixture));
    const std::vector<uint8_t> good = dir->Read("good.3ds");
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes = good;
        for (int k = 0, n = 1 + int(next() % 4); k < n; ++k)
            bytes[next() % bytes.size()] = uint8_t(next());
        const std::string name = "m" + std::to_string(i) + ".3ds";
        dir->Write(name, bytes);
        VoRenderImage image;
        image.Load3DS(wxString::FromUTF8(name));
        if (image.Scene) {
            EXPECT_TRUE(VoSceneFacesValid(*image.Scene)) << i;
        }
    }
}
