#pragma once
// What the figure printers share: timing (milliseconds since a moment, the
// median of seven runs) and a main that starts the toolkit with the
// engine's application object around the measurements.

#include "shell/VoApp.h"

#include <wx/init.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <vector>

using VoBenchClock = std::chrono::steady_clock;

inline double VoMillisecondsBetween(VoBenchClock::time_point from, VoBenchClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

inline double VoMillisecondsSince(VoBenchClock::time_point start)
{
    return VoMillisecondsBetween(start, VoBenchClock::now());
}

// The median of seven runs of `work`, in milliseconds.
template <typename Work>
double VoMedianMs(Work&& work)
{
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
        const auto start = VoBenchClock::now();
        work();
        runs.push_back(VoMillisecondsSince(start));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

// Peak resident memory of the process so far, in MiB.
inline double VoPeakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

inline void VoPrintPeakMemory()
{
    std::printf("peak resident memory: %.1f MiB\n", VoPeakResidentMiB());
}

// The last line of a bench: its headline figure against its goal, for
// scripts to read.
inline void VoPrintRatio(double ratio, double goal)
{
    std::printf("ratio %.3f (goal %.2f)\n", ratio, goal);
}

// Starts the toolkit with the engine's application object; false (said on
// stderr) when it cannot, as without a display.
inline bool VoStartBenchToolkit(int argc, char** argv)
{
    wxApp::SetInstance(new VoApp());
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        return false;
    }
    return true;
}

// The whole main of a bench: the toolkit started, `body` run (answering the
// exit code, or nothing for 0), the toolkit cleaned up.
template <typename Body>
int VoBenchMain(int argc, char** argv, Body&& body)
{
    if (!VoStartBenchToolkit(argc, argv))
        return 1;
    int code = 0;
    if constexpr (std::is_void_v<std::invoke_result_t<Body>>)
        body();
    else
        code = body();
    wxEntryCleanup();
    return code;
}
