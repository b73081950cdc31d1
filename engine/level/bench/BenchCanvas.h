#pragma once
// The set-up the level benchmarks share: the toolkit with the application
// object, a shown canvas of a given size with the renderer on it, and the
// shutdown afterwards.

#include <functional>

class VoApp;

// Runs `run` on a shown canvas of width x height; answers the process exit
// code (1 when the toolkit or the canvas does not come up).
int VoRunOnBenchCanvas(int argc, char** argv, int width, int height,
                       const std::function<void(VoApp&)>& run);
