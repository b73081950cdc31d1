// The level as receiver of the canvas's input: cursor keys and game keys in
// play, the editing keys and the left mouse button while the level does not
// run, screenshots on Shift+F12.
#include "level/VoLevel.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "render/VoOpenGLRender.h"
#include "script/VoEvent.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoLog.h"
#include "shell/VoMemory.h"
#include "shell/VoRenderWindow.h"
#include "shell/VoSafeFile.h"
#include "shell/VoStrings.h"

#include <GL/gl.h>
#include <cal3d/model.h>
#include <wx/event.h>
#include <wx/filefn.h>
#include <wx/gdicmn.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/utils.h>

#include <cstring>
#include <vector>

namespace {

// Only the four arrow keys have their own flags on the level; every other key in play goes through
// the game-pad table.
bool IsCursorKey(int code)
{
    return code == WXK_LEFT || code == WXK_UP || code == WXK_RIGHT || code == WXK_DOWN;
}

// Any code other than left, up or right yields KeyDown, so callers check IsCursorKey first;
// returning a reference lets OnKeyDown set and OnKeyUp clear the same flag.
uint8_t& CursorFlag(VoLevel& level, int code)
{
    switch (code) {
    case WXK_LEFT: return level.KeyLeft;
    case WXK_UP: return level.KeyUp;
    case WXK_RIGHT: return level.KeyRight;
    default: return level.KeyDown;
    }
}

// Every press and release reaches the scripts through this, after the level's own handling, with
// the toolkit's key code and the Shift, Ctrl and Alt states.
void RaiseKeyEvent(int32_t code, const wxKeyEvent& event)
{
    VoScript::DispatchEvent(code, 0, event.GetKeyCode(), 0, event.ShiftDown(), event.ControlDown(),
                            event.AltDown(), -1, -1);
}

// The number the next screenshot takes: the counter, moved past every name
// already on disk so that no earlier screenshot is overwritten.
int32_t ScreenshotCounter = 0;

// Answers 0 x 0 when the application has no canvas, which makes SaveScreenshot give up.
wxSize CanvasSize()
{
    VoRenderWindow* canvas = wxGetApp().Canvas;
    return canvas ? canvas->GetClientSize() : wxSize(0, 0);
}

// F5 to F8 while editing: every selected entity moves one unit.
void MoveSelected(VoLevel& level, int dx, int dy)
{
    for (int32_t id : level.Selected) {
        VoEntity* entity = level.FindEntity(id);
        if (!entity)
            continue;
        // The entity leaves the sector index before its position changes and is added back
        // afterwards, so it is filed under its new position; ids that no longer name an entity are
        // skipped.
        TheSectorServer.RemoveEntity(entity);
        entity->X += dx;
        entity->Y += dy;
        TheSectorServer.AddEntity(entity);
        // Set only when at least one selected entity was found and moved.
        level.Modified = 1;
    }
}

void EditKey(VoLevel& level, const wxKeyEvent& event)
{
    VoGame& game = *wxGetApp().Game;
    const int code = event.GetKeyCode();
    if (code >= WXK_F5 && code <= WXK_F8) {
        // Without an active camera nothing moves, and Shift+F8 is ignored.
        if (!game.ActCamera || (code == WXK_F8 && event.ShiftDown()))
            return;
        // Rows follow F5 to F8: F5 moves left (-1, 0), F6 right, F7 up (0, -1) and F8 down; for
        // example F7 gives index 2 and so (0, -1).
        static constexpr int Steps[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        MoveSelected(level, Steps[code - WXK_F5][0], Steps[code - WXK_F5][1]);
        return;
    }
    if (code != WXK_F9 && code != WXK_F10)
        return;
    // Flipping works only when the application started with the editor and no modifier key is
    // held.
    if (!wxGetApp().StartWithEditor || event.ShiftDown() || event.ControlDown() || event.AltDown())
        return;
    VoEntity* entity = game.ActCamera ? game.ActCamera->Entity : nullptr;
    if (!entity)
        return;
    // The key picks the field, and the wanted value is the opposite of what the getter reports;
    // the field is written and a redraw asked for only when it differs from that.
    bool& flip = code == WXK_F9 ? entity->FlipX : entity->FlipY;
    const bool wanted = code == WXK_F9 ? !entity->GetFlipX() : !entity->GetFlipY();
    if (flip != wanted) {
        flip = wanted;
        entity->Redraw = true;
    }
}

// The toolkit reports letter keys by their upper-case code, while the default
// game-pad table (and older "Game.cnf" files) hold lower-case letters: a
// letter matches its table entry in either case.
bool IsGameKey(int32_t entry, int code)
{
    // Only lower-case letters are folded, for example 'w' (119) to 'W' (87), so an entry 'w'
    // matches the code 'W'; all other codes compare as they are.
    const auto fold = [](int32_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; };
    return fold(entry) == fold(code);
}

} // namespace

void VoLevel::OnKeyDown(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    // While editing, the key is passed on to the toolkit as well as handled by EditKey.
    if (!Running) {
        event.Skip();
        EditKey(*this, event);
    } else if (IsCursorKey(code)) {
        InputSeen = 1;
        CursorFlag(*this, code) = 1;
        // Cursor keys in play are consumed: the toolkit does not process them further.
        event.Skip(false);
    } else if (code == WXK_F12) {
        event.Skip();
    } else {
        InputSeen = 1;
        const std::vector<int32_t>& keys = wxGetApp().Game->GamePadKeys;
        for (size_t i = 0; i < keys.size() && i < GameKeyDown.size(); ++i) {
            // Fires only on the up-to-down change, so the key repeat of a held key sends no
            // further events; several table entries may match one key.
            if (IsGameKey(keys[i], code) && !GameKeyDown[i]) {
                GameKeyDown[i] = 1;
                // Scripts see game keys numbered from 1: table entry 0 is reported as 1.
                VoScript::DispatchEvent(EventGameKeyDown, 0, int32_t(i + 1), 0, event.ShiftDown(),
                                        event.ControlDown(), event.AltDown(), -1, -1);
            }
        }
        event.Skip();
    }
    // Every path, editing or playing, ends with the script key event.
    RaiseKeyEvent(EventKeyDown, event);
}

void VoLevel::OnKeyUp(wxKeyEvent& event)
{
    const int code = event.GetKeyCode();
    if (Running) {
        if (IsCursorKey(code)) {
            InputSeen = 1;
            CursorFlag(*this, code) = 0;
            event.Skip(false);
        } else if (code == WXK_F12) {
            // Only Shift+F12 records a screenshot request; plain F12 is neither skipped nor
            // recorded.
            if (event.ShiftDown()) {
                ScreenshotRequest = 1;
                event.Skip();
            }
        } else {
            event.Skip();
            const std::vector<int32_t>& keys = wxGetApp().Game->GamePadKeys;
            for (size_t i = 0; i < keys.size() && i < GameKeyDown.size(); ++i) {
                if (IsGameKey(keys[i], code) && GameKeyDown[i]) {
                    GameKeyDown[i] = 0;
                    // Key-up events carry no modifier states, unlike key-down events.
                    VoScript::DispatchEvent(EventGameKeyUp, 0, int32_t(i + 1), 0, 0, 0, 0, -1, -1);
                }
            }
        }
    }
    RaiseKeyEvent(EventKeyUp, event);
}

void VoLevel::OnJoystickEvent(wxJoystickEvent& event)
{
    InputSeen = 1;
    event.Skip();
}

void VoLevel::SaveScreenshot()
{
    const wxSize size = CanvasSize();
    if (size.x <= 0 || size.y <= 0)
        return;
    // Three bytes per pixel, for example 640 x 480 gives 921600 bytes.
    const size_t bytes = size_t(size.x) * size_t(size.y) * 3;
    auto* buffer = static_cast<unsigned char*>(VoMalloc(bytes, __FILE__, __LINE__));
    if (!buffer)
        return;
    // The frame just drawn, before the swap shows it.
    GLint readBuffer = GL_BACK;
    // The current read buffer is saved and restored, so the capture does not change which buffer
    // later reads use.
    glGetIntegerv(GL_READ_BUFFER, &readBuffer);
    glReadBuffer(GL_BACK);
    wxGetApp().Renderer->ReadPixels(buffer, 0, 0, size.x, size.y);
    glReadBuffer(GLenum(readBuffer));
    // The image takes the buffer over and frees it with free().
    auto* owned = static_cast<unsigned char*>(malloc(bytes));
    if (!owned) {
        VoFree(buffer);
        return;
    }
    memcpy(owned, buffer, bytes);
    VoFree(buffer);
    wxImage image(size.x, size.y, owned, false);
    // OpenGL rows run from the bottom up, so the image is mirrored vertically to stand upright.
    wxImage upright = image.Mirror(false);

    wxString name;
    // The counter moves past every existing name, for example with VoCp0.jpg and VoCp1.jpg on disk
    // the file is VoCp2.jpg and the counter becomes 3; it advances even when the write then fails.
    do {
        name = wxString::Format(wxS("VoCp%i.jpg"), ScreenshotCounter++);
    } while (wxFileExists(name));
    // Encoded in memory and then saved whole, as every file the engine
    // writes: a full disk leaves no cut-off image.
    wxMemoryOutputStream encoded;
    if (!upright.SaveFile(encoded, wxBITMAP_TYPE_JPEG)) {
        VO_LOG(1, wxString::Format(wxS("Could not write %s"), name));
        return;
    }
    std::vector<uint8_t> jpeg(encoded.GetLength());
    encoded.CopyTo(jpeg.data(), jpeg.size());
    if (!VoSaveWholeFile(VoToUtf8(name), jpeg))
        VO_LOG(1, wxString::Format(wxS("Could not write %s"), name));
}

void VoLevel::OnMouseLeftDown(wxMouseEvent& event)
{
    event.Skip();
    if (Running)
        return;
    VoApp& app = wxGetApp();
    VoGame& game = *app.Game;
    const wxSize size = CanvasSize();
    const float sx = app.Renderer->ScaleX;
    const float sy = app.Renderer->ScaleY;
    const int32_t cx = game.ActCamera ? game.ActCamera->GetX() : 0;
    const int32_t cy = game.ActCamera ? game.ActCamera->GetY() : 0;
    // The click is scaled to render units and laid against the camera at the canvas centre: for an
    // 800 x 600 canvas, scale 1, camera (1000, 500) and a click at (100, 50), the world point is
    // (700, 250).
    const int32_t px = int32_t(float(event.GetX()) * sx);
    const int32_t py = int32_t(float(event.GetY()) * sy);
    const int32_t worldX = int32_t(float(cx) - float(size.x / 2) * sx + float(px));
    const int32_t worldY = int32_t(float(cy) - float(size.y / 2) * sy + float(py));
    // The selection rectangle starts at the click with zero size.
    SelectionRect = {worldX, worldY, 0, 0};

    VoEntity* picked = TheSectorServer.PickEntityAt(worldX, worldY);
    if (!picked)
        return;
    const int32_t handle = VoObjectHandles::Acquire(picked);
    VoScript::DispatchEvent(EventEntityClicked, 0, handle, handle, 0, 0, 0, -1, -1);
    // The picked entity becomes the camera's entity; Ctrl adds it to the selection, otherwise it
    // replaces the selection.
    if (game.ActCamera && game.ActCamera->Entity != picked) {
        game.ActCamera->SetEntity(picked);
        if (!event.ControlDown())
            Selected.clear();
        Selected.insert(picked->Id);
    }
    // The live Shift state is read here rather than the event's.
    if (!wxGetKeyState(WXK_SHIFT) && app.Canvas)
        app.Canvas->SetFocus();
}

void VoLevel::OnMouseLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (Running)
        return;
    std::vector<VoEntity*> found;
    // Dynamic-sector entities inside the rectangle are added to the selection; nothing is removed
    // from it.
    TheSectorServer.GetEntitiesInRect(
        DynamicSector, wxRect(SelectionRect[0], SelectionRect[1], SelectionRect[2], SelectionRect[3]),
        found);
    for (VoEntity* entity : found)
        Selected.insert(entity->Id);
    // Width and height go back to zero, while the rectangle keeps its origin.
    SelectionRect[2] = SelectionRect[3] = 0;
}

void VoLevel::OnMouseDrag(const wxPoint*) {}

void VoLevel::SetModelsLod()
{
    const float lod = wxGetApp().Game->ModelLod;
    // The game's level of detail is applied to every entity that has a model.
    for (auto& [id, entity] : Entities) {
        if (entity->Model)
            entity->Model->setLodLevel(lod);
    }
}
