/*
 * Opens a shown game frame of Width x Height for rendering tests, builds images and entities
 * straight into the game's level, draws the scene and reads pixels back. The constructor yields to
 * the event loop until the canvas is shown at that client size, and only then starts the 3D
 * engine. The destructor empties the level, shuts the renderer down, destroys the frame and sets
 * the application size back to 800 x 600. Image and Place take identifiers from the level's NextId
 * counter and store what they make in the level's maps. Draw refiles entities in the sector index
 * before rendering.
 */
#include "SceneTestSupport.h"

#include "entities/VoCamera.h"
#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"

#include <wx/colour.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

VoSceneFrame::VoSceneFrame()
    : Game(*wxGetApp().Game), Level(*wxGetApp().Game->Level)
{
    VoApp& app = wxGetApp();
    Level.ClearLevel();
    app.SizeX = Width;
    app.SizeY = Height;
    app.InitFrame();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The engine is started only once the canvas is on screen at exactly the requested size; after
    // ten seconds without that the constructor throws instead of waiting forever.
    while (!app.Canvas->IsShownOnScreen() || app.Canvas->GetClientSize() != wxSize(Width, Height)) {
        wxTheApp->Yield(true);
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the game frame was not shown");
    }
    wxTheApp->Yield(true);
    app.Init3DEngine();
    app.Renderer->Resize(Width, Height);
    app.Renderer->SetClearColor(wxColour(0, 0, 0));
    // The fade is switched off here; the destructor sets it back to active at full alpha.
    Game.FadeActive = 0;
    Game.FadeAlpha = 0.0f;
    Clear();
}

VoSceneFrame::~VoSceneFrame()
{
    VoApp& app = wxGetApp();
    Level.Selected.clear();
    Level.ClearLevel();
    Game.FadeActive = 1;
    Game.FadeAlpha = 1.0f;
    Game.Fonts.clear();
    Game.RenderList.clear();
    app.Renderer->Shutdown();
    app.DestroyFrame();
    wxTheApp->Yield(true);
    app.SizeX = 800;
    app.SizeY = 600;
}

void VoSceneFrame::Clear()
{
    Level.Selected.clear();
    Level.ClearLevel();
    // The camera in the middle of the view: world units are window pixels.
    Game.ActCamera->SetX(Width / 2);
    Game.ActCamera->SetY(Height / 2);
    Level.Running = 1;
}

VoRenderImage* VoSceneFrame::Image(int width, int height,
                                   const std::function<VoBGRA(int, int)>& paint, bool upload)
{
    auto* image = new VoRenderImage();
    // The image and its texture owner share one fresh identifier, taken from the same counter that
    // Place uses for entities.
    image->ImageId = image->TextureOwnerId = Level.NextId++;
    image->Width = width;
    image->Height = height;
    // Only uploaded images are padded to powers of two: a width of 100 gets a buffer 128 wide. The
    // padding stays zero from the fill below, and rows are written at the BufferWidth stride.
    image->BufferWidth = upload ? VoOpenGLRender::NextPowerOfTwo(width) : width;
    image->BufferHeight = upload ? VoOpenGLRender::NextPowerOfTwo(height) : height;
    image->DataSize = uint32_t(image->BufferWidth) * uint32_t(image->BufferHeight) * 4;
    uint8_t* pixels = image->AllocatePixels(image->DataSize);
    std::fill(pixels, pixels + image->DataSize, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const VoBGRA bgra = paint(x, y);
            std::copy(bgra.begin(), bgra.end(),
                      pixels + (size_t(y) * image->BufferWidth + size_t(x)) * 4);
        }
    }
    image->GLFormat = VoFormatBGRA;
    image->ComputeTexCoords(image);
    if (upload)
        wxGetApp().Renderer->UploadImage(image, false);
    Level.ImagesById[image->ImageId] = image;
    return image;
}

VoRenderImage* VoSceneFrame::Solid(int width, int height, VoBGRA bgra)
{
    return Image(width, height, [bgra](int, int) { return bgra; });
}

VoEntity* VoSceneFrame::Place(VoEntity* entity, int x, int y, int layer, VoRenderImage* image)
{
    entity->Id = Level.NextId++;
    entity->X = x;
    entity->Y = y;
    entity->Layer = layer;
    entity->Image = image;
    // An entity without an image gets ImageId -1.
    entity->ImageId = image ? image->ImageId : -1;
    Level.Entities[entity->Id] = entity;
    return entity;
}

VoEntity* VoSceneFrame::Place(int x, int y, int layer, VoRenderImage* image)
{
    return Place(new VoEntity(), x, y, layer, image);
}

void VoSceneFrame::Draw()
{
    // Entities may have moved or changed since the last frame: file them
    // afresh, as the level's start does.
    TheSectorServer.Rebuild(false);
    VoApp& app = wxGetApp();
    app.Renderer->BeginFrame(false);
    Game.Render();
}

VoRGBPixel VoSceneFrame::Pixel(int column, int row) const
{
    uint8_t rgb[3] = {};
    // Rows are flipped because ReadPixels counts from the bottom: row 0 at the top reads window
    // row Height - 1, which is 119.
    wxGetApp().Renderer->ReadPixels(rgb, column, Height - 1 - row, 1, 1);
    return {rgb[0], rgb[1], rgb[2]};
}

bool VoNear(const VoRGBPixel& actual, const VoRGBPixel& expected, int tolerance)
{
    // For example, an actual of {10, 0, 0} against {13, 0, 0} passes with the default tolerance of
    // 3, while {9, 0, 0} fails.
    for (size_t i = 0; i < actual.size(); ++i) {
        if (std::abs(actual[i] - expected[i]) > tolerance)
            return false;
    }
    return true;
}
