// samplegame_shotcheck SHOT.jpg: checks that a screenshot of the sample
// game's first level shows the scene: the window's size, not one flat
// colour, the meadow's grass, and the white letters of the welcome text
// near the top left. Prints what it found; exit status 0 when it passes.
//
// samplegame_shotcheck --mirrored BEFORE.jpg AFTER.jpg: checks that the
// hero in the middle of the screen is drawn mirrored in AFTER: his lantern
// hangs on the other side of his shirt than in BEFORE.
#include "ShotCheck.h"

#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace samplegame;

bool Load(wxImage& image, const char* name)
{
    if (!image.LoadFile(wxString::FromUTF8(name), wxBITMAP_TYPE_JPEG) || !image.IsOk()) {
        std::fprintf(stderr, "shotcheck: %s is no JPEG image\n", name);
        return false;
    }
    return true;
}

int CheckMirrored(const char* beforeName, const char* afterName)
{
    wxImage before, after;
    if (!Load(before, beforeName) || !Load(after, afterName))
        return 1;
    const Hero a = FindHero(before), b = FindHero(after);
    std::printf("shotcheck: lantern %ld px at %.1f, shirt %ld px at %.1f, %.1f; then lantern %ld px at %.1f, "
                "shirt %ld px at %.1f, %.1f\n",
                a.Lantern, a.LanternX, a.Shirt, a.ShirtX, a.ShirtY, b.Lantern, b.LanternX, b.Shirt, b.ShirtX,
                b.ShirtY);
    std::string why;
    if (!HeroMirrored(a, b, why)) {
        std::fprintf(stderr, "shotcheck: %s\n", why.c_str());
        return 1;
    }
    return 0;
}

int CheckScene(const char* name)
{
    wxImage image;
    if (!Load(image, name))
        return 1;
    const SceneCounts c = MeasureScene(image);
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
    return mirrored ? CheckMirrored(argv[2], argv[3]) : CheckScene(argv[1]);
}
