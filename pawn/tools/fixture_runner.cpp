/*
 * Loads a Pawn image from bytes, registers the float, string and core natives plus the tracing
 * natives below, and replays command lines on it to build a transcript. Each command is echoed,
 * then followed by any lines the natives or the debug hook add, then a "done ret= err=" line. A
 * Runner holds the transcript and debug info, and it is attached to the machine as user data under
 * kRunnerTag so that natives and the hook reach it through Self. Hook lines appear only after
 * "hook on", and a global counter lets the hook skip all work until some runner asks. With the
 * cloned option the commands run once on the loaded machine into a discarded transcript, then run
 * again on a clone of it.
 */
#include "fixture_runner.h"

#include "amx.h"
#include "amxdbg.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <fstream>

namespace vopawn {

namespace {

// Key for the Runner pointer in the machine's user data slots; every lookup of the runner goes
// through this tag.
const long kRunnerTag = AMX_USERTAG('T', 'e', 's', 't');

// Runners that print hook lines ("hook on" seen); while there is none, the
// hook returns at once. A plain load: reading a thread-local costs the hook
// half as much again.
std::atomic<int> g_runnersWithLines{0};

// Per-run state: out points at a transcript the caller owns, and dbg is filled only when the image
// carries debug info. hookOn adds exactly one count to g_runnersWithLines, and the destructor
// removes it, so early returns from RunFixture keep the global count balanced.
struct Runner {
  std::vector<std::string> *out = nullptr;
  AMX_DBG dbg{};
  bool hasDebug = false;
  bool hookOn = false;

  ~Runner() {
    if (hookOn)
      --g_runnersWithLines;
  }
  // Idempotent: a repeated "hook on" does not count twice, so the single decrement in the
  // destructor still matches.
  void AskForLines() {
    if (!hookOn)
      ++g_runnersWithLines;
    hookOn = true;
  }
};

// The fallback is used when the runner is not in slot 0; p starts null, so a machine without a
// runner yields null, which HookLookup checks for.
Runner *Self(AMX *amx) {
  if (amx->usertags[0] == kRunnerTag) // the slot it is set in, at load
    return static_cast<Runner *>(amx->userdata[0]);
  void *p = nullptr;
  amx_GetUserData(amx, kRunnerTag, &p);
  return static_cast<Runner *>(p);
}

// A transcript line of any length: formatted on the stack when it fits,
// else again into a string of its length.
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf returns the full length the text needs even when it truncates. The va_list is copied
// first because the first call consumes ap. For example, a 600-character line gets 511 characters
// from the first pass, then is resized to 600 and formatted again with room for 601 so the
// terminator fits. A negative result gives an empty line.
std::string Format(const char *fmt, ...) {
  char buf[512];
  va_list ap, again;
  va_start(ap, fmt);
  va_copy(again, ap);
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  std::string line(buf, n > 0 ? std::min((size_t)n, sizeof buf - 1) : 0);
  if (n >= (int)sizeof buf) {
    line.resize((size_t)n);
    std::vsnprintf(line.data(), (size_t)n + 1, fmt, again);
  }
  va_end(again);
  return line;
}

// Appends to the transcript of the runner attached to this machine.
void Emit(AMX *amx, std::string line) { Self(amx)->out->push_back(std::move(line)); }

cell n_trace(AMX *amx, const cell *params) {
  Emit(amx, Format("i %d", params[1]));
  return 0;
}

// The cell's bits are taken as a float and shown both as hex and with %.9g, enough digits to tell
// any two floats apart; 0x3FC00000 prints "f 3fc00000 1.5".
cell n_tracef(AMX *amx, const cell *params) {
  float f;
  std::memcpy(&f, &params[1], sizeof f);
  Emit(amx, Format("f %08x %.9g", (unsigned)params[1], (double)f));
  return 0;
}

// Returns the length amx_StrLen counted, and raises AMX_ERR_MEMACCESS for an address the machine
// refuses. The 'p' or 'u' mark comes from whether the first cell exceeds UNPACKEDMAX. Quotes,
// backslashes, control bytes and bytes of 0x7F and up are shown as \xNN, so each line stays one
// printable line.
cell n_traces(AMX *amx, const cell *params) {
  cell *s;
  if (amx_GetAddr(amx, params[1], &s) != AMX_ERR_NONE) {
    amx_RaiseError(amx, AMX_ERR_MEMACCESS);
    return 0;
  }
  int len = 0;
  amx_StrLen(s, &len);
  std::string text((size_t)len + 1, '\0');
  amx_GetString(text.data(), s, 0, (size_t)len + 1);
  // amx_GetString keeps the low 8 bits of each cell, so a character such as 0x100 ends the shown
  // text while len still counts it.
  text.resize(std::strlen(text.c_str()));
  std::string shown;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F)
      shown += Format("\\x%02x", c);
    else
      shown += (char)c;
  }
  Emit(amx, Format("s %c %d \"%s\"", (ucell)amx_GetCell(s, 0) > UNPACKEDMAX ? 'p' : 'u', len,
                   shown.c_str()));
  return len;
}

// Both the first and the last cell are checked. The 64-bit sum refuses a last address that would
// wrap past INT32_MAX, for example start 8 with count 3 checks 8 and 16. A count of 0 or less
// checks only the start and prints "a <count>" with no values.
cell n_tracea(AMX *amx, const cell *params) {
  cell *v;
  const cell count = params[2];
  cell *last;
  if (amx_GetAddr(amx, params[1], &v) != AMX_ERR_NONE ||
      (count > 0 && ((int64_t)params[1] + 4 * ((int64_t)count - 1) > INT32_MAX ||
                     amx_GetAddr(amx, params[1] + 4 * (count - 1), &last) != AMX_ERR_NONE))) {
    amx_RaiseError(amx, AMX_ERR_MEMACCESS);
    return 0;
  }
  std::string line = Format("a %d", count);
  for (cell i = 0; i < count; ++i)
    line += Format(" %d", amx_GetCell(v, (size_t)i));
  Emit(amx, line);
  return count;
}

// Stores the new value and returns the one it replaced.
cell n_setref(AMX *amx, const cell *params) {
  cell *v;
  if (amx_GetAddr(amx, params[1], &v) != AMX_ERR_NONE) {
    amx_RaiseError(amx, AMX_ERR_MEMACCESS);
    return 0;
  }
  cell old = amx_GetCell(v, 0);
  amx_PutCell(v, 0, params[2]);
  return old;
}

// Same read as n_traces without the escaping: an empty string for a refused address, cut at the
// first character whose low byte is 0.
std::string ReadText(AMX *amx, cell addr) {
  cell *s;
  if (amx_GetAddr(amx, addr, &s) != AMX_ERR_NONE)
    return {};
  int len = 0;
  amx_StrLen(s, &len);
  std::string text((size_t)len + 1, '\0');
  amx_GetString(text.data(), s, 0, (size_t)len + 1);
  text.resize(std::strlen(text.c_str()));
  return text;
}

// Writes "[" + text + "]" to the destination, packed when the third argument is nonzero, limited
// to the cell count given in the fourth. It returns the bracketed length even when that limit cuts
// the stored copy.
cell n_strhost(AMX *amx, const cell *params) {
  cell *dest;
  if (amx_GetAddr(amx, params[1], &dest) != AMX_ERR_NONE) {
    amx_RaiseError(amx, AMX_ERR_MEMACCESS);
    return 0;
  }
  // "[text]": on the stack for a short text, else on the heap.
  char shortText[256];
  std::string longText;
  char *text = shortText;
  cell *source;
  int len = 0;
  if (amx_GetAddr(amx, params[2], &source) == AMX_ERR_NONE)
    amx_StrLen(source, &len);
  else
    source = nullptr;
  // The extra 3 hold the two brackets and the terminator: 253 characters still fit the 256-byte
  // array, and 254 move to longText.
  if ((size_t)len + 3 > sizeof shortText) {
    longText.resize((size_t)len + 3);
    text = longText.data();
  }
  text[0] = '[';
  amx_GetString(text + 1, source, 0, (size_t)len + 1);
  // For "ab" this gives n = 4, so ']' goes at index 3 and the terminator at 4.
  const size_t n = std::strlen(text + 1) + 2; // up to a zero character
  text[n - 1] = ']';
  text[n] = '\0';
  // The size passes through ucell, so a negative count becomes a very large limit.
  amx_SetString(dest, text, params[3] != 0, 0, (size_t)(ucell)params[4]);
  return (cell)n;
}

// Names of 64 characters or more are refused before the lookup; -1 means no such public, and the
// callers hand it back to the script.
int FindFunction(AMX *amx, cell nameAddr) {
  std::string name = ReadText(amx, nameAddr);
  int index;
  if (name.size() >= 64 || amx_FindPublic(amx, name.c_str(), &index) != AMX_ERR_NONE)
    return -1;
  return index;
}

// Re-enters the same machine with one pushed argument. A failure comes back as -(1000 + error), so
// error 4 returns -1004, apart from the -1 for an unknown name.
cell n_callpub(AMX *amx, const cell *params) {
  int index = FindFunction(amx, params[1]);
  if (index < 0)
    return -1;
  cell ret = 0;
  int err = amx_Push(amx, params[2]);
  if (err == AMX_ERR_NONE)
    err = amx_Exec(amx, &ret, index);
  return err == AMX_ERR_NONE ? ret : -(1000 + err);
}

// The text is copied to the host first, then pushed unpacked onto the heap and released after the
// call whether or not it succeeded.
cell n_callpubs(AMX *amx, const cell *params) {
  int index = FindFunction(amx, params[1]);
  if (index < 0)
    return -1;
  std::string text = ReadText(amx, params[2]);
  cell ret = 0, addr = 0;
  int err = amx_PushString(amx, &addr, nullptr, text.c_str(), 0, 0);
  if (err == AMX_ERR_NONE) {
    err = amx_Exec(amx, &ret, index);
    amx_Release(amx, addr);
  }
  return err == AMX_ERR_NONE ? ret : -(1000 + err);
}

// The raised error ends the running amx_Exec, so it shows up in that command's "done err=" line.
cell n_raise(AMX *amx, const cell *params) {
  amx_RaiseError(amx, params[1]);
  return 0;
}

// Null-terminated, as amx_Register with a count of -1 reads it.
const AMX_NATIVE_INFO kTestNatives[] = {
    {"trace", n_trace},       {"tracef", n_tracef},   {"traces", n_traces},
    {"tracea", n_tracea},     {"setref", n_setref},   {"strhost", n_strhost},
    {"callpub", n_callpub},   {"callpubs", n_callpubs}, {"raise", n_raise},
    {nullptr, nullptr},
};

// Kept out of line so that Hook stays small. Any lookup that fails prints "?" in its place. The
// std::to_string temporary lives until Format returns, so its c_str stays valid.
__attribute__((noinline)) void PrintHookLine(AMX *amx, Runner *r) {
  if (!r->hasDebug) {
    r->out->push_back("h ? ? ?");
    return;
  }
  const char *file = nullptr, *func = nullptr;
  long line = 0;
  bool haveFile = dbg_LookupFile(&r->dbg, (ucell)amx->cip, &file) == AMX_ERR_NONE;
  bool haveLine = dbg_LookupLine(&r->dbg, (ucell)amx->cip, &line) == AMX_ERR_NONE;
  bool haveFunc = dbg_LookupFunction(&r->dbg, (ucell)amx->cip, &func) == AMX_ERR_NONE;
  r->out->push_back(Format("h %s %s %s", haveFile ? file : "?",
                           haveLine ? std::to_string(line).c_str() : "?",
                           haveFunc ? func : "?"));
}

__attribute__((noinline)) int HookLookup(AMX *amx) {
  Runner *r = Self(amx);
  if (r != nullptr && r->hookOn)
    PrintHookLine(amx, r);
  return AMX_ERR_NONE;
}

// Called at every BREAK: the common case (no runner asked for lines)
// returns at once.
int Hook(AMX *amx) {
  // A relaxed load is enough: the counter only decides whether to look further, and the runner's
  // own hookOn is checked after that.
  if (g_runnersWithLines.load(std::memory_order_relaxed) == 0)
    return AMX_ERR_NONE;
  return HookLookup(amx);
}

// Little-endian read that returns 0 past the end of the buffer; RunFixture's 56-byte minimum keeps
// its header reads in range.
uint32_t U32(const std::vector<unsigned char> &f, size_t at) {
  if (at + 4 > f.size())
    return 0;
  return (uint32_t)f[at] | ((uint32_t)f[at + 1] << 8) | ((uint32_t)f[at + 2] << 16) |
         ((uint32_t)f[at + 3] << 24);
}

uint16_t U16(const std::vector<unsigned char> &f, size_t at) {
  if (at + 2 > f.size())
    return 0;
  return (uint16_t)(f[at] | (f[at + 1] << 8));
}

// One argument of a "call" line; text arguments are quoted.
struct Arg {
  // Value is pushed as a cell; Unpacked and Packed are copied onto the heap and passed by address.
  enum Kind { Value, Unpacked, Packed } kind = Value;
  cell value = 0;
  std::string text;
};

// Tokens are separated by spaces. s:"..." and p:"..." are strings with no escapes, ending at the
// next quote or at the line's end; f:x gives a float's bits; anything else is parsed by strtoll
// with base 0, so hex and octal work. For example, `5 s:"a b" f:1.5` gives 5, the unpacked "a b"
// and 0x3FC00000.
std::vector<Arg> ParseArgs(const std::string &s, size_t pos) {
  std::vector<Arg> args;
  while (pos < s.size()) {
    while (pos < s.size() && s[pos] == ' ')
      ++pos;
    if (pos >= s.size())
      break;
    Arg a;
    if ((s[pos] == 's' || s[pos] == 'p') && pos + 2 < s.size() && s[pos + 1] == ':' &&
        s[pos + 2] == '"') {
      a.kind = s[pos] == 's' ? Arg::Unpacked : Arg::Packed;
      size_t end = s.find('"', pos + 3);
      if (end == std::string::npos)
        end = s.size();
      a.text = s.substr(pos + 3, end - pos - 3);
      pos = end + 1;
    } else {
      size_t end = s.find(' ', pos);
      if (end == std::string::npos)
        end = s.size();
      std::string tok = s.substr(pos, end - pos);
      pos = end;
      if (tok.rfind("f:", 0) == 0) {
        float f = std::strtof(tok.c_str() + 2, nullptr);
        std::memcpy(&a.value, &f, sizeof f);
      } else {
        a.value = (cell)std::strtoll(tok.c_str(), nullptr, 0);
      }
    }
    args.push_back(a);
  }
  return args;
}

std::string Done(cell ret, int err) { return Format("done ret=%d err=%d", ret, err); }

// The command is echoed before it runs, so its output follows it. "hook on" gets no done line. Any
// line other than "exec main" or "cont" is taken as "call NAME args", with the name starting after
// the 5-character prefix.
void RunCommand(AMX *amx, Runner &r, const std::string &line) {
  std::vector<std::string> &out = *r.out;
  out.push_back(line);
  if (line == "hook on") {
    r.AskForLines();
    return;
  }
  cell ret = 0;
  int err;
  if (line == "exec main") {
    err = amx_Exec(amx, &ret, AMX_EXEC_MAIN);
  } else if (line == "cont") {
    err = amx_Exec(amx, &ret, AMX_EXEC_CONT);
  } else {
    size_t nameEnd = line.find(' ', 5);
    std::string name = line.substr(5, nameEnd == std::string::npos ? std::string::npos
                                                                    : nameEnd - 5);
    std::vector<Arg> args =
        ParseArgs(line, nameEnd == std::string::npos ? line.size() : nameEnd);
    int index;
    amx_FindPublic(amx, name.c_str(), &index);
    std::vector<cell> blocks;
    std::vector<cell> values;
    err = AMX_ERR_NONE;
    for (Arg &a : args) {
      if (a.kind == Arg::Value) {
        values.push_back(a.value);
        continue;
      }
      cell addr = 0;
      cell *phys = nullptr;
      bool packed = a.kind == Arg::Packed;
      // One cell per character plus the zero cell when unpacked; packed needs size/4 + 1, so
      // "abcd" takes 2 cells packed and 5 unpacked.
      size_t cells = packed ? a.text.size() / 4 + 1 : a.text.size() + 1;
      // After one allot fails no more are tried, and the push loop and the call are skipped, so
      // the done line reports that error.
      if (err == AMX_ERR_NONE)
        err = amx_Allot(amx, (int)cells, &addr, &phys);
      if (err == AMX_ERR_NONE) {
        amx_SetString(phys, a.text.c_str(), packed, 0, cells);
        blocks.push_back(addr);
      }
      values.push_back(addr);
    }
    // Pushed last to first, so the first argument ends up as the function's first parameter.
    for (size_t i = values.size(); i-- > 0 && err == AMX_ERR_NONE;)
      err = amx_Push(amx, values[i]);
    if (err == AMX_ERR_NONE)
      err = amx_Exec(amx, &ret, index);
    for (size_t i = blocks.size(); i-- > 0;)
      amx_Release(amx, blocks[i]);
  }
  // Written even on failure, with ret still 0 unless amx_Exec set it.
  out.push_back(Done(ret, err));
}

} // namespace

std::vector<std::string> RunFixture(const std::vector<unsigned char> &file,
                                    const std::vector<std::string> &commands,
                                    const FixtureOptions &options) {
  std::vector<std::string> out;
  Runner r;
  r.out = &out;
  // 56 bytes is the least this code reads as a header.
  if (file.size() < 56) {
    out.push_back("short file");
    return out;
  }
  const int32_t size = (int32_t)U32(file, 0);
  const int32_t stp = (int32_t)U32(file, 24);
  if (options.printTables) {
    out.push_back(Format(
        "header size=%d magic=0x%04x file_version=%d amx_version=%d flags=0x%04x "
        "defsize=%d cod=%d dat=%d hea=%d stp=%d cip=%d",
        size, U16(file, 4), file[6], file[7], U16(file, 8), (int16_t)U16(file, 10),
        (int32_t)U32(file, 12), (int32_t)U32(file, 16), (int32_t)U32(file, 20), stp,
        (int32_t)U32(file, 28)));
  }
  // The image buffer: max(stp, size) bytes, the first `size` from the file.
  if (size <= 0 || stp < 0 || size > (64 << 20) || stp > (256 << 20)) {
    out.push_back("load init=17");
    return out;
  }
  // The 56-byte floor keeps the whole header inside the buffer even for a small size field, and
  // stp leaves room for heap and stack past the file's bytes, which stay zero.
  std::vector<unsigned char> image(std::max<size_t>({(size_t)size, (size_t)stp, 56}), 0);
  std::memcpy(image.data(), file.data(), std::min(file.size(), (size_t)size));

  AMX amx;
  // Zeroed so that every user data slot starts free; the runner then lands in slot 0, which Self
  // checks first.
  std::memset(&amx, 0, sizeof amx);
  amx_SetUserData(&amx, kRunnerTag, &r);
  amx_SetDebugHook(&amx, Hook);
  int err = amx_Init(&amx, image.data());
  if (err != AMX_ERR_NONE) {
    out.push_back(Format("load init=%d", err));
    return out;
  }
  // Each table ends with a null name (the -1 count), and only the result of the last call is kept
  // for the printed "register=" field.
  int reg = amx_Register(&amx, amx_FloatNatives(), -1);
  reg = amx_Register(&amx, amx_StringNatives(), -1);
  reg = amx_Register(&amx, amx_CoreNatives(), -1);
  reg = amx_Register(&amx, kTestNatives, -1);
  // The first pass writes into a throwaway transcript. Its runner's hook count goes away when this
  // block ends, and the clone gets r and the hook before copying, so the second pass is recorded.
  if (options.cloned) {
    Runner first;
    std::vector<std::string> left;
    first.out = &left;
    amx_SetUserData(&amx, kRunnerTag, &first);
    for (const std::string &c : commands)
      RunCommand(&amx, first, c);
    AMX clone;
    std::memset(&clone, 0, sizeof clone);
    amx_SetUserData(&clone, kRunnerTag, &r);
    amx_SetDebugHook(&clone, Hook);
    err = amx_Clone(&clone, &amx);
    amx_Cleanup(&amx);
    amx_CoreCleanup(nullptr);
    if (err != AMX_ERR_NONE) {
      out.push_back(Format("load clone=%d", err));
      return out;
    }
    amx = clone;
  }
  uint16_t flags = 0;
  amx_Flags(&amx, &flags);
  if (options.printTables) {
    out.push_back(Format("load init=0 register=%d flags=0x%04x", reg, flags));
    char name[sNAMEMAX + 1];
    int n = 0;
    amx_NumPublics(&amx, &n);
    std::string line = Format("publics %d", n);
    for (int i = 0; i < n; ++i)
      if (amx_GetPublic(&amx, i, name) == AMX_ERR_NONE)
        line += std::string(" ") + name;
    out.push_back(line);
    amx_NumNatives(&amx, &n);
    line = Format("natives %d", n);
    for (int i = 0; i < n; ++i)
      if (amx_GetNative(&amx, i, name) == AMX_ERR_NONE)
        line += std::string(" ") + name;
    out.push_back(line);
    amx_NumPubVars(&amx, &n);
    line = Format("pubvars %d", n);
    for (int i = 0; i < n; ++i) {
      cell addr;
      if (amx_GetPubVar(&amx, i, name, &addr) == AMX_ERR_NONE)
        line += Format(" %s@%d", name, addr);
    }
    out.push_back(line);
    amx_NumTags(&amx, &n);
    line = Format("tags %d", n);
    for (int i = 0; i < n; ++i) {
      cell id;
      if (amx_GetTag(&amx, i, name, &id) == AMX_ERR_NONE)
        line += Format(" %s=0x%x", name, (unsigned)id);
    }
    out.push_back(line);
  }
  // Debug info is read from the file bytes; when loading fails hasDebug stays false and hook lines
  // print "h ? ? ?".
  if (flags & AMX_FLAG_DEBUG) {
    int d = dbg_LoadInfoMem(&r.dbg, file.data(), file.size());
    r.hasDebug = d == AMX_ERR_NONE;
    if (options.printTables)
      out.push_back(Format("debug load=%d files=%d lines=%d symbols=%d tags=%d "
                           "automatons=%d states=%d",
                           d, r.dbg.hdr.files, r.dbg.hdr.lines, r.dbg.hdr.symbols,
                           r.dbg.hdr.tags, r.dbg.hdr.automatons, r.dbg.hdr.states));
  }
  for (const std::string &c : commands)
    RunCommand(&amx, r, c);
  dbg_FreeInfo(&r.dbg);
  amx_Cleanup(&amx);
  amx_CoreCleanup(nullptr);
  return out;
}

// Keeps the lines a run takes as input; done lines, trace lines and load or table lines are output
// to be compared.
std::vector<std::string> CommandLines(const std::vector<std::string> &transcript) {
  std::vector<std::string> commands;
  for (const std::string &l : transcript)
    if (l.rfind("call ", 0) == 0 || l == "exec main" || l == "cont" || l == "hook on")
      commands.push_back(l);
  return commands;
}

bool ReadFileBytes(const std::string &path, std::vector<unsigned char> &out) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A trailing carriage return is dropped, so a file with CRLF line ends compares equal to the
// produced lines.
bool ReadLines(const std::string &path, std::vector<std::string> &out) {
  std::ifstream in(path);
  if (!in)
    return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    out.push_back(line);
  }
  return true;
}

} // namespace vopawn
