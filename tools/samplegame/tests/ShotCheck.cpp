// samplegame_shotcheck SHOT.jpg: checks that a screenshot of the sample
// game's first level shows the scene: the window's size, not one flat
// colour, the meadow's grass, and the white letters of the welcome text
// near the top left. Prints what it found; exit status 0 when it passes.
//
// samplegame_shotcheck --mirrored BEFORE.jpg AFTER.jpg: checks that the
// hero in the middle of the screen is drawn mirrored in AFTER: his lantern
// hangs on the other side of his shirt than in BEFORE.
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Counts {
    long Grass = 0;
    long TextWhite = 0;
    long Total = 0;
    double Mean = 0.0;
    double Variance = 0.0;
};

bool Near(const unsigned char* p, int r, int g, int b, int tolerance)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

Counts Measure(const wxImage& image)
{
    Counts counts;
    const int w = image.GetWidth(), h = image.GetHeight();
    const unsigned char* data = image.GetData();
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = data + (size_t(y) * w + x) * 3;
            const double grey = (p[0] + p[1] + p[2]) / 3.0;
            sum += grey;
            squares += grey * grey;
            // The meadow's two greens (JPEG shifts colours a little).
            if (Near(p, 0x3c, 0x8c, 0x3c, 40) || Near(p, 0x2e, 0x70, 0x2e, 40))
                ++counts.Grass;
            // The text control stands in the top band of the screen.
            if (y < 80 && p[0] > 200 && p[1] > 200 && p[2] > 200)
                ++counts.TextWhite;
        }
    }
    counts.Total = long(w) * h;
    counts.Mean = sum / double(counts.Total);
    counts.Variance = squares / double(counts.Total) - counts.Mean * counts.Mean;
    return counts;
}

// Where the hero's lantern hangs: the mean column of its yellow and of his
// red shirt in the middle of the screen, where the camera keeps him.
struct Hero {
    long Lantern = 0;
    long Shirt = 0;
    double LanternX = 0.0;
    double ShirtX = 0.0;
};

Hero FindHero(const wxImage& image)
{
    constexpr int Reach = 100;
    Hero hero;
    const int w = image.GetWidth(), h = image.GetHeight();
    const unsigned char* data = image.GetData();
    for (int y = std::max(0, h / 2 - Reach); y < std::min(h, h / 2 + Reach); ++y) {
        for (int x = std::max(0, w / 2 - Reach); x < std::min(w, w / 2 + Reach); ++x) {
            const unsigned char* p = data + (size_t(y) * w + x) * 3;
            if (Near(p, 0xf0, 0xd0, 0x20, 40)) {
                ++hero.Lantern;
                hero.LanternX += x;
            } else if (Near(p, 0xd0, 0x30, 0x30, 40)) {
                ++hero.Shirt;
                hero.ShirtX += x;
            }
        }
    }
    if (hero.Lantern)
        hero.LanternX /= double(hero.Lantern);
    if (hero.Shirt)
        hero.ShirtX /= double(hero.Shirt);
    return hero;
}

bool Load(wxImage& image, const char* name)
{
    if (!image.LoadFile(wxString::FromUTF8(name), wxBITMAP_TYPE_JPEG) || !image.IsOk()) {
        std::fprintf(stderr, "shotcheck: %s is no JPEG image\n", name);
        return false;
    }
    return true;
}

// The lantern (a 4 x 8 block, after JPEG at least half of it) to the left
// of the shirt's middle in one shot and to its right in the other.
int CheckMirrored(const char* beforeName, const char* afterName)
{
    wxImage before, after;
    if (!Load(before, beforeName) || !Load(after, afterName))
        return 1;
    const Hero a = FindHero(before), b = FindHero(after);
    std::printf("shotcheck: lantern %ld px at %.1f, shirt %ld px at %.1f; then lantern %ld px at %.1f, shirt "
                "%ld px at %.1f\n",
                a.Lantern, a.LanternX, a.Shirt, a.ShirtX, b.Lantern, b.LanternX, b.Shirt, b.ShirtX);
    if (a.Lantern < 16 || b.Lantern < 16 || a.Shirt < 64 || b.Shirt < 64) {
        std::fprintf(stderr, "shotcheck: the hero is not in the middle of both shots\n");
        return 1;
    }
    const double sideBefore = a.LanternX - a.ShirtX, sideAfter = b.LanternX - b.ShirtX;
    if (std::abs(sideBefore) < 4.0 || std::abs(sideAfter) < 4.0 || (sideBefore < 0) == (sideAfter < 0)) {
        std::fprintf(stderr, "shotcheck: the lantern hangs on the same side in both shots: not mirrored\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool mirrored = argc == 4 && std::strcmp(argv[1], "--mirrored") == 0;
    if (argc != 2 && !mirrored) {
        std::fprintf(stderr, "usage: samplegame_shotcheck SHOT.jpg\n"
                             "       samplegame_shotcheck --mirrored BEFORE.jpg AFTER.jpg\n");
        return 2;
    }
    wxInitializer toolkit;
    wxLog::SetActiveTarget(new wxLogStderr());
    wxImage::AddHandler(new wxJPEGHandler());
    if (mirrored)
        return CheckMirrored(argv[2], argv[3]);
    wxImage image;
    if (!Load(image, argv[1]))
        return 1;
    const Counts c = Measure(image);
    std::printf("shotcheck: %dx%d, mean %.1f, variance %.1f, grass %ld, white in the text band %ld\n",
                image.GetWidth(), image.GetHeight(), c.Mean, c.Variance, c.Grass, c.TextWhite);
    bool ok = true;
    auto expect = [&](bool condition, const char* what) {
        if (!condition) {
            std::fprintf(stderr, "shotcheck: %s\n", what);
            ok = false;
        }
    };
    expect(image.GetWidth() == 640 && image.GetHeight() == 480, "the shot is not the 640 x 480 canvas");
    expect(c.Variance > 100.0, "the shot is (nearly) one flat colour");
    expect(c.Grass > c.Total / 4, "less than a quarter of the shot is the meadow's grass");
    expect(c.TextWhite > 200, "no white letters in the top band of the shot");
    return ok ? 0 : 1;
}
