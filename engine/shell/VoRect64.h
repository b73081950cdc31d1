#pragma once
// A rectangle with 64-bit edges: no sum of a position and a size wraps, so
// a rectangle that reaches past the last 32-bit coordinate ends where it
// ends instead of on the other side.

#include <wx/gdicmn.h>

#include <algorithm>
#include <cstdint>

struct VoRect64 {
    // Right and bottom excluded.
    int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    static VoRect64 Of(int64_t x, int64_t y, int64_t width, int64_t height)
    {
        return {x, y, x + width, y + height};
    }
    static VoRect64 Of(const wxRect& r) { return Of(r.x, r.y, r.width, r.height); }
    bool Empty() const { return Left >= Right || Top >= Bottom; }
    VoRect64 Intersect(const VoRect64& o) const
    {
        return {std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right),
                std::min(Bottom, o.Bottom)};
    }
};

// Where two toolkit rectangles overlap.
inline VoRect64 VoOverlapOf(const wxRect& a, const wxRect& b)
{
    return VoRect64::Of(a).Intersect(VoRect64::Of(b));
}
