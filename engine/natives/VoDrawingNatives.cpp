// Drawing from scripts, at once into the frame being built: film bars,
// lines, an entity's image, filled rectangles in scene and canvas
// coordinates and the render-mode override; and the conversion of
// positions between the world and the canvas around the active camera.
// What is drawn outside the scene render is wiped by the next frame's
// clear.
#include "natives/VoNatives.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "natives/VoScriptMemory.h"
#include "render/VoOpenGLRender.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"

#include <wx/colour.h>

#include <array>
#include <cstdint>

namespace {

// The renderer when it has a canvas to draw on; null before its set-up, so
// that nothing reaches GL without a context.
VoOpenGLRender* DrawingRenderer()
{
    VoOpenGLRender* renderer = wxGetApp().Renderer.get();
    return renderer && renderer->Canvas ? renderer : nullptr;
}

// The canvas's client size in pixels, read afresh; 0 x 0 without a canvas.
wxSize ClientSize()
{
    const VoRenderWindow* canvas = wxGetApp().Canvas;
    return canvas ? canvas->GetClientSize() : wxSize(0, 0);
}

const VoCamera* ActiveCamera()
{
    const VoGame* game = VoCurrentGame();
    return game ? game->ActCamera : nullptr;
}

// 32-bit sums wrap as the script's cells do.
int32_t Wrap(int64_t value)
{
    return static_cast<int32_t>(value);
}

// The world point at the canvas's top-left corner when the camera sits at
// the centre of the unscaled canvas (the halves truncated).
std::array<int64_t, 2> ViewCorner(const VoCamera& camera, const wxSize& client)
{
    return {int64_t(camera.GetX()) - client.x / 2, int64_t(camera.GetY()) - client.y / 2};
}

// A float truncated toward zero; out of the 32-bit range (or not a
// number) it gives the lowest value, as the processor's conversion does.
int32_t TruncateToInt(float value)
{
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

wxColour OpaqueColour(cell red, cell green, cell blue)
{
    return wxColour(uint8_t(red), uint8_t(green), uint8_t(blue), 255);
}

// Arguments: alpha (float), bar height.
cell VoScript_SetMovie(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetMovie", 0, [&](cell&) {
        VoNative n(amx, params);
        if (VoOpenGLRender* renderer = DrawingRenderer())
            renderer->DrawMovieBars(n.Float(1), n.Arg(2));
    });
}

// Arguments: x1, y1, x2, y2, red, green, blue.
cell VoScript_DrawLine(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_DrawLine", -1, [&](cell&) {
        VoNative n(amx, params);
        if (VoOpenGLRender* renderer = DrawingRenderer())
            renderer->DrawLine(n.Arg(1), n.Arg(2), n.Arg(3), n.Arg(4), OpaqueColour(n.Arg(5), n.Arg(6), n.Arg(7)));
    });
}

// Moves the referenced script variables by the view corner (sign +1: canvas
// to world, -1: world to canvas) and z by the camera's z when given. The
// values are all read before any is written; with no active camera, or an
// argument that is not a script variable, nothing changes.
void ConvertVariables(AMX* amx, const cell* params, int count, int sign)
{
    VoNative n(amx, params);
    std::array<cell*, 3> variables{};
    for (int i = 0; i < count; ++i) {
        const std::span<cell> cells = VoScriptCells(amx, n.Arg(i + 1));
        if (cells.empty())
            return;
        variables[size_t(i)] = cells.data();
    }
    const wxSize client = ClientSize();
    const VoCamera* camera = ActiveCamera();
    if (!camera)
        return;
    const std::array<int64_t, 2> corner = ViewCorner(*camera, client);
    std::array<int64_t, 3> values{};
    for (int i = 0; i < count; ++i)
        values[size_t(i)] = amx_GetCell(variables[size_t(i)], 0);
    values[0] += sign * corner[0];
    values[1] += sign * corner[1];
    if (count == 3)
        values[2] += sign * int64_t(camera->GetZ());
    for (int i = 0; i < count; ++i)
        amx_PutCell(variables[size_t(i)], 0, Wrap(values[size_t(i)]));
}

// Arguments: references to x, y, z.
cell VoScript_ConvertWorldToScreen(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ConvertWorldToScreen", -1,
                         [&](cell&) { ConvertVariables(amx, params, 3, -1); });
}

// Arguments: references to x, y.
cell VoScript_ConvertScreenToWorld(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ConvertScreenToWorld", -1,
                         [&](cell&) { ConvertVariables(amx, params, 2, 1); });
}

// Where DrawImage puts an entity: world entities at their position, screen
// entities from the view corner (negative coordinates from the far edges).
struct Placement {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Depth = 0;
};

Placement PlaceForDrawing(const VoEntity& e, const wxSize& client, const std::array<int64_t, 2>& corner)
{
    const auto* animated = dynamic_cast<const VoAnimateEntity*>(&e);
    Placement p;
    if (e.PositionType == 0) {
        p.X = e.GetX();
        p.Y = e.GetY();
        const int32_t z = animated ? animated->GetDepth() : e.Z;
        const VoLevel* level = VoCurrentLevel();
        p.Depth = level && level->ZMode != 0 ? Wrap(int64_t(z) + int64_t(e.Layer) * 1000) : e.Layer;
    } else if (e.PositionType == 1) {
        const int64_t x = e.X < 0 ? int64_t(e.X) + client.x : e.X;
        const int64_t y = e.Y < 0 ? int64_t(e.Y) + client.y : e.Y;
        const float shiftX = animated ? animated->ShiftX : 0.0f;
        const float shiftY = animated ? animated->ShiftY : 0.0f;
        p.X = TruncateToInt(float(corner[0]) + shiftX + float(x));
        p.Y = TruncateToInt(float(corner[1]) + shiftY + float(y));
        p.Depth = e.Layer;
    }
    return p;
}

// Argument: entity. Draws its current image once more, as the scene render
// would place it; only while a frame is being drawn (-1 otherwise).
cell VoScript_DrawImage(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_DrawImage", -1, [&](cell& result) {
        if (!wxGetApp().InRender)
            return;
        const wxSize client = ClientSize();
        const VoCamera* camera = ActiveCamera();
        const std::array<int64_t, 2> corner = camera ? ViewCorner(*camera, client) : std::array<int64_t, 2>{};
        result = 0;
        VoEntity* e = VoNative(amx, params).Entity(1);
        VoOpenGLRender* renderer = DrawingRenderer();
        if (!e || !e->Image || !renderer)
            return;
        const Placement p = PlaceForDrawing(*e, client, corner);
        e->DisplayValue = renderer->DrawImage(e->Image, e->ModelMatrix.data(), p.X, p.Y, p.Depth, e->GetRotation(),
                                              e->GetColour(), e->GetTransparency(), e->GetScaleX(), e->GetScaleY(),
                                              e->GetFlipX(), e->GetFlipY(), e->Redraw, e->DisplayValue, -1);
        e->Redraw = false;
    });
}

// Arguments: x, y, width, height, red, green, blue, alpha (float), and for
// the scene rectangle a camera flag.
void FillRectangle(const VoNative& n, int64_t x, int64_t y)
{
    if (VoOpenGLRender* renderer = DrawingRenderer())
        renderer->FillRect(Wrap(x), Wrap(y), n.Arg(3), n.Arg(4), OpaqueColour(n.Arg(5), n.Arg(6), n.Arg(7)),
                           n.Float(8));
}

// With the camera flag the position is taken back by the view corner.
cell VoScript_RenderFilledRect(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_RenderFilledRect", -1, [&](cell&) {
        VoNative n(amx, params);
        int64_t x = n.Arg(1), y = n.Arg(2);
        if (n.Arg(9) != 0) {
            const wxSize client = ClientSize();
            if (const VoCamera* camera = ActiveCamera()) {
                const std::array<int64_t, 2> corner = ViewCorner(*camera, client);
                x -= corner[0];
                y -= corner[1];
            }
        }
        FillRectangle(n, x, y);
    });
}

// The position is a canvas position: moved by the view corner into the
// scene.
cell VoScript_RenderFilledInterfaceRect(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_RenderFilledInterfaceRect", -1, [&](cell&) {
        VoNative n(amx, params);
        int64_t x = n.Arg(1), y = n.Arg(2);
        const wxSize client = ClientSize();
        if (const VoCamera* camera = ActiveCamera()) {
            const std::array<int64_t, 2> corner = ViewCorner(*camera, client);
            x += corner[0];
            y += corner[1];
        }
        FillRectangle(n, x, y);
    });
}

// Arguments: mode (1 to 5), entity or 0. Sets the entity's render mode,
// or with 0 the override of every image the renderer draws (mode 1 ends
// it). Another mode, or a handle that names no entity, changes nothing.
cell VoScript_ForceRenderMode(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_ForceRenderMode", -1, [&](cell&) {
        VoNative n(amx, params);
        static constexpr std::array<uint8_t, 5> Stored{0, 2, 1, 3, 4};
        const cell mode = n.Arg(1);
        if (mode < 1 || mode > 5)
            return;
        const uint8_t value = Stored[size_t(mode - 1)];
        if (n.Arg(2) == 0) {
            if (VoOpenGLRender* renderer = wxGetApp().Renderer.get())
                renderer->ForcedRenderMode = value;
        } else if (VoEntity* e = n.Entity(2)) {
            e->RenderMode = value;
        }
    });
}

} // namespace

void VoRegisterDrawingNatives()
{
    VoBindNative("SetMovie", VoScript_SetMovie);
    VoBindNative("DrawLine", VoScript_DrawLine);
    VoBindNative("ConvertWorldToScreen", VoScript_ConvertWorldToScreen);
    VoBindNative("ConvertScreenToWorld", VoScript_ConvertScreenToWorld);
    VoBindNative("DrawImage", VoScript_DrawImage);
    VoBindNative("RenderFilledRect", VoScript_RenderFilledRect);
    VoBindNative("RenderFilledInterfaceRect", VoScript_RenderFilledInterfaceRect);
    VoBindNative("ForceRenderMode", VoScript_ForceRenderMode);
}
