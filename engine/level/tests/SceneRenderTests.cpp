// The scene render on a real canvas, frames read back: draw order by layer
// and foot point, covering masks, see-through entities over the selection,
// text controls, the fade and the loading screen over it, and the fade-in
// as the frame loop's own frames show it.
#include "SceneTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/CEOptimizedData.h"
#include "render/VoFont.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoFileFaults.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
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

TEST_F(SceneRender, MasksReachingPastTheLastCoordinateStillCover)
{
    VoEntity front, body;
    front.MaskImage = Mask(40, 255, 255);
    body.MaskImage = Mask(40, 0, 255);
    front.X = INT_MAX - 30;
    body.X = INT_MAX - 20;
    body.Y = 10;
    EXPECT_TRUE(VoGame::MaskRectsMeet(&front, &body));
    EXPECT_EQ(VoGame::MaskCovers(&front, &body), -1);
    body.X = INT_MAX - 70;
    EXPECT_FALSE(VoGame::MaskRectsMeet(&front, &body));
    EXPECT_EQ(VoGame::MaskCovers(&front, &body), 0);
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

namespace {

// The draw order as plain stable sorts comparing the entities themselves
// and a list taken from its front produce it: the answer the frame's keyed
// sorts must give.
std::vector<VoEntity*> OrderBySortsOfEntities(VoGame& game, std::vector<VoEntity*> list, int zMode)
{
    if (zMode != 0) {
        std::stable_sort(list.begin(), list.end(), [](VoEntity* a, VoEntity* b) {
            return int64_t(a->Layer) * 1000 + a->GetZ() < int64_t(b->Layer) * 1000 + b->GetZ();
        });
        return list;
    }
    std::stable_sort(list.begin(), list.end(), [](VoEntity* a, VoEntity* b) {
        if (a->Layer != b->Layer)
            return a->Layer < b->Layer;
        if (a->ForcedRender != b->ForcedRender)
            return a->ForcedRender < b->ForcedRender;
        if (a->Z != b->Z)
            return a->Z < b->Z;
        return a->RenderOrder < b->RenderOrder;
    });
    std::vector<VoEntity*> ground, statics, moving;
    for (VoEntity* e : list) {
        if (e->Layer <= 1 && e->Static)
            ground.push_back(e);
    }
    for (VoEntity* e : list) {
        if (e->Layer <= 1 && !e->Static)
            ground.push_back(e);
        else if (e->Layer >= 2)
            (e->Static ? statics : moving).push_back(e);
    }
    std::stable_sort(moving.begin(), moving.end(), [](VoEntity* a, VoEntity* b) {
        if (a->Layer != b->Layer)
            return a->Layer < b->Layer;
        return int64_t(a->GetY()) + a->HotspotY < int64_t(b->GetY()) + b->HotspotY;
    });
    std::vector<VoEntity*>& out = game.RenderList;
    out = ground;
    for (auto* from : {&statics, &moving}) {
        for (auto it = from->begin(); it != from->end();) {
            if ((*it)->Layer == 2 && (*it)->ForcedRender) {
                out.push_back(*it);
                it = from->erase(it);
            } else {
                ++it;
            }
        }
    }
    auto covers = [](VoEntity* e) { return !e->Hidden && e->MaskImage && e->MaskImage->Pixels; };
    for (VoEntity* e : statics) {
        if (e->Layer != 2)
            continue;
        if (covers(e))
            game.AppendCoveredEntities(moving, e);
        out.push_back(e);
    }
    for (;;) {
        auto it = std::find_if(moving.begin(), moving.end(), [](VoEntity* e) { return e->Layer == 2; });
        if (it == moving.end())
            break;
        VoEntity* e = *it;
        moving.erase(it);
        if (covers(e))
            game.AppendCoveredEntities(moving, e);
        out.push_back(e);
    }
    for (auto [from, layer] : {std::pair(&statics, 3), std::pair(&moving, 3), std::pair(&statics, 4)}) {
        for (VoEntity* e : *from) {
            if (e->Layer == layer)
                out.push_back(e);
        }
    }
    std::stable_sort(moving.begin(), moving.end(), [](VoEntity* a, VoEntity* b) {
        return a->Layer != b->Layer ? a->Layer < b->Layer : a->Z < b->Z;
    });
    for (VoEntity* e : moving) {
        if (e->Layer == 4)
            out.push_back(e);
    }
    return std::move(out);
}

} // namespace

// Scenes of many entities with few distinct keys (and the extremes of each)
// overlapping, some of them covering others with their masks, in both
// depth modes: crowded, with static entities covering most moving ones, and
// spread, with few static ones, so that moving ones cover moving ones; few
// and many.
TEST_F(SceneRender, DrawOrderIsThatOfStableSortsOfTheEntities)
{
    struct Case {
        int ZMode;
        int Spread;
        int StaticOneIn;
        int Count;
    } cases[] = {{0, 60, 2, 400}, {0, 400, 8, 400}, {1, 60, 2, 400}, {0, 60, 2, 40}, {1, 60, 2, 40}};
    std::mt19937 random(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    auto extreme = [&](int lo, int hi) {
        const int v = pick(0, 9);
        return v == 0 ? INT32_MIN : v == 1 ? INT32_MAX : pick(lo, hi);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ZMode << ", " << c.Spread << ", " << c.Count);
        VoRenderImage* image = scene.Solid(8, 8, GreenBGRA);
        VoRenderImage* front = Mask(24, 255, 255);
        VoRenderImage* body = Mask(24, 0, 255);
        scene.Level.ZMode = c.ZMode;
        std::vector<VoEntity*> list;
        for (int i = 0; i < c.Count; ++i) {
            const int x = pick(0, c.Spread), y = pick(0, c.Spread), layer = pick(-1, 5);
            VoEntity* e = pick(0, 1) ? scene.Place(x, y, layer, image)
                                     : scene.Place(new VoAnimateEntity(), x, y, layer, image);
            e->ForcedRender = int8_t(pick(0, 3) == 0 ? pick(-2, 1) : 0);
            e->Z = extreme(-1, 1);
            e->RenderOrder = extreme(999, 1001);
            e->HotspotY = extreme(-20, 20);
            e->Static = pick(1, c.StaticOneIn) == 1;
            e->Hidden = pick(0, 7) == 0;
            const int mask = pick(0, 3);
            e->MaskImage = mask == 0 ? front : mask == 1 ? body : nullptr;
            list.push_back(e);
        }
        const std::vector<VoEntity*> expected = OrderBySortsOfEntities(scene.Game, list, c.ZMode);
        scene.Game.RenderList = list;
        scene.Game.BuildRenderLists();
        EXPECT_EQ(scene.Game.RenderList, expected);
        scene.Clear();
    }
}

// A screenshot reaches the disk whole or not at all: a disk that takes only
// part of it is left with no cut-off image, and the next one is saved.
TEST_F(SceneRender, AScreenshotIsSavedWholeOrNotAtAll)
{
    auto shots = [this] {
        std::vector<std::string> names;
        for (const std::string& name : dir.Files())
            if (name.rfind("VoCp", 0) == 0)
                names.push_back(name);
        return names;
    };
    // Registered at start-up in the program.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler);
    {
        VoFileSizeLimit full(100);
        scene.Level.SaveScreenshot();
    }
    EXPECT_EQ(shots(), std::vector<std::string>());
    scene.Level.SaveScreenshot();
    const std::vector<std::string> saved = shots();
    ASSERT_EQ(saved.size(), 1u);
    wxImage shot;
    ASSERT_TRUE(shot.LoadFile(wxString::FromUTF8(saved[0]), wxBITMAP_TYPE_JPEG));
    EXPECT_EQ(shot.GetSize(), wxSize(VoSceneFrame::Width, VoSceneFrame::Height));
}
