// Collision queries from scripts: values at a point and terrain found under
// an entity, in a rectangle, or where an entity's mask would lie.
#include "natives/tests/Natives6Harness.h"

#include "render/VoRenderImage.h"
#include "shell/VoMemory.h"

#include <functional>

namespace {

// A mask pixel's bytes: blue, green, red, alpha.
using PixelFill = std::function<uint32_t(int x, int y)>;
constexpr uint32_t Pixel(uint8_t red, uint8_t alpha) { return uint32_t(alpha) << 24 | uint32_t(red) << 16; }

class CollisionQueries : public Natives6Harness {
protected:
    ~CollisionQueries() override { TheSectorServer.Rebuild(true); }

    // An image of the size; with a fill, pixels in a buffer `pad` wider.
    VoRenderImage* Image(int width, int height, const PixelFill& fill = nullptr, int pad = 0)
    {
        auto image = std::make_unique<VoRenderImage>();
        image->Width = width;
        image->Height = height;
        if (fill) {
            image->BufferWidth = width + pad;
            image->BufferHeight = height;
            image->DataSize = uint32_t(image->BufferWidth * height * 4);
            image->AllocatePixels(image->DataSize);
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < image->BufferWidth; ++x) {
                    const uint32_t v = x < width ? fill(x, y) : Pixel(7, 255);
                    std::memcpy(image->Pixels + (size_t(y) * image->BufferWidth + x) * 4, &v, 4);
                }
            }
        }
        image->ResetVertices();
        m_images.push_back(std::move(image));
        return m_images.back().get();
    }

    // A layer-2 entity filed in the sector index.
    VoEntity* Terrain(const char* name, int x, int y, VoRenderImage* image, VoRenderImage* mask, bool box = false)
    {
        VoEntity* e = Add(name, 0, x, y);
        e->Image = image;
        e->MaskImage = mask;
        e->BoundingBox = box;
        e->Static = false;
        TheSectorServer.AddEntity(e);
        return e;
    }

    std::vector<std::unique_ptr<VoRenderImage>> m_images;
};

TEST_F(CollisionQueries, ValueAtAPoint)
{
    // A box entity 40 x 60 at (100, 200); a masked one whose mask is
    // smaller than its image and lies in a wider buffer.
    VoEntity* box = Terrain("box", 100, 200, Image(40, 60), nullptr, true);
    VoEntity* masked = Terrain("masked", 0, 0, Image(8, 8), Image(4, 4, [](int x, int y) { return Pixel(uint8_t(10 * x + y), 255); }, 4));
    VoEntity* off = Terrain("off", 0, 0, nullptr, nullptr, true);
    off->Collision = false;
    VoEntity* screen = Terrain("screen", 0, 0, nullptr, nullptr, true);
    screen->PositionType = 1;
    struct Case {
        VoEntity* Entity;
        int X, Y;
        int32_t Value;
    } cases[] = {
        {box, 100, 200, 255}, {box, 139, 259, 255}, {box, 140, 200, 128}, {box, 100, 260, 128}, {box, 99, 230, 128},
        {masked, 0, 0, 0},    {masked, 3, 2, 32},   {masked, 2, 3, 23},
        {masked, 5, 1, 128},  // inside the image, beyond the mask (the buffer's padding is not read)
        {masked, 8, 0, 128},  {off, 0, 0, 128},      {screen, 0, 0, 128}, {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string handle = c.Entity ? Arg(H(c.Entity)) : "0";
        EXPECT_EQ(Invoke("GetCollisionValueAt", handle + ", " + Arg(c.X) + ", " + Arg(c.Y)), c.Value)
            << (c.Entity ? VoToUtf8(c.Entity->Name) : "null") << " " << c.X << "," << c.Y;
    }
}

TEST_F(CollisionQueries, TerrainUnderAnEntityAndInARectangle)
{
    // The querying entity at (100, 200) with a 40 x 60 image: the default
    // strip is {100, 260, 40, 16}.
    VoEntity* walker = Add("walker", 0, 100, 200);
    walker->Image = Image(40, 60);
    walker->BoundingBox = true;
    VoEntity* near = Terrain("near", 105, 262, nullptr, nullptr, true);
    VoEntity* strip = Terrain("strip", 130, 273, nullptr, nullptr, true);
    Terrain("below", 130, 280, nullptr, nullptr, true)->Static = true;
    near->Static = true; // the non-static strip wins over it
    const std::string w = Arg(H(walker));
    struct Case {
        std::string Native, Args;
        VoEntity* Found;
    } cases[] = {
        {"GetCollisionAtTerrain", w + ", -1, -1", strip},
        {"GetCollisionAtTerrain", w + ", 10, 5", near},
        {"GetCollisionAtTerrain", w + ", -1, 5", nullptr},
        {"GetCollisionAtTerrain", w + ", 10, -1", nullptr},
        {"GetCollisionAtTerrain", "0, -1, -1", nullptr},
        {"IsCollisionAt", w + ", 100, 260, 10, 5", near},
        {"IsCollisionAt", w + ", 100, 200, 100, 100", strip},
        {"IsCollisionAt", w + ", 0, 0, 50, 50", nullptr},
        {"IsCollisionAt", "0, 100, 260, 10, 5", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Invoke(c.Native, c.Args), c.Found ? H(c.Found) : 0) << c.Native << " " << c.Args;

    // Never the querying entity itself; nothing for one that has neither a
    // mask nor the box flag.
    TheSectorServer.AddEntity(walker);
    EXPECT_EQ(Invoke("IsCollisionAt", w + ", 100, 200, 5, 5"), 0);
    walker->BoundingBox = false;
    EXPECT_EQ(Invoke("IsCollisionAt", w + ", 100, 260, 10, 5"), 0);
    EXPECT_EQ(Invoke("GetCollisionAtTerrain", w + ", -1, -1"), 0);
}

TEST_F(CollisionQueries, MaskAgainstTerrain)
{
    // The mover's shape: the left column of a 4 x 4 mask. The rock's
    // collision value 200 only in its pixel (2, 2); the fence is a box.
    VoEntity* mover = Add("mover", 0, 5000, 5000);
    mover->Image = Image(4, 4);
    mover->MaskImage = Image(4, 4, [](int x, int) { return Pixel(128, x == 0 ? 255 : 0); });
    VoEntity* rock = Terrain("rock", 300, 100, Image(4, 4),
                             Image(4, 4, [](int x, int y) { return Pixel(x == 2 && y == 2 ? 200 : 128, 255); }));
    VoEntity* fence = Terrain("fence", 600, 100, nullptr, nullptr, true);
    const std::string m = Arg(H(mover));
    struct Case {
        int X, Y, Width, Height;
        VoEntity* Found;
    } cases[] = {
        {302, 100, 4, 4, rock},     // the mover's column over the rock's pixel
        {301, 100, 4, 4, nullptr},  // only transparent mover pixels there
        {302, 99, -1, 7, rock},     // -1 takes the image's size
        {302, 100, 1, 2, nullptr},  // the overlap stops above the pixel
        {600, 100, 4, 4, fence},    // a box candidate counts at once
        {599, 99, 1, 1, nullptr},   // beside it
        {1000, 1000, 4, 4, nullptr},
        {299, 97, 16, 16, nullptr}, // larger than the mask: nothing beyond it is the shape
        {302, 99, 16, 16, rock},
    };
    for (const Case& c : cases) {
        const std::string args = Arg(c.X) + ", " + Arg(c.Y) + ", " + Arg(c.Width) + ", " + Arg(c.Height) + ", ";
        EXPECT_EQ(Invoke("GetCollisionAt", args + m), c.Found ? H(c.Found) : 0) << c.X << "," << c.Y;
    }
    EXPECT_EQ(Invoke("GetCollisionAt", "302, 100, 4, 4, 0"), 0);
    mover->Collision = false;
    EXPECT_EQ(Invoke("GetCollisionAt", "302, 100, 4, 4, " + m), 0);

    // A box entity without a mask fills its whole query rectangle; without
    // an image a -1 size stays and finds nothing.
    VoEntity* probe = Add("probe", 0, 5000, 5000);
    probe->BoundingBox = true;
    const std::string p = Arg(H(probe));
    EXPECT_EQ(Invoke("GetCollisionAt", "300, 100, 3, 3, " + p), H(rock));
    EXPECT_EQ(Invoke("GetCollisionAt", "300, 100, 2, 4, " + p), 0);
    EXPECT_EQ(Invoke("GetCollisionAt", "600, 100, -1, 3, " + p), 0);
    EXPECT_EQ(Invoke("GetCollisionAt", "600, 100, 3, 3, " + p), H(fence));
    EXPECT_TRUE(m_session.Entries().empty());
}

} // namespace
