// Counts the instructions the benchmark images execute (call run 600), one
// line per image: name and count. Built against the counting machine;
// pawn_bench reads its output to report instructions per second.
#include "amxinternal.h"
#include "fixture_runner.h"

#include <cinttypes>
#include <cstdio>

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : VO_FIXTURE_DIR;
  int status = 0;
  for (const char *name : {"bench.d0.amx", "bench.d1.amx", "bench.d3.amx"}) {
    std::vector<unsigned char> file;
    if (!vopawn::ReadFileBytes(dir + "/" + name, file)) {
      status = 1;
      continue;
    }
    const uint64_t before = amx_ExecutedInstructions();
    auto out = vopawn::RunFixture(file, {"call run 600"}, {false});
    if (out.empty() || out.back() != "done ret=14397100 err=0") {
      status = 1;
      continue;
    }
    std::printf("%s %" PRIu64 "\n", name, amx_ExecutedInstructions() - before);
  }
  return status;
}
