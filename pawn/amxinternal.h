// Internal layout of a loaded script, shared by the loader, the interpreter
// and the native libraries. Not for the host.
#pragma once

#include "amx.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One slot per code cell. At an instruction start `op` is the handler of the
// interpreter; at an operand position it is the "not an instruction" handler,
// so a jump into the middle of an instruction stops the run. `arg` holds the
// operand; jump and call operands hold the target slot itself, switch tables
// hold slot indexes. At a CALL and a BREAK, `arg` of the instruction slot is
// the code address of the next instruction.
struct AmxSlot {
  const void *op;
  union {
    cell arg;
    const AmxSlot *to;
  };
};

struct AmxEntry {
  ucell address;
  std::string name;
};

// What every machine of one image shares once it is prepared: the code,
// the tables and the data section as the image gives it. Nothing in it
// points into a machine's own memory (data operands stay data addresses),
// so any number of machines may run it at once.
struct AmxProgram {
  std::vector<AmxSlot> code; // code cells plus one end slot
  ucell codeBytes = 0;       // size of the code section in bytes
  std::vector<cell> data;    // the initial data section
  size_t areaCells = 0;      // data, heap and stack in cells
  cell cod = 0;              // header fields kept for LCTRL 0 and 1
  cell dat = 0;
  cell hlw = 0; // heap bottom and stack top as data addresses
  cell stp = 0;
  cell mainCip = -1; // code address of main, -1 when none
  uint16_t headerFlags = 0;
  std::vector<AmxEntry> publics, natives, pubvars, tags;
};

// The flag of a machine the host gave none: never raised.
extern const std::atomic<bool> kAmxNeverStop;

// One machine: the program it runs, and what is its own.
struct AmxImage {
  std::shared_ptr<const AmxProgram> program;
  std::unique_ptr<cell[]> memory;       // data area, then a zeroed guard
  std::vector<AMX_NATIVE> nativeFuncs; // bound natives by native index
  int depth = 0;                       // nested amx_Exec calls running
  bool suspended = false;              // a run is waiting for AMX_EXEC_CONT
  // The host's stop flag (amx_SetStopFlag), never null.
  const std::atomic<bool> *stop = &kAmxNeverStop;
  // Registers of the suspended run, kept apart from the AMX fields that
  // later runs and native calls overwrite.
  struct {
    cell pri, alt, frm, stk, hea, cip, resetStk, resetHea;
  } sleep{};
};

// Cells of zeroed guard after the last data cell: natives that read a few
// parameters past the ones passed, or strings without terminator, stay
// inside memory the machine owns.
constexpr size_t kAmxGuardCells = 64;

inline cell amx_ReadCell(const unsigned char *p) {
  cell v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void amx_WriteCell(unsigned char *p, cell v) {
  std::memcpy(p, &v, sizeof v);
}

// Translates the raw code cells into interpreter slots; returns an AMX error.
int amx_PrepareCode(AmxProgram &image, const std::vector<cell> &raw);

// How the loader chose the handlers of prepared code, for its tests.
// Handler numbers are the opcodes, then the loader's own handlers; a few
// numbers share one handler (the plain NOP, the invalid instruction).
constexpr int kAmxBadCode = 159; // end of code, bad jump target
constexpr int kAmxBadData = 160; // a fixed data address out of range

struct AmxFusionRule {
  int handler;          // what the run's first instruction is given
  std::vector<int> ops; // the opcodes of the run
};
// The fused runs in the order the loader tries them at a place.
std::vector<AmxFusionRule> amx_FusionRules();
// The handler of a handler number, as prepared slots hold it.
const void *amx_Handler(int number);
// A prepared slot's handler as the fused runs left it: the later marks (a
// call whose target starts with PROC, a jump back, a BREAK that goes on to
// the handler after it) taken off again.
const void *amx_RunHandler(const AmxSlot &slot);

#ifdef VOPAWN_COUNT_INSTRUCTIONS
// Instructions this thread has executed (the benchmark's counting build).
uint64_t amx_ExecutedInstructions();
#endif

// Data areas of live machines, so that string stores through a bare pointer
// never run past the end of the area they start in.
void amx_RegisterArea(const unsigned char *begin, const unsigned char *end);
void amx_UnregisterArea(const unsigned char *begin);
const unsigned char *amx_AreaEnd(const void *p); // null when unknown

// Reads a script string (packed or unpacked) as 8-bit text; false when the
// address is refused.
inline bool amx_ReadText(AMX *amx, cell addr, std::string &out) {
  cell *p;
  out.clear();
  if (amx_GetAddr(amx, addr, &p) != AMX_ERR_NONE)
    return false;
  int len = 0;
  amx_StrLen(p, &len);
  out.resize((size_t)len + 1);
  amx_GetString(out.data(), p, 0, (size_t)len + 1);
  out.resize((size_t)len);
  return true;
}

// The same text held in the object itself while it is short, so that the
// natives reading names and formats allocate nothing for them. The text is
// followed by a zero byte.
class AmxText {
public:
  AmxText() = default;
  AmxText(const AmxText &) = delete;
  AmxText &operator=(const AmxText &) = delete;

  bool Read(AMX *amx, cell addr) {
    cell *p;
    size_ = 0;
    data_ = small_;
    small_[0] = '\0';
    if (amx_GetAddr(amx, addr, &p) != AMX_ERR_NONE)
      return false;
    int len = 0;
    amx_StrLen(p, &len);
    if ((size_t)len >= sizeof small_) {
      big_.reset(new char[(size_t)len + 1]);
      data_ = big_.get();
    }
    amx_GetString(data_, p, 0, (size_t)len + 1);
    size_ = (size_t)len;
    return true;
  }
  const char *data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }

private:
  char small_[256];
  std::unique_ptr<char[]> big_;
  char *data_ = small_;
  size_t size_ = 0;
};

// A byte address a native may write: inside 0..STP and not in the gap
// between heap and stack.
inline bool amx_ValidAddress(AMX *amx, int64_t a) {
  return a >= 0 && a < amx->stp && !(a >= amx->hea && a < amx->stk);
}

inline cell amx_FloatToCell(float f) {
  cell c;
  std::memcpy(&c, &f, sizeof c);
  return c;
}

inline float amx_CellToFloat(cell c) {
  float f;
  std::memcpy(&f, &c, sizeof f);
  return f;
}
