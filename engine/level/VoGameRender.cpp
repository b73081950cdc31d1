// The scene render: the entities in view from the sector index, put into
// draw order, drawn as images, 3D models and text controls, with the fade
// and the loading screen over them.
#include "level/VoGame.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoLog.h"
#include "shell/VoRect64.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoTextServer.h"
#include "shell/VoWrapInt.h"

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include <algorithm>

namespace {

void Raise(int32_t code, VoEntity* a1, VoEntity* a2, VoEntity* a3)
{
    // The three entities go to the script host as object handles; the other arguments are fixed at
    // three zeros and two -1.
    VoScript::DispatchEvent(code, VoObjectHandles::Acquire(a1), VoObjectHandles::Acquire(a2),
                            VoObjectHandles::Acquire(a3), 0, 0, 0, -1, -1);
}

bool HasMaskPixels(const VoEntity* entity)
{
    // Pixel data is what the per-pixel cover test needs. MaskRectsMeet needs only the image, so
    // two rectangles can meet with no pixels to compare.
    return entity->MaskImage && entity->MaskImage->Pixels;
}

// A mask pixel's bytes (blue, green, red, alpha), null outside the image.
const uint8_t* MaskPixel(const VoRenderImage* mask, int32_t x, int32_t y)
{
    // The column is also checked against BufferWidth, because rows lie BufferWidth pixels apart
    // and a column past it would read into the next row.
    if (x < 0 || y < 0 || x >= mask->Width || y >= mask->Height || x >= mask->BufferWidth)
        return nullptr;
    // Four bytes per pixel. Example: BufferWidth 64, x 3, y 2 gives (2 × 64 + 3) × 4 = 524.
    const size_t offset = (size_t(y) * size_t(mask->BufferWidth) + size_t(x)) * 4;
    // A buffer shorter than its stated size gives null instead of a pointer past its end.
    if (offset + 4 > mask->DataSize)
        return nullptr;
    return mask->Pixels + offset;
}

wxRect MaskRect(const VoEntity* entity)
{
    // Callers must have checked MaskImage first.
    return wxRect(entity->GetX(), entity->GetY(), entity->MaskImage->Width,
                  entity->MaskImage->Height);
}

// Stored coordinate of a screen-fixed entity: a negative value counts from
// the far edge of the view.
int32_t ScreenCoordinate(int32_t stored, int32_t extent)
{
    // Example: stored -10 with extent 800 gives 790; 0 and positive values stay as they are.
    return stored <= -1 ? VoWrapAdd(stored, extent) : stored;
}

int32_t LayerShift(const VoLevel& level, const VoEntity& entity)
{
    // LayerShifts is indexed by layer, so only layers 0 to 5 have a shift; any other layer is
    // unshifted.
    return entity.Layer >= 0 && entity.Layer <= 5 ? level.LayerShifts[entity.Layer] : 0;
}

// The colour an entity is drawn in. A toolkit colour holds its values on
// the heap: one object serves every entity of the same colour in turn.
class EntityColour {
public:
    const wxColour& Of(const VoEntity& entity)
    {
        // m_made forces the first build even for black (0, 0, 0). After that the colour is rebuilt
        // only when the RGB differs from the previous entity's, so a run of same-coloured entities
        // in RenderList reuses one object.
        if (!m_made || entity.Red != m_red || entity.Green != m_green || entity.Blue != m_blue) {
            m_colour = entity.GetColour();
            m_red = entity.Red;
            m_green = entity.Green;
            m_blue = entity.Blue;
            m_made = true;
        }
        return m_colour;
    }

private:
    wxColour m_colour;
    bool m_made = false;
    uint8_t m_red = 0, m_green = 0, m_blue = 0;
};

// What one frame of the pass needs to place entities.
struct View {
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Left = 0;
    int32_t Top = 0;
};

void ImagePosition(const VoLevel& level, const View& view, VoEntity& entity, int32_t& x,
                   int32_t& y, int32_t& z)
{
    // PositionType 1 is screen-fixed: interface entities then add their own shift and the view's
    // top-left corner. Other entities use their world position, with the layer shift added to x
    // only.
    if (entity.PositionType == 1) {
        x = ScreenCoordinate(entity.X, view.Width);
        y = ScreenCoordinate(entity.Y, view.Height);
        if (entity.Kind == VoEntityKindInterface) {
            auto& control = static_cast<VoAnimateEntity&>(entity);
            x += int32_t(control.ShiftX) + view.Left;
            y += int32_t(control.ShiftY) + view.Top;
        }
    } else {
        x = VoWrapAdd(entity.GetX(), LayerShift(level, entity));
        y = entity.GetY();
    }
    // With ZMode 0 the depth is just the layer; otherwise it is depth + layer × 1000, as in
    // ByDepth. Example: layer 2, depth 35 gives 2035.
    z = level.ZMode == 0 ? entity.Layer : VoWrapAdd(entity.GetZ(), VoWrapMul(entity.Layer, 1000));
}

void TextPosition(const VoLevel& level, const View& view, const VoOpenGLRender& renderer,
                  VoInterfaceEntity& control, int32_t& x, int32_t& y, int32_t& z)
{
    if (control.PositionType == 1) {
        x = ScreenCoordinate(control.X, view.Width);
        y = ScreenCoordinate(control.Y, view.Height);
        // Screen-fixed text adds the renderer's ViewLeft and ViewTop, not the view's corner as
        // images do.
        x = int32_t(double(int32_t(control.ShiftX) + x) + renderer.ViewLeft);
        y = int32_t(double(y + int32_t(control.ShiftY)) + renderer.ViewTop);
    } else {
        x = VoWrapAdd(control.GetX(), LayerShift(level, control));
        y = control.GetY();
    }
    // The result is one above the image formula, using GetDepth. Example: ZMode 0 and layer 3 give
    // z 4.
    z = VoWrapAdd(level.ZMode == 0 ? control.Layer
                                       : VoWrapAdd(control.GetDepth(), VoWrapMul(control.Layer, 1000)),
                  1);
}

} // namespace

bool VoGame::MaskRectsMeet(const VoEntity* a, const VoEntity* b)
{
    if (!a || !b || !a->MaskImage || !b->MaskImage)
        return false;
    return !VoOverlapOf(MaskRect(a), MaskRect(b)).Empty();
}

int32_t VoGame::MaskCovers(const VoEntity* a, const VoEntity* b)
{
    // Either pointer null, or either mask image missing, gives 0.
    if (!MaskRectsMeet(a, b))
        return 0;
    // When either mask lacks pixel data, rectangles that meet count as merely touching (1).
    if (!HasMaskPixels(a) || !HasMaskPixels(b))
        return 1;
    const wxRect ra = MaskRect(a);
    const wxRect rb = MaskRect(b);
    const VoRect64 both = VoOverlapOf(ra, rb);
    // Only the overlap is walked, each point translated into both masks' own coordinates. Example:
    // a at (10,10) and b at (14,12); the point (15,13) reads a's pixel (5,3) and b's pixel (1,1).
    for (int64_t y = both.Top; y < both.Bottom; ++y) {
        for (int64_t x = both.Left; x < both.Right; ++x) {
            const uint8_t* front = MaskPixel(a->MaskImage, int32_t(x - ra.x), int32_t(y - ra.y));
            const uint8_t* body = MaskPixel(b->MaskImage, int32_t(x - rb.x), int32_t(y - rb.y));
            // front[0] is the blue byte of a's pixel and body[3] the alpha byte of b's.
            if (front && body && front[0] != 0 && body[3] == 255)
                return -1;
        }
    }
    return 1;
}

void VoGame::AppendCoveredEntities(std::vector<VoEntity*>& list, VoEntity* entity)
{
    // The counter is shared by every call, recursive or not. Recursion happens only at depths 1 to
    // 3, so there are at most four nested calls.
    static int nesting = 0;
    ++nesting;
    for (size_t i = 0; i < list.size();) {
        VoEntity* candidate = list[i];
        // Only visible layer-2 entities with mask pixels can be covered.
        const bool counts = candidate && candidate->Layer == 2 && !candidate->Hidden &&
                            HasMaskPixels(candidate);
        if (!counts || MaskCovers(entity, candidate) != -1) {
            ++i;
            continue;
        }
        // The candidate leaves the list before the recursion, so it can neither find itself nor be
        // appended twice.
        list.erase(list.begin() + ptrdiff_t(i));
        if (nesting <= 3) {
            const size_t length = list.size();
            AppendCoveredEntities(list, candidate);
            // The recursion may remove entries before i, which shifts later ones down. Restarting
            // at 0 keeps any of them from being skipped.
            if (list.size() < length)
                i = 0;
        }
        // The candidate follows what it covers, and the caller's entity follows the candidate, so
        // the most deeply covered entities come first.
        RenderList.push_back(candidate);
    }
    --nesting;
}

void VoGame::BuildRenderLists()
{
    // In depth mode the order is just layer × 1000 + depth, with no grouping or cover tests.
    if (Level->ZMode != 0) {
        m_drawOrder.ByDepth(RenderList);
        return;
    }
    m_drawOrder.ByRenderOrder(RenderList);

    std::vector<VoEntity*>& ground = m_drawOrder.Ground;
    std::vector<VoEntity*>& statics = m_drawOrder.Statics;
    std::vector<VoEntity*>& moving = m_drawOrder.Moving;
    ground.clear();
    statics.clear();
    moving.clear();
    // Two passes put the static entities of layers up to 1 (negative layers too) ahead of the
    // moving ones, each group keeping its render order.
    for (VoEntity* entity : RenderList) {
        if (entity->Layer <= 1 && entity->Static)
            ground.push_back(entity);
    }
    for (VoEntity* entity : RenderList) {
        if (entity->Layer <= 1 && !entity->Static)
            ground.push_back(entity);
        else if (entity->Layer >= 2)
            (entity->Static ? statics : moving).push_back(entity);
    }
    // Only the moving entities are reordered by base line; the static ones keep their render
    // order.
    m_drawOrder.ByBaseLine(moving);

    RenderList.assign(ground.begin(), ground.end());
    // Forced-render entities of layer 2 follow the ground, statics first, with no cover tests.
    // They are erased so they are not appended again.
    auto takeForced = [&](std::vector<VoEntity*>& from) {
        for (auto it = from.begin(); it != from.end();) {
            if ((*it)->Layer == 2 && (*it)->ForcedRender) {
                RenderList.push_back(*it);
                it = from.erase(it);
            } else {
                ++it;
            }
        }
    };
    takeForced(statics);
    takeForced(moving);
    for (VoEntity* entity : statics) {
        if (entity->Layer != 2)
            continue;
        // A visible, masked static entity first pulls in the moving entities it covers, so they
        // land just before it.
        if (HasMaskPixels(entity) && !entity->Hidden)
            AppendCoveredEntities(moving, entity);
        RenderList.push_back(entity);
    }
    // The moving entities of layer 2 in turn, each after those it covers.
    // One that can cover leaves the list first; one that cannot is never
    // covered either, so it may stay: only layers 3 and 4 are taken from
    // the list afterwards.
    for (size_t i = 0; i < moving.size();) {
        VoEntity* entity = moving[i];
        if (entity->Layer != 2) {
            ++i;
        } else if (!entity->Hidden && HasMaskPixels(entity)) {
            moving.erase(moving.begin() + ptrdiff_t(i));
            AppendCoveredEntities(moving, entity);
            RenderList.push_back(entity);
        } else {
            RenderList.push_back(entity);
            ++i;
        }
    }
    auto appendLayer = [&](const std::vector<VoEntity*>& from, int32_t layer) {
        for (VoEntity* entity : from) {
            if (entity->Layer == layer)
                RenderList.push_back(entity);
        }
    };
    appendLayer(statics, 3);
    appendLayer(moving, 3);
    appendLayer(statics, 4);
    // Moving layer-4 entities are re-sorted by layer and depth just before they are appended;
    // moving layer-3 ones keep the base-line order.
    m_drawOrder.ByLayerZ(moving);
    appendLayer(moving, 4);
}

void VoGame::DrawLoadingScreen(VoEntity* screen, int32_t left, int32_t top)
{
    // The screen is drawn at the given corner with depth 0 and no rotation or flip. DisplayValue
    // is handed back to the renderer each time.
    if (!screen->Image)
        return;
    VoOpenGLRender& renderer = *wxGetApp().Renderer;
    renderer.SetLight(left, top, 0, &screen->Light);
    screen->DisplayValue = renderer.DrawImage(
        screen->Image, screen->ModelMatrix.data(), left, top, 0, 0.0f, screen->GetColour(), 1.0f,
        screen->GetScaleX(), screen->GetScaleY(), false, false, screen->Redraw,
        screen->DisplayValue, int8_t(screen->RenderMode));
}

void VoGame::Render()
{
    VoApp& app = wxGetApp();
    VoLevel* level = Level;
    // Without a level, during its exit, or with no shown canvas, nothing is drawn and no render
    // event is raised.
    if (!level || level->InExit || !app.Canvas || !app.Canvas->IsShown())
        return;
    VoOpenGLRender& renderer = *app.Renderer;

    // An entity's x gets its layer's shift, so the query rectangle reaches further left by the
    // widest shift, plus a 50-unit margin on every side.
    int32_t maxShift = 0;
    for (int32_t shift : level->LayerShifts)
        maxShift = std::max(maxShift, shift);
    const wxSize client = app.Canvas->GetClientSize();
    View view;
    // The view size is in world units. Example: a client 800 wide at ScaleX 1.5 gives 1200.
    view.Width = int32_t(float(client.x) * renderer.ScaleX);
    view.Height = int32_t(float(client.y) * renderer.ScaleY);

    VoScript::DispatchEvent(EventRenderBegin, 0, 0, 0, 0, 0, 0, -1, -1);
    const int32_t cameraX = ActCamera ? ActCamera->GetX() : 0;
    const int32_t cameraY = ActCamera ? ActCamera->GetY() : 0;
    // The camera is at the view's centre. Example: cameraX 1000 and width 1200 give Left 400, and
    // with maxShift 30 the query's left edge is 320 and its width 1330.
    view.Left = cameraX - (view.Width >> 1);
    view.Top = cameraY - (view.Height >> 1);

    const wxRect world(view.Left - maxShift - 50, view.Top - 50, view.Width + maxShift + 100,
                       view.Height + 100);
    renderer.DrawGrid();

    RenderList.clear();
    const bool inWorld = TheSectorServer.GetEntitiesInRect(WorldSector, world, RenderList);
    const bool onScreen = TheSectorServer.GetAllInSector(ScreenSector, RenderList);
    // Both queries append to RenderList. The frame stops here only when both return false and no
    // loading screen is waiting to be drawn.
    if (!inWorld && !onScreen && !LoadingScreenEntity && !level->LoadingScreenEntity)
        return;
    BuildRenderLists();
    renderer.SetCameraPosition(double(cameraX), double(cameraY));

    const bool editor = app.StartWithEditor != 0;
    bool selectedDrawn = false;
    EntityColour colour;
    for (VoEntity* entity : RenderList) {
        // While the level runs, fully transparent entities are skipped. Hidden ones are drawn only
        // when the level is not running and the program started with the editor.
        const bool drawable = !level->Running || entity->GetTransparency() != 0.0f;
        const bool shown = !entity->Hidden || (!level->Running && editor);
        bool raised = false;
        if (drawable && shown && entity->Image) {
            int32_t x = 0, y = 0, z = 0;
            ImagePosition(*level, view, *entity, x, y, z);
            if (entity->EventOnRender) {
                raised = true;
                Raise(EventEntityRenderBegin, entity, entity, entity);
            }
            float alpha = entity->GetTransparency();
            int8_t mode = int8_t(entity->RenderMode);
            bool covered = false;
            // The check runs only once a selected entity has been drawn earlier in this frame. An
            // entity covering any selected one is then drawn at GameTransparency in mode 1, and
            // the overlap event is raised once.
            if (selectedDrawn && entity->SeeThrough) {
                for (int32_t id : level->Selected) {
                    VoEntity* selected = level->FindEntity(id);
                    if (!selected || MaskCovers(entity, selected) != -1)
                        continue;
                    alpha = GameTransparency;
                    mode = 1;
                    entity->Redraw = true;
                    covered = true;
                    Raise(EventEntityOverlapsSelected, nullptr, entity, entity);
                    break;
                }
            }
            // Models and images with a scene take the 3D path, which is given no render mode and
            // no flips.
            if (entity->Model || entity->Image->Scene) {
                entity->DisplayValue = renderer.Render3DImage(
                    entity, x, y, z, entity->GetRotation(), colour.Of(*entity), alpha,
                    entity->GetScaleX(), entity->GetScaleY(), false, false, entity->Redraw,
                    entity->DisplayValue);
            } else {
                renderer.SetLight(x, y, z, &entity->Light);
                entity->DisplayValue = renderer.DrawImage(
                    entity->Image, entity->ModelMatrix.data(), x, y, z, entity->GetRotation(),
                    colour.Of(*entity), alpha, entity->GetScaleX(), entity->GetScaleY(),
                    entity->GetFlipX(), entity->GetFlipY(), entity->Redraw, entity->DisplayValue,
                    mode);
            }
            // A covered entity keeps Redraw set for the next frame; any other has it cleared.
            entity->Redraw = covered;
            if (level->Selected.count(entity->Id))
                selectedDrawn = true;
        }

        const auto& rect = level->SelectionRect;
        if (!level->Selected.empty() && rect[2] != 0) {
            const wxColour white(255, 255, 255, 255);
            // The outline is inclusive. Example: rect (10, 20, 5, 4) gives corners (10, 20) and
            // (14, 23).
            const int32_t x1 = rect[0] + rect[2] - 1, y1 = rect[1] + rect[3] - 1;
            renderer.DrawLine(rect[0], rect[1], x1, rect[1], white);
            renderer.DrawLine(rect[0], y1, x1, y1, white);
            renderer.DrawLine(rect[0], rect[1], rect[0], y1, white);
            renderer.DrawLine(x1, rect[1], x1, y1, white);
        }

        if (drawable && shown && entity->Kind == VoEntityKindInterface) {
            auto* control = dynamic_cast<VoInterfaceEntity*>(entity);
            if (control && !control->Text.empty()) {
                // The tag-replaced text is made once and cached, so a later change to Text shows
                // only after DisplayText is cleared.
                if (control->DisplayText.empty())
                    control->DisplayText = TextServer->ReplaceTags(control->Text);
                int32_t x = 0, y = 0, z = 0;
                TextPosition(*level, view, renderer, *control, x, y, z);
                // raised keeps an entity drawn as image and text to one begin event, and one end
                // event below.
                if (control->EventOnRender && !raised) {
                    raised = true;
                    Raise(EventEntityRenderBegin, entity, entity, entity);
                }
                const int font = control->GetFont();
                // A font of -1, or one missing or null in Fonts, skips the text and leaves
                // LineCount as it was.
                auto found = font == -1 ? Fonts.end() : Fonts.find(font);
                if (found != Fonts.end() && found->second) {
                    control->LineCount = renderer.RenderText(
                        found->second.get(), x, y, z, control->DisplayText, control->FirstLine,
                        control->Width, control->Height, control->CharSpacing,
                        control->GetColour(), control->GetTransparency(), control->Alignment);
                }
            }
        }
        if (raised)
            Raise(EventEntityRenderEnd, entity, entity, entity);
    }

    // The fade covers all the entities. The loading screen comes after it and so lies over it, and
    // the game's own screen takes precedence over the level's.
    if (FadeActive)
        renderer.FillScreen(wxColour(0, 0, 0, 255), FadeAlpha);
    if (LoadingScreenEntity) {
        DrawLoadingScreen(LoadingScreenEntity, view.Left, view.Top);
    } else if (level->LoadingScreenEntity) {
        VO_LOG(3, wxS("Render LoadingScreen"));
        DrawLoadingScreen(level->LoadingScreenEntity, view.Left, view.Top);
    }
    VoScript::DispatchEvent(EventRenderEnd, 0, 0, 0, 0, 0, 0, -1, -1);
}
