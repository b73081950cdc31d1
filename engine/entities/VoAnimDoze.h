#pragma once
// The records a level's walk keeps for the animated entities whose steps it
// skips. While the frame shown has no shift and nothing that a step reads
// changes, a step only adds the frame time to the entity's Elapsed and takes
// the frame's share into its Fraction: the walk keeps the time in its list
// and leaves the entity untouched until the frame ends or something changed.
//
// The list keeps the times of all its entries side by side, so that a walk
// finds the few entries it must visit (those awake, and the sleepers whose
// frame may end) without touching the others.
//
// It also parks the entries that the walk passes without a step at all:
// entities stopped, hidden or inactive, and effects out of view. A parked
// entry has no time to keep; an effect's is visited again once its
// rectangle meets the view.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

struct VoAnimFrame;
struct Lib3dsFile;

// Whether the rectangle at (x, y) of w x h meets the view {x, y, w, h}; no
// view (of no width) meets nothing.
inline bool VoRectMeetsView(int32_t x, int32_t y, int32_t w, int32_t h,
                            const std::array<int32_t, 4>& view)
{
    if (view[2] <= 0)
        return false;
    return x < int64_t(view[0]) + view[2] && view[0] < int64_t(x) + w &&
           y < int64_t(view[1]) + view[3] && view[1] < int64_t(y) + h;
}

// One line: the walk reads it when the frame ends or something changed.
struct alignas(64) VoAnimDoze {
    const VoAnimFrame* Frame = nullptr;
    // What the filing of the entity rests on, as it fell asleep.
    const Lib3dsFile* Scene = nullptr;
    uint64_t Filed = 0;
    // The frame's end in its pass, and Elapsed when the entity fell asleep.
    float EndTime = 0.0f;
    float FellAt = 0.0f;
    int32_t X = 0, Y = 0, Layer = 0, PositionType = 0;
    int32_t Width = 0, Height = 0;
    bool Static = false, IndexFlag = false, BoundingBox = false;
};

class VoAnimDozeList {
public:
    // The frame end of an entry awake: every walk visits it.
    static constexpr float Awake = -std::numeric_limits<float>::infinity();

    // `count` records, all awake; no walk under way.
    void Reset(size_t count);
    VoAnimDoze& operator[](size_t i) { return m_records[i]; }

    // A walk of one frame of `seconds` and the view `view`: it visits every
    // entry awake, every sleeper whose frame may end in it and every parked
    // effect whose rectangle meets the view, or every entry when `all`.
    void BeginWalk(float seconds, bool all, const std::array<int32_t, 4>& view);
    // The first entry at or after `i` that the walk visits; the number of
    // entries when none is left.
    size_t NextVisit(size_t i) const
    {
        size_t word = i / 64;
        if (word >= m_visit.size())
            return m_end.size();
        uint64_t bits = m_visit[word] & (~uint64_t(0) << (i % 64));
        while (bits == 0) {
            if (++word == m_visit.size())
                return m_end.size();
            bits = m_visit[word];
        }
        return word * 64 + size_t(std::countr_zero(bits));
    }
    // The walk visits every entry from `i` on.
    void VisitAllFrom(size_t i);
    // The walk is at entry `i`: the entries before it have had this
    // frame's step, the others not yet.
    void At(size_t i) { m_passed = i; }
    // The walk ended before entry `i` (a pause), or after the last one.
    void EndWalk(size_t i) { m_passed = i; }

    // Whether entry `i` sleeps, read from the times side by side.
    bool Asleep(size_t i) const { return m_end[i] != Awake; }
    // Elapsed of a sleeper as its steps would have left it so far.
    float ElapsedOf(size_t i) const
    {
        // Passed without a visit in the current or last walk: its step
        // added that frame's time.
        return i < m_passed && !Visited(i) ? m_elapsed[i] + m_seconds : m_elapsed[i];
    }
    // A sleeper whose frame runs on: `elapsed` is its time after the step
    // skipped at the walk's entry.
    void SetElapsed(size_t i, float elapsed) { m_elapsed[i] = elapsed; }
    // Entry `i` sleeps from `elapsed` in a frame that ends at `endTime`.
    void Sleep(size_t i, float elapsed, float endTime)
    {
        m_elapsed[i] = elapsed;
        m_end[i] = endTime;
        m_records[i].FellAt = elapsed;
    }
    // Parks entry `i`: until it wakes, the walk visits it only when it
    // visits every entry, or, given a rectangle, once that meets the view.
    void Park(size_t i);
    void Park(size_t i, const std::array<int32_t, 4>& rect);
    bool Parked(size_t i) const { return m_parkSlot[i] != NotParked; }
    void Wake(size_t i);

private:
    // An entry's place among the parked effects, or one of these.
    static constexpr uint32_t NotParked = UINT32_MAX;
    static constexpr uint32_t ParkedBlind = UINT32_MAX - 1;
    struct ParkedEffect {
        uint32_t Entry;
        std::array<int32_t, 4> Rect;
    };

    void Unpark(size_t i);
    bool Visited(size_t i) const { return ((m_visit[i / 64] >> (i % 64)) & 1u) != 0; }
    // Marks the entries from `i` on.
    void MarkFrom(size_t i);

    std::vector<VoAnimDoze> m_records;
    // Per entry: the sleeper's Elapsed, without the time of the walk's
    // frame for the entries it passed without a visit; the end of its frame
    // (Awake while awake).
    std::vector<float> m_elapsed;
    std::vector<float> m_end;
    // Per entry, a bit: the current or last walk visits or visited it.
    // Bits past the last entry are never set.
    std::vector<uint64_t> m_visit;
    // Per entry, its place in m_parked (or NotParked, ParkedBlind); the
    // parked effects and their rectangles.
    std::vector<uint32_t> m_parkSlot;
    std::vector<ParkedEffect> m_parked;
    // The current or last walk's frame time, the entries it passed and the
    // first entry from which it visits all (their marks are set).
    float m_seconds = 0.0f;
    size_t m_passed = 0;
    size_t m_allFrom = SIZE_MAX;
};
