// Program end, distances between entities (plain, squared, isometric), the
// isometric ring about an entity, and whether an entity is in view.
#include "natives/VoMeasure.h"
#include "natives/VoNatives.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"

#include <wx/colour.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The step of the ring: 4 degrees, and the end of its two turns.
const float RingStep = float(4.0 * std::numbers::pi / 180.0);
constexpr float RingEnd = 12.566371f;

bool InIntRange(float v)
{
    return v > -2147483648.0f && v < 2147483648.0f;
}

struct Point {
    double X;
    double Y;
};

Point HotSpot(const VoEntity& e)
{
    return {double(int64_t(e.GetX()) + e.HotspotX), double(int64_t(e.GetY()) + e.HotspotY)};
}

// The canvas's client size now, 0 x 0 without a canvas.
wxSize ClientSize()
{
    VoRenderWindow* canvas = wxGetApp().Canvas;
    return canvas ? canvas->GetClientSize() : wxSize(0, 0);
}

// The world point at the canvas's top left corner.
Point ViewOrigin(const wxSize& client)
{
    const VoCamera* camera = wxGetApp().Game->ActCamera;
    if (!camera)
        return {0.0, 0.0};
    return {double(int64_t(camera->GetX()) - client.x / 2), double(int64_t(camera->GetY()) - client.y / 2)};
}

// Runs the measure on the hot-spot points of arguments 1 and 2 (float
// cell; 0 when either handle names nothing), rounded once to a float.
template <class Measure>
cell Distance(const char* functionName, AMX* amx, const cell* params, Measure&& measure)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* a = n.Entity(1);
        VoEntity* b = n.Entity(2);
        if (!a || !b)
            return;
        const Point pa = HotSpot(*a), pb = HotSpot(*b);
        result = VoNative::FloatCell(float(measure(pb.X - pa.X, pb.Y - pa.Y)));
    });
}

cell VoScript_GetDistance(AMX* amx, const cell* params)
{
    return Distance("VoScript_GetDistance", amx, params, [](double dx, double dy) { return std::sqrt(dx * dx + dy * dy); });
}

cell VoScript_GetDistance2(AMX* amx, const cell* params)
{
    return Distance("VoScript_GetDistance2", amx, params, [](double dx, double dy) { return dx * dx + dy * dy; });
}

// A vertical step counts double.
cell VoScript_GetIsoDistance(AMX* amx, const cell* params)
{
    return Distance("VoScript_GetIsoDistance", amx, params,
                    [](double dx, double dy) { return std::sqrt(dx * dx + 4.0 * dy * dy); });
}

// Arguments: entity, radius (float). White dots on the isometric ring about
// the entity's hot spot, drawn at once in the current view's coordinates,
// the centre moved by the camera's offset as a screen point would be.
// Nothing is drawn before the renderer has its canvas.
cell VoScript_MarkCircleArea(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_MarkCircleArea", 0, [&](cell&) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        const Point centre = HotSpot(*e);
        const Point origin = ViewOrigin(ClientSize());
        const float cx = float(centre.X) - float(origin.X);
        const float cy = float(centre.Y) - float(origin.Y);
        VoOpenGLRender* renderer = wxGetApp().Renderer.get();
        if (!renderer || !renderer->Canvas)
            return;
        const wxColour white(255, 255, 255, 255);
        for (const VoDot& dot : VoIsoRingDots(cx, cy, n.Float(2)))
            renderer->DrawLine(dot.X, dot.Y, dot.X, dot.Y, white);
    });
}

// Arguments: entity, margin x, margin y. 1 when the entity's rectangle
// (its image's size, 3 x 3 without one, at its position) meets the view
// grown by the margins.
cell VoScript_IsVisibleOnScreen(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_IsVisibleOnScreen", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        if (!e)
            return;
        const wxSize client = ClientSize();
        const Point origin = ViewOrigin(client);
        const int64_t mx = n.Arg(2), my = n.Arg(3);
        const VoPixelRect view{int64_t(origin.X) - mx, int64_t(origin.Y) - my, client.x + 2 * mx, client.y + 2 * my};
        VoPixelRect rect{e->GetX(), e->GetY(), 3, 3};
        if (e->Image) {
            rect.Width = e->Image->GetWidth();
            rect.Height = e->Image->GetHeight();
        }
        result = VoPixelRectsMeet(rect, view) ? 1 : 0;
    });
}

// Sets the level up so that the frame loop ends the program through the
// game's normal shutdown: no next level (a pending level change is
// dropped), a time-out of one second with one millisecond left.
cell VoScript_ExitProgram(AMX*, const cell*)
{
    return VoNativeGuard("VoScript_ExitProgram", -1, [](cell&) {
        VoLevel* level = VoCurrentLevel();
        if (!level)
            return;
        level->NextLevel.clear();
        level->NextLevelRequest = 0;
        level->Stop();
        level->TimeOut = 1;
        level->TimeOutLeft = 1;
    });
}

} // namespace

std::vector<VoDot> VoIsoRingDots(float cx, float cy, float radius)
{
    std::vector<VoDot> dots;
    dots.reserve(181);
    for (float a = 0.0f; a < RingEnd; a += RingStep) {
        const float x = cx + radius * std::cos(a);
        const float y = cy + 0.5f * radius * std::sin(a);
        if (InIntRange(x) && InIntRange(y))
            dots.push_back({int32_t(x), int32_t(y)});
    }
    return dots;
}

bool VoPixelRectsMeet(const VoPixelRect& a, const VoPixelRect& b)
{
    const int64_t left = std::max(a.X, b.X);
    const int64_t top = std::max(a.Y, b.Y);
    const int64_t right = std::min(a.X + a.Width - 1, b.X + b.Width - 1);
    const int64_t bottom = std::min(a.Y + a.Height - 1, b.Y + b.Height - 1);
    return right - left + 1 >= 1 && bottom - top + 1 >= 1;
}

void VoRegisterDistanceNatives()
{
    VoBindNative("ExitProgram", VoScript_ExitProgram);
    VoBindNative("GetDistance", VoScript_GetDistance);
    VoBindNative("GetDistance2", VoScript_GetDistance2);
    VoBindNative("GetIsoDistance", VoScript_GetIsoDistance);
    VoBindNative("MarkCircleArea", VoScript_MarkCircleArea);
    VoBindNative("IsVisibleOnScreen", VoScript_IsVisibleOnScreen);
}
