// The start-up sequencer on a real canvas: the first tick shows the loading
// screen (read back from the frame), the second starts the sound system and
// the first level, whose timer then enters the frame loop.
#include "LevelTestSupport.h"
#include "SceneTestSupport.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoSoundSystem.h"
#include "testing/VoTestSupport.h"
#include "vosound/VoSound.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <wx/image.h>

namespace {

// A level file of the newest version without content: time-out 3 s,
// fade-in 1 s, fade-out 1 s and a 3-D sound scale of 12.5; it names the
// level that follows it and the loading screen shown while it is read.
std::vector<uint8_t> LevelFileWithLoadingScreen(const std::string& next, const std::string& screen)
{
    VoWriter out;
    WriteSettings(out, VoLevel::NewestFileVersion, next, "", screen);
    WriteEmptyTail(out, VoLevel::NewestFileVersion, "", 3, 1, 1);
    return Deflate(out.Bytes());
}

std::vector<uint8_t> EmptyLevelFile()
{
    return LevelFileWithLoadingScreen("", "");
}

// The texture objects alive in the current GL context, asked of GL itself
// name by name (the names these tests see stay far below the bound).
int LiveTextures()
{
    int live = 0;
    for (GLuint name = 1; name < (1u << 14); ++name)
        live += glIsTexture(name) == GL_TRUE ? 1 : 0;
    return live;
}


struct GameStartup : ::testing::Test {
    VoScopedWorkDir dir;
    VoRecordingMessageBoxes boxes;
    VoSceneFrame scene;
    VoGame& game = scene.Game;
    VoLevel& level = scene.Level;

    void SetUp() override
    {
        wxImage picture(40, 30);
        picture.SetRGB(wxRect(0, 0, 40, 30), 255, 128, 0);
        ASSERT_TRUE(VoTGA::SaveFile(wxS("Loading.tga"), picture));
        dir.Write("levels/first.lvl", EmptyLevelFile());
        game.LoadingScreen = wxS("loading.tga");
        game.FirstLevel = wxS("First.lvl");
        game.StartStage = 0;
        // As the game starts: the fade covers the still empty scene.
        game.FadeActive = 1;
        game.FadeAlpha = 1.0f;
    }
    void TearDown() override
    {
        game.Stop();
        level.Stop();
        level.ExitLevel();
        game.LoadingScreen.clear();
        game.FirstLevel.clear();
        game.StartStage = 0;
        wxGetApp().SoundSystem->Shutdown();
        vosound::Close();
    }
};

} // namespace

TEST_F(GameStartup, LoadingScreenIsShownThenTheFirstLevelStarts)
{
    game.ActCamera->SetX(500);
    game.Notify();
    EXPECT_TRUE(game.IsRunning()) << "the second tick is armed";
    game.Stop();

    ASSERT_NE(game.LoadingScreenEntity, nullptr);
    VoEntity& screen = *game.LoadingScreenEntity;
    ASSERT_NE(screen.Image, nullptr);
    EXPECT_EQ(screen.Id, 9999999);
    EXPECT_EQ(screen.Layer, 2);
    EXPECT_EQ(screen.RenderOrder, 1000);
    EXPECT_EQ(game.ActCamera->GetX(), 0);
    EXPECT_EQ(level.ImagesById.count(screen.Image->ImageId), 0u);
    EXPECT_TRUE(level.ImagesByFile.empty());
    // The frame drawn at once: the screen at the top left over the black
    // of the fade.
    EXPECT_EQ(scene.Pixel(1, 1), (VoRGBPixel{255, 128, 0}));
    EXPECT_EQ(scene.Pixel(39, 29), (VoRGBPixel{255, 128, 0}));
    EXPECT_EQ(scene.Pixel(41, 31), (VoRGBPixel{0, 0, 0}));
    EXPECT_EQ(scene.Pixel(150, 110), (VoRGBPixel{0, 0, 0}));

    game.Notify();
    EXPECT_FALSE(game.IsRunning()) << "no third tick";
    EXPECT_EQ(game.StartStage, 1);
    EXPECT_TRUE(level.IsRunning()) << "the frame loop is armed";
    EXPECT_TRUE(level.IsOneShot());
    EXPECT_EQ(level.GetInterval(), 20);
    EXPECT_EQ(level.FrameInterval, 20);
    level.Stop();

    EXPECT_EQ(level.LevelFile, wxS("levels/first.lvl"));
    EXPECT_EQ(level.Running, 1);
    EXPECT_EQ(level.TimeOut, 3);
    EXPECT_EQ(level.FadeInLeft, 1000);
    EXPECT_EQ(game.LoadingScreenEntity, nullptr) << "the level's reading let go of it";
    if (vosound::IsReady()) {
        EXPECT_FLOAT_EQ(vosound::GetDistanceFactor(), 12.5f);
    }
    EXPECT_TRUE(boxes.Shown.empty() || boxes.Shown[0] == wxS("Sound Engine Error!"));
}

// The image's upload as it loads becomes the loading screen's temporary
// texture: its pixels are not uploaded a second time, and no texture of it
// is left among the level's images.
TEST_F(GameStartup, LoadingScreenIsUploadedOnce)
{
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    const std::vector<int32_t> imagesBefore = renderer.ImageTextures;
    const std::vector<int32_t> temporaryBefore = renderer.TemporaryTextures;
    game.Notify();
    game.Stop();
    ASSERT_NE(game.LoadingScreenEntity, nullptr);
    VoRenderImage* image = game.LoadingScreenEntity->Image;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(renderer.ImageTextures, imagesBefore);
    std::vector<int32_t> temporary = temporaryBefore;
    temporary.push_back(image->RenderID);
    EXPECT_EQ(renderer.TemporaryTextures, temporary);
    EXPECT_EQ(scene.Pixel(1, 1), (VoRGBPixel{255, 128, 0}));
    game.Notify();
    level.Stop();
    EXPECT_EQ(game.LoadingScreenEntity, nullptr);
}

// The game's start lets the driver prepare the loading screen's drawing
// while its timer runs: no texture, no listed name and no pixel of the frames
// shown is left of it, and the first tick shows the screen as ever.
TEST_F(GameStartup, StartingTheGameLeavesNoTraceOfTheDrawingItPrepares)
{
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    const int live = LiveTextures();
    const std::vector<int32_t> images = renderer.ImageTextures;
    const std::vector<int32_t> temporary = renderer.TemporaryTextures;
    const std::vector<int32_t> fonts = renderer.FontTextures;
    for (int32_t forced : {0, 3}) {
        renderer.ForcedRenderMode = forced;
        ASSERT_TRUE(game.StartGame());
        renderer.ForcedRenderMode = 0;
        EXPECT_TRUE(game.IsRunning());
        EXPECT_TRUE(game.IsOneShot());
        EXPECT_EQ(game.GetInterval(), 100);
        game.Stop();
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(LiveTextures(), live);
        EXPECT_EQ(renderer.ImageTextures, images);
        EXPECT_EQ(renderer.TemporaryTextures, temporary);
        EXPECT_EQ(renderer.FontTextures, fonts);
    }

    game.Notify();
    game.Stop();
    EXPECT_EQ(scene.Pixel(1, 1), (VoRGBPixel{255, 128, 0}));
    EXPECT_EQ(scene.Pixel(39, 29), (VoRGBPixel{255, 128, 0}));
    EXPECT_EQ(scene.Pixel(41, 31), (VoRGBPixel{0, 0, 0}));
    EXPECT_EQ(scene.Pixel(150, 110), (VoRGBPixel{0, 0, 0}));
    game.Notify();
    level.Stop();
}

TEST_F(GameStartup, WithoutLoadingScreenTheFirstTickDrawsNothing)
{
    game.LoadingScreen.clear();
    game.Notify();
    EXPECT_TRUE(game.IsRunning());
    game.Stop();
    EXPECT_EQ(game.LoadingScreenEntity, nullptr);
    game.Notify();
    level.Stop();
    EXPECT_EQ(level.LevelFile, wxS("levels/first.lvl"));
    EXPECT_EQ(level.Running, 1);
}

// Once drawn, the loading screen draws from its texture alone: outside the
// editor its pixels go at once, not with the entity at the end of the first
// level's load; the editor keeps them as it keeps a level's.
TEST_F(GameStartup, LoadingScreenKeepsItsPixelsOnlyInTheEditor)
{
    VoApp& app = wxGetApp();
    const int32_t editorBefore = app.StartWithEditor;
    for (int32_t editor : {0, 1}) {
        SCOPED_TRACE(editor);
        app.StartWithEditor = editor;
        game.StartStage = 0;
        game.Notify();
        game.Stop();
        ASSERT_NE(game.LoadingScreenEntity, nullptr);
        VoRenderImage* image = game.LoadingScreenEntity->Image;
        ASSERT_NE(image, nullptr);
        EXPECT_NE(image->RenderID, -1);
        EXPECT_EQ(image->Pixels != nullptr, editor != 0);
        EXPECT_EQ(scene.Pixel(1, 1), (VoRGBPixel{255, 128, 0}));
        game.Notify();
        level.Stop();
        EXPECT_EQ(game.LoadingScreenEntity, nullptr);
    }
    app.StartWithEditor = editorBefore;
}

// The start-up screen's texture goes once the first level is up, and every
// level's loading screen takes its texture with it when the level has been
// read: changing levels again and again holds no more textures than the
// first level did.
TEST_F(GameStartup, LoadingScreenTexturesDoNotOutliveTheirLevels)
{
    wxImage picture(20, 10);
    picture.SetRGB(wxRect(0, 0, 20, 10), 0, 64, 255);
    ASSERT_TRUE(VoTGA::SaveFile(wxS("Between.tga"), picture));
    dir.Write("levels/first.lvl", LevelFileWithLoadingScreen("second.lvl", "between.tga"));
    dir.Write("levels/second.lvl", LevelFileWithLoadingScreen("first.lvl", "between.tga"));
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    const size_t temporaryBefore = renderer.TemporaryTextures.size();
    const int liveBefore = LiveTextures();

    game.Notify();
    game.Stop();
    ASSERT_NE(game.LoadingScreenEntity, nullptr);
    ASSERT_NE(game.LoadingScreenEntity->Image, nullptr);
    EXPECT_EQ(LiveTextures(), liveBefore + 1) << "the start-up screen";
    game.Notify();
    level.Stop();
    ASSERT_EQ(level.LevelFile, wxS("levels/first.lvl"));
    EXPECT_EQ(game.LoadingScreenEntity, nullptr);
    EXPECT_EQ(level.LoadingScreenEntity, nullptr);
    EXPECT_EQ(renderer.TemporaryTextures.size(), temporaryBefore);
    // The loading screen's image made one texture as it loaded, and that
    // one texture served the screen and went with it.
    const int liveInFirst = LiveTextures();
    EXPECT_EQ(liveInFirst, liveBefore);

    for (int change = 1; change <= 6; ++change) {
        SCOPED_TRACE(change);
        level.StartNextLevel();
        level.Stop();
        ASSERT_EQ(level.LevelFile, change % 2 ? wxS("levels/second.lvl") : wxS("levels/first.lvl"));
        EXPECT_EQ(level.LoadingScreenEntity, nullptr);
        EXPECT_EQ(renderer.TemporaryTextures.size(), temporaryBefore);
        EXPECT_EQ(LiveTextures(), liveInFirst);
    }
}
