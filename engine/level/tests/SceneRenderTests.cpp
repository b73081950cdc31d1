// The scene render on a real canvas, frames read back: draw order by layer
// and foot point, covering masks, see-through entities over the selection,
// text controls, the fade and the loading screen over it, and the fade-in
// as the frame loop's own frames show it.
#include "SceneTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoFont.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "level/VoSectorServer.h"
#include "render/CEOptimizedData.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr VoBGRA RedBGRA{0, 0, 255, 255};
constexpr VoBGRA GreenBGRA{0, 255, 0, 255};
constexpr VoBGRA BlueBGRA{255, 0, 0, 255};
constexpr VoBGRA WhiteBGRA{255, 255, 255, 255};
const VoRGBPixel Red{255, 0, 0};
const VoRGBPixel Green{0, 255, 0};
const VoRGBPixel Blue{0, 0, 255};
const VoRGBPixel White{255, 255, 255};
const VoRGBPixel Black{0, 0, 0};

std::vector<VoEvent> Events;

int32_t Record(const VoEvent& event)
{
    Events.push_back(event);
    return 0;
}

int CountEvents(int32_t code)
{
    int n = 0;
    for (const VoEvent& e : Events)
        n += e.Code == code;
    return n;
}

struct SceneRender : ::testing::Test {
    VoScopedWorkDir dir;
    VoSceneFrame scene;
    VoScript::DispatchHook previous = nullptr;

    void SetUp() override
    {
        Events.clear();
        previous = VoScript::SetDispatchHook(Record);
    }
    void TearDown() override
    {
        VoScript::SetDispatchHook(previous);
        scene.Level.Clock = VoMonotonicMillis;
        scene.Level.ReadJoystick = VoReadAppJoystick;
    }

    // A mask whose every pixel is (blue, 0, 0, alpha): blue marks where its
    // entity stands in front, alpha 255 its own body.
    VoRenderImage* Mask(int size, uint8_t blue, uint8_t alpha)
    {
        return scene.Image(size, size, [=](int, int) { return VoBGRA{blue, 0, 0, alpha}; },
                           false);
    }
};

} // namespace

TEST_F(SceneRender, LayersThenFootPointsDecideWhatIsOnTop)
{
    // Two 40 x 40 squares, red A at x 50 and green B at x 60, overlap around
    // (75, 55). The foot point is y + hotspot y.
    struct Side {
        int layer, y, hotspotY;
        bool isStatic;
    };
    struct Case {
        const char* what;
        Side a, b;
        VoRGBPixel onTop;
    };
    const Case cases[] = {
        {"larger foot point in front, though higher up", {2, 40, 0, false}, {2, 30, 30, false}, Green},
        {"the same the other way round", {2, 30, 30, false}, {2, 40, 0, false}, Red},
        {"higher layer in front whatever the feet", {3, 30, 0, false}, {2, 40, 90, false}, Red},
        {"ground below the standing layer", {1, 40, 90, false}, {2, 30, 0, false}, Green},
        {"moving entities after static ones", {2, 40, 90, true}, {2, 30, 0, false}, Green},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoRenderImage* red = scene.Solid(40, 40, RedBGRA);
        VoRenderImage* green = scene.Solid(40, 40, GreenBGRA);
        VoEntity* a = scene.Place(50, c.a.y, c.a.layer, red);
        VoEntity* b = scene.Place(60, c.b.y, c.b.layer, green);
        a->HotspotY = c.a.hotspotY;
        b->HotspotY = c.b.hotspotY;
        a->Static = c.a.isStatic;
        b->Static = c.b.isStatic;
        scene.Draw();
        EXPECT_EQ(scene.Pixel(75, 55), c.onTop);
        EXPECT_EQ(scene.Pixel(52, 45), Red);
        EXPECT_EQ(scene.Pixel(97, 60), Green);
        EXPECT_EQ(scene.Pixel(20, 20), Black);
        scene.Clear();
    }
}

TEST_F(SceneRender, LayerFiveIsDrawnOnlyInDepthMode)
{
    scene.Place(20, 20, 5, scene.Solid(16, 16, BlueBGRA));
    scene.Draw();
    EXPECT_EQ(scene.Pixel(25, 25), Black);
    scene.Level.ZMode = 1;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(25, 25), Blue);
}

TEST_F(SceneRender, StaticEntityIsDrawnOverTheMovingOneItsMaskCovers)
{
    // A green static "tree" and a red moving "walker" overlapping; the
    // walker's mask marks its body, the tree's mask marks (or not) where the
    // tree stands in front.
    for (uint8_t treeBlue : {uint8_t(0), uint8_t(255)}) {
        SCOPED_TRACE(int(treeBlue));
        VoEntity* tree = scene.Place(50, 40, 2, scene.Solid(40, 40, GreenBGRA));
        VoEntity* walker = scene.Place(new VoAnimateEntity(), 60, 30, 2, scene.Solid(40, 40, RedBGRA));
        tree->Static = true;
        tree->HotspotY = 100;
        tree->MaskImage = Mask(40, treeBlue, 255);
        walker->Static = false;
        walker->MaskImage = Mask(40, 0, 255);
        scene.Draw();
        EXPECT_EQ(scene.Pixel(75, 55), treeBlue ? Green : Red);
        scene.Clear();
    }
}

TEST_F(SceneRender, SeeThroughEntityOverTheSelectedOneIsDrawnAtTheGameTransparency)
{
    scene.Game.GameTransparency = 0.5f;
    VoEntity* hero = scene.Place(new VoAnimateEntity(), 60, 30, 2, scene.Solid(40, 40, RedBGRA));
    hero->Static = false;
    hero->MaskImage = Mask(40, 0, 255);
    VoEntity* wall = scene.Place(50, 40, 2, scene.Solid(40, 40, GreenBGRA));
    wall->Static = true;
    wall->SeeThrough = true;
    wall->MaskImage = Mask(40, 255, 255);
    scene.Level.Selected.insert(hero->Id);

    scene.Draw();
    EXPECT_TRUE(VoNear(scene.Pixel(75, 55), {128, 128, 0}));
    EXPECT_TRUE(VoNear(scene.Pixel(55, 75), {0, 128, 0})) << "the whole wall is see-through";
    EXPECT_EQ(CountEvents(EventEntityOverlapsSelected), 1);

    // Once the hero has walked off, the wall is opaque again.
    Events.clear();
    hero->X = 120;
    hero->Y = 0;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(55, 75), Green);
    EXPECT_EQ(CountEvents(EventEntityOverlapsSelected), 0);

    // Not selected, or drawn before the selected entity (on the ground):
    // opaque.
    hero->X = 60;
    hero->Y = 30;
    scene.Level.Selected.clear();
    scene.Draw();
    EXPECT_EQ(scene.Pixel(75, 55), Green);
    scene.Level.Selected.insert(hero->Id);
    wall->Layer = 1;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(55, 75), Green);
    EXPECT_EQ(scene.Pixel(75, 55), Red);
    EXPECT_EQ(CountEvents(EventEntityOverlapsSelected), 0);
}

TEST_F(SceneRender, TransparentEntitiesOfARunningLevelAreLeftOut)
{
    VoEntity* ghost = scene.Place(20, 20, 2, scene.Solid(16, 16, WhiteBGRA));
    ghost->Transparency = 0.0f;
    ghost->EventOnRender = true;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(25, 25), Black);
    EXPECT_EQ(CountEvents(EventEntityRenderBegin), 0);

    // Outside a running level (the editor's view) it is handed to the
    // renderer, events and all.
    scene.Level.Running = 0;
    scene.Draw();
    EXPECT_EQ(CountEvents(EventEntityRenderBegin), 1);
    EXPECT_EQ(CountEvents(EventEntityRenderEnd), 1);
}

TEST_F(SceneRender, TextControlsDrawTheirTextInFrontOfTheirImage)
{
    // Font 1: glyphs "A" and "B", 16 x 16 opaque white cells.
    CEOptimizedData page;
    page.Width = page.BufferWidth = 32;
    page.Height = page.BufferHeight = 16;
    page.DataSize = 32 * 16 * 4;
    uint8_t* p = page.AllocatePixels(page.DataSize);
    for (int i = 0; i < 32 * 16; ++i) {
        const bool lit = i % 32 < 16;
        p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = p[i * 4 + 3] = lit ? 255 : 0;
    }
    const int32_t texture = wxGetApp().Renderer->UploadFontTexture(&page);
    auto font = std::make_unique<VoFont>();
    font->Height = 16;
    for (int32_t code : {int32_t('A'), int32_t('B')}) {
        VoFontChar* glyph = font->Glyph(code);
        glyph->Width = 16;
        glyph->Texture = texture;
        glyph->U1 = 0.5f;
        glyph->V1 = 1.0f;
    }
    scene.Game.Fonts[1] = std::move(font);

    // One control, drawn as each case sets it up: its font number and
    // position type, and what shows where the text would be.
    auto* control = new VoInterfaceEntity();
    scene.Place(control, 10, 10, 4, scene.Solid(60, 20, {128, 128, 128, 255}));
    control->Kind = VoEntityKindInterface;
    control->Text = wxS("AB");
    control->Green = control->Blue = 0;
    const VoRGBPixel tintedImage{128, 0, 0};
    struct Case {
        int fontNumber;
        int positionType;
        VoRGBPixel atText;
    };
    const Case cases[] = {
        {1, 1, Red},          // screen-fixed control, text drawn
        {1, 0, Red},          // placed in the world, text drawn
        {7, 1, tintedImage},  // no such font: only the (tinted) image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontNumber * 10 + c.positionType);
        control->PositionType = c.positionType;
        control->FontIndex = c.fontNumber;
        scene.Draw();
        EXPECT_EQ(scene.Pixel(11, 11), c.atText);
        EXPECT_EQ(scene.Pixel(40, 24), c.atText);
        EXPECT_EQ(scene.Pixel(60, 27), tintedImage) << "image beyond the text";
        EXPECT_EQ(control->DisplayText, wxS("AB"));
    }
}

TEST_F(SceneRender, FadeDarkensTheFrameAndTheLoadingScreenShowsOverIt)
{
    scene.Place(0, 0, 2, scene.Image(160, 120, [](int, int) { return WhiteBGRA; }));
    struct Case {
        uint8_t active;
        float alpha;
        VoRGBPixel seen;
    };
    const Case cases[] = {
        {0, 1.0f, White},            // no fade running: the alpha is not used
        {1, 0.0f, White},
        {1, 0.25f, {191, 191, 191}},
        {1, 0.5f, {128, 128, 128}},
        {1, 1.0f, Black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        scene.Game.FadeActive = c.active;
        scene.Game.FadeAlpha = c.alpha;
        scene.Draw();
        EXPECT_TRUE(VoNear(scene.Pixel(80, 60), c.seen));
        EXPECT_TRUE(VoNear(scene.Pixel(3, 117), c.seen));
    }

    // A loading screen lies over the black of a full fade, at the top left
    // of the view; the game's own start-up screen wins over the level's.
    scene.Clear();
    scene.Game.FadeActive = 1;
    scene.Game.FadeAlpha = 1.0f;
    auto* levelScreen = new VoEntity();
    levelScreen->Image = scene.Solid(32, 24, BlueBGRA);
    scene.Level.LoadingScreenEntity = levelScreen;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(5, 5), Blue);
    EXPECT_EQ(scene.Pixel(30, 22), Blue);
    EXPECT_EQ(scene.Pixel(80, 60), Black);

    auto* gameScreen = new VoEntity();
    gameScreen->Image = scene.Solid(16, 16, GreenBGRA);
    scene.Game.LoadingScreenEntity = gameScreen;
    scene.Draw();
    EXPECT_EQ(scene.Pixel(5, 5), Green);
    EXPECT_EQ(scene.Pixel(30, 22), Black);

    // The images stay registered with the level, which deletes them.
    scene.Game.LoadingScreenEntity = nullptr;
    scene.Level.LoadingScreenEntity = nullptr;
    delete gameScreen;
    delete levelScreen;
}

TEST_F(SceneRender, FramesOfTheLoopShowTheFadeInAsItRuns)
{
    scene.Place(0, 0, 2, scene.Solid(160, 120, WhiteBGRA));
    VoLevel& level = scene.Level;
    int64_t now = 1000;
    level.Clock = [&now] { return now; };
    level.ReadJoystick = nullptr;
    level.FadeIn = 1;
    level.FadeInLeft = 1000;
    level.TimeOut = 5;
    level.TimeOutLeft = 5000;
    level.LastTick = now;
    level.FrameInterval = 10;
    TheSectorServer.Rebuild(false);

    // milliseconds of the frame -> grey of the frame drawn
    const std::pair<int, int> frames[] = {{250, 64}, {500, 191}, {300, 255}, {1000, 255}};
    for (const auto& [ms, grey] : frames) {
        SCOPED_TRACE(ms);
        now += ms;
        EXPECT_TRUE(level.RunFrame());
        EXPECT_TRUE(VoNear(scene.Pixel(80, 60), {grey, grey, grey}));
    }
}
