// Damaged and hostile images: refused at load or stopped with an error code,
// never a crash, and the machine stays usable.
#include "image_builder.h"

#include "fixture_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>

using namespace vopawn::test;

namespace {

// Describes one load case: `setup` adds code to the builder, `damage` then edits the built file
// bytes, and `error` is what amx_Init must return.
struct LoadCase {
  const char *name;
  std::function<void(ImageBuilder &)> setup;
  std::function<void(std::vector<unsigned char> &)> damage;
  int error;
};

// Writes `v` as a 32-bit field at byte offset `at`, through the builder's own writer, so header
// edits use the same layout the builder produced.
void Put(std::vector<unsigned char> &f, size_t at, uint32_t v) { ImageBuilder::Set32(f, at, v); }
// Reads a 32-bit field low byte first; e.g. bytes 10 00 00 00 give 16. Header offsets such as 0,
// 12, 16 and 32 are read this way before the damage edits them.
uint32_t Get(const std::vector<unsigned char> &f, size_t at) {
  return (uint32_t)f[at] | ((uint32_t)f[at + 1] << 8) | ((uint32_t)f[at + 2] << 16) |
         ((uint32_t)f[at + 3] << 24);
}

TEST(PawnHostile, DamagedImagesAreRefusedAtLoad) {
  // Turns a cell list into a setup that adds it as public "f", so a bad opcode lands in the code
  // the loader checks.
  auto code = [](std::vector<cell> c) {
    return [c](ImageBuilder &b) { b.Public("f", c); };
  };
  // `none` and `keep` are the no-op halves: a case either damages a clean file or builds bad code,
  // not both.
  auto none = [](ImageBuilder &) {};
  auto keep = [](std::vector<unsigned char> &) {};
  const LoadCase cases[] = {
      {"opcode 0", code({0}), keep, AMX_ERR_INVINSTR},
      {"run-time opcode 158", code({158, 0}), keep, AMX_ERR_INVINSTR},
      {"opcode 159", code({159, 0, 0}), keep, AMX_ERR_INVINSTR},
      {"opcode far above", code({4000}), keep, AMX_ERR_INVINSTR},
      {"negative opcode", code({-1}), keep, AMX_ERR_INVINSTR},
      {"missing operand", code({CONST_PRI}), keep, AMX_ERR_INVINSTR},
      {"case table past the end", code({CASETBL, 1000, 0}), keep, AMX_ERR_INVINSTR},
      {"negative case count", code({CASETBL, -1, 0}), keep, AMX_ERR_INVINSTR},
      {"FILE with odd length", code({124, 3, 0}), keep, AMX_ERR_INVINSTR},
      {"bad magic", none, [](auto &f) { f[4] = 0xE1; }, AMX_ERR_FORMAT},
      {"newer file version", none, [](auto &f) { f[6] = 10; }, AMX_ERR_VERSION},
      {"old machine version", none, [](auto &f) { f[7] = 5; }, AMX_ERR_VERSION},
      {"record size 12", none, [](auto &f) { f[10] = 12; }, AMX_ERR_FORMAT},
      {"name length word", none, [](auto &f) { f[Get(f, 52)] = 32; }, AMX_ERR_FORMAT},
      {"stack top zero", none, [](auto &f) { Put(f, 24, 0); }, AMX_ERR_FORMAT},
      {"name outside the file", code({PROC, RETN}),
       [](auto &f) { Put(f, Get(f, 32) + 4, 0x7FFFFFF0); }, AMX_ERR_FORMAT},
      {"tables out of order", none, [](auto &f) { Put(f, 32, Get(f, 36) + 8); },
       AMX_ERR_FORMAT},
      {"code beyond the file", none, [](auto &f) { Put(f, 12, Get(f, 0) + 4); },
       AMX_ERR_FORMAT},
      {"code of odd length", none, [](auto &f) { Put(f, 16, Get(f, 16) - 2); },
       AMX_ERR_FORMAT},
      {"data beyond the file", none, [](auto &f) { Put(f, 20, Get(f, 20) + 64); },
       AMX_ERR_FORMAT},
      {"stack below the heap", none, [](auto &f) { Put(f, 24, Get(f, 20)); },
       AMX_ERR_FORMAT},
      {"compact stream cut short", none,
       [](auto &f) {
         f[8] |= AMX_FLAG_COMPACT;
         // Field 0 is the length the loader trusts for the file, so setting it one byte past the
         // code start leaves the compact stream almost nothing to expand.
         Put(f, 0, Get(f, 12) + 1);
       },
       AMX_ERR_FORMAT},
      {"huge memory", none, [](auto &f) { Put(f, 24, 0x7FFFFFF0); }, AMX_ERR_MEMORY},
  };
  // Each case builds a fresh image and machine, so one case's damage never reaches the next.
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder b;
    c.setup(b);
    std::vector<unsigned char> file = b.Build();
    c.damage(file);
    std::vector<unsigned char> image = file;
    // amx_Init gets only a pointer, so the copy is padded to at least 65536 bytes; a size in the
    // header that exceeds the file still points into the buffer, and only the header checks can
    // refuse it.
    image.resize(std::max<size_t>(image.size(), 1 << 16));
    AMX amx;
    // A zeroed AMX is what amx_Init expects before a first load.
    std::memset(&amx, 0, sizeof amx);
    EXPECT_EQ(amx_Init(&amx, image.data()), c.error);
    // A refused image must leave no image attached to the machine.
    EXPECT_EQ(amx.image, nullptr);
  }
}

// A run case: `error` is what the call returns, and `ret` is the expected result, 0 unless the run
// halts with PRI set.
struct RunCase {
  const char *name;
  std::vector<cell> body; // public "f" at code address F
  int error;
  cell ret = 0;
};

// HALT 0 takes 8 bytes at 0 and "ok" (PROC, CONST.pri 31, RETN) takes 16 more, so "f" starts at 8
// + 16 = 24.
constexpr cell F = 24; // code address of "f", after HALT 0 and "ok"

TEST(PawnHostile, BadRunsStopWithAnErrorCode) {
  // Traced for "case table default": CONST.pri 9 sits at F, SWITCH at F+8 points to the CASETBL at
  // F+24, whose default is F+16; 9 matches no case value 1, so HALT 3 runs and the call gives
  // error 3 with ret 9.
  const RunCase cases[] = {
      {"jump to an odd address", {JUMP, F + 2}, AMX_ERR_MEMACCESS},
      {"jump past the code", {JUMP, 1 << 20}, AMX_ERR_MEMACCESS},
      {"jump into an operand", {CONST_PRI, 5, JUMP, F + 4}, AMX_ERR_INVINSTR},
      {"call past the code", {CALL, -8}, AMX_ERR_MEMACCESS},
      {"return to garbage", {PUSH_C, 999999, PUSH_C, 0, RET}, AMX_ERR_MEMACCESS},
      {"return into an operand", {PUSH_C, F + 4, PUSH_C, 0, RET}, AMX_ERR_INVINSTR},
      {"indirect jump", {CONST_PRI, F + 1, JUMP_PRI}, AMX_ERR_MEMACCESS},
      {"CIP set past the code", {CONST_PRI, 1 << 24, SCTRL, 6}, AMX_ERR_MEMACCESS},
      {"falling off the end", {NOP}, AMX_ERR_MEMACCESS},
      {"global past the data", {LOAD_PRI, 1 << 20, RETN}, AMX_ERR_MEMACCESS},
      {"negative global", {LOAD_PRI, -4, RETN}, AMX_ERR_MEMACCESS},
      {"wild frame", {CONST_PRI, 0x40000000, SCTRL, 5, STOR_S_PRI, 0}, AMX_ERR_MEMACCESS},
      {"push below the data", {CONST_PRI, -100, SCTRL, 4, PUSH_C, 1}, AMX_ERR_MEMACCESS},
      {"pop above the data", {CONST_PRI, 1 << 20, SCTRL, 4, POP_PRI}, AMX_ERR_MEMACCESS},
      {"switch without case table", {SWITCH, F}, AMX_ERR_MEMACCESS},
      {"case target outside the code",
       {CONST_PRI, 1, SWITCH, F + 24, HALT, 0, CASETBL, 1, F + 16, 1, 1 << 20},
       AMX_ERR_MEMACCESS},
      {"case table default", {CONST_PRI, 9, SWITCH, F + 24, HALT, 3, CASETBL, 1, F + 16, 1, 0},
       3, 9},
      {"native index out of range", {PUSH_C, 0, SYSREQ_C, 5}, AMX_ERR_NOTFOUND},
      {"native index from PRI", {CONST_PRI, -1, PUSH_C, 0, SYSREQ_PRI}, AMX_ERR_NOTFOUND},
      {"native arguments past the stack", {SYSREQ_N, 0, 0x7FFFFFF0}, AMX_ERR_MEMACCESS},
      {"unaligned native arguments past the stack",
       {CONST_PRI, 4001, SCTRL, 4, PUSH_C, 0x7FFFFFF0, SYSREQ_C, 0}, AMX_ERR_MEMACCESS},
      {"negative block copy", {CONST_PRI, 0, CONST_ALT, 16, MOVS, -4}, AMX_ERR_MEMACCESS},
      {"block copy past the data", {CONST_PRI, 0, CONST_ALT, 16, MOVS, 1 << 20},
       AMX_ERR_MEMACCESS},
      {"fill past the data", {CONST_PRI, 0, CONST_ALT, 0, FILL, 1 << 20}, AMX_ERR_MEMACCESS},
      {"index past the data", {CONST_ALT, 0, CONST_PRI, 1 << 28, LIDX}, AMX_ERR_MEMACCESS},
      {"load in the heap/stack gap", {CONST_PRI, 512, LOAD_I}, AMX_ERR_MEMACCESS},
      {"heap underflow", {HEAP, -8}, AMX_ERR_HEAPLOW},
      {"stack underflow", {STACK, 0x1000000}, AMX_ERR_STACKLOW},
      {"stack overflow", {STACK, -0x1000000}, AMX_ERR_STACKERR},
      {"bounds", {CONST_PRI, 6, BOUNDS, 5}, AMX_ERR_BOUNDS},
      {"divide by zero", {CONST_PRI, 0, CONST_ALT, 1, SDIV_ALT}, AMX_ERR_DIVIDE},
      {"cellmin / -1", {CONST_ALT, INT_MIN, CONST_PRI, -1, SDIV_ALT, HALT, 0}, 0, INT_MIN},
      {"cellmin / -1 (SDIV)", {CONST_PRI, INT_MIN, CONST_ALT, -1, SDIV, HALT, 0}, 0, INT_MIN},
      {"shift by 40", {CONST_PRI, 1, CONST_ALT, 40, SHL, HALT, 0}, 0, 256},
      {"push a million times", {PUSH_C, 0, 38 /* PUSH.R */, 1000000}, AMX_ERR_MEMACCESS},
      {"halt with a code", {CONST_PRI, 4, HALT, 77}, 77, 4},
  };
  for (const RunCase &c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder b;
    // Eight cells of zeroed data give the loads and copies a small, known data area to overrun.
    b.data.assign(8, 0);
    // "ok" is added before "f" so that F stays 24 in every case.
    b.Public("ok", {PROC, CONST_PRI, 31, RETN});
    b.Public("f", c.body);
    Machine m;
    ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
    cell ret = 0;
    EXPECT_EQ(m.Call("f", &ret), c.error);
    EXPECT_EQ(ret, c.ret);
    // The machine is usable afterwards, with all its stack.
    EXPECT_EQ(m.amx.stk, m.amx.stp);
    EXPECT_EQ(m.amx.hea, m.amx.hlw);
    // A second public must still run and return 31, which shows the failed run left the machine
    // usable.
    EXPECT_EQ(m.Call("ok", &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, 31);
  }
}

// Images the fuzzer found that once broke the machine; each must load or be
// refused and run without harm.
TEST(PawnHostile, FuzzerFindingsRunSafely) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(VO_SOURCE_DIR) / "pawn" / "tests" / "data";
  int found = 0;
  std::error_code ec;
  // The error_code overloads stop the loop on a missing or unreadable directory instead of
  // throwing.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry &entry = *it;
    // Only .amx files are findings; their .expected files are read beside them.
    if (entry.path().extension() != ".amx")
      continue;
    ++found;
    SCOPED_TRACE(entry.path().filename().string());
    std::vector<unsigned char> file;
    ASSERT_TRUE(vopawn::ReadFileBytes(entry.path().string(), file));
    std::vector<std::string> expected;
    fs::path expectedPath = entry.path();
    expectedPath.replace_extension(".expected");
    ASSERT_TRUE(vopawn::ReadLines(expectedPath.string(), expected));
    // The fixture's output must match the stored .expected lines, which also supply the command
    // lines the fixture runs.
    EXPECT_EQ(vopawn::RunFixture(file, vopawn::CommandLines(expected)), expected);
  }
  // With no stored findings the test is skipped rather than passing on an empty loop.
  if (found == 0)
    GTEST_SKIP() << "no findings stored";
}

} // namespace
