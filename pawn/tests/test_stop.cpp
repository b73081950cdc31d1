// The host's stop flag: a raised flag ends a run at its next taken jump
// back, call, return or native's return with the machine's own error, every
// nested run with it; a lowered flag changes nothing.
#include "image_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <vector>

using namespace vopawn::test;

namespace {

// Opcodes beyond those the image builder names.
enum : cell { POP_ALT = 43, CALL_PRI = 50, JEQ = 55, JSLESS = 61, JSGEQ = 64, INC = 109 };

// A function body whose code addresses are known before it is added: the
// builder's code ends at `base`.
struct Body {
  explicit Body(const ImageBuilder &b) : base((cell)b.code.size() * 4) {}
  cell Here() const { return base + (cell)cells.size() * 4; }
  Body &Put(std::initializer_list<cell> more) {
    cells.insert(cells.end(), more);
    return *this;
  }
  // A cell to fill in later with Patch.
  size_t Hole() {
    cells.push_back(0);
    return cells.size() - 1;
  }
  void Patch(size_t at, cell value) { cells[at] = value; }
  cell base;
  std::vector<cell> cells;
};

constexpr cell Rounds = 100;

// The loop's head: global 0 counts the rounds; the run leaves the loop for
// `out` once it reached Rounds.
size_t CountedHead(Body &f) {
  f.Put({INC, 0, LOAD_PRI, 0, CONST_ALT, Rounds, JSGEQ});
  return f.Hole();
}

// The loop's tail: global 0 returned.
void CountedTail(Body &f, size_t exit) {
  f.Patch(exit, f.Here());
  f.Put({LOAD_PRI, 0, RETN});
}

// A public "loop" that runs Rounds rounds, going back by `back` (the code
// of the transfer to `top`; it may use `f` for addresses).
using BackEdge = void (*)(Body &f, cell top);

std::vector<unsigned char> CountedLoop(BackEdge back) {
  ImageBuilder b;
  b.data = {0, 0};
  Body f(b);
  f.Put({PROC});
  const cell top = f.Here();
  const size_t exit = CountedHead(f);
  back(f, top);
  CountedTail(f, exit);
  b.Public("loop", f.cells);
  return b.Build();
}

// The same loop as the public at code address 0, in an image that holds
// no HALT there: the loop's top is address 0, and its end is a HALT of its
// own (a return would go to address 0, into the loop again).
std::vector<unsigned char> CountedLoopAtZero(BackEdge back) {
  ImageBuilder b;
  b.code.clear();
  b.data = {0, 0};
  Body f(b);
  const cell top = f.Here();
  const size_t exit = CountedHead(f);
  back(f, top);
  f.Patch(exit, f.Here());
  f.Put({LOAD_PRI, 0, HALT, 0});
  b.Public("loop", f.cells);
  return b.Build();
}

// Ways back to `top` through an address computed at run time.
void ByJumpPri(Body &f, cell top) { f.Put({CONST_PRI, top, JUMP_PRI}); }
void BySctrl6(Body &f, cell top) { f.Put({CONST_PRI, top, SCTRL, 6}); }
// A return to `top` pushed with the frame RET or RETN pops first (RETN
// then drops the argument bytes pushed before: none).
void ByRet(Body &f, cell top) { f.Put({PUSH_C, top, LCTRL, 5, PUSH_PRI, RET}); }
void ByRetn(Body &f, cell top) { f.Put({PUSH_C, 0, PUSH_C, top, LCTRL, 5, PUSH_PRI, RETN}); }
// Each round leaves its return address on the stack; the HALT at the end
// drops them.
void ByCallPri(Body &f, cell top) { f.Put({CONST_PRI, top, CALL_PRI}); }

// The same rounds made by a function calling itself; `lead` cells come
// before its PROC (a BREAK keeps the call from being joined to the PROC).
std::vector<unsigned char> CountedRecursion(std::vector<cell> lead) {
  ImageBuilder b;
  b.data = {0, 0};
  Body f(b);
  const cell self = f.Here();
  f.cells = lead;
  f.Put({PROC});
  const size_t exit = CountedHead(f);
  f.Put({PUSH_C, 0, CALL, self});
  CountedTail(f, exit);
  b.Public("loop", f.cells);
  return b.Build();
}

struct LoopShape {
  const char *name;
  std::vector<unsigned char> image;
};

std::vector<LoopShape> LoopShapes() {
  return {
      {"jump", CountedLoop([](Body &f, cell top) { f.Put({JUMP, top}); })},
      {"jump joined to the stack step before it",
       CountedLoop([](Body &f, cell top) { f.Put({STACK, 0, JUMP, top}); })},
      {"conditional jump",
       CountedLoop([](Body &f, cell top) { f.Put({LOAD_PRI, 0, CONST_ALT, 0, JSGEQ, top}); })},
      // The frame cell at 8 holds the argument bytes: none.
      {"conditional jump joined to the loads before it",
       CountedLoop([](Body &f, cell top) { f.Put({LOAD_S_PRI, 8, CONST_ALT, 0, JSGEQ, top}); })},
      {"conditional jump joined to the loads before it, after a BREAK",
       CountedLoop([](Body &f, cell top) { f.Put({BREAK, LOAD_S_PRI, 8, CONST_ALT, 0, JSGEQ, top}); })},
      {"conditional jump joined to the pop before it",
       CountedLoop([](Body &f, cell top) { f.Put({PUSH_PRI, POP_ALT, JEQ, top}); })},
      {"switch",
       CountedLoop([](Body &f, cell top) {
         f.Put({CONST_PRI, 1, SWITCH});
         const size_t table = f.Hole();
         f.Patch(table, f.Here());
         f.Put({CASETBL, 1});
         const size_t fallback = f.Hole();
         f.Put({1, top});
         f.Patch(fallback, f.Here());
       })},
      {"jump.pri", CountedLoop(ByJumpPri)},
      {"sctrl 6", CountedLoop(BySctrl6)},
      {"ret to an address pushed", CountedLoop(ByRet)},
      {"retn to an address pushed", CountedLoop(ByRetn)},
      // Address 0 is where a run's outermost return goes; here it holds
      // the loop, not a HALT.
      {"jump.pri to address 0", CountedLoopAtZero(ByJumpPri)},
      {"sctrl 6 to address 0", CountedLoopAtZero(BySctrl6)},
      {"ret to address 0 pushed", CountedLoopAtZero(ByRet)},
      {"retn to address 0 pushed", CountedLoopAtZero(ByRetn)},
      {"call.pri of address 0", CountedLoopAtZero(ByCallPri)},
      {"call of a function starting with PROC", CountedRecursion({})},
      {"call of a function starting with BREAK", CountedRecursion({BREAK})},
  };
}

cell Global(Machine &m, cell address) {
  cell *p = nullptr;
  EXPECT_EQ(amx_GetAddr(&m.amx, address, &p), AMX_ERR_NONE);
  return p ? amx_GetCell(p, 0) : -1;
}

void SetGlobal(Machine &m, cell address, cell value) {
  cell *p = nullptr;
  ASSERT_EQ(amx_GetAddr(&m.amx, address, &p), AMX_ERR_NONE);
  amx_PutCell(p, 0, value);
}

TEST(PawnStop, RaisedFlagStopsEveryLoopShapeAtItsFirstTurnAndALoweredOneChangesNothing) {
  for (const LoopShape &shape : LoopShapes()) {
    SCOPED_TRACE(shape.name);
    Machine m;
    ASSERT_EQ(m.Init(shape.image), AMX_ERR_NONE);
    std::atomic<bool> stop{false};
    ASSERT_EQ(amx_SetStopFlag(&m.amx, &stop), AMX_ERR_NONE);
    const cell stk = m.amx.stk, hea = m.amx.hea;
    cell ret = -1;
    EXPECT_EQ(m.Call("loop", &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, Rounds);
    EXPECT_EQ(Global(m, 0), Rounds);

    stop = true;
    SetGlobal(m, 0, 0);
    EXPECT_EQ(m.Call("loop", &ret), AMX_ERR_STOP);
    // The first round ran up to its way back.
    EXPECT_EQ(Global(m, 0), 1);
    EXPECT_EQ(m.amx.stk, stk);
    EXPECT_EQ(m.amx.hea, hea);

    // Lowered again, the machine runs as before.
    stop = false;
    SetGlobal(m, 0, 0);
    EXPECT_EQ(m.Call("loop", &ret), AMX_ERR_NONE);
    EXPECT_EQ(ret, Rounds);
  }
}

TEST(PawnStop, StraightLineCodeAndJumpsForwardRunToTheirEndUnderARaisedFlag) {
  ImageBuilder b;
  b.data = {0};
  // A jump not taken, a jump forward over a store, then a value stored
  // and returned.
  Body f(b);
  f.Put({PROC, CONST_PRI, 1, JZER, 0, JUMP});
  const size_t over = f.Hole();
  f.Put({CONST_PRI, 5, STOR_PRI, 0});
  f.Patch(over, f.Here());
  f.Put({CONST_PRI, 7, STOR_PRI, 0, RETN});
  b.Public("straight", f.cells);
  Machine m;
  ASSERT_EQ(m.Init(b.Build()), AMX_ERR_NONE);
  std::atomic<bool> stop{true};
  ASSERT_EQ(amx_SetStopFlag(&m.amx, &stop), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(m.Call("straight", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, 7);
  EXPECT_EQ(Global(m, 0), 7);
}

// tick(): counts its calls and raises the flag at the third, as a signal
// arriving while a script runs would.
std::atomic<bool> g_stop{false};
int g_ticks = 0;

cell n_tick(AMX *, const cell *) {
  if (++g_ticks == 3)
    g_stop = true;
  return 0;
}

// nest(index): runs public `index` nested; its error as -(1000 + error).
cell n_nest(AMX *amx, const cell *params) {
  cell ret = 0;
  const int err = amx_Exec(amx, &ret, params[1]);
  return err == AMX_ERR_NONE ? ret : -(1000 + err);
}

const AMX_NATIVE_INFO kNatives[] = {{"tick", n_tick}, {"nest", n_nest}, {nullptr, nullptr}};

// "ticking": Rounds rounds, each calling tick() before it counts itself in
// global 0. "outer": runs "ticking" through nest(), then counts itself in
// global 1 and returns what nest() answered.
std::vector<unsigned char> TickingImage() {
  ImageBuilder b;
  b.natives = {"tick", "nest"};
  b.data = {0, 0};
  Body t(b);
  t.Put({PROC});
  const cell top = t.Here();
  t.Put({PUSH_C, 0, SYSREQ_C, 0, STACK, 4, INC, 0, LOAD_PRI, 0, CONST_ALT, Rounds, JSLESS, top, RETN});
  b.Public("ticking", t.cells);
  // Publics are sorted by name: "outer" is 0, "ticking" 1.
  b.Public("outer", {PROC, PUSH_C, 1, PUSH_C, 4, SYSREQ_C, 1, STACK, 8, INC, 4, RETN});
  std::swap(b.publics[0], b.publics[1]);
  return b.Build();
}

TEST(PawnStop, FlagRaisedInANativeStopsTheRunAsTheNativeReturnsAndEveryRunAroundIt) {
  Machine m;
  ASSERT_EQ(m.Init(TickingImage()), AMX_ERR_NONE);
  ASSERT_EQ(amx_Register(&m.amx, kNatives, -1), AMX_ERR_NONE);
  ASSERT_EQ(amx_SetStopFlag(&m.amx, &g_stop), AMX_ERR_NONE);
  const cell stk = m.amx.stk;

  g_stop = false;
  g_ticks = 0;
  EXPECT_EQ(m.Call("ticking"), AMX_ERR_STOP);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(Global(m, 0), 2); // the third round stopped right after tick()
  EXPECT_EQ(m.amx.stk, stk);

  // Nested: the inner run stops, nest() answers its error, and the outer
  // run stops as nest() returns, before it counts itself.
  g_stop = false;
  g_ticks = 0;
  cell ret = 0;
  EXPECT_EQ(m.Call("outer", &ret), AMX_ERR_STOP);
  EXPECT_EQ(g_ticks, 3);
  EXPECT_EQ(Global(m, 4), 0);
  EXPECT_EQ(m.amx.stk, stk);

  // With the flag lowered both run through.
  g_stop = false;
  g_ticks = -1000;
  EXPECT_EQ(m.Call("outer", &ret), AMX_ERR_NONE);
  EXPECT_EQ(ret, Rounds);
  EXPECT_EQ(Global(m, 4), 1);
}

TEST(PawnStop, TheFlagBelongsToOneMachine) {
  const std::vector<unsigned char> image = CountedLoop([](Body &f, cell top) { f.Put({JUMP, top}); });
  Machine m;
  EXPECT_EQ(amx_SetStopFlag(&m.amx, &g_stop), AMX_ERR_INIT);
  ASSERT_EQ(m.Init(image), AMX_ERR_NONE);
  std::atomic<bool> stop{true};
  ASSERT_EQ(amx_SetStopFlag(&m.amx, &stop), AMX_ERR_NONE);
  // A clone starts without the flag.
  AMX clone;
  std::memset(&clone, 0, sizeof clone);
  ASSERT_EQ(amx_Clone(&clone, &m.amx), AMX_ERR_NONE);
  int index = -1;
  ASSERT_EQ(amx_FindPublic(&clone, "loop", &index), AMX_ERR_NONE);
  cell ret = 0;
  EXPECT_EQ(amx_Exec(&clone, &ret, index), AMX_ERR_NONE);
  EXPECT_EQ(ret, Rounds);
  EXPECT_EQ(m.Call("loop"), AMX_ERR_STOP);
  // Null takes the flag away.
  ASSERT_EQ(amx_SetStopFlag(&m.amx, nullptr), AMX_ERR_NONE);
  EXPECT_EQ(m.Call("loop", &ret), AMX_ERR_NONE);
  amx_Cleanup(&clone);
}

TEST(PawnStop, TheErrorHasItsOwnCodeAndText) {
  EXPECT_EQ(AMX_ERR_STOP, 28);
  EXPECT_STREQ(amx_StrError(AMX_ERR_STOP), "Stopped at the host's request");
}

} // namespace
