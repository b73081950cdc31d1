// The level's editing input while it does not run: F5 to F8 move the
// selection, F9 and F10 flip the followed entity, the left button selects
// (raising event 23) and its release adds what the selection rectangle
// covers.
#include "LevelTestSupport.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"

#include <gtest/gtest.h>
#include <wx/event.h>

#include <unordered_set>
#include <vector>

namespace {

std::vector<VoEvent> Seen;

int32_t Record(const VoEvent& event)
{
    Seen.push_back(event);
    return 0;
}

uint32_t Opaque(int, int)
{
    return 0xFF000000u;
}

wxKeyEvent Key(int code, bool shift = false, bool control = false, bool alt = false)
{
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetShiftDown(shift);
    event.SetControlDown(control);
    event.SetAltDown(alt);
    return event;
}

wxMouseEvent Click(int x, int y, bool control = false)
{
    wxMouseEvent event(wxEVT_LEFT_DOWN);
    event.m_x = x;
    event.m_y = y;
    event.SetControlDown(control);
    return event;
}

struct Editing : ::testing::Test {
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoApp& app = wxGetApp();
    VoCamera& camera = *app.Game->ActCamera;
    VoScript::DispatchHook previous = nullptr;
    VoRenderImage* image = nullptr;
    VoRenderWindow* canvas = nullptr;

    void SetUp() override
    {
        canvas = app.Canvas; // pointer points count from the canvas's middle
        app.Canvas = nullptr;
        Seen.clear();
        previous = VoScript::SetDispatchHook(Record);
        level.Running = 0;
        camera.SetEntity(nullptr);
        camera.SetX(0);
        camera.SetY(0);
        app.Renderer->ScaleX = app.Renderer->ScaleY = 1.0f;
        image = AddPixelImage(level, wxS("square"), 10, 10, Opaque);
    }
    void TearDown() override
    {
        VoScript::SetDispatchHook(previous);
        camera.SetEntity(nullptr);
        app.StartWithEditor = 0;
        app.Canvas = canvas;
    }
    VoEntity* Put(int x, int y)
    {
        auto* entity = new VoEntity();
        entity->Id = level.NextId++;
        entity->X = x;
        entity->Y = y;
        entity->Image = image;
        entity->Static = false;
        level.Entities[entity->Id] = entity;
        TheSectorServer.AddEntity(entity);
        return entity;
    }
    // A press at the world point, with the canvas's middle on the camera.
    wxMouseEvent ClickAt(int x, int y, bool control = false) const
    {
        return Click(x - camera.GetX(), y - camera.GetY(), control);
    }
    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const VoEvent& e : Seen)
            codes.push_back(e.Code);
        return codes;
    }
};

} // namespace

TEST_F(Editing, F5ToF8MoveTheSelectionByOneUnit)
{
    struct Case {
        int key;
        bool shift;
        int dx, dy;
    } cases[] = {
        {WXK_F5, false, -1, 0}, {WXK_F6, false, 1, 0}, {WXK_F7, false, 0, -1},
        {WXK_F8, false, 0, 1},  {WXK_F8, true, 0, 0},  {WXK_F7, true, 0, -1},
    };
    VoEntity* a = Put(100, 100);
    VoEntity* b = Put(300, 100);
    VoEntity* other = Put(500, 100);
    level.Selected = {a->Id, b->Id};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key - WXK_F5 + 5);
        level.Modified = 0;
        const int ax = a->X, ay = a->Y, bx = b->X;
        wxKeyEvent press = Key(c.key, c.shift);
        level.OnKeyDown(press);
        EXPECT_EQ(a->X, ax + c.dx);
        EXPECT_EQ(a->Y, ay + c.dy);
        EXPECT_EQ(b->X, bx + c.dx);
        EXPECT_EQ(other->X, 500);
        EXPECT_EQ(level.Modified, c.dx != 0 || c.dy != 0);
        EXPECT_EQ(Codes(), std::vector<int32_t>{EventKeyDown});
        Seen.clear();
    }
    // The index follows: the moved entity is found at its new place.
    for (int i = 0; i < 5; ++i) {
        wxKeyEvent press = Key(WXK_F6);
        level.OnKeyDown(press);
    }
    std::vector<VoEntity*> found;
    TheSectorServer.GetEntitiesInRect(WorldSector, wxRect(a->X + 9, a->Y + 2, 1, 1), found);
    EXPECT_EQ(found, std::vector<VoEntity*>{a});
}

TEST_F(Editing, MovesNeedACameraAndALevelThatDoesNotRun)
{
    VoEntity* a = Put(100, 100);
    level.Selected = {a->Id};
    level.Modified = 0;
    level.Running = 1;
    wxKeyEvent press = Key(WXK_F6);
    level.OnKeyDown(press);
    EXPECT_EQ(a->X, 100);
    level.Running = 0;
    app.Game->ActCamera = nullptr;
    level.OnKeyDown(press);
    app.Game->ActCamera = &camera;
    EXPECT_EQ(a->X, 100);
    EXPECT_EQ(level.Modified, 0);
}

TEST_F(Editing, F9AndF10FlipTheFollowedEntityInTheEditor)
{
    VoEntity* hero = Put(100, 100);
    camera.SetEntity(hero);
    struct Case {
        const char* name;
        wxKeyEvent press;
        bool editor;
        bool flipX, flipY;
    } cases[] = {
        {"F9 outside the editor", Key(WXK_F9), false, false, false},
        {"F9", Key(WXK_F9), true, true, false},
        {"F9 again", Key(WXK_F9), true, false, false},
        {"F10", Key(WXK_F10), true, false, true},
        {"Shift+F9", Key(WXK_F9, true), true, false, true},
        {"Ctrl+F10", Key(WXK_F10, false, true), true, false, true},
        {"Alt+F10", Key(WXK_F10, false, false, true), true, false, true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.StartWithEditor = c.editor;
        const bool before[2] = {hero->FlipX, hero->FlipY};
        hero->Redraw = false;
        level.OnKeyDown(c.press);
        EXPECT_EQ(hero->FlipX, c.flipX);
        EXPECT_EQ(hero->FlipY, c.flipY);
        EXPECT_EQ(hero->Redraw, before[0] != c.flipX || before[1] != c.flipY);
    }
}

TEST_F(Editing, AClickSelectsTheEntityUnderThePointerAndRaisesEvent23)
{
    // Without a canvas the pointer's canvas point is its offset from the
    // camera: camera (50, 20) and pointer (55, 30) point at world (105, 50).
    VoEntity* hero = Put(100, 45);
    VoEntity* other = Put(300, 45);
    camera.SetX(50);
    camera.SetY(20);
    level.Selected = {other->Id};
    wxMouseEvent click = Click(55, 30);
    level.OnMouseLeftDown(click);
    EXPECT_EQ(level.SelectionRect, (std::array<int32_t, 4>{105, 50, 0, 0}));
    ASSERT_EQ(Codes(), std::vector<int32_t>{EventEntityClicked});
    EXPECT_EQ(VoObjectHandles::Find(Seen[0].A2), hero);
    EXPECT_EQ(Seen[0].A3, Seen[0].A2);
    EXPECT_EQ(camera.Entity, hero);
    EXPECT_EQ(level.Selected, std::unordered_set<int32_t>{hero->Id});

    // The camera now follows the hero: later clicks count from it. With
    // Ctrl the selection grows; a click on the followed entity raises the
    // event and changes nothing else.
    Seen.clear();
    wxMouseEvent add = ClickAt(305, 50, true);
    level.OnMouseLeftDown(add);
    EXPECT_EQ(camera.Entity, other);
    EXPECT_EQ(level.Selected, (std::unordered_set<int32_t>{hero->Id, other->Id}));
    wxMouseEvent again = ClickAt(305, 50);
    level.OnMouseLeftDown(again);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{EventEntityClicked, EventEntityClicked}));
    EXPECT_EQ(level.Selected, (std::unordered_set<int32_t>{hero->Id, other->Id}));

    // Nothing under the pointer: only the press point changes.
    Seen.clear();
    wxMouseEvent empty = ClickAt(400, 145);
    level.OnMouseLeftDown(empty);
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(level.SelectionRect, (std::array<int32_t, 4>{400, 145, 0, 0}));
    EXPECT_EQ(camera.Entity, other);

    // A running level ignores the button.
    level.Running = 1;
    wxMouseEvent played = ClickAt(105, 50);
    level.OnMouseLeftDown(played);
    EXPECT_TRUE(Seen.empty());
    EXPECT_EQ(camera.Entity, other);
}

TEST_F(Editing, ReleaseAddsTheNonStaticEntitiesOfTheRectangle)
{
    VoEntity* a = Put(100, 100);
    VoEntity* b = Put(130, 100);
    VoEntity* still = Put(120, 100);
    still->Static = true;
    TheSectorServer.RemoveEntity(still);
    TheSectorServer.AddEntity(still);
    VoEntity* far = Put(400, 400);
    level.Selected = {far->Id};
    level.SelectionRect = {95, 95, 50, 20};
    wxMouseEvent release(wxEVT_LEFT_UP);
    level.OnMouseLeftUp(release);
    EXPECT_EQ(level.Selected, (std::unordered_set<int32_t>{a->Id, b->Id, far->Id}));
    EXPECT_EQ(level.SelectionRect, (std::array<int32_t, 4>{95, 95, 0, 0}));

    level.Running = 1;
    level.Selected.clear();
    level.SelectionRect = {95, 95, 50, 20};
    level.OnMouseLeftUp(release);
    EXPECT_TRUE(level.Selected.empty());
}
