// Runs the benchmark images (call run 600) five times each and prints the
// median time per image, and the instructions per second from the counts
// of pawn_count (built beside it).
#include "fixture_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <unistd.h>

namespace {

// Instructions each image executes, by name; empty when pawn_count cannot
// be run.
std::map<std::string, double> InstructionCounts(const std::string &dir) {
  std::map<std::string, double> counts;
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return counts;
  std::string exe(self, (size_t)n);
  std::string command = exe.substr(0, exe.rfind('/') + 1) + "pawn_count '" + dir + "'";
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr)
    return counts;
  char name[256];
  double count;
  while (std::fscanf(p, "%255s %lf", name, &count) == 2)
    counts[name] = count;
  pclose(p);
  return counts;
}

} // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : VO_FIXTURE_DIR;
  const char *images[] = {"bench.d0.amx", "bench.d1.amx", "bench.d3.amx"};
  const auto counts = InstructionCounts(dir);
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
    std::string rate = "instructions unknown";
    auto c = counts.find(name);
    if (c != counts.end() && cpu[2] > 0) {
      char buf[128];
      std::snprintf(buf, sizeof buf, "%.0f instructions, %.1f million per second",
                    c->second, c->second / cpu[2] / 1e6);
      rate = buf;
    }
    std::printf("%-14s median %.3f s (min %.3f, max %.3f), processor time median %.3f s, %s%s\n",
                name, times[2], times[0], times[4], cpu[2], rate.c_str(),
                ok ? "" : "  WRONG RESULT");
    if (!ok)
      status = 1;
  }
  return status;
}
