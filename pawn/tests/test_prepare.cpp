// The loader's choice of fused runs, over every compiled program at hand,
// against the rule written out plainly here: the longest runs first; for
// one length, the places left to right; at a place, the first run of the
// table whose opcodes follow there; an instruction already in a run, or
// one the loader refused (a bad data or code address), joins no other.
#include "fixture_runner.h"

#include "amxinternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int32_t Field32(const std::vector<unsigned char> &file, size_t at) {
  return (int32_t)((uint32_t)file[at] | ((uint32_t)file[at + 1] << 8) |
                   ((uint32_t)file[at + 2] << 16) | ((uint32_t)file[at + 3] << 24));
}

// The code cells of a compiled program, read from its header and, for a
// compact file, expanded from the 7-bit groups that follow `cod`.
std::vector<cell> CodeCells(const std::vector<unsigned char> &file) {
  const int32_t size = Field32(file, 0);
  const int flags = file[8] | (file[9] << 8);
  const int32_t cod = Field32(file, 12), dat = Field32(file, 16), hea = Field32(file, 20);
  const size_t codeCells = (size_t)(dat - cod) / 4;
  std::vector<cell> cells;
  if ((flags & 0x04) == 0) {
    for (size_t k = 0; k < codeCells; ++k)
      cells.push_back(Field32(file, (size_t)cod + 4 * k));
    return cells;
  }
  size_t pos = (size_t)cod;
  while (cells.size() < (size_t)(hea - cod) / 4 && pos < (size_t)size) {
    uint32_t v = (file[pos] & 0x40) ? ~0u : 0u;
    unsigned char b;
    do {
      b = file[pos++];
      v = (v << 7) | (b & 0x7Fu);
    } while ((b & 0x80) != 0 && pos < (size_t)size);
    cells.push_back((cell)v);
  }
  cells.resize(codeCells);
  return cells;
}

// Cells an instruction takes, from the table of instructions: the opcode
// and its operands; 0 when the length cannot be read.
size_t InstructionCells(const std::vector<cell> &code, size_t at) {
  const cell op = code[at];
  static const std::vector<cell> kNoOperand = {
      9,  23, 25, 27, 33, 34, 35, 36, 37, 42, 43, 46, 47, 48, 50, 65, 66, 67, 72, 73,
      74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 89, 90, 93, 94, 95, 96, 97,
      98, 99, 100, 101, 102, 103, 104, 107, 108, 111, 112, 113, 116, 122, 128, 131,
      132, 134, 137};
  if (std::find(kNoOperand.begin(), kNoOperand.end(), op) != kNoOperand.end())
    return 1;
  if (op == 124 || op == 126) // FILE, SYMBOL: a byte count, then the bytes
    return at + 1 < code.size() ? 2 + (size_t)code[at + 1] / 4 : 0;
  if (op == 130) // CASETBL: a count, the default, then the pairs
    return at + 1 < code.size() ? 3 + 2 * (size_t)code[at + 1] : 0;
  if (op == 125 || op == 127 || op == 135 || (op >= 138 && op <= 141) || (op >= 154 && op <= 157))
    return 3;
  if (op >= 142 && op <= 153) // PUSH3 to PUSH5 in their four kinds
    return 1 + 3 + (size_t)(op - 142) / 4;
  return 2;
}

// The run that starts at each instruction (its handler), or -1.
std::vector<int> RunsByTheRule(const std::vector<int> &ops, const std::vector<bool> &canJoin,
                               const std::vector<AmxFusionRule> &rules) {
  const size_t n = ops.size();
  std::vector<int> chosen(n, -1);
  std::vector<bool> taken(n, false);
  size_t longest = 0;
  for (const AmxFusionRule &r : rules)
    longest = std::max(longest, r.ops.size());
  for (size_t len = longest; len >= 2; --len) {
    size_t k = 0;
    while (k + len <= n) {
      const AmxFusionRule *match = nullptr;
      for (const AmxFusionRule &r : rules) {
        if (r.ops.size() != len)
          continue;
        bool all = true;
        for (size_t q = 0; q < len; ++q)
          all = all && !taken[k + q] && canJoin[k + q] && ops[k + q] == r.ops[q];
        if (all) {
          match = &r;
          break;
        }
      }
      if (match == nullptr) {
        ++k;
        continue;
      }
      chosen[k] = match->handler;
      for (size_t q = 0; q < len; ++q)
        taken[k + q] = true;
      k += len;
    }
  }
  return chosen;
}

std::vector<std::string> Programs() {
  std::vector<std::string> paths;
  for (const char *folder : {"/fixtures/pawn", "/bench/pawn-general"}) {
    const std::filesystem::path dir = std::string(VO_SHARED_DIR) + folder;
    if (!std::filesystem::is_directory(dir))
      continue;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".amx")
        paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

TEST(PawnPrepare, FusedRunsAreThoseOfTheRuleInEveryProgram) {
  const std::vector<AmxFusionRule> rules = amx_FusionRules();
  ASSERT_FALSE(rules.empty());
  size_t programs = 0, runs = 0;
  for (const std::string &path : Programs()) {
    SCOPED_TRACE(path);
    std::vector<unsigned char> file;
    ASSERT_TRUE(vopawn::ReadFileBytes(path, file));
    AMX amx{};
    if (file.size() < 56 || amx_Init(&amx, file.data()) != AMX_ERR_NONE)
      continue; // the refused ones
    ++programs;
    const std::vector<cell> raw = CodeCells(file);
    const std::vector<AmxSlot> &code = amx.image->program->code;
    ASSERT_EQ(code.size(), raw.size() + 1);

    std::vector<size_t> starts;
    std::vector<int> ops;
    std::vector<const void *> handlers;
    std::vector<bool> canJoin;
    for (size_t i = 0; i < raw.size();) {
      const size_t cells = InstructionCells(raw, i);
      ASSERT_GT(cells, 0u) << "at code address " << i * 4;
      const void *handler = amx_RunHandler(code[i]);
      starts.push_back(i);
      ops.push_back((int)raw[i]);
      handlers.push_back(handler);
      canJoin.push_back(handler != amx_Handler(kAmxBadData) && handler != amx_Handler(kAmxBadCode));
      i += cells;
    }
    const std::vector<int> chosen = RunsByTheRule(ops, canJoin, rules);
    for (size_t k = 0; k < starts.size(); ++k) {
      const void *expected = chosen[k] >= 0 ? amx_Handler(chosen[k])
                             : canJoin[k]   ? amx_Handler(ops[k])
                                            : handlers[k];
      runs += chosen[k] >= 0;
      ASSERT_EQ(handlers[k], expected) << "instruction at code address " << starts[k] * 4
                                       << ", opcode " << ops[k] << ", run chosen by the rule "
                                       << chosen[k];
    }
    amx_Cleanup(&amx);
  }
  EXPECT_GE(programs, 40u);
  EXPECT_GE(runs, 1000u);
}

} // namespace
