// Heap allocations of native calls: the machine calling a native, and the
// library natives that read or write short strings, take nothing from the
// heap. This executable counts the calls of the global operator new
// (counting_new.h).
#include "counting_new.h"
#include "image_builder.h"

#include <gtest/gtest.h>

using namespace vopawn::test;

namespace {

cell n_add(AMX *, const cell *params) { return params[1] + params[2]; }

const AMX_NATIVE_INFO kTestNatives[] = {{"add", n_add}, {nullptr, nullptr}};

TEST(PawnAllocations, NativeCallsThroughTheMachineAllocateNothing) {
  ImageBuilder b;
  b.natives = {"add", "strlen"};
  const cell text = 0; // data address of "abc", unpacked
  b.data = {'a', 'b', 'c', 0};
  // Each public calls its native three times and returns the last result.
  std::vector<cell> add{PROC};
  std::vector<cell> length{PROC};
  for (int k = 0; k < 3; ++k) {
    add.insert(add.end(), {PUSH_C, 5, PUSH_C, 4, PUSH_C, 8, SYSREQ_C, 0, STACK, 12});
    length.insert(length.end(), {PUSH_C, text, PUSH_C, 4, SYSREQ_C, 1, STACK, 8});
  }
  add.push_back(RETN);
  length.push_back(RETN);
  b.Public("add", add);
  b.Public("length", length);
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&m.amx, amx_StringNatives(), -1), AMX_ERR_NOTFOUND);
  ASSERT_EQ(amx_Register(&m.amx, kTestNatives, -1), AMX_ERR_NONE);
  int addIndex = -1, lengthIndex = -1;
  ASSERT_EQ(amx_FindPublic(&m.amx, "add", &addIndex), AMX_ERR_NONE);
  ASSERT_EQ(amx_FindPublic(&m.amx, "length", &lengthIndex), AMX_ERR_NONE);
  cell ret = 0;
  int err = -1;
  EXPECT_EQ(Allocations([&] { err = amx_Exec(&m.amx, &ret, addIndex); }), 0);
  EXPECT_EQ(err, AMX_ERR_NONE);
  EXPECT_EQ(ret, 9);
  EXPECT_EQ(Allocations([&] { err = amx_Exec(&m.amx, &ret, lengthIndex); }), 0);
  EXPECT_EQ(err, AMX_ERR_NONE);
  EXPECT_EQ(ret, 3);
}

// A machine with heap blocks for the string natives' arguments.
struct Strings : HeapMachine {
  Strings() {
    ImageBuilder b;
    b.Public("run", {PROC, CONST_PRI, 0, RETN});
    b.stackCells = 2048;
    Init(b.Build());
  }
};

AMX_NATIVE Find(const AMX_NATIVE_INFO *table, const std::string &name) {
  for (const AMX_NATIVE_INFO *n = table; n->name != nullptr; ++n)
    if (name == n->name)
      return n->func;
  return nullptr;
}

TEST(PawnAllocations, StringNativesOnShortStringsAllocateNothing) {
  Strings s;
  const cell dest = s.Block(64);
  const std::string thirty = "a text of thirty characters...";
  struct Case {
    const char *name;
    const AMX_NATIVE_INFO *table;
    std::vector<cell> args; // without the count cell
    cell result;
    std::string written; // the text at dest afterwards, or empty to skip
  };
  const Case cases[] = {
      {"strlen", amx_StringNatives(), {s.Text(thirty)}, 30, ""},
      {"strpack", amx_StringNatives(), {dest, s.Text(thirty), 64}, 30, thirty},
      {"strunpack", amx_StringNatives(), {dest, s.Text(thirty, true), 64}, 30, thirty},
      {"strins", amx_StringNatives(), {dest, s.Text("insert"), 2, 64}, 1,
       "a inserttext of thirty characters..."},
      {"strformat",
       amx_StringNatives(),
       {dest, 64, 0, s.Text("%d|%5s|%x|%.2f|%q|%c|%-4d|"), s.Value(-42), s.Text("ab"),
        s.Value(255), s.Value(0x3FC00000), s.Value(1500), s.Value('z'), s.Value(7)},
       1,
       "-42|ab|FF|1.50|1.500|z|7   |"},
      {"strfloat", amx_FloatNatives(), {s.Text("  -12.5e3 and more")}, (cell)0xC6435000, ""},
      {"funcidx", amx_CoreNatives(), {s.Text("run")}, 0, ""},
  };
  // The "strins" case works on what "strunpack" left in dest.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AMX_NATIVE f = Find(c.table, c.name);
    ASSERT_NE(f, nullptr);
    std::vector<cell> params{(cell)c.args.size() * 4};
    params.insert(params.end(), c.args.begin(), c.args.end());
    cell result = 0;
    s.amx.error = AMX_ERR_NONE;
    EXPECT_EQ(Allocations([&] { result = f(&s.amx, params.data()); }), 0);
    EXPECT_EQ(s.amx.error, AMX_ERR_NONE);
    EXPECT_EQ(result, c.result);
    if (!c.written.empty()) {
      EXPECT_EQ(s.Read(dest), c.written);
    }
  }
}

} // namespace
