// The loader runs common instruction sequences through one handler. Each
// such run must do exactly what its instructions do one by one: every case
// here runs once as written and once with a NOP between its instructions
// (which keeps them apart), and the two outcomes must agree - results,
// registers, errors, the code address of a failed BOUNDS and every byte of
// the data area.
#include "image_builder.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace vopawn::test;

namespace {

enum : cell {
  STOR_I = 23, IDXADDR = 27, MOVE_ALT = 34,
  XCHG = 35, POP_ALT = 43, JEQ = 55, JNEQ = 56, JSLESS = 61, JSLEQ = 62,
  JSGRTR = 63, JSGEQ = 64, SHL_C_PRI = 68, SUB_ALT = 80, ADD_C = 87,
  SLESS = 101, SGRTR = 103, INC_S = 110, LOAD_S_BOTH = 155, LOAD_S_ALT = 4,
  LREF_S_PRI = 7, SREF_S_PRI = 21, PUSH_S = 41, SMUL = 72, SMUL_C = 88, ZERO_PRI = 89,
  DEC_S = 115,
};

bool IsJump(cell op) {
  return op == JUMP || op == JZER || (op >= JEQ && op <= JSGEQ);
}

bool HasOperand(cell op) {
  switch (op) {
  case LOAD_I: case STOR_I: case LIDX: case IDXADDR: case MOVE_ALT: case XCHG:
  case PUSH_PRI: case POP_ALT: case ADD: case SUB_ALT: case SLESS: case SGRTR:
  case SMUL: case ZERO_PRI:
    return false;
  default:
    return true;
  }
}

// The instruction sequences the loader fuses, and a few that only share a
// beginning with one.
const std::vector<std::vector<cell>> kSequences = {
    {CONST_ALT, LOAD_S_PRI, LIDX},
    {CONST_ALT, LOAD_S_PRI, IDXADDR},
    {CONST_ALT, LOAD_S_PRI, BOUNDS, LIDX},
    {CONST_ALT, LOAD_S_PRI, BOUNDS, IDXADDR},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, POP_ALT, IDXADDR},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, POP_ALT, IDXADDR, LOAD_I},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, BOUNDS, POP_ALT, IDXADDR},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, BOUNDS, POP_ALT, IDXADDR, LOAD_I},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, BOUNDS, SHL_C_PRI, POP_ALT, ADD},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, BOUNDS, SHL_C_PRI, POP_ALT, ADD, LOAD_I},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, CONST_ALT, ADD, BOUNDS, SHL_C_PRI, POP_ALT, ADD},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, CONST_ALT, ADD, BOUNDS, SHL_C_PRI, POP_ALT, ADD,
     LOAD_I},
    {PUSH_PRI, CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, POP_ALT, IDXADDR, LOAD_I},
    {PUSH_PRI, CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, BOUNDS, POP_ALT, IDXADDR, LOAD_I},
    {PUSH_PRI, CONST_PRI, PUSH_PRI, LOAD_S_PRI, CONST_ALT, ADD, BOUNDS, SHL_C_PRI,
     POP_ALT, ADD, LOAD_I},
    {POP_ALT, XCHG, SLESS, JZER},
    {POP_ALT, XCHG, SGRTR, JZER},
    {MOVE_ALT, LOAD_S_PRI, STOR_I},
    {PUSH_PRI, LOAD_S_PRI, POP_ALT, STOR_I},
    {POP_ALT, STOR_I},
    {STACK, JUMP},
    {CONST_PRI, STOR_S_PRI},
    {LOAD_S_PRI, INC_S},
    {INC_S, LOAD_S_PRI},
    {CONST_ALT, SUB_ALT},
    {LOAD_I, POP_ALT},
    {POP_ALT, JEQ},
    {POP_ALT, JNEQ},
    {POP_ALT, JSLESS},
    {POP_ALT, JSLEQ},
    {POP_ALT, JSGRTR},
    {POP_ALT, JSGEQ},
    {PUSH_PRI, LOAD_S_PRI},
    {LOAD_S_PRI, ADD_C},
    {CONST_ALT, LOAD_S_PRI},
    {POP_ALT, IDXADDR},
    {CONST_PRI, PUSH_PRI},
    {LOAD_S_PRI, LIDX},
    {IDXADDR, LOAD_I},
    {LOAD_S_PRI, BOUNDS},
    {BOUNDS, LIDX},
    {BOUNDS, POP_ALT},
    {LOAD_S_PRI, CONST_ALT},
    {PUSH_PRI, CONST_PRI},
    {POP_ALT, ADD},
    {SHL_C_PRI, POP_ALT},
    {ADD, LOAD_I},
    {POP_ALT, XCHG},
    {BOUNDS, SHL_C_PRI},
    {CONST_ALT, ADD},
    {CONST_PRI, PUSH_PRI, LOAD_S_PRI, ADD_C, POP_ALT, IDXADDR, STOR_I},
    {POP_ALT, XCHG, SLESS, JNEQ},
    {INC_S, LOAD_S_BOTH, JSLESS},
    {INC_S, LOAD_S_BOTH, JSGEQ},
    {PUSH_PRI, LOAD_S_BOTH},
    {INC_S, LOAD_S_BOTH, JSLEQ},
    {PUSH_PRI, LOAD_S_PRI, LOAD_S_ALT},
    {LOAD_S_ALT, SMUL},
    {POP_ALT, ADD, STOR_S_PRI},
    {POP_ALT, ADD, SREF_S_PRI},
    {LOAD_S_PRI, MOVE_ALT, ZERO_PRI, JSLESS},
    {PUSH_S, PUSH_S},
    {PUSH_C, PUSH_C},
    {STOR_S_PRI, JUMP},
    {PUSH_S, PUSH_S, PUSH_S},
};

// The values one case runs with.
struct Inputs {
  cell index;    // the local the sequence loads
  cell base;     // constants: an array in the globals, or an address in the gap
  cell frame;    // frame offset of the loaded local; far out of range to fail
  cell pushed;   // what POP.ALT finds on the stack
  cell pri;      // PRI on entry
  size_t entry;  // the instruction of the sequence the run jumps to
};

struct Outcome {
  int err;
  cell ret, pri, alt, frm, stk, hea;
  int cipInsn; // the instruction amx->cip points at, by number
  std::vector<unsigned char> data;

  bool operator==(const Outcome &o) const {
    return err == o.err && ret == o.ret && pri == o.pri && alt == o.alt && frm == o.frm &&
           stk == o.stk && hea == o.hea && cipInsn == o.cipInsn && data == o.data;
  }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << "err=" << o.err << " ret=" << o.ret << " pri=" << o.pri << " alt=" << o.alt
            << " frm=" << o.frm << " stk=" << o.stk << " hea=" << o.hea
            << " cip at instruction " << o.cipInsn;
}

// Takes the machine's registers and data after a run; the instruction cip
// points at is numbered by `numberOf` where one is given.
void TakeState(const Machine &m, Outcome &o, const std::map<cell, int> *numberOf) {
  o.pri = m.amx.pri;
  o.alt = m.amx.alt;
  o.frm = m.amx.frm;
  o.stk = m.amx.stk;
  o.hea = m.amx.hea;
  if (numberOf) {
    auto n = numberOf->find(m.amx.cip);
    o.cipInsn = n == numberOf->end() ? -1 : n->second;
  }
  o.data.assign(m.amx.data, m.amx.data + m.amx.stp);
}

// Runs the sequence with the inputs; with `apart`, a NOP stands between its
// instructions.
Outcome RunSequence(const std::vector<cell> &seq, const Inputs &in, bool apart) {
  const cell taken = -1, middle = -2; // labels
  std::vector<std::vector<cell>> insns = {
      {PROC}, {PUSH_C, in.index}, {PUSH_C, 5}, {PUSH_C, in.pushed},
      {CONST_PRI, in.pri}, {NOP}, {CONST_ALT, 4}, {NOP},
  };
  if (in.entry > 0)
    insns.push_back({JUMP, middle});
  const size_t first = insns.size();
  for (size_t k = 0; k < seq.size(); ++k) {
    const cell op = seq[k];
    std::vector<cell> insn{op};
    if (IsJump(op))
      insn.push_back(taken);
    else if (op == LOAD_S_PRI || op == SREF_S_PRI)
      insn.push_back(in.frame);
    else if (op == LOAD_S_ALT || op == PUSH_S)
      insn.push_back(-8);
    else if (op == PUSH_C)
      insn.push_back(in.base);
    else if (op == LOAD_S_BOTH)
      insn.insert(insn.end(), {in.frame, -8});
    else if (op == CONST_PRI || op == CONST_ALT)
      insn.push_back(in.base);
    else if (op == ADD_C)
      insn.push_back(1);
    else if (op == BOUNDS)
      insn.push_back(9);
    else if (op == SHL_C_PRI)
      insn.push_back(2);
    else if (op == INC_S)
      insn.push_back(-4);
    else if (op == STOR_S_PRI)
      insn.push_back(-8);
    else if (op == STACK)
      insn.push_back(-4);
    else if (HasOperand(op))
      ADD_FAILURE() << "no operand chosen for opcode " << op;
    if (apart && k > 0)
      insns.push_back({NOP});
    insns.push_back(insn);
  }
  const size_t last = insns.size();
  insns.push_back({NOP});
  insns.push_back({HALT, 0});
  const size_t takenAt = insns.size();
  insns.push_back({HALT, 0});
  insns.push_back({NOP});

  // Addresses: the code starts with HALT 0 (two cells).
  std::vector<cell> addr;
  std::map<cell, int> numberOf; // address of an instruction that is no NOP
  cell at = 8;
  size_t seen = 0;
  for (size_t i = 0; i < insns.size(); ++i) {
    addr.push_back(at);
    if (insns[i][0] != NOP)
      numberOf[at] = (int)seen++;
    at += (cell)insns[i].size() * 4;
  }
  size_t entryAt = first, k = 0;
  for (size_t i = first; i < last && in.entry > 0; ++i)
    if (insns[i][0] != NOP || !apart)
      if (k++ == in.entry) {
        entryAt = i;
        break;
      }
  ImageBuilder b;
  b.data.resize(16);
  for (size_t i = 0; i < b.data.size(); ++i)
    b.data[i] = 100 + (cell)i;
  std::vector<cell> body;
  for (auto &insn : insns)
    for (size_t j = 0; j < insn.size(); ++j)
      body.push_back(j > 0 && insn[j] == taken && IsJump(insn[0]) ? addr[takenAt]
                     : j > 0 && insn[j] == middle && insn[0] == JUMP ? addr[entryAt]
                                                                    : insn[j]);
  b.Public("f", body);
  Machine m;
  Outcome o{};
  if (m.Init(b.Build()) != AMX_ERR_NONE) {
    ADD_FAILURE() << "image refused";
    return o;
  }
  o.err = m.Call("f", &o.ret);
  TakeState(m, o, &numberOf);
  return o;
}

std::string Describe(const std::vector<cell> &seq, const Inputs &in) {
  std::ostringstream s;
  s << "opcodes";
  for (cell op : seq)
    s << ' ' << op;
  s << "; index " << in.index << " base " << in.base << " frame offset " << in.frame
    << " pushed " << in.pushed << " pri " << in.pri << " entry " << in.entry;
  return s.str();
}

TEST(PawnFused, RunsBehaveAsTheirInstructionsOneByOne) {
  // 80 lies in the gap between heap and stack; index 10 fails BOUNDS 9, -1
  // and 0x40000000 make addresses outside the data or back at the base. ALT
  // starts at 4, so PRI 20 indexes into the gap.
  for (const auto &seq : kSequences) {
    int failures = 0;
    for (cell index : {0, 8, 9, 10, -1, 0x40000000})
      for (cell base : {0, 80})
        for (cell frame : {-4, 0x7FFF0000})
          for (cell pushed : {3, 80})
            for (cell pri : {3, 5, 20})
              for (size_t entry : {0, 1}) {
                Inputs in{index, base, frame, pushed, pri, entry};
                Outcome joined = RunSequence(seq, in, false);
                Outcome apart = RunSequence(seq, in, true);
                if (!(joined == apart) && failures++ < 3)
                  ADD_FAILURE() << Describe(seq, in) << "\n  as written: " << joined
                                << "\n  one by one: " << apart
                                << (joined.data == apart.data ? "" : "\n  data differs");
              }
  }
}

// What the debug hook saw at one call: registers and the instruction (by
// number, NOPs not counted) that amx->cip names.
struct HookCall {
  cell frm, stk, hea;
  int insn;
  bool operator==(const HookCall &o) const {
    return frm == o.frm && stk == o.stk && hea == o.hea && insn == o.insn;
  }
};

struct HookScript {
  std::map<cell, int> numberOf;
  std::vector<HookCall> calls;
  int answer = AMX_ERR_NONE; // what the hook returns at its first call
};

HookScript *g_hookScript = nullptr;

int RecordingHook(AMX *amx) {
  HookScript &h = *g_hookScript;
  auto n = h.numberOf.find(amx->cip);
  h.calls.push_back({amx->frm, amx->stk, amx->hea, n == h.numberOf.end() ? -1 : n->second});
  return h.calls.size() == 1 ? h.answer : AMX_ERR_NONE;
}

struct BreakOutcome {
  Outcome run;
  std::vector<HookCall> calls;
  bool operator==(const BreakOutcome &o) const { return run == o.run && calls == o.calls; }
};

// PROC, a local, then BREAK before `seq` and HALT; with `apart`, a NOP
// stands between the BREAK and the sequence. A hook answering SLEEP is
// continued.
BreakOutcome RunAfterBreak(const std::vector<std::vector<cell>> &seq, int answer, bool apart) {
  std::vector<std::vector<cell>> insns = {{PROC}, {PUSH_C, 7}, {CONST_PRI, 3}, {BREAK}};
  if (apart)
    insns.push_back({NOP});
  const size_t first = insns.size();
  insns.insert(insns.end(), seq.begin(), seq.end());
  insns.push_back({HALT, 0});
  const size_t takenAt = insns.size();
  insns.push_back({HALT, 1});

  HookScript h;
  h.answer = answer;
  std::vector<cell> addr;
  cell at = 8;
  int seen = 0;
  for (auto &insn : insns) { // a NOP takes the number of what follows it
    addr.push_back(at);
    h.numberOf[at] = insn[0] != NOP ? seen++ : seen;
    at += (cell)insn.size() * 4;
  }
  ImageBuilder b;
  b.data = {40, 2, 0, 0};
  std::vector<cell> body;
  for (size_t i = 0; i < insns.size(); ++i) {
    std::vector<cell> insn = insns[i];
    if (i >= first && insn.size() == 2 && (IsJump(insn[0]) || insn[0] == JSLESS))
      insn[1] = addr[takenAt];
    body.insert(body.end(), insn.begin(), insn.end());
  }
  b.Public("f", body);
  Machine m;
  BreakOutcome o{};
  if (m.Init(b.Build()) != AMX_ERR_NONE) {
    ADD_FAILURE() << "image refused";
    return o;
  }
  amx_SetDebugHook(&m.amx, RecordingHook);
  g_hookScript = &h;
  o.run.err = m.Call("f", &o.run.ret);
  if (o.run.err == AMX_ERR_SLEEP)
    o.run.err = amx_Exec(&m.amx, &o.run.ret, AMX_EXEC_CONT);
  g_hookScript = nullptr;
  TakeState(m, o.run, &h.numberOf);
  o.calls = h.calls;
  return o;
}

TEST(PawnFused, BreakBeforeAStatementCallsTheHookAsWhenApart) {
  // The statements a BREAK most often precedes, each as the compiler emits
  // it; the frame offset -4 is the local pushed after PROC.
  const std::vector<std::vector<std::vector<cell>>> statements = {
      {{LOAD_S_PRI, -4}},
      {{LOAD_S_PRI, 0x7FFF0000}},
      {{LOAD_PRI, 4}},
      {{LREF_S_PRI, -4}},
      {{CONST_PRI, 9}},
      {{ADDR_PRI, -4}},
      {{PUSH_C, 5}},
      {{PUSH_S, -4}},
      {{STACK, -4}},
      {{INC_S, -4}},
      {{DEC_S, -4}},
      {{ZERO_PRI}},
      {{BREAK}, {LOAD_S_PRI, -4}},
      {{BREAK}, {BREAK}},
      {{ZERO_PRI}, {RETN}},
      {{LOAD_S_PRI, -4}, {RETN}},
      {{LREF_S_PRI, -4}, {RETN}},
      {{INC_S, -4}, {LOAD_S_BOTH, -4, -4}, {JSLESS, 0}},
      {{INC_S, -4}, {LOAD_S_BOTH, -4, -4}, {JSGEQ, 0}},
      {{LOAD_PRI, 0}, {CONST_ALT, 3}, {SMUL}},
      {{LOAD_PRI, 0}, {SMUL_C, 3}, {LOAD_S_ALT, -4}, {ADD}, {STOR_PRI, 8}},
      {{LOAD_S_PRI, -4}, {INC_S, -4}},
      {{INC_S, -4}, {LOAD_S_PRI, -4}},
      {{LOAD_S_PRI, -4}, {ADD_C, 1}},
      {{CONST_PRI, 4}, {PUSH_PRI}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JEQ, 0}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JNEQ, 0}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JSLESS, 0}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JSLEQ, 0}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JSGRTR, 0}},
      {{LOAD_S_PRI, -4}, {CONST_ALT, 7}, {JSGEQ, 0}},
  };
  // The hook lets the run go on, suspends it, or aborts it.
  for (const auto &statement : statements) {
    for (int answer : {AMX_ERR_NONE, AMX_ERR_SLEEP, AMX_ERR_GENERAL}) {
      const BreakOutcome joined = RunAfterBreak(statement, answer, false);
      const BreakOutcome apart = RunAfterBreak(statement, answer, true);
      EXPECT_FALSE(joined.calls.empty());
      EXPECT_TRUE(joined == apart)
          << "first opcode " << statement[0][0] << ", hook answers " << answer
          << "\n  joined: " << joined.run << ", " << joined.calls.size() << " hook calls"
          << "\n  apart:  " << apart.run << ", " << apart.calls.size() << " hook calls";
    }
  }
}

// A function ending in `last` then RETN, called with one argument; with
// `apart`, NOPs stand between its instructions.
Outcome RunReturn(const std::vector<std::vector<cell>> &last, cell argument, bool apart) {
  ImageBuilder b;
  b.data = {40, 2, 0, 0};
  std::vector<cell> body{PROC};
  for (const auto &insn : last) {
    body.insert(body.end(), insn.begin(), insn.end());
    if (apart)
      body.push_back(NOP);
  }
  body.push_back(RETN);
  // The caller first, so that NOPs do not move the return address.
  const cell g = (cell)(b.code.size() + 9) * 4;
  b.Public("f", {PROC, PUSH_C, argument, PUSH_C, 4, CALL, g, HALT, 0});
  b.Add(body);
  Machine m;
  Outcome o{};
  if (m.Init(b.Build()) != AMX_ERR_NONE) {
    ADD_FAILURE() << "image refused";
    return o;
  }
  o.err = m.Call("f", &o.ret);
  TakeState(m, o, nullptr);
  return o;
}

TEST(PawnFused, LastStatementAndReturnAsWhenApart) {
  const std::vector<std::vector<std::vector<cell>>> endings = {
      {{LOAD_S_PRI, 12}},
      {{LOAD_S_PRI, 0x7FFF0000}},
      {{LREF_S_PRI, 12}},
      {{CONST_PRI, 5}, {ADD_C, 7}},
      {{PUSH_C, 9}, {CONST_PRI, 5}, {POP_ALT}, {ADD}},
      {{CONST_PRI, 5}, {POP_ALT}, {ADD}}, // pops the frame: the return fails
  };
  // The argument: a data address (4 holds 2), and one outside the data.
  for (const auto &ending : endings) {
    for (cell argument : {4, 0x7FFF0000}) {
      const Outcome joined = RunReturn(ending, argument, false);
      const Outcome apart = RunReturn(ending, argument, true);
      EXPECT_TRUE(joined == apart) << "first opcode " << ending[0][0] << ", argument "
                                   << argument << "\n  joined: " << joined
                                   << "\n  apart:  " << apart;
    }
  }
}

} // namespace
