// The end-to-end test's screenshot check against shots composed from the
// sample's own art: the meadow, the hero in the middle of the screen, plain
// or mirrored, and a star wherever the hero may have walked up to one (a
// loaded machine lets held cursor keys walk him farther).
#include "PixelArt.h"
#include "ShotCheck.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <string>

using namespace samplegame;

namespace {

constexpr int ShotWidth = 640;
constexpr int ShotHeight = 480;

Bitmap Art(const std::string& name)
{
    return ReadPixelArt(std::string(VO_SOURCE_DIR) + "/tools/samplegame/data/" + name);
}

// Draws the opaque pixels of `art` with its top-left corner at x, y,
// mirrored left to right when asked.
void Draw(Bitmap& shot, const Bitmap& art, int x, int y, bool mirrored = false)
{
    for (int ty = 0; ty < art.Height; ++ty) {
        for (int tx = 0; tx < art.Width; ++tx) {
            const uint8_t* p = &art.Bgra[(size_t(ty) * art.Width + tx) * 4];
            const int px = x + (mirrored ? art.Width - 1 - tx : tx), py = y + ty;
            if (p[3] == 0 || px < 0 || py < 0 || px >= shot.Width || py >= shot.Height)
                continue;
            std::copy(p, p + 4, shot.At(px, py));
        }
    }
}

// The shot as the game saves it: a JPEG at the toolkit's default quality,
// read back.
wxImage AsSaved(const Bitmap& shot)
{
    wxImage image(shot.Width, shot.Height);
    for (int y = 0; y < shot.Height; ++y) {
        for (int x = 0; x < shot.Width; ++x) {
            const uint8_t* p = &shot.Bgra[(size_t(y) * shot.Width + x) * 4];
            image.SetRGB(x, y, p[2], p[1], p[0]);
        }
    }
    if (!wxImage::FindHandler(wxBITMAP_TYPE_JPEG))
        wxImage::AddHandler(new wxJPEGHandler());
    wxMemoryOutputStream out;
    EXPECT_TRUE(image.SaveFile(out, wxBITMAP_TYPE_JPEG));
    wxMemoryInputStream in(out);
    wxImage saved;
    EXPECT_TRUE(saved.LoadFile(in, wxBITMAP_TYPE_JPEG));
    return saved;
}

struct Star {
    const char* Frame;
    // The star's top-left corner from the hero's, and whether the hero is
    // drawn over it.
    int X;
    int Y;
    bool Behind;
};

// The meadow around the hero, as the camera shows it: his position (the
// top-left corner of his frame) in the middle of the screen; a star where
// asked.
wxImage Shot(const Bitmap& hero, bool mirrored, const Star* star)
{
    Bitmap shot(ShotWidth, ShotHeight);
    // The meadow (1280 x 960) is centred on the hero's start.
    Draw(shot, Art("images/backdrop.pix"), ShotWidth / 2 - 640, ShotHeight / 2 - 480);
    const int heroX = ShotWidth / 2, heroY = ShotHeight / 2;
    if (star && star->Behind)
        Draw(shot, Art(star->Frame), heroX + star->X, heroY + star->Y);
    Draw(shot, hero, heroX, heroY, mirrored);
    if (star && !star->Behind)
        Draw(shot, Art(star->Frame), heroX + star->X, heroY + star->Y);
    return AsSaved(shot);
}

std::string Describe(const Hero& hero)
{
    return "shirt " + std::to_string(hero.Shirt) + " px at " + std::to_string(hero.ShirtX) + ", lantern " +
           std::to_string(hero.Lantern) + " px at " + std::to_string(hero.LanternX);
}

} // namespace

TEST(ShotCheck, TheMirrorIsSeenWhereverAStarStands)
{
    // The star's frames are 28 x 28, the hero 32 x 40; he stands facing
    // north or south when the shots are taken.
    const Star stars[] = {
        {"anim/star1.pix", 44, -10, false},   // right of him, in the middle of the screen
        {"anim/star2.pix", 44, -10, false},
        {"anim/star1.pix", 34, 14, false},    // touching him beside his lantern
        {"anim/star1.pix", -30, 14, false},
        {"anim/star2.pix", -26, 20, false},   // beside his legs on the left
        {"anim/star1.pix", 20, 10, true},     // behind him
        {"anim/star1.pix", 2, -28, false},    // over his head
        {"anim/star1.pix", 60, 60, false},    // below right, at the window's edge
    };
    for (const char* frame : {"anim/hero_north1.pix", "anim/hero_north2.pix", "anim/hero_south1.pix"}) {
        const Bitmap hero = Art(frame);
        for (const Star& star : stars) {
            SCOPED_TRACE(std::string(frame) + " with " + star.Frame + " at " + std::to_string(star.X) + ", " +
                         std::to_string(star.Y));
            const Hero before = FindHero(Shot(hero, false, &star));
            const Hero after = FindHero(Shot(hero, true, &star));
            std::string why;
            EXPECT_TRUE(HeroMirrored(before, after, why)) << why << "; " << Describe(before) << "; then "
                                                          << Describe(after);
            // The lantern is 4 x 8 pixels: nothing else is taken for it.
            EXPECT_LE(before.Lantern, 40) << Describe(before);
            EXPECT_LE(after.Lantern, 40) << Describe(after);
        }
    }
}

TEST(ShotCheck, NoMirrorAndNoHeroAreSeen)
{
    const Bitmap hero = Art("anim/hero_north1.pix");
    const Star star{"anim/star1.pix", 34, 14, false};
    std::string why;
    // The same side twice, with and without a star beside him.
    EXPECT_FALSE(HeroMirrored(FindHero(Shot(hero, false, nullptr)), FindHero(Shot(hero, false, &star)), why));
    EXPECT_FALSE(HeroMirrored(FindHero(Shot(hero, true, &star)), FindHero(Shot(hero, true, nullptr)), why));

    // The meadow with stars and no hero.
    Bitmap empty(ShotWidth, ShotHeight);
    Draw(empty, Art("images/backdrop.pix"), -320, -240);
    Draw(empty, Art("anim/star1.pix"), 330, 230);
    const wxImage meadow = AsSaved(empty);
    EXPECT_FALSE(HeroMirrored(FindHero(meadow), FindHero(Shot(hero, true, nullptr)), why));
    EXPECT_EQ(FindHero(meadow).Lantern, 0);
}
