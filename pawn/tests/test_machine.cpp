// The machine's host interface: runs, refusals, nesting, suspension,
// registration and user data.
#include "image_builder.h"

#include "fixture_runner.h"
#include "amxinternal.h"

#include <gtest/gtest.h>

using namespace vopawn::test;

namespace {

std::string Fixture(const std::string &name) {
  return std::string(VO_SHARED_DIR) + "/fixtures/pawn/" + name;
}

cell n_fail(AMX *amx, const cell *params) {
  amx_RaiseError(amx, params[1]);
  return 0;
}

cell n_one(AMX *, const cell *) { return 1; }
cell n_two(AMX *, const cell *) { return 2; }

cell n_sleepy(AMX *amx, const cell *) {
  amx_RaiseError(amx, AMX_ERR_SLEEP);
  return 77;
}

// nest(index, argument): runs public `index` nested with one argument.
cell n_nest(AMX *amx, const cell *params) {
  cell ret = 0;
  int err = amx_Push(amx, params[2]);
  if (err == AMX_ERR_NONE)
    err = amx_Exec(amx, &ret, params[1]);
  return err == AMX_ERR_NONE ? ret : -(1000 + err);
}

const AMX_NATIVE_INFO kNatives[] = {
    {"fail", n_fail}, {"sleepy", n_sleepy}, {"nest", n_nest}, {"one", n_one},
    {nullptr, nullptr},
};

// A public that calls native `index` with the given arguments and returns
// its result.
std::vector<cell> CallNative(cell index, std::vector<cell> args) {
  std::vector<cell> c{PROC};
  for (size_t i = args.size(); i-- > 0;)
    c.insert(c.end(), {PUSH_C, args[i]});
  c.insert(c.end(), {PUSH_C, (cell)args.size() * 4, SYSREQ_C, index, STACK,
                     (cell)args.size() * 4 + 4, RETN});
  return c;
}

// An image whose public `name` calls the one native `native` without
// arguments.
std::vector<unsigned char> OneNativeCall(const char *native, const char *name) {
  ImageBuilder b;
  b.natives = {native};
  b.Public(name, CallNative(0, {}));
  return b.Build();
}

TEST(PawnMachine, EarlyRefusalTakesPushedArgumentsOffTheStack) {
  Machine m;
  ASSERT_EQ(m.Init(OneNativeCall("not_provided", "f")), AMX_ERR_NONE);
  EXPECT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NOTFOUND);
  const cell top = m.amx.stk;
  // A host that keeps calling a script with a missing native must not use
  // its stack up: every refused run gives the arguments back.
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(amx_Push(&m.amx, 1), AMX_ERR_NONE);
    ASSERT_EQ(amx_Push(&m.amx, 2), AMX_ERR_NONE);
    ASSERT_EQ(amx_Exec(&m.amx, nullptr, 0), AMX_ERR_NOTFOUND);
  }
  EXPECT_EQ(m.amx.stk, top);
  EXPECT_EQ(m.amx.paramcount, 0);

  EXPECT_EQ(amx_Register(&m.amx, amx_NativeInfo("not_provided", n_one), 1), AMX_ERR_NONE);
  ASSERT_EQ(amx_Push(&m.amx, 5), AMX_ERR_NONE);
  EXPECT_EQ(amx_Exec(&m.amx, nullptr, 7), AMX_ERR_INDEX);
  EXPECT_EQ(amx_Exec(&m.amx, nullptr, -3), AMX_ERR_INDEX);
  EXPECT_EQ(amx_Exec(&m.amx, nullptr, AMX_EXEC_MAIN), AMX_ERR_INDEX); // no main
  EXPECT_EQ(m.amx.stk, top);
  cell ret = 0;
  EXPECT_EQ(amx_Exec(&m.amx, &ret, 0), AMX_ERR_NONE);
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(m.amx.stk, top);
}

TEST(PawnMachine, StackOverflowRestoresTheStack) {
  std::vector<unsigned char> file;
  ASSERT_TRUE(vopawn::ReadFileBytes(Fixture("errors.d1.amx"), file));
  Machine m;
  ASSERT_EQ(m.Init(file), AMX_ERR_NONE);
  amx_FloatInit(&m.amx);
  amx_StringInit(&m.amx);
  amx_CoreInit(&m.amx);
  amx_Register(&m.amx, amx_NativeInfo("trace", n_one), 1);
  const cell stk = m.amx.stk, hea = m.amx.hea;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(m.Call("overflow"), AMX_ERR_STACKERR);
    EXPECT_EQ(m.amx.stk, stk);
    EXPECT_EQ(m.amx.hea, hea);
    cell ret = 0;
    EXPECT_EQ(m.Call("fixedafter", &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, 6);
  }
}

TEST(PawnMachine, FailingNestedRunLeavesTheOuterRunAlone) {
  ImageBuilder b;
  b.natives = {"fail", "nest"};
  b.Public("inner", CallNative(0, {10})); // index 0: raises error 10
  b.Public("outer", CallNative(1, {0, 3}));
  b.Public("twice", CallNative(1, {2, 4})); // nests "twice" until the stack ends
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NONE);
  const cell stk = m.amx.stk;
  cell ret = 0;
  EXPECT_EQ(m.Call("outer", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, -1010);
  EXPECT_EQ(m.amx.stk, stk);
  // Deep nesting ends with a stack error in the innermost run; every outer
  // run goes on and returns normally.
  EXPECT_EQ(m.Call("twice", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, -1003);
  EXPECT_EQ(m.amx.stk, stk);
}

TEST(PawnMachine, NativeSleepSuspendsAndContinues) {
  ImageBuilder b;
  b.natives = {"sleepy", "fail"};
  b.Public("nap", CallNative(0, {}));
  b.Public("fails", {PROC, PUSH_C, 10, PUSH_C, 4, SYSREQ_C, 1, CONST_PRI, 1, RETN});
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NONE);
  cell ret = -5;
  EXPECT_EQ(m.Call("nap", &ret), AMX_ERR_SLEEP);
  EXPECT_EQ(ret, -5); // a native's sleep does not store a return value
  // Another public in between (here one that fails) does not disturb the
  // suspended run.
  EXPECT_EQ(m.Call("fails"), AMX_ERR_NATIVE);
  EXPECT_EQ(amx_Exec(&m.amx, &ret, AMX_EXEC_CONT), AMX_ERR_NONE);
  EXPECT_EQ(ret, 77);
  EXPECT_EQ(m.amx.stk, m.amx.stp);
  // Nothing is suspended any more: a continue is refused and harms nothing.
  ASSERT_EQ(amx_Push(&m.amx, 1), AMX_ERR_NONE);
  EXPECT_EQ(amx_Exec(&m.amx, &ret, AMX_EXEC_CONT), AMX_ERR_INDEX);
  EXPECT_EQ(m.amx.stk, m.amx.stp);
  EXPECT_EQ(m.Call("nap", &ret), AMX_ERR_SLEEP);
}

TEST(PawnMachine, RegisterBindsTheFirstTableAndRowOfAName) {
  const AMX_NATIVE_INFO one[] = {{"answer", n_one}, {"answer", n_two}, {nullptr, nullptr}};
  const AMX_NATIVE_INFO two[] = {{"answer", n_two}, {nullptr, nullptr}};
  const AMX_NATIVE_INFO other[] = {{"x", n_two}, {"answer", n_two}, {nullptr, nullptr}};
  Machine m;
  ASSERT_EQ(m.Init(OneNativeCall("answer", "f")), AMX_ERR_NONE);
  EXPECT_EQ(amx_Register(&m.amx, other, 1), AMX_ERR_NOTFOUND); // only the first row
  EXPECT_EQ(amx_Register(&m.amx, one, -1), AMX_ERR_NONE);
  EXPECT_EQ(amx_Register(&m.amx, two, -1), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(m.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 1);
}

cell n_three(AMX *, const cell *) { return 3; }

// Registration over a table of cases: the image's natives, then lists
// registered one after the other (with their row counts), the result of
// each, and what every native answers afterwards (0: still unbound).
struct RegisterCase {
  const char *what;
  std::vector<std::string> natives;
  std::vector<std::pair<std::vector<AMX_NATIVE_INFO>, int>> lists;
  std::vector<int> results;
  std::vector<cell> answers;
};

TEST(PawnMachine, RegisterBindsByExactNameFirstRowFirst) {
  const std::vector<RegisterCase> cases = {
      {"rows in any order bind their names", {"a", "b"},
       {{{{"b", n_two}, {"a", n_one}, {nullptr, nullptr}}, -1}}, {AMX_ERR_NONE}, {1, 2}},
      {"a name standing twice in the image binds both", {"a", "a"},
       {{{{"a", n_three}, {nullptr, nullptr}}, -1}}, {AMX_ERR_NONE}, {3, 3}},
      {"a prefix, a longer name or another case is not the name", {"answer"},
       {{{{"answe", n_one}, {"Answer", n_one}, {"answers", n_one}, {nullptr, nullptr}}, -1},
        {{{"answer", n_two}, {nullptr, nullptr}}, -1}},
       {AMX_ERR_NOTFOUND, AMX_ERR_NONE}, {2}},
      {"names alike in length and first and last letter", {"axxb", "ayyb", "ab", "b"},
       {{{{"ayyb", n_two}, {"axyb", n_three}, {"axxb", n_one}, {"b", n_three}, {"ab", n_two},
          {nullptr, nullptr}}, -1}},
       {AMX_ERR_NONE}, {1, 2, 2, 3}},
      {"a native bound stays bound; the rest bind later", {"a", "b"},
       {{{{"a", n_one}, {nullptr, nullptr}}, -1},
        {{{"b", n_three}, {"a", n_two}, {nullptr, nullptr}}, -1}},
       {AMX_ERR_NOTFOUND, AMX_ERR_NONE}, {1, 3}},
      {"a count takes that many rows, -1 runs to the empty row", {"a", "b"},
       {{{{"a", n_one}, {"b", n_two}, {nullptr, nullptr}}, 1},
        {{{"a", n_three}, {"b", n_two}, {nullptr, nullptr}}, 0},
        {{{"a", n_three}, {"b", n_three}, {"c", n_one}, {nullptr, nullptr}}, -1}},
       {AMX_ERR_NOTFOUND, AMX_ERR_NOTFOUND, AMX_ERR_NONE}, {1, 3}},
      {"a row without a function still takes its name", {"a"},
       {{{{"a", nullptr}, {"a", n_one}, {nullptr, nullptr}}, -1},
        {{{"a", n_two}, {nullptr, nullptr}}, -1}},
       {AMX_ERR_NOTFOUND, AMX_ERR_NONE}, {2}},
      {"no list binds nothing", {"a"}, {{{}, -1}}, {AMX_ERR_NOTFOUND}, {0}},
  };
  for (const RegisterCase &c : cases) {
    SCOPED_TRACE(c.what);
    ImageBuilder b;
    b.natives = c.natives;
    for (size_t i = 0; i < c.natives.size(); ++i)
      b.Public("f" + std::to_string(i), CallNative((cell)i, {}));
    Machine m;
    ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
    for (size_t l = 0; l < c.lists.size(); ++l) {
      const auto &[rows, number] = c.lists[l];
      EXPECT_EQ(amx_Register(&m.amx, rows.empty() ? nullptr : rows.data(), number), c.results[l])
          << "list " << l;
    }
    for (size_t i = 0; i < c.natives.size(); ++i) {
      AMX_NATIVE bound = m.amx.image->nativeFuncs[i];
      cell answer = bound ? bound(&m.amx, nullptr) : 0;
      EXPECT_EQ(answer, c.answers[i]) << "native " << i << " " << c.natives[i];
      // The host asks which natives stay unbound.
      EXPECT_EQ(amx_NativeBound(&m.amx, (int)i), c.answers[i] ? AMX_ERR_NONE : AMX_ERR_NOTFOUND)
          << "native " << i << " " << c.natives[i];
    }
    EXPECT_EQ(amx_NativeBound(&m.amx, -1), AMX_ERR_INDEX);
    EXPECT_EQ(amx_NativeBound(&m.amx, (int)c.natives.size()), AMX_ERR_INDEX);
  }
  AMX none{};
  EXPECT_EQ(amx_NativeBound(&none, 0), AMX_ERR_INIT);
}

TEST(PawnMachine, RegisterBindsManyNativesFromLongLists) {
  // More natives than fit a small table, a list of their names backwards
  // with names that are not asked for between them.
  ImageBuilder b;
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i)
    names.push_back("native" + std::to_string(i));
  b.natives = names;
  b.Public("f", CallNative(0, {}));
  std::vector<AMX_NATIVE_INFO> rows;
  std::vector<std::string> others;
  for (int i = 0; i < 300; ++i)
    others.push_back("other" + std::to_string(i));
  for (int i = 299; i >= 0; --i) {
    rows.push_back({others[(size_t)i].c_str(), n_three});
    if (i != 7)
      rows.push_back({names[(size_t)i].c_str(), i % 2 ? n_one : n_two});
  }
  rows.push_back({nullptr, nullptr});
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  EXPECT_EQ(amx_Register(&m.amx, rows.data(), -1), AMX_ERR_NOTFOUND);
  for (int i = 0; i < 300; ++i) {
    AMX_NATIVE bound = m.amx.image->nativeFuncs[(size_t)i];
    EXPECT_EQ(bound, i == 7 ? nullptr : i % 2 ? n_one : n_two) << names[(size_t)i];
  }
  EXPECT_EQ(amx_Register(&m.amx, amx_NativeInfo("native7", n_three), 1), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(m.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 2);
}

int g_hookResult = 0;
cell g_hookCip = -1;
int Hook(AMX *amx) {
  g_hookCip = amx->cip;
  return g_hookResult;
}

TEST(PawnMachine, DebugHookContinuesAbortsOrSuspends) {
  ImageBuilder b;
  cell f = b.Public("f", {PROC, BREAK, CONST_PRI, 9, RETN});
  Machine m;
  amx_SetDebugHook(&m.amx, Hook); // may be set before amx_Init
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  cell ret = 0;
  g_hookResult = 0;
  EXPECT_EQ(m.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 9);
  EXPECT_EQ(g_hookCip, f + 8); // just past the BREAK
  g_hookResult = 27;
  EXPECT_EQ(m.Call("f", &ret), 27);
  EXPECT_EQ(m.amx.stk, m.amx.stp);
  g_hookResult = AMX_ERR_SLEEP;
  ret = 0;
  EXPECT_EQ(m.Call("f", &ret), AMX_ERR_SLEEP);
  g_hookResult = 0;
  EXPECT_EQ(amx_Exec(&m.amx, &ret, AMX_EXEC_CONT), AMX_ERR_NONE);
  EXPECT_EQ(ret, 9);
}

TEST(PawnMachine, UserDataHasFourSlots) {
  AMX amx;
  std::memset(&amx, 0, sizeof amx);
  int a, b;
  void *p = nullptr;
  EXPECT_EQ(amx_GetUserData(&amx, 1, &p), AMX_ERR_USERDATA);
  for (long tag = 1; tag <= 4; ++tag)
    EXPECT_EQ(amx_SetUserData(&amx, tag, &a), AMX_ERR_NONE);
  EXPECT_EQ(amx_SetUserData(&amx, 2, &b), AMX_ERR_NONE); // replaces
  EXPECT_EQ(amx_SetUserData(&amx, 5, &b), AMX_ERR_INDEX);
  EXPECT_EQ(amx_GetUserData(&amx, 2, &p), AMX_ERR_NONE);
  EXPECT_EQ(p, &b);
  EXPECT_EQ(amx_GetUserData(&amx, 5, &p), AMX_ERR_USERDATA);
  EXPECT_EQ(AMX_USERTAG('a', 'b', 'c', 'd'), 0x64636261L);
}

TEST(PawnMachine, InitRefusesASecondInitAndFlagsReadTheHeader) {
  ImageBuilder b;
  b.flags = AMX_FLAG_NOCHECKS;
  Machine m;
  uint16_t flags = 1;
  EXPECT_EQ(amx_Flags(&m.amx, &flags), AMX_ERR_INIT);
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  EXPECT_EQ(amx_Init(&m.amx, m.image.data()), AMX_ERR_INIT);
  EXPECT_EQ(amx_Flags(&m.amx, &flags), AMX_ERR_NONE);
  EXPECT_EQ(flags, AMX_FLAG_NOCHECKS);
  EXPECT_NE(m.amx.flags & AMX_FLAG_NTVREG, 0); // no natives to bind
}

TEST(PawnMachine, LoadsTheOldFormatWithInlineNames) {
  ImageBuilder b;
  b.inlineNames = true;
  b.natives = {"one"};
  b.data = {5, 6};
  b.pubvars = {{"a_rather_long_variable_name", 4}};
  b.Public("first", CallNative(0, {}));
  b.Public("second", {PROC, LOAD_PRI, 4, RETN});
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(m.Call("second", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 6);
  EXPECT_EQ(m.Call("first", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 1);
  char name[sNAMEMAX + 1];
  cell addr = 0;
  ASSERT_EQ(amx_GetPubVar(&m.amx, 0, name, &addr), AMX_ERR_NONE);
  EXPECT_STREQ(name, "a_rather_long_varia"); // 19 characters inline
  EXPECT_EQ(addr, 4);
  EXPECT_EQ(amx_FindPubVar(&m.amx, "a_rather_long_varia", &addr), AMX_ERR_NONE);
}

cell n_cleanup(AMX *amx, const cell *) { return amx_Cleanup(amx); }

TEST(PawnMachine, ReloadAfterCleanupAndNoCleanupWhileRunning) {
  std::vector<unsigned char> file = OneNativeCall("cleanup", "f");
  Machine m;
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(m.Init(file), AMX_ERR_NONE);
    ASSERT_EQ(amx_Register(&m.amx, amx_NativeInfo("cleanup", n_cleanup), 1), AMX_ERR_NONE);
    cell ret = 0;
    EXPECT_EQ(m.Call("f", &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, AMX_ERR_GENERAL); // the running machine stays
    EXPECT_EQ(amx_Cleanup(&m.amx), AMX_ERR_NONE);
    EXPECT_EQ(amx_Exec(&m.amx, &ret, 0), AMX_ERR_INIT);
    std::memset(&m.amx, 0, sizeof m.amx); // what the host does before a reload
  }
}

TEST(PawnMachine, ErrorTexts) {
  EXPECT_STREQ(amx_StrError(0), "(none)");
  EXPECT_STREQ(amx_StrError(3), "Stack/heap collision (insufficient stack size)");
  EXPECT_STREQ(amx_StrError(13), "(reserved)");
  EXPECT_STREQ(amx_StrError(25), "Parameter error");
  EXPECT_STREQ(amx_StrError(27), "General error (unknown or unspecific error)");
  EXPECT_STREQ(amx_StrError(29), "(unknown)");
  EXPECT_STREQ(amx_StrError(-1), "(unknown)");
}

TEST(PawnMachine, HeapBlocksAndPushes) {
  ImageBuilder b;
  b.stackCells = 64;
  b.Public("f", {PROC, LOAD_S_PRI, 12, RETN});
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  cell addr, *phys;
  // 64 cells of heap and stack together, 16 of them kept as margin.
  EXPECT_EQ(amx_Allot(&m.amx, 49, &addr, &phys), AMX_ERR_MEMORY);
  EXPECT_EQ(amx_Allot(&m.amx, -1, &addr, &phys), AMX_ERR_MEMORY);
  ASSERT_EQ(amx_Allot(&m.amx, 8, &addr, &phys), AMX_ERR_NONE);
  EXPECT_EQ(addr, m.amx.hlw);
  const cell values[] = {7, 8, 9};
  cell array, *copy;
  ASSERT_EQ(amx_PushArray(&m.amx, &array, &copy, values, 3), AMX_ERR_NONE);
  EXPECT_EQ(copy[2], 9);
  cell second;
  ASSERT_EQ(amx_PushString(&m.amx, &second, nullptr, "abc", 0, 0), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(m.Call("f", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, second); // the last pushed address is the first argument
  EXPECT_EQ(m.amx.hea, second + 16); // heap blocks stay after the run
  amx_Release(&m.amx, second);
  amx_Release(&m.amx, array);
  amx_Release(&m.amx, addr);
  EXPECT_EQ(m.amx.hea, m.amx.hlw);
  int pushed = 0;
  while (amx_Push(&m.amx, 1) == AMX_ERR_NONE)
    ++pushed;
  // Each push needs 16 cells of margin above the heap; the top cell is the
  // sentinel and never pushed to.
  EXPECT_EQ(pushed, (m.amx.stp - 64) / 4 + 1);
}

// Arguments pushed in one block leave the machine as the same pushes made
// one by one leave it, the first argument pushed last, however little room
// the stack has left: every error, cell, stack top and count alike.
TEST(PawnMachine, PushArgsLeavesWhatPushesOneByOneLeave) {
  ImageBuilder b;
  b.stackCells = 64;
  b.Public("first", {PROC, LOAD_S_PRI, 12, RETN});
  b.Public("fifth", {PROC, LOAD_S_PRI, 28, RETN});
  const std::vector<unsigned char> image = b.Build();
  const cell args[] = {11, -22, 33, 0x7FFFFFFF, 55};
  struct Case {
    int count;
    int room; // cells of stack above the heap's margin before the pushes
  };
  const Case cases[] = {{5, 40}, {5, 4}, {5, 3}, {5, 1}, {5, 0}, {5, -1},
                        {1, 0}, {1, -1}, {0, 10}, {0, -1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " arguments, room " << c.room);
    Machine one, block;
    ASSERT_EQ(one.Init(image), AMX_ERR_NONE);
    ASSERT_EQ(block.Init(image), AMX_ERR_NONE);
    const cell top = one.amx.stk;
    for (Machine *m : {&one, &block})
      m->amx.hea = m->amx.stk - 64 - c.room * 4;
    int oneError = AMX_ERR_NONE;
    for (int i = c.count - 1; i >= 0; --i) {
      const int e = amx_Push(&one.amx, args[i]);
      if (oneError == AMX_ERR_NONE)
        oneError = e;
    }
    EXPECT_EQ(amx_PushArgs(&block.amx, args, c.count), oneError);
    EXPECT_EQ(block.amx.stk, one.amx.stk);
    EXPECT_EQ(block.amx.paramcount, one.amx.paramcount);
    for (cell at = one.amx.stk; at < top; at += 4)
      EXPECT_EQ(amx_ReadCell(block.amx.data + at), amx_ReadCell(one.amx.data + at)) << at;
  }
  // Pushed whole, the block is the run's parameters in order.
  Machine m;
  ASSERT_EQ(m.Init(image), AMX_ERR_NONE);
  const std::pair<const char *, cell> reads[] = {{"first", 11}, {"fifth", 55}};
  for (const auto &[name, expected] : reads) {
    ASSERT_EQ(amx_PushArgs(&m.amx, args, 5), AMX_ERR_NONE);
    cell ret = 0;
    EXPECT_EQ(m.Call(name, &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, expected) << name;
  }
  AMX bare;
  std::memset(&bare, 0, sizeof bare);
  EXPECT_EQ(amx_PushArgs(&bare, args, 5), AMX_ERR_INIT);
}

} // namespace
