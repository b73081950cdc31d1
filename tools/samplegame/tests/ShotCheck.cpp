// samplegame_shotcheck SHOT.jpg: checks that a screenshot of the sample
// game's first level shows the scene: the window's size, not one flat
// colour, the meadow's grass, and the white letters of the welcome text
// near the top left. Prints what it found; exit status 0 when it passes.
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>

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

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: samplegame_shotcheck SHOT.jpg\n");
        return 2;
    }
    wxInitializer toolkit;
    wxLog::SetActiveTarget(new wxLogStderr());
    wxImage::AddHandler(new wxJPEGHandler());
    wxImage image;
    if (!image.LoadFile(wxString::FromUTF8(argv[1]), wxBITMAP_TYPE_JPEG) || !image.IsOk()) {
        std::fprintf(stderr, "shotcheck: %s is no JPEG image\n", argv[1]);
        return 1;
    }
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
