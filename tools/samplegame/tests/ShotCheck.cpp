#include "ShotCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace samplegame {

namespace {

bool Near(const unsigned char* p, int r, int g, int b, int tolerance)
{
    return std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance &&
           std::abs(p[2] - b) <= tolerance;
}

// JPEG shifts colours a little.
constexpr int Tolerance = 40;
bool IsShirt(const unsigned char* p) { return Near(p, 0xd0, 0x30, 0x30, Tolerance); }
bool IsLantern(const unsigned char* p) { return Near(p, 0xf0, 0xd0, 0x20, Tolerance); }

// How far from the screen's middle the shirt is looked for, and how far
// from the shirt's middle the lantern: the hero is 32 x 40 pixels, his
// shirt in the middle rows, the lantern below a hand at either edge.
constexpr int MiddleReach = 100;
constexpr int LanternReachX = 20;
constexpr int LanternReachY = 24;

} // namespace

SceneCounts MeasureScene(const wxImage& image)
{
    SceneCounts counts;
    const int w = image.GetWidth(), h = image.GetHeight();
    const unsigned char* data = image.GetData();
    double sum = 0.0, squares = 0.0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = data + (size_t(y) * w + x) * 3;
            const double grey = (p[0] + p[1] + p[2]) / 3.0;
            sum += grey;
            squares += grey * grey;
            // The meadow's two greens.
            if (Near(p, 0x3c, 0x8c, 0x3c, Tolerance) || Near(p, 0x2e, 0x70, 0x2e, Tolerance))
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

Hero FindHero(const wxImage& image)
{
    Hero hero;
    const int w = image.GetWidth(), h = image.GetHeight();
    const unsigned char* data = image.GetData();
    auto pixel = [&](int x, int y) { return data + (size_t(y) * w + x) * 3; };
    for (int y = std::max(0, h / 2 - MiddleReach); y < std::min(h, h / 2 + MiddleReach); ++y) {
        for (int x = std::max(0, w / 2 - MiddleReach); x < std::min(w, w / 2 + MiddleReach); ++x) {
            if (IsShirt(pixel(x, y))) {
                ++hero.Shirt;
                hero.ShirtX += x;
                hero.ShirtY += y;
            }
        }
    }
    if (!hero.Shirt)
        return hero;
    hero.ShirtX /= double(hero.Shirt);
    hero.ShirtY /= double(hero.Shirt);
    const int left = std::max(0, int(hero.ShirtX) - LanternReachX);
    const int right = std::min(w, int(hero.ShirtX) + LanternReachX + 1);
    const int top = std::max(0, int(hero.ShirtY) - LanternReachY);
    const int bottom = std::min(h, int(hero.ShirtY) + LanternReachY + 1);
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            if (IsLantern(pixel(x, y))) {
                ++hero.Lantern;
                hero.LanternX += x;
            }
        }
    }
    if (hero.Lantern)
        hero.LanternX /= double(hero.Lantern);
    return hero;
}

// The lantern is a 4 x 8 block, after JPEG at least half of it; the shirt
// has at least 160 pixels.
bool HeroMirrored(const Hero& before, const Hero& after, std::string& why)
{
    if (before.Lantern < 16 || after.Lantern < 16 || before.Shirt < 64 || after.Shirt < 64) {
        why = "the hero is not in the middle of both shots";
        return false;
    }
    const double sideBefore = before.LanternX - before.ShirtX, sideAfter = after.LanternX - after.ShirtX;
    if (std::abs(sideBefore) < 4.0 || std::abs(sideAfter) < 4.0 || (sideBefore < 0) == (sideAfter < 0)) {
        why = "the lantern hangs on the same side in both shots: not mirrored";
        return false;
    }
    return true;
}

} // namespace samplegame
