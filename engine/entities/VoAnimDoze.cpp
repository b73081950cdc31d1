// The walk's list of sleeping animated entities: their times side by side
// and the entries a walk visits.
#include "entities/VoAnimDoze.h"

#include <algorithm>
#include <bit>
#include <utility>

void VoAnimDozeList::Reset(size_t count)
{
    m_records.assign(count, VoAnimDoze());
    m_elapsed.assign(count, 0.0f);
    m_end.assign(count, Awake);
    m_visit.assign((count + 63) / 64, 0);
    m_parkSlot.assign(count, NotParked);
    m_parked.clear();
    m_seconds = 0.0f;
    m_passed = 0;
    m_allFrom = SIZE_MAX;
}

void VoAnimDozeList::BeginWalk(float seconds, bool all, const std::array<int32_t, 4>& view)
{
    const size_t count = m_end.size();
    const size_t passed = std::min(m_passed, m_allFrom);
    float* elapsed = m_elapsed.data();
    const float* end = m_end.data();
    for (size_t word = 0; word < m_visit.size(); ++word) {
        const size_t first = word * 64;
        const size_t last = std::min(first + 64, count);
        // The last walk passed these sleepers without a visit: their
        // steps of that frame are added now.
        const size_t added = std::clamp(passed, first, last) - first;
        const uint64_t skipped =
            ~m_visit[word] & (added == 64 ? ~uint64_t(0) : (uint64_t(1) << added) - 1);
        if (skipped != 0) {
            for (size_t i = first; i < first + added; ++i) {
                if ((skipped >> (i - first)) & 1u)
                    elapsed[i] += m_seconds;
            }
        }
        // This frame's step may end the frame shown (or the entry is
        // awake, or its time is not a number). A walk of every entry needs
        // no marks.
        if (all)
            continue;
        uint64_t visit = 0;
        for (size_t i = first; i < last; ++i)
            visit |= uint64_t(!(elapsed[i] + seconds < end[i])) << (i - first);
        m_visit[word] = visit;
    }
    if (!all) {
        for (const ParkedEffect& parked : m_parked) {
            const auto& [x, y, w, h] = parked.Rect;
            if (VoRectMeetsView(x, y, w, h, view))
                m_visit[parked.Entry / 64] |= uint64_t(1) << (parked.Entry % 64);
        }
    }
    m_seconds = seconds;
    m_passed = 0;
    m_allFrom = all ? 0 : SIZE_MAX;
}

size_t VoAnimDozeList::NextMarked(size_t i) const
{
    // Bits past the last entry are never set.
    const size_t stop = std::min(m_allFrom, m_end.size());
    size_t word = i / 64;
    uint64_t bits = m_visit[word] & (~uint64_t(0) << (i % 64));
    while (bits == 0) {
        if (++word == m_visit.size())
            return stop;
        bits = m_visit[word];
    }
    return std::min(word * 64 + size_t(std::countr_zero(bits)), stop);
}

void VoAnimDozeList::VisitAllFrom(size_t i)
{
    m_allFrom = std::min(m_allFrom, i);
}

float VoAnimDozeList::ElapsedOf(size_t i) const
{
    // Passed without a visit in the current or last walk: its step added
    // that frame's time.
    return i < m_passed && !Visited(i) ? m_elapsed[i] + m_seconds : m_elapsed[i];
}

void VoAnimDozeList::Sleep(size_t i, float elapsed, float endTime)
{
    m_elapsed[i] = elapsed;
    m_end[i] = endTime;
    m_records[i].FellAt = elapsed;
}

void VoAnimDozeList::Park(size_t i)
{
    if (Parked(i))
        Unpark(i);
    // No time to keep: its frame never ends while parked.
    m_elapsed[i] = 0.0f;
    m_end[i] = std::numeric_limits<float>::infinity();
    m_parkSlot[i] = ParkedBlind;
}

void VoAnimDozeList::Park(size_t i, const std::array<int32_t, 4>& rect)
{
    Park(i);
    m_parkSlot[i] = uint32_t(m_parked.size());
    m_parked.push_back({uint32_t(i), rect});
}

void VoAnimDozeList::Unpark(size_t i)
{
    const uint32_t slot = std::exchange(m_parkSlot[i], NotParked);
    m_elapsed[i] = 0.0f;
    if (slot == ParkedBlind)
        return;
    if (slot + 1 != m_parked.size()) {
        m_parked[slot] = m_parked.back();
        m_parkSlot[m_parked[slot].Entry] = slot;
    }
    m_parked.pop_back();
}

void VoAnimDozeList::Wake(size_t i)
{
    if (Parked(i))
        Unpark(i);
    else
        m_elapsed[i] = ElapsedOf(i);
    m_end[i] = Awake;
    m_visit[i / 64] |= uint64_t(1) << (i % 64);
}
