#pragma once
// Plane geometry behind the measuring natives: the isometric ring of
// "MarkCircleArea" and the view test of "IsVisibleOnScreen".

#include <cstdint>
#include <vector>

struct VoDot {
    int32_t X;
    int32_t Y;
};

// The dots of an isometric ring (twice as wide as high) of the radius about
// (cx, cy): two turns in steps of 4 degrees, 181 dots on 90 places. Dots
// that fall outside the integer range are left out.
std::vector<VoDot> VoIsoRingDots(float cx, float cy, float radius);

// A rectangle of whole pixels: it covers x to x + width - 1.
struct VoPixelRect {
    int64_t X;
    int64_t Y;
    int64_t Width;
    int64_t Height;
};

// Whether the two share at least one pixel.
bool VoPixelRectsMeet(const VoPixelRect& a, const VoPixelRect& b);
