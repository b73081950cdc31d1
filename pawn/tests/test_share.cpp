// Machines made with amx_Clone: they share the prepared code and tables of
// their image and keep everything else apart.
#include "image_builder.h"

#include "fixture_runner.h"
#include "amxinternal.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace vopawn::test;
namespace fs = std::filesystem;

namespace {

constexpr cell LOAD_ALT = 2;

cell n_same(AMX *, const cell *params) { return params[1]; }
cell n_negate(AMX *, const cell *params) { return -params[1]; }

cell n_sleepy(AMX *amx, const cell *) {
  amx_RaiseError(amx, AMX_ERR_SLEEP);
  return 0;
}

// The machine a native releases while another one runs.
AMX *g_releaseDuringRun = nullptr;

cell n_release(AMX *, const cell *params) {
  if (g_releaseDuringRun != nullptr) {
    EXPECT_EQ(amx_Cleanup(g_releaseDuringRun), AMX_ERR_NONE);
  }
  g_releaseDuringRun = nullptr;
  return params[1];
}

// One global (100 at the start); bump(x) adds x to it and answers what
// native 0 makes of the sum; nap() sleeps in native 1.
std::vector<unsigned char> CounterImage() {
  ImageBuilder b;
  b.natives = {"tell", "nap"};
  b.data = {100};
  b.Public("bump", {PROC, LOAD_S_PRI, 12, LOAD_ALT, 0, ADD, STOR_PRI, 0, PUSH_PRI, PUSH_C, 4,
                    SYSREQ_C, 0, STACK, 8, RETN});
  b.Public("nap", {PROC, PUSH_C, 0, SYSREQ_C, 1, STACK, 4, CONST_PRI, 9, RETN});
  return b.Build();
}

cell Bump(AMX *amx, cell by, int *err = nullptr) {
  cell ret = 0;
  int index = -1;
  EXPECT_EQ(amx_FindPublic(amx, "bump", &index), AMX_ERR_NONE);
  EXPECT_EQ(amx_Push(amx, by), AMX_ERR_NONE);
  const int e = amx_Exec(amx, &ret, index);
  if (err != nullptr)
    *err = e;
  else
    EXPECT_EQ(e, AMX_ERR_NONE);
  return ret;
}

struct Clone {
  AMX amx;
  Clone() { std::memset(&amx, 0, sizeof amx); }
  ~Clone() { amx_Cleanup(&amx); }
  int Call(const char *name, cell *ret) {
    int index;
    if (amx_FindPublic(&amx, name, &index) != AMX_ERR_NONE)
      return -1;
    return amx_Exec(&amx, ret, index);
  }
};

TEST(PawnClone, MachinesOfOneImageShareTheCodeAndKeepTheRestApart) {
  Machine a;
  ASSERT_EQ(a.Init(CounterImage()), AMX_ERR_NONE);
  Clone b;
  ASSERT_EQ(amx_Clone(&b.amx, &a.amx), AMX_ERR_NONE);
  EXPECT_EQ(b.amx.image->program, a.amx.image->program);
  EXPECT_NE(b.amx.data, a.amx.data);
  EXPECT_EQ(b.amx.base, a.amx.base);

  // Natives: each machine binds its own.
  const AMX_NATIVE_INFO same[] = {{"tell", n_same}, {"nap", n_sleepy}, {nullptr, nullptr}};
  const AMX_NATIVE_INFO negate[] = {{"tell", n_negate}, {"nap", n_sleepy}, {nullptr, nullptr}};
  int err = AMX_ERR_NONE;
  Bump(&b.amx, 1, &err);
  EXPECT_EQ(err, AMX_ERR_NOTFOUND);
  ASSERT_EQ(amx_Register(&a.amx, same, -1), AMX_ERR_NONE);
  Bump(&b.amx, 1, &err);
  EXPECT_EQ(err, AMX_ERR_NOTFOUND);
  ASSERT_EQ(amx_Register(&b.amx, negate, -1), AMX_ERR_NONE);

  // Data: each machine its own global.
  EXPECT_EQ(Bump(&a.amx, 5), 105);
  EXPECT_EQ(Bump(&b.amx, 1), -101);
  EXPECT_EQ(Bump(&a.amx, 5), 110);

  // Heap, stack and registers: what one is given the other does not see.
  const cell heaB = b.amx.hea, stkB = b.amx.stk;
  cell addr;
  cell *phys;
  ASSERT_EQ(amx_Allot(&a.amx, 8, &addr, &phys), AMX_ERR_NONE);
  ASSERT_EQ(amx_Push(&a.amx, 3), AMX_ERR_NONE);
  EXPECT_EQ(b.amx.hea, heaB);
  EXPECT_EQ(b.amx.stk, stkB);
  EXPECT_EQ(b.amx.paramcount, 0);
  cell ret = 0;
  ASSERT_EQ(a.Call("bump", &ret), AMX_ERR_NONE); // takes the 3 pushed
  EXPECT_EQ(ret, 113);
  EXPECT_EQ(amx_Release(&a.amx, addr), AMX_ERR_NONE);
  EXPECT_EQ(a.amx.hea, heaB);

  // Suspension: only the machine that went to sleep can go on.
  int nap;
  ASSERT_EQ(amx_FindPublic(&a.amx, "nap", &nap), AMX_ERR_NONE);
  EXPECT_EQ(amx_Exec(&a.amx, nullptr, nap), AMX_ERR_SLEEP);
  EXPECT_EQ(amx_Exec(&b.amx, nullptr, AMX_EXEC_CONT), AMX_ERR_INDEX);
  EXPECT_EQ(Bump(&b.amx, 1), -102);
  EXPECT_EQ(amx_Exec(&a.amx, &ret, AMX_EXEC_CONT), AMX_ERR_NONE);
  EXPECT_EQ(ret, 9);

  // A clone made now starts from the image's data, with the natives its
  // source has bound.
  Clone c;
  ASSERT_EQ(amx_Clone(&c.amx, &a.amx), AMX_ERR_NONE);
  EXPECT_EQ(Bump(&c.amx, 0), 100);
  EXPECT_EQ(Bump(&a.amx, 0), 113);
}

TEST(PawnClone, ReleasingOneMachineLeavesTheOthersRunning) {
  ImageBuilder b;
  b.natives = {"release"};
  b.data = {7};
  b.Public("f", {PROC, LOAD_PRI, 0, PUSH_PRI, PUSH_C, 4, SYSREQ_C, 0, STACK, 8,
                 LOAD_ALT, 0, ADD, STOR_PRI, 0, RETN});
  const AMX_NATIVE_INFO natives[] = {{"release", n_release}, {nullptr, nullptr}};
  auto first = std::make_unique<Machine>();
  ASSERT_EQ(first->Init(b.Build()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&first->amx, natives, -1), AMX_ERR_NONE);
  Clone second;
  ASSERT_EQ(amx_Clone(&second.amx, &first->amx), AMX_ERR_NONE);

  // The machine amx_Init made goes while its clone runs; the clone runs on,
  // and again afterwards.
  g_releaseDuringRun = &first->amx;
  cell ret = 0;
  ASSERT_EQ(second.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 14);
  EXPECT_EQ(first->amx.image, nullptr);
  first.reset();
  ASSERT_EQ(second.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 28);

  // The program lives on in the clone: a clone of the clone runs it too.
  Clone third;
  ASSERT_EQ(amx_Clone(&third.amx, &second.amx), AMX_ERR_NONE);
  ASSERT_EQ(third.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 14);
  EXPECT_EQ(amx_Cleanup(&second.amx), AMX_ERR_NONE);
  ASSERT_EQ(third.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 28);
}

TEST(PawnClone, RefusesMissingAndInitialisedMachines) {
  Machine loaded;
  ASSERT_EQ(loaded.Init(CounterImage()), AMX_ERR_NONE);
  AMX blank;
  std::memset(&blank, 0, sizeof blank);
  Clone taken;
  ASSERT_EQ(amx_Clone(&taken.amx, &loaded.amx), AMX_ERR_NONE);
  struct Case {
    const char *what;
    AMX *clone, *source;
    int error;
  };
  Clone fresh;
  const Case cases[] = {
      {"no clone", nullptr, &loaded.amx, AMX_ERR_PARAMS},
      {"no source", &fresh.amx, nullptr, AMX_ERR_PARAMS},
      {"source not initialised", &fresh.amx, &blank, AMX_ERR_INIT},
      {"clone initialised", &taken.amx, &loaded.amx, AMX_ERR_INIT},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(amx_Clone(c.clone, c.source), c.error);
  }
  EXPECT_EQ(fresh.amx.image, nullptr);
  EXPECT_EQ(fresh.amx.data, nullptr);
  EXPECT_EQ(amx_Init(&taken.amx, loaded.image.data()), AMX_ERR_INIT);
}

// A clone runs every compiled fixture exactly as a machine of its own does,
// after the machine it was cloned from ran the same commands and was
// released.
TEST(PawnClone, RunsTheFixturesAsAmxInitDoes) {
  int checked = 0;
  for (const auto &entry : fs::directory_iterator(std::string(VO_SHARED_DIR) + "/fixtures/pawn")) {
    if (entry.path().extension() != ".amx")
      continue;
    fs::path expectedPath = entry.path();
    expectedPath.replace_extension(".expected");
    std::vector<unsigned char> file;
    std::vector<std::string> expected;
    if (!vopawn::ReadFileBytes(entry.path().string(), file) ||
        !vopawn::ReadLines(expectedPath.string(), expected))
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    vopawn::FixtureOptions options;
    options.cloned = true;
    EXPECT_EQ(vopawn::RunFixture(file, vopawn::CommandLines(expected), options), expected);
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

} // namespace
