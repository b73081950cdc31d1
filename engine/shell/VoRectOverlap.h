#pragma once
// Where two rectangles overlap, counted in 64 bits: a rectangle that
// reaches past the last 32-bit coordinate ends where it ends, instead of
// wrapping around to the other side.

#include <wx/gdicmn.h>

#include <algorithm>
#include <cstdint>

struct VoRectOverlap {
    // Right and bottom excluded.
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool Empty() const { return Left >= Right || Top >= Bottom; }
};

inline VoRectOverlap VoOverlapOf(const wxRect& a, const wxRect& b)
{
    VoRectOverlap overlap;
    overlap.Left = std::max(a.x, b.x);
    overlap.Top = std::max(a.y, b.y);
    overlap.Right = std::min(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
    overlap.Bottom = std::min(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
    return overlap;
}
