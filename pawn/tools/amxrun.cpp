// amxrun IMAGE.amx EXPECTED: runs the command lines of EXPECTED on the image,
// prints the transcript, and exits 0 when it equals EXPECTED.
#include "fixture_runner.h"

#include <cstdio>

// Reads the image and the expected transcript, replays only the command lines picked out of that
// transcript through RunFixture, and compares the whole produced transcript with the expected one.
// Each produced line is printed, prefixed "!! " when it differs from the expected line at the same
// index, followed by that expected line. Expected lines past the end of the output are listed as
// missing. It exits 2 on a usage or read error.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: amxrun IMAGE.amx EXPECTED\n");
    return 2;
  }
  std::vector<unsigned char> file;
  std::vector<std::string> expected;
  if (!vopawn::ReadFileBytes(argv[1], file)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  if (!vopawn::ReadLines(argv[2], expected)) {
    std::fprintf(stderr, "cannot read %s\n", argv[2]);
    return 2;
  }
  std::vector<std::string> got = vopawn::RunFixture(file, vopawn::CommandLines(expected));
  int status = got == expected ? 0 : 1;
  for (size_t i = 0; i < got.size(); ++i) {
    bool same = i < expected.size() && got[i] == expected[i];
    std::printf("%s%s\n", same ? "" : "!! ", got[i].c_str());
    if (!same && i < expected.size())
      std::printf("   expected: %s\n", expected[i].c_str());
  }
  for (size_t i = got.size(); i < expected.size(); ++i)
    std::printf("   missing: %s\n", expected[i].c_str());
  std::printf("%s\n", status == 0 ? "PASS" : "FAIL");
  return status;
}
