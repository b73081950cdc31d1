#pragma once
// Reading the sample game's screenshots of its first level: the scene as a
// whole, and where the hero's lantern hangs beside his shirt.

#include <wx/image.h>

#include <string>

namespace samplegame {

struct SceneCounts {
    long Grass = 0;
    long TextWhite = 0;
    long Total = 0;
    double Mean = 0.0;
    double Variance = 0.0;
};

SceneCounts MeasureScene(const wxImage& image);

// The hero's shirt and lantern: pixel counts and mean columns. Red is the
// shirt's alone and the lantern's yellow the lantern's alone in the first
// level (data/anim/*.pix, data/images/backdrop.pix): the shirt is looked for
// in the middle of the screen, where the camera keeps the hero, and the
// lantern only within the hero's reach of the shirt.
struct Hero {
    long Shirt = 0;
    long Lantern = 0;
    double ShirtX = 0.0;
    double ShirtY = 0.0;
    double LanternX = 0.0;
};

Hero FindHero(const wxImage& image);

// Whether `after` shows the hero of `before` mirrored: his lantern hangs on
// the other side of his shirt. When not, `why` says what was seen.
bool HeroMirrored(const Hero& before, const Hero& after, std::string& why);

} // namespace samplegame
