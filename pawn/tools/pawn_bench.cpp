// Runs the benchmark images (call run 600) five times each and prints the
// median time per image.
#include "fixture_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : VO_FIXTURE_DIR;
  const char *images[] = {"bench.d0.amx", "bench.d1.amx", "bench.d3.amx"};
  int status = 0;
  for (const char *name : images) {
    std::vector<unsigned char> file;
    if (!vopawn::ReadFileBytes(dir + "/" + name, file)) {
      std::printf("%s: cannot read\n", name);
      status = 1;
      continue;
    }
    std::vector<double> times, cpu;
    bool ok = true;
    for (int run = 0; run < 5; ++run) {
      auto t0 = std::chrono::steady_clock::now();
      std::clock_t c0 = std::clock();
      auto out = vopawn::RunFixture(file, {"call run 600"}, {false});
      cpu.push_back(double(std::clock() - c0) / CLOCKS_PER_SEC);
      auto t1 = std::chrono::steady_clock::now();
      times.push_back(std::chrono::duration<double>(t1 - t0).count());
      ok = ok && !out.empty() && out.back() == "done ret=14397100 err=0";
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::printf("%-14s median %.3f s (min %.3f, max %.3f), processor time median %.3f s%s\n",
                name, times[2], times[0], times[4], cpu[2], ok ? "" : "  WRONG RESULT");
    if (!ok)
      status = 1;
  }
  return status;
}
