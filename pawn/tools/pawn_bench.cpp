// pawn_bench [--rounds N] [--reference PROGRAM] [--general DIR] [FIXTURE_DIR]
//
// First runs the benchmark images (call run 600) five times each in this
// process and prints the median time per image, and the instructions per
// second from the counts of pawn_count (built beside it).
//
// Then compares our machine with a reference machine, side by side in the
// same run: amxrun (built beside this program) and the reference runner each
// run every program's transcript as a child process, in turn (ours, then the
// reference, N rounds), and a program's ratio is the median over the rounds
// of our processor time over the reference's. Both runners must reproduce
// the expected transcript exactly. Two groups:
// - the long-running generated programs of mixed code in the general
//   folder: each program's ratio and their median, goal 0.70;
// - the benchmark images bench.d0/d1/d3: each ratio and the worst, goal
//   0.60.
// The reference runner and the general programs are not part of the
// project; their default places are set by the build, and the comparison is
// skipped with a note when they are missing.
#include "fixture_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef VO_PAWN_REFERENCE
#define VO_PAWN_REFERENCE ""
#endif
#ifndef VO_PAWN_GENERAL_DIR
#define VO_PAWN_GENERAL_DIR ""
#endif

namespace {

constexpr double kGeneralGoal = 0.70;
constexpr double kImagesGoal = 0.60;

// The folder this program was started from, with its trailing slash.
std::string OwnFolder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0)
    return "";
  std::string exe(self, (size_t)n);
  return exe.substr(0, exe.rfind('/') + 1);
}

// Instructions each image executes, by name; empty when pawn_count cannot
// be run.
std::map<std::string, double> InstructionCounts(const std::string &dir) {
  std::map<std::string, double> counts;
  std::string command = OwnFolder() + "pawn_count '" + dir + "'";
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool Exists(const std::string &path) { return access(path.c_str(), R_OK) == 0; }

// Runs the benchmark images in this process; returns false on a wrong
// result or an unreadable image.
bool InProcessTimes(const std::string &dir) {
  const char *images[] = {"bench.d0.amx", "bench.d1.amx", "bench.d3.amx"};
  const auto counts = InstructionCounts(dir);
  bool good = true;
  for (const char *name : images) {
    std::vector<unsigned char> file;
    if (!vopawn::ReadFileBytes(dir + "/" + name, file)) {
      std::printf("%s: cannot read\n", name);
      good = false;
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
    good = good && ok;
  }
  return good;
}

// Runs `program image expected` with its output discarded; returns the
// child's processor time (user and system) in seconds, or a negative value
// when it could not run or did not reproduce the transcript.
double ChildSeconds(const std::string &program, const std::string &image,
                    const std::string &expected) {
  std::fflush(nullptr); // the child must not write our buffered lines again
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
    }
    execl(program.c_str(), program.c_str(), image.c_str(), expected.c_str(), (char *)nullptr);
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    return -1;
  auto seconds = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Comparison {
  std::string name;
  double ours = 0, reference = 0, ratio = 0;
  bool ok = true;
};

// Our runner and the reference in turn on one program, `rounds` times.
Comparison Compare(const std::string &ours, const std::string &reference,
                   const std::string &amx, int rounds) {
  Comparison c;
  c.name = amx.substr(amx.rfind('/') + 1);
  const std::string expected = amx.substr(0, amx.size() - 4) + ".expected";
  std::vector<double> a, b, r;
  for (int k = 0; k < rounds && c.ok; ++k) {
    double x = ChildSeconds(ours, amx, expected);
    double y = ChildSeconds(reference, amx, expected);
    c.ok = x >= 0 && y >= 0;
    a.push_back(x);
    b.push_back(y);
    r.push_back(x / std::max(y, 1e-6));
  }
  c.ours = Median(a);
  c.reference = Median(b);
  c.ratio = Median(r);
  return c;
}

void PrintComparison(const Comparison &c) {
  if (!c.ok) {
    std::printf("%-16s not the expected transcript\n", c.name.c_str());
    return;
  }
  std::printf("%-16s ours %.3f s  reference %.3f s  ratio %.2f\n", c.name.c_str(), c.ours,
              c.reference, c.ratio);
}

// The compiled programs of a folder that have an expected transcript.
std::vector<std::string> Programs(const std::string &dir) {
  std::vector<std::string> out;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr)
    return out;
  while (const dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".amx") == 0 &&
        Exists(dir + "/" + name.substr(0, name.size() - 4) + ".expected"))
      out.push_back(dir + "/" + name);
  }
  closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Compares a group, prints its rows and `ratio R (goal G)` with R the
// median (or the worst) of the rows; false when a transcript was wrong.
bool CompareGroup(const char *title, const std::vector<std::string> &programs,
                  const std::string &ours, const std::string &reference, int rounds,
                  bool worst, double goal) {
  std::printf("\n%s: ours against %s, %d rounds each\n", title, reference.c_str(), rounds);
  std::vector<double> ratios;
  bool ok = true;
  for (const auto &amx : programs) {
    Comparison c = Compare(ours, reference, amx, rounds);
    PrintComparison(c);
    std::fflush(stdout);
    ok = ok && c.ok;
    if (c.ok)
      ratios.push_back(c.ratio);
  }
  if (!ok || ratios.empty()) {
    std::printf("%s: no ratio (a program failed)\n", title);
    return false;
  }
  double r = worst ? *std::max_element(ratios.begin(), ratios.end()) : Median(ratios);
  std::printf("%s %s ratio %.2f (goal %.2f)\n", title, worst ? "worst" : "median", r, goal);
  return true;
}

} // namespace

int main(int argc, char **argv) {
  std::string dir = VO_FIXTURE_DIR;
  std::string reference = VO_PAWN_REFERENCE;
  std::string general = VO_PAWN_GENERAL_DIR;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--reference" && i + 1 < argc)
      reference = argv[++i];
    else if (a == "--general" && i + 1 < argc)
      general = argv[++i];
    else if (!a.empty() && a[0] != '-')
      dir = a;
    else {
      std::fprintf(stderr,
                   "usage: pawn_bench [--rounds N] [--reference PROGRAM] [--general DIR] "
                   "[FIXTURE_DIR]\n");
      return 2;
    }
  }

  int status = InProcessTimes(dir) ? 0 : 1;

  const std::string ours = OwnFolder() + "amxrun";
  if (reference.empty() || access(reference.c_str(), X_OK) != 0) {
    std::printf("\nno reference runner (%s): no comparison\n",
                reference.empty() ? "none given" : reference.c_str());
    return status;
  }
  if (access(ours.c_str(), X_OK) != 0) {
    std::printf("\n%s is missing: no comparison\n", ours.c_str());
    return 1;
  }
  std::vector<std::string> images;
  for (const char *v : {"d0", "d1", "d3"})
    images.push_back(dir + "/bench." + v + ".amx");
  const auto programs = Programs(general);
  if (programs.empty())
    std::printf("\nno general programs in %s\n", general.c_str());
  else if (!CompareGroup("general programs", programs, ours, reference, rounds, false,
                         kGeneralGoal))
    status = 1;
  if (!CompareGroup("benchmark images", images, ours, reference, rounds, true, kImagesGoal))
    status = 1;
  return status;
}
