// The walk's list of sleepers: which entries a walk visits, and the time it
// keeps for those it passes.
#include "entities/VoAnimDoze.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::array<int32_t, 4> NoView{0, 0, 0, 0};

std::vector<size_t> Visits(const VoAnimDozeList& list, size_t count)
{
    std::vector<size_t> visits;
    for (size_t i = list.NextVisit(0); i < count; i = list.NextVisit(i + 1))
        visits.push_back(i);
    return visits;
}

// The list's answer the slow way: a sleeper is visited when this step may
// end its frame (or its time is not a number), an awake entry always.
bool Visited(float elapsed, float end, float seconds)
{
    return !(elapsed + seconds < end);
}

} // namespace

// Entries fill whole words and a part of one, so that every lane of the
// comparison and the entries past it are met; the times include the ones
// that are not numbers and the infinite ones.
TEST(AnimDozeList, WalksVisitTheSleepersWhoseFrameMayEndAndAddTheTimeOfThosePassed)
{
    const std::vector<std::pair<float, float>> times{
        {0.0f, 0.5f},  {0.45f, 0.5f}, {0.49f, 0.5f}, {0.1f, 0.1f}, {NaN, 1.0f},
        {0.0f, NaN},   {-Inf, 0.0f},  {0.0f, Inf},   {Inf, Inf},   {0.2f, 0.26f},
        {-0.0f, 0.0f}, {0.0f, 0.01f}, {1e30f, 2e30f}};
    const size_t count = 150;
    VoAnimDozeList list;
    list.Reset(count);
    std::vector<float> elapsed(count), end(count, VoAnimDozeList::Awake);
    for (size_t i = 0; i < count; ++i) {
        if (i % 5 == 4)
            continue; // awake
        const auto [e, t] = times[i % times.size()];
        list.Sleep(i, e, t);
        elapsed[i] = e;
        end[i] = t;
    }

    // A walk that stops at entry 70 (a pause), then one of every entry, then
    // another of a longer frame.
    for (const auto& [stop, seconds] :
         {std::pair{size_t(70), 0.016f}, std::pair{count, 0.016f}, std::pair{count, 0.021f}}) {
        list.BeginWalk(seconds, false, NoView);
        std::vector<size_t> expected;
        for (size_t i = 0; i < count; ++i) {
            if (Visited(elapsed[i], end[i], seconds))
                expected.push_back(i);
        }
        EXPECT_EQ(Visits(list, count), expected) << "walk to " << stop;
        list.EndWalk(stop);
        // Entries passed without a visit took the step's time; the others
        // keep theirs until they step.
        for (size_t i = 0; i < stop; ++i) {
            if (!Visited(elapsed[i], end[i], seconds))
                elapsed[i] += seconds;
        }
        for (size_t i = 0; i < count; ++i) {
            if (end[i] == VoAnimDozeList::Awake)
                continue;
            const float kept = list.ElapsedOf(i);
            EXPECT_TRUE(kept == elapsed[i] || (std::isnan(kept) && std::isnan(elapsed[i])))
                << "entry " << i << " after the walk to " << stop;
            EXPECT_EQ(std::signbit(kept), std::signbit(elapsed[i])) << "entry " << i;
        }
    }
}

// A change in the middle of a walk makes it visit every entry from there
// on, and a walk after a change visits all: the entries visited keep their
// time (they step themselves), the others passed take the step's.
TEST(AnimDozeList, AWalkThatVisitsAllFromAnEntryKeepsTheTimeOfThoseItVisits)
{
    const size_t count = 150;
    const float seconds = 0.016f;
    VoAnimDozeList list;
    list.Reset(count);
    std::vector<size_t> awake;
    for (size_t i = 0; i < count; ++i) {
        if (i % 5 == 4)
            awake.push_back(i);
        else
            list.Sleep(i, 0.25f, 1.0f);
    }
    auto awakeBefore = [&](size_t stop) {
        std::vector<size_t> visits;
        for (size_t i : awake) {
            if (i < stop)
                visits.push_back(i);
        }
        return visits;
    };

    std::vector<float> kept(count, 0.25f);
    for (size_t from : {size_t(0), size_t(63), size_t(100), size_t(149)}) {
        list.BeginWalk(seconds, false, NoView);
        EXPECT_EQ(Visits(list, count), awakeBefore(count));
        list.VisitAllFrom(from);
        list.VisitAllFrom(from + 7);
        std::vector<size_t> expected = awakeBefore(from);
        for (size_t i = from; i < count; ++i)
            expected.push_back(i);
        EXPECT_EQ(Visits(list, count), expected) << "from " << from;
        list.EndWalk(count);
        for (size_t i = 0; i < count; ++i) {
            if (i % 5 == 4)
                continue;
            if (i < from)
                kept[i] += seconds;
            EXPECT_EQ(list.ElapsedOf(i), kept[i]) << "entry " << i << " from " << from;
        }
    }

    std::vector<size_t> every(count);
    for (size_t i = 0; i < count; ++i)
        every[i] = i;
    list.BeginWalk(seconds, true, NoView);
    EXPECT_EQ(Visits(list, count), every);
    list.EndWalk(count);
    list.BeginWalk(seconds, false, NoView);
    EXPECT_EQ(Visits(list, count), awakeBefore(count));
    EXPECT_EQ(list.ElapsedOf(0), kept[0]);
}
