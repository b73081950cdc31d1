// 3D model drawing read back from a real GL frame: a Cal3D model instance at
// its entity's place, animated, and a 3DS scene through its own camera.

#include "ModelTestSupport.h"
#include "VoGLTestCanvas.h"

#include "entities/VoAnimateEntity.h"
#include "render/Vo3dsNormals.h"
#include "render/VoModelFiles.h"
#include "render/VoRenderImage.h"

#include <cal3d/coremodel.h>

#include <lib3ds/camera.h>
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>

#include <wx/colour.h>

#include <GL/gl.h>

#include <cmath>

namespace {

const wxColour Magenta(255, 0, 255);

bool IsRed(const VoRGB& c)
{
    return c[0] > 200 && c[1] < 60 && c[2] < 60;
}

int32_t Draw(VoOpenGLRender& renderer, VoEntity& entity, int x, int y)
{
    return renderer.Render3DImage(&entity, x, y, 0, 0.0f, *wxWHITE, 1.0f, 1.0f, 1.0f, false,
                                  false, true, 42);
}

std::vector<std::array<float, 3>> Square()
{
    // Facing +x (the default camera "Camera_X"), spanning y and z.
    return {{0, -2, -3}, {0, 2, -3}, {0, 2, 3}, {0, -2, -3}, {0, 2, 3}, {0, -2, 3}};
}

} // namespace

class ModelDraw : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        gl = std::make_unique<VoGLTestCanvas>(400, 300);
        gl->Renderer.SetClearColor(Magenta);
        gl->Renderer.BeginFrame(false);
    }
    void TearDown() override
    {
        gl.reset();
        ModelTest::TearDown();
    }
    // Writes the scene as `file` and loads it into `image`; true when the
    // image has a scene.
    bool LoadScene(const Vo3dsFixture& fixture, const std::string& file, VoRenderImage& image)
    {
        if (!VoWrite3ds(dir->Path() + "/" + file, fixture))
            return false;
        image.Load3DS(wxString::FromUTF8(file.c_str()));
        return image.Scene != nullptr;
    }
    std::unique_ptr<VoGLTestCanvas> gl;
};

TEST_F(ModelDraw, CalModelAppearsWhereTheAxesPutIt)
{
    WriteHero(HeroDescriptor);
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    VoEntity entity;
    entity.Image = &image;
    entity.SetCoreModel(image.CoreModel);
    ASSERT_NE(entity.Model, nullptr);

    // Model (0, py, pz) lands at world (x - py, y - pz): the square spans
    // x - 40 .. x - 10 and y - 40 .. y - 10.
    EXPECT_EQ(Draw(gl->Renderer, entity, 50, 20), 42);
    EXPECT_TRUE(IsRed(gl->WorldPixel(25, -5))) << gl->WorldPixel(25, -5)[0];
    EXPECT_TRUE(IsRed(gl->WorldPixel(12, -18)));
    EXPECT_EQ(gl->WorldPixel(75, 45), (VoRGB{255, 0, 255}));
    EXPECT_EQ(gl->WorldPixel(5, -5), (VoRGB{255, 0, 255}));
    EXPECT_EQ(gl->Renderer.PrimitiveCount, 4);
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    EXPECT_FALSE(glIsEnabled(GL_LIGHT0));
    entity.Image = nullptr;
}

// The library reads a mesh's number lists through one stream, which stops
// at "inf" and then reads nothing more: the faces after the normal "1 0 inf"
// would name vertices far beyond the submesh. The mesh is refused with the
// check's line, and the model draws without it.
TEST_F(ModelDraw, MeshWhoseNormalEndsInInfIsRefusedAndNotDrawn)
{
    VoCalFixture fixture;
    fixture.Folder = dir->Path() + "/models/hero";
    fixture.Xml = true;
    VoWriteCalModel(fixture);
    std::vector<uint8_t> bytes = dir->Read("models/hero/hero.xmf");
    std::string text(bytes.begin(), bytes.end());
    const std::string normal = "<NORM>1 0 0</NORM>";
    ASSERT_NE(text.find(normal), std::string::npos);
    text.replace(text.find(normal), normal.size(), "<NORM>1 0 inf</NORM>");
    dir->Write("models/hero/hero.xmf", text);
    dir->Write("models/hero/hero.cfg", "skeleton=hero.xsf\n[mesh]\nbody=hero.xmf\n[material]\nskin=hero.xrf\n");

    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    ASSERT_NE(image.CoreModel, nullptr);
    EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 0);
    EXPECT_NE(Logged().find(wxS("hero.xmf refused: <NORM>")), wxString::npos) << Logged();
    VoEntity entity;
    entity.Image = &image;
    entity.SetCoreModel(image.CoreModel);
    ASSERT_NE(entity.Model, nullptr);
    EXPECT_EQ(Draw(gl->Renderer, entity, 50, 20), 42);
    EXPECT_EQ(gl->WorldPixel(25, -5), (VoRGB{255, 0, 255}));
    EXPECT_EQ(gl->Renderer.PrimitiveCount, 0);
    entity.Image = nullptr;
}

TEST_F(ModelDraw, AnimatedCalModelMoves)
{
    WriteHero(HeroDescriptor);
    VoRenderImage image;
    image.LoadCal3D(wxS("models/hero/hero.cfg"));
    VoAnimateEntity entity;
    entity.Image = &image;
    entity.SetCoreModel(image.CoreModel);
    ASSERT_NE(entity.Model, nullptr);
    // Half of "walk": the bone has moved -30 along the model's y axis,
    // which is +30 along the world's x axis.
    entity.AdvanceFrame(0.5f);
    Draw(gl->Renderer, entity, 0, 0);
    EXPECT_TRUE(IsRed(gl->WorldPixel(5, -25)));
    EXPECT_EQ(gl->WorldPixel(-35, -25), (VoRGB{255, 0, 255}));
    entity.Image = nullptr;
}

TEST_F(ModelDraw, NothingToDrawKeepsTheFrame)
{
    VoEntity bare;
    EXPECT_EQ(gl->Renderer.Render3DImage(nullptr, 0, 0, 0, 0, *wxWHITE, 1, 1, 1, false, false,
                                         true, 7),
              7);
    EXPECT_EQ(Draw(gl->Renderer, bare, 0, 0), 42);
    VoRenderImage plain;
    bare.Image = &plain;
    EXPECT_EQ(Draw(gl->Renderer, bare, 0, 0), 42);
    EXPECT_EQ(gl->Pixel(200, 150), (VoRGB{255, 0, 255}));
    bare.Image = nullptr;
}

TEST_F(ModelDraw, SceneDrawsThroughItsCamera)
{
    Vo3dsFixture fixture;
    fixture.Points = Square();
    fixture.Light = true;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/room.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("room.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    VoEntity entity;
    entity.Image = &image;
    // An instance beside the scene is not drawn.
    WriteHero(HeroDescriptor);
    VoRenderImage hero;
    hero.LoadCal3D(wxS("models/hero/hero.cfg"));
    entity.SetCoreModel(hero.CoreModel);

    EXPECT_EQ(Draw(gl->Renderer, entity, 0, 0), 42);
    const VoRGB centre = gl->Pixel(200, 150);
    EXPECT_NE(centre, (VoRGB{255, 0, 255}));
    EXPECT_FALSE(IsRed(centre));
    EXPECT_EQ(gl->Pixel(2, 2), (VoRGB{255, 0, 255}));
    EXPECT_EQ(gl->Renderer.PrimitiveCount, 2);
    for (GLenum light = GL_LIGHT0; light <= GL_LIGHT7; ++light)
        EXPECT_FALSE(glIsEnabled(light)) << light - GL_LIGHT0;
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

    // The mesh is compiled once.
    ASSERT_EQ(gl->Renderer.DisplayLists.size(), 1u);
    Draw(gl->Renderer, entity, 0, 0);
    EXPECT_EQ(gl->Renderer.DisplayLists.size(), 1u);
    EXPECT_EQ(image.Scene->meshes->user.d, Lib3dsDword(gl->Renderer.DisplayLists[0]));
    entity.Image = nullptr;
}

TEST_F(ModelDraw, ScenePerspectiveMatrix)
{
    // Near 0.5 and far 500, as a scene camera with near range 0 and far
    // range 500 gets them (near = far / 1000).
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gl->Renderer.SetPerspective(45.0, 1.3333333333333333, 0.5, 500.0);
    double m[16];
    glGetDoublev(GL_PROJECTION_MATRIX, m);
    glMatrixMode(GL_MODELVIEW);
    const double t = 0.5 * std::tan(45.0 * 0.008726646259971648);
    EXPECT_NEAR(m[0], 0.5 / t, 1e-6);
    EXPECT_NEAR(m[5], 0.5 * 1.3333333333333333 / t, 1e-6);
    EXPECT_NEAR(m[10], -(500.0 + 0.5) / (500.0 - 0.5), 1e-6);
    EXPECT_NEAR(m[11], -2.0 * 500.0 * 0.5 / (500.0 - 0.5), 1e-6);
    EXPECT_EQ(m[14], -1.0);
}

TEST_F(ModelDraw, SceneProjectionAndNodes)
{
    // Near range 0: near becomes far / 1000 (0 .. 500 gives 0.5).
    Vo3dsFixture fixture;
    fixture.Points = Square();
    fixture.SecondNode = true;
    fixture.Dummy = true;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/two.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("two.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    Lib3dsCamera* camera = lib3ds_file_camera_by_name(image.Scene, const_cast<char*>("Camera_X"));
    ASSERT_NE(camera, nullptr);
    camera->near_range = 0.0f;
    camera->far_range = 500.0f;
    VoEntity entity;
    entity.Image = &image;
    Draw(gl->Renderer, entity, 0, 0);
    // The dummy node is skipped but its child drawn; the second node draws
    // the same mesh again from the same list.
    EXPECT_EQ(gl->Renderer.PrimitiveCount, 4);
    EXPECT_EQ(gl->Renderer.DisplayLists.size(), 1u);
    entity.Image = nullptr;
}

// The draw walk goes down the deepest node chain a scene may hold (each
// node drawing the mesh once more) without running out of stack.
TEST_F(ModelDraw, SceneOfTheDeepestNodeChain)
{
    Vo3dsFixture fixture;
    fixture.Points = Square();
    fixture.Chain = VoDeepest3dsNode;
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/chain.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("chain.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    VoEntity entity;
    entity.Image = &image;
    EXPECT_EQ(Draw(gl->Renderer, entity, 0, 0), 42);
    EXPECT_EQ(gl->Renderer.PrimitiveCount, int32_t(2 * VoDeepest3dsNode));
    EXPECT_EQ(gl->Renderer.DisplayLists.size(), 1u);
    EXPECT_NE(gl->Pixel(200, 150), (VoRGB{255, 0, 255}));
    entity.Image = nullptr;
}

// A flat star-shaped cone of 129 smoothed faces round its tip, facing the
// camera (the draw scales x by 10, so the tip stands low), no two faces
// turned alike: lib3ds's normal routine, which the draw once called, had
// room for 128 normals at a point and wrote past it (the program ended on
// "stack smashing detected").
TEST_F(ModelDraw, SceneOfMoreThan128SmoothedFacesAtAPoint)
{
    const unsigned n = 129;
    Vo3dsFixture fixture;
    fixture.Points = {{0.1f, 0, 0}};
    for (unsigned i = 0; i < n; ++i) {
        const double angle = 2 * M_PI * i / n, radius = i % 2 ? 0.5 : 1.0;
        fixture.Points.push_back({0, float(radius * std::cos(angle)), float(radius * std::sin(angle))});
        fixture.Faces.push_back({0, 1 + i, 1 + (i + 1) % n});
        fixture.Smoothing.push_back(1);
    }
    VoRenderImage image;
    ASSERT_TRUE(LoadScene(fixture, "cone.3ds", image));
    std::vector<std::array<float, 3>> normals(3 * n);
    ASSERT_EQ(VoVertexNormals(*image.Scene->meshes, normals.data()).MostSummed, n) << "129 normals at the tip";
    VoEntity entity;
    entity.Image = &image;
    EXPECT_EQ(Draw(gl->Renderer, entity, 0, 0), 42);
    EXPECT_EQ(gl->Renderer.PrimitiveCount, int32_t(n));
    EXPECT_NE(gl->Pixel(200, 150), (VoRGB{255, 0, 255}));
    entity.Image = nullptr;
}

// Each face takes the colour of the first material of the name it gives;
// a later material of the same name (green) is never used.
TEST_F(ModelDraw, FacesTakeTheColoursOfTheirMaterials)
{
    Vo3dsFixture fixture;
    fixture.Points = Square();
    fixture.Materials = {{"red", {1, 0, 0}}, {"blue", {0, 0, 1}}, {"red", {0, 1, 0}}};
    fixture.FaceMaterials = {"red", "blue"};
    VoRenderImage image;
    ASSERT_TRUE(LoadScene(fixture, "paint.3ds", image));
    VoEntity entity;
    entity.Image = &image;
    Draw(gl->Renderer, entity, 0, 0);
    std::vector<uint8_t> frame(400 * 300 * 3);
    gl->Renderer.ReadPixels(frame.data(), 0, 0, 400, 300);
    size_t mostly[3] = {0, 0, 0};
    for (size_t at = 0; at < frame.size(); at += 3) {
        const uint8_t* c = &frame[at];
        for (int k = 0; k < 3; ++k)
            if (c[k] > 40 && c[k] > 3 * c[(k + 1) % 3] && c[k] > 3 * c[(k + 2) % 3])
                ++mostly[k];
    }
    EXPECT_GT(mostly[0], 1000u);
    EXPECT_EQ(mostly[1], 0u);
    EXPECT_GT(mostly[2], 1000u);
    entity.Image = nullptr;
}

TEST_F(ModelDraw, SceneWithoutCameraXDrawsNothing)
{
    Vo3dsFixture fixture;
    fixture.Points = Square();
    fixture.Camera = true; // its own camera only: no "Camera_X"
    ASSERT_TRUE(VoWrite3ds(dir->Path() + "/cam.3ds", fixture));
    VoRenderImage image;
    image.Load3DS(wxS("cam.3ds"));
    ASSERT_NE(image.Scene, nullptr);
    VoEntity entity;
    entity.Image = &image;
    EXPECT_EQ(Draw(gl->Renderer, entity, 0, 0), 42);
    EXPECT_EQ(gl->Pixel(200, 150), (VoRGB{255, 0, 255}));
    EXPECT_TRUE(gl->Renderer.DisplayLists.empty());
    entity.Image = nullptr;
}

// The frame goes on in 2D after a scene: projection, matrix mode, lighting
// and blending are as the 2D drawing left them, whether or not the scene had
// a camera to draw through.
TEST_F(ModelDraw, TwoDimensionalDrawingAfterAScene)
{
    struct Case {
        const char* name;
        bool ownCameraOnly;
    };
    for (const Case& c : {Case{"through Camera_X", false}, Case{"without Camera_X", true}}) {
        SCOPED_TRACE(c.name);
        Vo3dsFixture fixture;
        fixture.Points = Square();
        fixture.Light = true;
        fixture.Camera = c.ownCameraOnly;
        ASSERT_TRUE(VoWrite3ds(dir->Path() + "/scene.3ds", fixture));
        VoRenderImage scene;
        scene.Load3DS(wxS("scene.3ds"));
        ASSERT_NE(scene.Scene, nullptr);
        VoEntity entity;
        entity.Image = &scene;

        // A white image, drawn red at half transparency.
        VoRenderImage image;
        image.Width = image.Height = image.BufferWidth = image.BufferHeight = 16;
        image.DataSize = 16 * 16 * 4;
        uint8_t* pixels = image.AllocatePixels(image.DataSize);
        std::fill(pixels, pixels + image.DataSize, uint8_t(255));
        image.GLFormat = VoFormatBGRA;
        image.ImageId = image.TextureOwnerId = 7;
        image.ComputeTexCoords(&image);
        gl->Renderer.UploadImage(&image, false);

        gl->Renderer.BeginFrame(false);
        double before[16];
        glGetDoublev(GL_PROJECTION_MATRIX, before);
        Draw(gl->Renderer, entity, 0, 0);

        double after[16];
        glGetDoublev(GL_PROJECTION_MATRIX, after);
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(after[i], before[i]) << "projection element " << i;
        GLint mode = 0;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        EXPECT_EQ(mode, GL_MODELVIEW);
        EXPECT_FALSE(glIsEnabled(GL_LIGHTING));

        gl->Renderer.FillRect(-150, -120, 40, 30, wxColour(0, 255, 0), 1.0f);
        gl->Renderer.DrawImage(&image, nullptr, 100, 80, 0, 0.0f, wxColour(255, 0, 0), 0.5f, 1.0f,
                               1.0f, false, false, false, 0, 1);
        EXPECT_EQ(gl->WorldPixel(-140, -110), (VoRGB{0, 255, 0}));
        EXPECT_EQ(gl->WorldPixel(-111, -91), (VoRGB{0, 255, 0}));
        EXPECT_EQ(gl->WorldPixel(-109, -89), (VoRGB{255, 0, 255}));
        const VoRGB tinted = gl->WorldPixel(108, 88);
        EXPECT_EQ(tinted[0], 255);
        EXPECT_EQ(tinted[1], 0);
        EXPECT_NEAR(tinted[2], 128, 2);
        EXPECT_EQ(gl->WorldPixel(117, 97), (VoRGB{255, 0, 255}));
        entity.Image = nullptr;
    }
}

// A model drawn between images, with their texture still bound and their
// arrays just used, gets none of their state: the frame is the one the
// images drawn one by one give, and the model is as red as drawn alone.
TEST_F(ModelDraw, ModelBetweenImagesDrawsTheSameFrameBatchedAndImageByImage)
{
    WriteHero(HeroDescriptor);
    VoRenderImage hero;
    hero.LoadCal3D(wxS("models/hero/hero.cfg"));
    VoEntity entity;
    entity.Image = &hero;
    entity.SetCoreModel(hero.CoreModel);
    ASSERT_NE(entity.Model, nullptr);

    // White, with every seventh pixel blue-green and half transparent.
    VoRenderImage image;
    image.Width = image.Height = image.BufferWidth = image.BufferHeight = 16;
    image.DataSize = 16 * 16 * 4;
    uint8_t* pixels = image.AllocatePixels(image.DataSize);
    for (int i = 0; i < 16 * 16; ++i) {
        const bool marked = i % 7 == 0;
        pixels[i * 4 + 0] = 255;
        pixels[i * 4 + 1] = marked ? 160 : 255;
        pixels[i * 4 + 2] = marked ? 0 : 255;
        pixels[i * 4 + 3] = marked ? 128 : 255;
    }
    image.GLFormat = VoFormatBGRA;
    image.ImageId = image.TextureOwnerId = 9;
    image.ComputeTexCoords(&image);
    VoOpenGLRender& r = gl->Renderer;
    r.UploadImage(&image, false);

    std::vector<uint8_t> frames[2];
    for (bool batched : {false, true}) {
        r.BatchSprites = batched;
        r.BeginFrame(false);
        for (int i = 0; i < 24; ++i) {
            const int x = -80 + (i % 12) * 12, y = -50 + (i / 12) * 50;
            r.DrawImage(&image, nullptr, x, y, 0, float(i * 20), wxColour(255, 255, uint8_t(i * 10)),
                        0.8f, 1.0f, 1.0f, false, false, false, 0, int8_t(1 + i % 2));
            if (i == 11)
                Draw(r, entity, 50, 20);
        }
        frames[batched].resize(400 * 300 * 3);
        r.ReadPixels(frames[batched].data(), 0, 0, 400, 300);
        EXPECT_TRUE(IsRed(gl->WorldPixel(25, -20)));
    }
    EXPECT_TRUE(frames[0] == frames[1]);
    entity.Image = nullptr;
}
