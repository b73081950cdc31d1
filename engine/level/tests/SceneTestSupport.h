#pragma once
// A shown game frame for tests that draw the scene and read it back: the
// application's own frame and canvas with the renderer set up on it, the
// camera placed so that world units are window pixels, and helpers that
// make uploaded images, masks and entities in the game's level.

#include <array>
#include <cstdint>
#include <functional>

class VoEntity;
class VoGame;
class VoLevel;
class VoRenderImage;

using VoBGRA = std::array<uint8_t, 4>;
using VoRGBPixel = std::array<int, 3>;

class VoSceneFrame {
public:
    static constexpr int Width = 160;
    static constexpr int Height = 120;

    VoSceneFrame();
    ~VoSceneFrame();
    VoSceneFrame(const VoSceneFrame&) = delete;
    VoSceneFrame& operator=(const VoSceneFrame&) = delete;

    VoGame& Game;
    VoLevel& Level;

    // An image of the level filled by `paint(x, y)`; uploaded unless it is a
    // mask (masks keep their pixels for the cover tests only).
    VoRenderImage* Image(int width, int height, const std::function<VoBGRA(int, int)>& paint,
                         bool upload = true);
    VoRenderImage* Solid(int width, int height, VoBGRA bgra);
    // A plain entity of the level at (x, y) on `layer`, filed in the sector
    // index when the frame is drawn.
    VoEntity* Place(VoEntity* entity, int x, int y, int layer, VoRenderImage* image);
    VoEntity* Place(int x, int y, int layer, VoRenderImage* image);

    // Empties the level (entities, images, textures) and puts the camera
    // back where world units are window pixels.
    void Clear();
    // Clears the buffers and draws the scene as the application's frame
    // draw does, without the swap, so the back buffer holds the frame.
    void Draw();
    // The colour of the window pixel at (column, row), rows from the top.
    VoRGBPixel Pixel(int column, int row) const;
};

// Whether each channel of `actual` lies within `tolerance` of `expected`.
bool VoNear(const VoRGBPixel& actual, const VoRGBPixel& expected, int tolerance = 3);
