// libFuzzer target: loads a (mutated) image, reads its debug information and
// runs main and every public with a few arguments. Nothing may crash.
#include "amx.h"
#include "amxdbg.h"
#include "fixture_runner.h"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<unsigned char> file(data, data + size);
  AMX_DBG dbg;
  if (dbg_LoadInfoMem(&dbg, data, size) == AMX_ERR_NONE) {
    const char *s;
    long line;
    for (ucell a = 0; a < 64; a += 4) {
      dbg_LookupFile(&dbg, a, &s);
      dbg_LookupLine(&dbg, a, &line);
      dbg_LookupFunction(&dbg, a, &s);
    }
    dbg_FreeInfo(&dbg);
  }
  std::vector<std::string> commands = {"hook on", "exec main", "cont"};
  // Public names come from the image itself.
  if (size >= 56) {
    std::vector<unsigned char> image(file);
    AMX amx;
    std::memset(&amx, 0, sizeof amx);
    uint32_t stp = (uint32_t)data[24] | ((uint32_t)data[25] << 8) |
                   ((uint32_t)data[26] << 16) | ((uint32_t)data[27] << 24);
    uint32_t sz = (uint32_t)data[0] | ((uint32_t)data[1] << 8) |
                  ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
    if (sz <= size && stp < (1u << 24)) {
      image.resize(std::max<size_t>(image.size(), stp));
      if (amx_Init(&amx, image.data()) == AMX_ERR_NONE) {
        int n = 0;
        amx_NumPublics(&amx, &n);
        char name[sNAMEMAX + 1];
        // A few publics per input, starting at one the input picks.
        for (int k = 0; k < n && k < 4; ++k) {
          int i = (k + data[size - 1]) % n;
          if (amx_GetPublic(&amx, i, name) != AMX_ERR_NONE || std::strchr(name, ' '))
            continue;
          commands.push_back(std::string("call ") + name + " 3 1 p:\"ab\" s:\"xyz\"");
          commands.push_back(std::string("call ") + name + " -1 100000 0");
        }
        amx_Cleanup(&amx);
      }
    }
  }
  if (size >= 56) {
    uint32_t sz = (uint32_t)data[0] | ((uint32_t)data[1] << 8) |
                  ((uint32_t)data[2] << 16) | ((uint32_t)data[3] << 24);
    if (sz <= size)
      vopawn::RunFixture(file, commands, {false});
  }
  return 0;
}
