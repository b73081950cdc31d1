// The walk's list of sleeping animated entities: their times side by side
// and the entries a walk visits.
#include "entities/VoAnimDoze.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The entries of one word of marks: `n` of them (at most 64), their times
// from `elapsed` and `end` on.
//
// The sleepers that the last walk passed without a visit (the bits of
// `skipped`) have their steps of that frame, `last`, added to their
// Elapsed. Answers the bits of the entries whose step of `seconds` may end
// the frame shown: not sooner than its end, or of a time that is not a
// number, or awake.
#if defined(__x86_64__)
// Eight at a time where the processor has the wide registers: the same
// additions and comparisons, lane by lane. Answers the entries done, a
// multiple of eight.
[[gnu::target("avx2")]] static size_t AddSkippedAndMarkWide(float* elapsed, const float* end,
                                                            size_t n, uint64_t skipped, float last,
                                                            float seconds, uint64_t& visit)
{
    const __m256 lastTime = _mm256_set1_ps(last);
    const __m256 stepTime = _mm256_set1_ps(seconds);
    const __m256i laneBits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        __m256 e = _mm256_loadu_ps(elapsed + i);
        const unsigned lanes = unsigned(skipped >> i) & 0xFFu;
        if (lanes != 0) {
            const __m256i bits = _mm256_and_si256(_mm256_set1_epi32(int(lanes)), laneBits);
            const __m256 take = _mm256_castsi256_ps(_mm256_cmpeq_epi32(bits, laneBits));
            e = _mm256_blendv_ps(e, _mm256_add_ps(e, lastTime), take);
            _mm256_storeu_ps(elapsed + i, e);
        }
        const __m256 runsOn =
            _mm256_cmp_ps(_mm256_add_ps(e, stepTime), _mm256_loadu_ps(end + i), _CMP_LT_OQ);
        visit |= uint64_t(~unsigned(_mm256_movemask_ps(runsOn)) & 0xFFu) << i;
    }
    return i;
}
#endif

static uint64_t AddSkippedAndMark(float* elapsed, const float* end, size_t n, uint64_t skipped,
                                  float last, float seconds)
{
    uint64_t visit = 0;
    size_t i = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        i = AddSkippedAndMarkWide(elapsed, end, n, skipped, last, seconds, visit);
#endif
#if defined(__SSE2__)
    // Four at a time: the same additions and comparisons, lane by lane.
    const __m128 lastTime = _mm_set1_ps(last);
    const __m128 stepTime = _mm_set1_ps(seconds);
    const __m128i laneBits = _mm_setr_epi32(1, 2, 4, 8);
    for (; i + 4 <= n; i += 4) {
        __m128 e = _mm_loadu_ps(elapsed + i);
        const unsigned lanes = unsigned(skipped >> i) & 0xFu;
        if (lanes != 0) {
            const __m128i bits = _mm_and_si128(_mm_set1_epi32(int(lanes)), laneBits);
            const __m128 take = _mm_castsi128_ps(_mm_cmpeq_epi32(bits, laneBits));
            e = _mm_or_ps(_mm_and_ps(take, _mm_add_ps(e, lastTime)), _mm_andnot_ps(take, e));
            _mm_storeu_ps(elapsed + i, e);
        }
        const __m128 runsOn = _mm_cmplt_ps(_mm_add_ps(e, stepTime), _mm_loadu_ps(end + i));
        visit |= uint64_t(~unsigned(_mm_movemask_ps(runsOn)) & 0xFu) << i;
    }
#endif
    for (; i < n; ++i) {
        if ((skipped >> i) & 1u)
            elapsed[i] += last;
        visit |= uint64_t(!(elapsed[i] + seconds < end[i])) << i;
    }
    return visit;
}

void VoAnimDozeList::BeginWalk(float seconds, bool all, const std::array<int32_t, 4>& view)
{
    const size_t count = m_end.size();
    const size_t passed = m_passed;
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
        const uint64_t visit = AddSkippedAndMark(elapsed + first, end + first, last - first,
                                                 skipped, m_seconds, seconds);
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
    m_allFrom = SIZE_MAX;
    if (all)
        MarkFrom(0);
}

void VoAnimDozeList::VisitAllFrom(size_t i)
{
    if (i < m_allFrom)
        MarkFrom(i);
}

void VoAnimDozeList::MarkFrom(size_t i)
{
    const size_t count = m_end.size();
    for (size_t k = i; k < std::min(m_allFrom, count);) {
        const size_t word = k / 64;
        const size_t last = std::min((word + 1) * 64, count);
        // The word's entries before `k`, and those up to `last`.
        const uint64_t below = (uint64_t(1) << (k % 64)) - 1;
        const size_t upTo = last - word * 64;
        const uint64_t through = upTo == 64 ? ~uint64_t(0) : (uint64_t(1) << upTo) - 1;
        m_visit[word] |= through & ~below;
        k = last;
    }
    m_allFrom = std::min(m_allFrom, i);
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
