// Loading an image, the tables, and the host-side interface of the machine.
#include "amxinternal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <iterator>
#include <cwchar>
#include <map>
#include <memory>
#include <mutex>
#include <new>

// Turns a compiled program image into a prepared AmxProgram, starts machines on it, and offers the
// host calls around them: binding natives, looking up table entries, pushing arguments, allocating
// heap cells and copying strings between host and cell form. amx_Init runs LoadProgram, which
// checks the header and layout, reads the name tables and the code and data cells, and hands the
// code to amx_PrepareCode. StartMachine then gives the AMX its own memory and registers. amx_Clone
// starts another machine on the same shared program with the source's native bindings. Each
// started machine's data area is recorded in a global map under a mutex, so amx_SetString can clip
// a store at the area's end, and amx_Cleanup removes that record.
static_assert(std::endian::native == std::endian::little,
              "cells are read in host order");

namespace {

// The header spans 56 bytes: its last field is read at offset 52. It is also the lowest offset at
// which a table or the name table may start.
constexpr int kHeaderSize = 56;
// That is 256 MiB. It caps stp - dat, the data, heap and stack that every machine allocates. It is
// checked before any allocation, and going past it reports AMX_ERR_MEMORY rather than a format
// error.
constexpr int64_t kMaxDataBytes = int64_t(1) << 28;

// Reads little-endian byte by byte, so no alignment is needed: bytes 01 02 give 0x0201.
uint16_t Read16(const unsigned char *p) { return (uint16_t)(p[0] | (p[1] << 8)); }

uint32_t Read32(const unsigned char *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
         ((uint32_t)p[3] << 24);
}

// The header fields in file order. Multi-byte fields are little-endian and sit at the offsets
// ReadHeader uses.
struct Header {
  int32_t size;
  uint16_t magic;
  uint8_t fileVersion, amxVersion;
  int16_t flags, defsize;
  int32_t cod, dat, hea, stp, cip;
  int32_t publics, natives, libraries, pubvars, tags, nametable;
};

// Reads the fixed 56 bytes at p without a length, so the caller must supply at least kHeaderSize
// bytes.
Header ReadHeader(const unsigned char *p) {
  Header h;
  h.size = (int32_t)Read32(p);
  h.magic = Read16(p + 4);
  h.fileVersion = p[6];
  h.amxVersion = p[7];
  h.flags = (int16_t)Read16(p + 8);
  h.defsize = (int16_t)Read16(p + 10);
  h.cod = (int32_t)Read32(p + 12);
  h.dat = (int32_t)Read32(p + 16);
  h.hea = (int32_t)Read32(p + 20);
  h.stp = (int32_t)Read32(p + 24);
  h.cip = (int32_t)Read32(p + 28);
  h.publics = (int32_t)Read32(p + 32);
  h.natives = (int32_t)Read32(p + 36);
  h.libraries = (int32_t)Read32(p + 40);
  h.pubvars = (int32_t)Read32(p + 44);
  h.tags = (int32_t)Read32(p + 48);
  h.nametable = (int32_t)Read32(p + 52);
  return h;
}

// The magic is checked first (AMX_ERR_FORMAT), then the two version bytes (AMX_ERR_VERSION).
// LoadProgram and amx_Flags both rely on this order.
int CheckVersion(const Header &h) {
  if (h.magic != AMX_MAGIC)
    return AMX_ERR_FORMAT;
  if (h.fileVersion > 9 || h.amxVersion < 6)
    return AMX_ERR_VERSION;
  return AMX_ERR_NONE;
}

// A record of 8 bytes holds an address, then the offset of a NUL-terminated name elsewhere in the
// image. The offset must lie below h.size and a NUL must occur before h.size, or the read fails. A
// record of 24 bytes holds the name inline after the address: up to 20 bytes, cut at the first
// NUL.
bool ReadName(const unsigned char *p, const Header &h, int32_t rec,
              std::string &name) {
  if (h.defsize == 8) {
    uint32_t at = Read32(p + rec + 4);
    if (at >= (uint32_t)h.size)
      return false;
    const unsigned char *s = p + at;
    const void *end = std::memchr(s, 0, (size_t)h.size - at);
    if (end == nullptr)
      return false;
    name.assign(reinterpret_cast<const char *>(s));
    return true;
  }
  const char *s = reinterpret_cast<const char *>(p + rec + 4);
  name.assign(s, strnlen(s, 20));
  return true;
}

// The range must be a whole number of records. With defsize 8, from 56 and to 80 give three
// records, while to 84 fails. An empty range (from == to) succeeds with no entries.
bool ReadTable(const unsigned char *p, const Header &h, int32_t from,
               int32_t to, std::vector<AmxEntry> &out) {
  if (from > to || (to - from) % h.defsize != 0)
    return false;
  out.reserve((size_t)((to - from) / h.defsize));
  for (int32_t rec = from; rec < to; rec += h.defsize) {
    AmxEntry e;
    e.address = Read32(p + rec);
    if (!ReadName(p, h, rec, e.name))
      return false;
    out.push_back(std::move(e));
  }
  return true;
}

// Appends `count` cells read from `from` (host order), nothing filled first.
void AppendCells(const unsigned char *from, size_t count, std::vector<cell> &out) {
  // Reserving first keeps the push_back loop to a single allocation. The source bytes are copied
  // with memcpy, so they need no alignment.
  out.reserve(out.size() + count);
  for (size_t k = 0; k < count; ++k) {
    cell v;
    std::memcpy(&v, from + 4 * k, sizeof v);
    out.push_back(v);
  }
}

// Expands the compact encoding of code and data into cells.
bool Expand(const unsigned char *p, int32_t from, int32_t to, size_t cells,
            std::vector<cell> &out) {
  // Sized up front because the loop stores by index.
  out.resize(cells);
  int32_t pos = from;
  for (size_t k = 0; k < cells; ++k) {
    if (pos >= to)
      return false;
    ucell v = (p[pos] & 0x40) ? ~0u : 0u;
    for (;;) {
      unsigned char b = p[pos++];
      v = (v << 7) | (b & 0x7Fu);
      if ((b & 0x80) == 0)
        break;
      if (pos >= to)
        return false;
    }
    out[k] = (cell)v;
  }
  return true;
}

// Reads and prepares the image into a program; every check of amx_Init.
int LoadProgram(const unsigned char *p, AmxProgram &img) {
  const Header h = ReadHeader(p);
  if (int err = CheckVersion(h))
    return err;
  if (h.defsize != 8 && h.defsize != 24)
    return AMX_ERR_FORMAT;
  // A name table needs file version 7 or later and must start at or after the header. Its first
  // 16-bit value, the longest name length, must not exceed sNAMEMAX. The +2 keeps that 16-bit read
  // inside the image.
  const bool nameTable = h.defsize == 8;
  if (nameTable) {
    if (h.fileVersion < 7 || h.nametable < kHeaderSize ||
        (int64_t)h.nametable + 2 > h.size || Read16(p + h.nametable) > sNAMEMAX)
      return AMX_ERR_FORMAT;
  }
  if (h.stp <= 0)
    return AMX_ERR_FORMAT;

  // Layout: header, tables, code, data, heap and stack, in this order.
  const int32_t tagsEnd = h.fileVersion >= 7 ? h.nametable : h.cod;
  // Each table start must be at least the one before it. This makes every table range ordered for
  // ReadTable and keeps all tables at or after the header.
  const int32_t order[] = {kHeaderSize, h.publics, h.natives, h.libraries,
                           h.pubvars,   h.tags,    tagsEnd,   h.cod};
  for (size_t i = 1; i < std::size(order); ++i)
    if (order[i] < order[i - 1])
      return AMX_ERR_FORMAT;
  // The code must start inside the file, the sections must ascend, each section must be a whole
  // number of cells, and the stack must hold at least one cell (stp > hea).
  if (h.cod > h.size || h.dat < h.cod || h.hea < h.dat || h.stp <= h.hea ||
      (h.dat - h.cod) % 4 != 0 || (h.hea - h.dat) % 4 != 0 ||
      (h.stp - h.hea) % 4 != 0)
    return AMX_ERR_FORMAT;
  const bool compact = (h.flags & AMX_FLAG_COMPACT) != 0;
  // Every cell takes at least one byte of the file, also when compact.
  if ((!compact && h.hea > h.size) || (compact && (h.hea - h.cod) / 4 > h.size - h.cod))
    return AMX_ERR_FORMAT;
  // Checked before any table or cell is read, so an announced area too large is refused without
  // allocating it.
  if ((int64_t)h.stp - h.dat > kMaxDataBytes)
    return AMX_ERR_MEMORY;

  // Every table is parsed, so a bad name record anywhere fails the load.
  if (!ReadTable(p, h, h.publics, h.natives, img.publics) ||
      !ReadTable(p, h, h.natives, h.libraries, img.natives) ||
      !ReadTable(p, h, h.pubvars, h.tags, img.pubvars) ||
      !ReadTable(p, h, h.tags, tagsEnd, img.tags))
    return AMX_ERR_FORMAT;
  // The library records are read only so that they are validated; they are not kept in the
  // program.
  std::vector<AmxEntry> libraries;
  if (!ReadTable(p, h, h.libraries, h.pubvars, libraries))
    return AMX_ERR_FORMAT;

  const size_t codeCells = (size_t)(h.dat - h.cod) / 4;
  const size_t dataCells = (size_t)(h.hea - h.dat) / 4;
  // The code as cells, and the data section as the machines start with it.
  std::vector<cell> cells;
  if (compact) {
    // Code and data are expanded together from the code start to the end of the file. The first
    // codeCells cells are code and the remainder becomes the initial data.
    if (!Expand(p, h.cod, h.size, codeCells + dataCells, cells))
      return AMX_ERR_FORMAT;
    img.data.assign(cells.begin() + (std::ptrdiff_t)codeCells, cells.end());
    cells.resize(codeCells);
  } else {
    AppendCells(p + h.cod, codeCells, cells);
    AppendCells(p + h.dat, dataCells, img.data);
  }
  // Everything below is relative to the data start. With dat 200, hea 300 and stp 1300, areaCells
  // is 275, hlw is 100 and stp is 1096: the offset of the topmost stack cell.
  img.areaCells = (size_t)(h.stp - h.dat) / 4;
  img.cod = h.cod;
  img.dat = h.dat;
  img.hlw = h.hea - h.dat;
  img.stp = h.stp - h.dat - 4;
  img.mainCip = h.cip;
  img.headerFlags = (uint16_t)h.flags;
  // The result of code preparation is the result of the whole load.
  return amx_PrepareCode(img, cells);
}

// Gives the machine its own memory (the program's data, then zeroed heap,
// stack and guard), its natives (those bound in `bound`, else none) and the
// registers of a fresh start. The AMX is changed only once nothing can fail.
void StartMachine(AMX *amx, std::shared_ptr<const AmxProgram> program, AmxImage &img,
                  const std::vector<AMX_NATIVE> *bound) {
  const AmxProgram &prog = *program;
  const size_t cells = prog.areaCells + kAmxGuardCells;
  const size_t dataCells = prog.data.size();
  // The cells are left unset by this allocation, but the memcpy and memset below together write
  // every one of them, guard cells included.
  img.memory = std::make_unique_for_overwrite<cell[]>(cells);
  if (dataCells > 0)
    std::memcpy(img.memory.get(), prog.data.data(), dataCells * sizeof(cell));
  std::memset(img.memory.get() + dataCells, 0, (cells - dataCells) * sizeof(cell));
  if (bound != nullptr)
    img.nativeFuncs = *bound;
  else
    img.nativeFuncs.assign(prog.natives.size(), nullptr);
  img.program = std::move(program);

  // Registers are byte offsets into data. The heap starts empty at hlw and the stack starts empty
  // at stp, and the reset values remember both for later restarts.
  amx->data = reinterpret_cast<unsigned char *>(img.memory.get());
  amx->hlw = prog.hlw;
  amx->stp = prog.stp;
  amx->hea = amx->hlw;
  amx->stk = amx->stp;
  amx->reset_stk = amx->stk;
  amx->reset_hea = amx->hea;
  amx->frm = 0;
  amx->pri = amx->alt = 0;
  amx->cip = prog.mainCip;
  amx->paramcount = 0;
  amx->error = AMX_ERR_NONE;
  amx->flags = prog.headerFlags;
  // A program with no natives counts as fully bound. A clone is fully bound when its source had no
  // null entry.
  const bool allBound = bound == nullptr
                           ? prog.natives.empty()
                           : std::find(bound->begin(), bound->end(), nullptr) == bound->end();
  if (allBound)
    amx->flags |= AMX_FLAG_NTVREG;
  // A callback the host set before the start is kept.
  if (amx->callback == nullptr)
    amx->callback = amx_Callback;
}

// Copies at most sNAMEMAX characters plus a NUL, so dest needs room for sNAMEMAX + 1. A null dest
// copies nothing.
void CopyName(char *dest, const std::string &name) {
  if (dest == nullptr)
    return;
  size_t n = name.size() < sNAMEMAX ? name.size() : sNAMEMAX;
  std::memcpy(dest, name.data(), n);
  dest[n] = '\0';
}

// Linear search for the first exact match. A null name is never found.
int FindByName(const std::vector<AmxEntry> &table, const char *name) {
  if (name == nullptr)
    return -1;
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].name == name)
      return (int)i;
  return -1;
}

// Maps the start of each started machine's data area to its end. Every access holds g_areaLock.
std::mutex g_areaLock;
std::map<const unsigned char *, const unsigned char *> g_areas;

} // namespace

void amx_RegisterArea(const unsigned char *begin, const unsigned char *end) {
  std::lock_guard<std::mutex> lock(g_areaLock);
  // Registering the same start again replaces its end.
  g_areas[begin] = end;
}

void amx_UnregisterArea(const unsigned char *begin) {
  std::lock_guard<std::mutex> lock(g_areaLock);
  g_areas.erase(begin);
}

// Finds the area with the greatest start not above p, then checks that p lies before its end. With
// areas [1000,2000) and [3000,3500), p 1500 gives 2000, while p 2500 steps back to the first area,
// lies past its end, and gives null.
const unsigned char *amx_AreaEnd(const void *p) {
  auto *q = static_cast<const unsigned char *>(p);
  std::lock_guard<std::mutex> lock(g_areaLock);
  auto it = g_areas.upper_bound(q);
  if (it == g_areas.begin())
    return nullptr;
  --it;
  return q < it->second ? it->second : nullptr;
}

// A machine that already has an image is refused, so a second init needs amx_Cleanup first. Any
// failure, including one from running out of memory, leaves image unset and data null.
int amx_Init(AMX *amx, void *program) {
  if (amx == nullptr || program == nullptr)
    return AMX_ERR_PARAMS;
  if (amx->image != nullptr)
    return AMX_ERR_INIT;
  amx->base = static_cast<unsigned char *>(program);
  auto img = std::unique_ptr<AmxImage>(new (std::nothrow) AmxImage);
  if (!img)
    return AMX_ERR_MEMORY;
  int err;
  try {
    auto prog = std::make_shared<AmxProgram>();
    err = LoadProgram(amx->base, *prog);
    if (err == AMX_ERR_NONE)
      StartMachine(amx, std::move(prog), *img, nullptr);
  } catch (const std::bad_alloc &) {
    err = AMX_ERR_MEMORY;
  }
  if (err != AMX_ERR_NONE) {
    amx->data = nullptr;
    return err;
  }
  amx->image = img.release();
  // The area ends one cell past the topmost stack cell, so string stores may fill the stack but
  // not the guard cells.
  amx_RegisterArea(amx->data, amx->data + (size_t)amx->stp + sizeof(cell));
  return AMX_ERR_NONE;
}

// The clone shares the program and copies the source's native bindings. Its memory starts from the
// program's initial data, not from the source's current memory. The clone must not have an image
// yet.
int amx_Clone(AMX *clone, AMX *source) {
  if (clone == nullptr || source == nullptr)
    return AMX_ERR_PARAMS;
  if (clone->image != nullptr || source->image == nullptr)
    return AMX_ERR_INIT;
  auto img = std::unique_ptr<AmxImage>(new (std::nothrow) AmxImage);
  if (!img)
    return AMX_ERR_MEMORY;
  try {
    StartMachine(clone, source->image->program, *img, &source->image->nativeFuncs);
  } catch (const std::bad_alloc &) {
    return AMX_ERR_MEMORY;
  }
  clone->base = source->base;
  clone->image = img.release();
  amx_RegisterArea(clone->data, clone->data + (size_t)clone->stp + sizeof(cell));
  return AMX_ERR_NONE;
}

// The flag amx_SetStopFlag installs when given null: it is never set, so it never asks a machine
// to stop.
const std::atomic<bool> kAmxNeverStop{false};

int amx_SetStopFlag(AMX *amx, const std::atomic<bool> *flag) {
  if (amx == nullptr || amx->image == nullptr)
    return AMX_ERR_INIT;
  amx->image->stop = flag != nullptr ? flag : &kAmxNeverStop;
  return AMX_ERR_NONE;
}

int amx_Cleanup(AMX *amx) {
  if (amx == nullptr || amx->image == nullptr)
    return AMX_ERR_INIT;
  // While the image's depth count is above zero, nothing is freed and AMX_ERR_GENERAL is returned.
  if (amx->image->depth > 0)
    return AMX_ERR_GENERAL;
  amx_UnregisterArea(amx->data);
  // The program goes with the last machine that runs it.
  delete amx->image;
  amx->image = nullptr;
  amx->data = nullptr;
  amx->flags = 0;
  return AMX_ERR_NONE;
}

// *flags is zeroed first, so it is defined on every error. A started machine reports the program's
// header flags, without the AMX_FLAG_NTVREG that registration may add to amx->flags.
int amx_Flags(AMX *amx, uint16_t *flags) {
  if (flags != nullptr)
    *flags = 0;
  if (amx == nullptr)
    return AMX_ERR_PARAMS;
  if (amx->image != nullptr) {
    if (flags != nullptr)
      *flags = amx->image->program->headerFlags;
    return AMX_ERR_NONE;
  }
  // Before a start, the header at base is read directly, so base must point at a full header.
  if (amx->base == nullptr)
    return AMX_ERR_INIT;
  const Header h = ReadHeader(amx->base);
  if (int err = CheckVersion(h))
    return err;
  if (flags != nullptr)
    *flags = (uint16_t)h.flags;
  return AMX_ERR_NONE;
}

int amx_Callback(AMX *amx, cell index, cell *result, const cell *params) {
  AmxImage *img = amx->image;
  if (img == nullptr)
    return AMX_ERR_INIT;
  // The unsigned comparison also rejects negative indexes. An index that is in range but unbound
  // gives AMX_ERR_NOTFOUND.
  if ((ucell)index >= img->nativeFuncs.size() ||
      img->nativeFuncs[(size_t)index] == nullptr)
    return AMX_ERR_NOTFOUND;
  // Cleared first, so an error the native raises through amx_RaiseError becomes the return value.
  amx->error = AMX_ERR_NONE;
  cell r = img->nativeFuncs[(size_t)index](amx, params);
  if (result != nullptr)
    *result = r;
  return amx->error;
}

// Stored without any check, and amx must not be null. StartMachine keeps a callback set this way.
int amx_SetCallback(AMX *amx, AMX_CALLBACK callback) {
  amx->callback = callback;
  return AMX_ERR_NONE;
}

int amx_SetDebugHook(AMX *amx, AMX_DEBUG debug) {
  amx->debug = debug;
  return AMX_ERR_NONE;
}

// Only records the error. amx_Callback returns it once the native has finished.
int amx_RaiseError(AMX *amx, int error) {
  amx->error = error;
  return AMX_ERR_NONE;
}

// Indexed by error code; codes 13 to 15 have no meaning of their own.
const char *amx_StrError(int error) {
  static const char *const texts[] = {
      "(none)",
      "Forced exit",
      "Assertion failed",
      "Stack/heap collision (insufficient stack size)",
      "Array index out of bounds",
      "Invalid memory access",
      "Invalid instruction",
      "Stack underflow",
      "Heap underflow",
      "No (valid) native function callback",
      "Native function failed",
      "Divide by zero",
      "(sleep mode)",
      "(reserved)",
      "(reserved)",
      "(reserved)",
      "Out of memory",
      "Invalid/unsupported P-code file format",
      "File is for a newer version of the AMX",
      "File or function is not found",
      "Invalid index parameter (bad entry point)",
      "Debugger cannot run",
      "AMX not initialized (or doubly initialized)",
      "Unable to set user data field (table full)",
      "Cannot initialize the JIT",
      "Parameter error",
      "Domain error, expression result does not fit in range",
      "General error (unknown or unspecific error)",
      "Stopped at the host's request",
  };
  // Negative and too-large codes both give "(unknown)".
  if (error < 0 || (size_t)error >= std::size(texts))
    return "(unknown)";
  return texts[error];
}

namespace {

// A key of a name that needs no pass over its characters beyond its length:
// the length, the first and the last byte.
uint32_t NameKey(const char *name, size_t length) {
  const uint32_t first = (unsigned char)name[0];
  const uint32_t last = length ? (unsigned char)name[length - 1] : 0;
  return ((uint32_t)length * 0x9E3779B1u) ^ (first * 0x85EBCA77u) ^ (last * 0xC2B2AE3Du);
}

// The natives still unbound, by name, for one registration: an open
// addressing table of their indexes. An entry taken by a row is marked
// so, and no later row of the list binds it.
class UnboundNatives {
public:
  // The table size is a power of two of at least 16 and at least twice the unbound count, so at
  // most half the slots are used and probing always reaches an empty one. For example, 40 unbound
  // natives give 128 slots (the inline array), while 65 give 256 on the heap.
  explicit UnboundNatives(const AmxImage &img) : img_(img) {
    size_t count = 0;
    for (AMX_NATIVE f : img.nativeFuncs)
      count += f == nullptr;
    size_t size = 16;
    while (size < 2 * count)
      size *= 2;
    if (size <= std::size(small_)) {
      slots_ = small_;
    } else {
      big_.reset(new Slot[size]);
      slots_ = big_.get();
    }
    mask_ = size - 1;
    std::fill(slots_, slots_ + size, Slot{});
    // Only natives without a function go in, so a native bound earlier, or bound by the clone's
    // source, is never rebound.
    for (size_t i = 0; i < img.nativeFuncs.size(); ++i) {
      if (img.nativeFuncs[i] != nullptr)
        continue;
      const std::string &name = img.program->natives[i].name;
      const uint32_t key = NameKey(name.data(), name.size());
      size_t at = key & mask_;
      while (slots_[at].index != kEmpty)
        at = (at + 1) & mask_;
      slots_[at] = Slot{key, (int32_t)i};
    }
    left_ = count;
  }

  // No native is left for a later row.
  bool Done() const { return left_ == 0; }

  // Binds every unbound native of that name that no earlier row bound.
  void Bind(const AMX_NATIVE_INFO &row, std::vector<AMX_NATIVE> &funcs) {
    const size_t length = std::strlen(row.name);
    const uint32_t key = NameKey(row.name, length);
    // Probing runs from the key's home slot until an empty slot. A bound slot becomes kTaken
    // rather than kEmpty so the probe chains through it stay intact. Every matching entry is
    // bound, so two natives with the same name both take this row's function.
    for (size_t at = key & mask_; slots_[at].index != kEmpty; at = (at + 1) & mask_) {
      Slot &s = slots_[at];
      if (s.key != key || s.index == kTaken)
        continue;
      const std::string &name = img_.program->natives[(size_t)s.index].name;
      if (name.size() == length && std::memcmp(name.data(), row.name, length) == 0) {
        funcs[(size_t)s.index] = row.func;
        s.index = kTaken;
        --left_;
      }
    }
  }

private:
  static constexpr int32_t kEmpty = -1, kTaken = -2;
  struct Slot {
    uint32_t key = 0;
    int32_t index = kEmpty;
  };
  const AmxImage &img_;
  // Up to 128 slots need no heap allocation.
  Slot small_[128];
  std::unique_ptr<Slot[]> big_;
  Slot *slots_;
  size_t mask_;
  size_t left_;
};

} // namespace

// The list ends after `number` rows, or, when number is -1, at the first row with a null name.
// Bindings already made are kept even when AMX_ERR_NOTFOUND is returned; AMX_FLAG_NTVREG is set
// only when no native is left unbound.
int amx_Register(AMX *amx, const AMX_NATIVE_INFO *list, int number) {
  AmxImage *img = amx->image;
  if (img == nullptr)
    return AMX_ERR_INIT;
  // One pass over the list, each row looked up among the unbound natives,
  // until none is left: the first row of a name binds it.
  UnboundNatives unbound(*img);
  if (list != nullptr) {
    for (int k = 0; !unbound.Done() && (number == -1 || k < number) && list[k].name != nullptr; ++k)
      unbound.Bind(list[k], img->nativeFuncs);
  }
  for (AMX_NATIVE f : img->nativeFuncs)
    if (f == nullptr)
      return AMX_ERR_NOTFOUND;
  amx->flags |= AMX_FLAG_NTVREG;
  return AMX_ERR_NONE;
}

const AMX_NATIVE_INFO *amx_NativeInfo(const char *name, AMX_NATIVE func) {
  // One row plus a terminator, per thread. Each call on the same thread overwrites the rows
  // returned before.
  static thread_local AMX_NATIVE_INFO row[2];
  row[0] = {name, func};
  row[1] = {nullptr, nullptr};
  return row;
}

// number must not be null. It receives 0 when the machine has not started.
int amx_NumPublics(AMX *amx, int *number) {
  *number = amx->image ? (int)amx->image->program->publics.size() : 0;
  return amx->image ? AMX_ERR_NONE : AMX_ERR_INIT;
}

int amx_GetPublic(AMX *amx, int index, char *funcname) {
  if (amx->image == nullptr || index < 0 ||
      (size_t)index >= amx->image->program->publics.size())
    return AMX_ERR_INDEX;
  CopyName(funcname, amx->image->program->publics[(size_t)index].name);
  return AMX_ERR_NONE;
}

int amx_FindPublic(AMX *amx, const char *funcname, int *index) {
  // Without an image nothing is found. The index receives INT_MAX on failure.
  int i = amx->image ? FindByName(amx->image->program->publics, funcname) : -1;
  if (index != nullptr)
    *index = i < 0 ? INT_MAX : i;
  return i < 0 ? AMX_ERR_NOTFOUND : AMX_ERR_NONE;
}

int amx_NumNatives(AMX *amx, int *number) {
  *number = amx->image ? (int)amx->image->program->natives.size() : 0;
  return amx->image ? AMX_ERR_NONE : AMX_ERR_INIT;
}

int amx_GetNative(AMX *amx, int index, char *funcname) {
  if (amx->image == nullptr || index < 0 ||
      (size_t)index >= amx->image->program->natives.size())
    return AMX_ERR_INDEX;
  CopyName(funcname, amx->image->program->natives[(size_t)index].name);
  return AMX_ERR_NONE;
}

int amx_FindNative(AMX *amx, const char *name, int *index) {
  int i = amx->image ? FindByName(amx->image->program->natives, name) : -1;
  if (index != nullptr)
    *index = i < 0 ? INT_MAX : i;
  return i < 0 ? AMX_ERR_NOTFOUND : AMX_ERR_NONE;
}

// AMX_ERR_NONE when the native at index has a function, AMX_ERR_NOTFOUND when it has none.
int amx_NativeBound(AMX *amx, int index) {
  if (amx->image == nullptr)
    return AMX_ERR_INIT;
  const std::vector<AMX_NATIVE> &funcs = amx->image->nativeFuncs;
  if (index < 0 || (size_t)index >= funcs.size())
    return AMX_ERR_INDEX;
  return funcs[(size_t)index] != nullptr ? AMX_ERR_NONE : AMX_ERR_NOTFOUND;
}

int amx_NumPubVars(AMX *amx, int *number) {
  *number = amx->image ? (int)amx->image->program->pubvars.size() : 0;
  return amx->image ? AMX_ERR_NONE : AMX_ERR_INIT;
}

// The address is the data offset stored in the variable's table record.
int amx_GetPubVar(AMX *amx, int index, char *varname, cell *amx_addr) {
  if (amx->image == nullptr || index < 0 ||
      (size_t)index >= amx->image->program->pubvars.size())
    return AMX_ERR_INDEX;
  const AmxEntry &e = amx->image->program->pubvars[(size_t)index];
  CopyName(varname, e.name);
  if (amx_addr != nullptr)
    *amx_addr = (cell)e.address;
  return AMX_ERR_NONE;
}

int amx_FindPubVar(AMX *amx, const char *varname, cell *amx_addr) {
  int i = amx->image ? FindByName(amx->image->program->pubvars, varname) : -1;
  if (i < 0)
    return AMX_ERR_NOTFOUND;
  if (amx_addr != nullptr)
    *amx_addr = (cell)amx->image->program->pubvars[(size_t)i].address;
  return AMX_ERR_NONE;
}

int amx_NumTags(AMX *amx, int *number) {
  *number = amx->image ? (int)amx->image->program->tags.size() : 0;
  return amx->image ? AMX_ERR_NONE : AMX_ERR_INIT;
}

int amx_GetTag(AMX *amx, int index, char *tagname, cell *tag_id) {
  if (amx->image == nullptr || index < 0 ||
      (size_t)index >= amx->image->program->tags.size())
    return AMX_ERR_INDEX;
  const AmxEntry &e = amx->image->program->tags[(size_t)index];
  CopyName(tagname, e.name);
  if (tag_id != nullptr)
    *tag_id = (cell)e.address;
  return AMX_ERR_NONE;
}

// The first tag with that id wins.
int amx_FindTagId(AMX *amx, cell tag_id, char *tagname) {
  if (amx->image == nullptr)
    return AMX_ERR_NOTFOUND;
  for (const AmxEntry &e : amx->image->program->tags) {
    if ((cell)e.address == tag_id) {
      CopyName(tagname, e.name);
      return AMX_ERR_NONE;
    }
  }
  return AMX_ERR_NOTFOUND;
}

int amx_Push(AMX *amx, cell value) {
  if (amx->image == nullptr)
    return AMX_ERR_INIT;
  const cell stk = amx->stk - (cell)sizeof(cell);
  // At least 64 bytes must separate heap and stack before the push. The unsigned comparison
  // rejects a new stk above stp and also a negative one. With hea 100 and stk 164 the push goes
  // ahead (stk becomes 160); with stk 160 it fails.
  if ((int64_t)amx->hea + 64 > amx->stk || (ucell)stk > (ucell)amx->stp)
    return AMX_ERR_STACKERR;
  amx->stk = stk;
  amx_WriteCell(amx->data + stk, value);
  // Counts the pushed cells, the arguments of the next call.
  amx->paramcount++;
  return AMX_ERR_NONE;
}

namespace {

// Pushes without room for all of them, one by one as amx_Push does.
__attribute__((noinline)) int PushArgsOneByOne(AMX *amx, const cell args[], int count) {
  int err = AMX_ERR_NONE;
  // The last argument is pushed first, so args[0] ends at the lowest address. Later pushes still
  // run after a failure, and the first error is returned.
  for (int i = count - 1; i >= 0; --i) {
    const int e = amx_Push(amx, args[i]);
    if (err == AMX_ERR_NONE)
      err = e;
  }
  return err;
}

} // namespace

int amx_PushArgs(AMX *amx, const cell args[], int count) {
  if (amx->image == nullptr)
    return AMX_ERR_INIT;
  // Room for all of them (the last push is the tightest): one write each.
  const int64_t stk = amx->stk;
  // These are the checks amx_Push makes on the first push (stk against stp) and on the last one
  // (gap to the heap). When they pass, every push in between would also pass. With stk 1000 and
  // count 3, last is 988, and args[0], [1] and [2] land at 988, 992 and 996, the layout of the
  // one-by-one pushes. A count of zero or less takes the other path.
  const int64_t last = stk - (int64_t)count * (int64_t)sizeof(cell);
  if (count <= 0 || last < 0 || (int64_t)amx->hea + 64 > last + (int64_t)sizeof(cell) ||
      (ucell)(stk - (int64_t)sizeof(cell)) > (ucell)amx->stp)
    return PushArgsOneByOne(amx, args, count);
  unsigned char *to = amx->data + last;
  for (int i = 0; i < count; ++i)
    amx_WriteCell(to + (size_t)i * sizeof(cell), args[i]);
  amx->stk = (cell)last;
  amx->paramcount += count;
  return AMX_ERR_NONE;
}

int amx_Allot(AMX *amx, int cells, cell *amx_addr, cell **phys_addr) {
  if (amx->image == nullptr)
    return AMX_ERR_INIT;
  const cell hea = amx->hea;
  // The gap left after the allocation must be at least 64 bytes. With hea 100 and stk 400, 50
  // cells leave 100 bytes and succeed (hea becomes 300), while 60 cells leave 60 bytes and fail. A
  // negative count is refused.
  if (cells < 0 || hea < amx->hlw || amx->stk > amx->stp ||
      (int64_t)amx->stk - hea - (int64_t)cells * 4 < 64)
    return AMX_ERR_MEMORY;
  if (amx_addr != nullptr)
    *amx_addr = hea;
  if (phys_addr != nullptr)
    *phys_addr = reinterpret_cast<cell *>(amx->data + hea);
  amx->hea = hea + cells * (cell)sizeof(cell);
  return AMX_ERR_NONE;
}

// Frees the heap from amx_addr upwards, never below hlw, and never raises hea.
int amx_Release(AMX *amx, cell amx_addr) {
  if (amx->image == nullptr)
    return AMX_ERR_INIT;
  if (amx_addr < amx->hlw)
    amx_addr = amx->hlw;
  if (amx->hea > amx_addr)
    amx->hea = amx_addr;
  return AMX_ERR_NONE;
}

int amx_PushArray(AMX *amx, cell *amx_addr, cell **phys_addr,
                  const cell array[], int numcells) {
  cell addr;
  cell *phys;
  int err = amx_Allot(amx, numcells, &addr, &phys);
  if (err != AMX_ERR_NONE)
    return err;
  if (numcells > 0)
    std::memcpy(phys, array, (size_t)numcells * sizeof(cell));
  // If the push of the address fails, the cells just allotted are released again. Outputs are set
  // only on success.
  err = amx_Push(amx, addr);
  if (err != AMX_ERR_NONE) {
    amx_Release(amx, addr);
    return err;
  }
  if (amx_addr != nullptr)
    *amx_addr = addr;
  if (phys_addr != nullptr)
    *phys_addr = phys;
  return AMX_ERR_NONE;
}

int amx_PushString(AMX *amx, cell *amx_addr, cell **phys_addr,
                   const char *string, int pack, int use_wchar) {
  size_t len = use_wchar ? std::wcslen(reinterpret_cast<const wchar_t *>(string))
                         : std::strlen(string);
  // Packed strings take four characters per cell plus the terminator: a length of 5 needs 2 cells
  // packed and 6 unpacked.
  size_t cells = pack ? (len + 1 + 3) / 4 : len + 1;
  // Keeps the byte count amx_Allot computes from the cell count within int.
  if (cells > INT_MAX / 4)
    return AMX_ERR_MEMORY;
  cell addr;
  cell *phys;
  int err = amx_Allot(amx, (int)cells, &addr, &phys);
  if (err != AMX_ERR_NONE)
    return err;
  amx_SetString(phys, string, pack, use_wchar, cells);
  err = amx_Push(amx, addr);
  if (err != AMX_ERR_NONE) {
    amx_Release(amx, addr);
    return err;
  }
  if (amx_addr != nullptr)
    *amx_addr = addr;
  if (phys_addr != nullptr)
    *phys_addr = phys;
  return AMX_ERR_NONE;
}

// Any byte address outside the heap-stack gap and below the stack top, also
// one that is not a multiple of four (read through amx_GetCell); the guard
// after the stack top holds the rest of a cell that starts in its last bytes.
int amx_GetAddr(AMX *amx, cell amx_addr, cell **phys_addr) {
  // On failure *phys_addr is null, so a caller cannot use a stale pointer.
  if (amx->image == nullptr || (amx_addr >= amx->hea && amx_addr < amx->stk) ||
      amx_addr < 0 || amx_addr >= amx->stp) {
    if (phys_addr != nullptr)
      *phys_addr = nullptr;
    return AMX_ERR_MEMACCESS;
  }
  if (phys_addr != nullptr)
    *phys_addr = reinterpret_cast<cell *>(amx->data + amx_addr);
  return AMX_ERR_NONE;
}

int amx_StrLen(const cell *cstring, int *length) {
  if (cstring == nullptr) {
    *length = 0;
    return AMX_ERR_PARAMS;
  }
  int len = 0;
  // A first cell above UNPACKEDMAX marks a packed string. Its characters sit from the high byte
  // down, so 0x41424300 gives length 3.
  if ((ucell)amx_GetCell(cstring, 0) > UNPACKEDMAX) {
    for (size_t c = 0;; ++c) {
      ucell v = (ucell)amx_GetCell(cstring, c);
      int k = 0;
      for (; k < 4 && ((v >> (24 - 8 * k)) & 0xFF) != 0; ++k)
        ;
      len += k;
      if (k < 4)
        break;
    }
  } else {
    while (amx_GetCell(cstring, (size_t)len) != 0)
      ++len;
  }
  *length = len;
  return AMX_ERR_NONE;
}

// size counts characters of the destination type, terminator included, so at most size - 1 are
// copied. A null source gives an empty string.
int amx_GetString(char *dest, const cell *source, int use_wchar, size_t size) {
  if (size == 0)
    return AMX_ERR_NONE;
  wchar_t *wdest = reinterpret_cast<wchar_t *>(dest);
  size_t n = 0;
  auto put = [&](cell c) {
    if (use_wchar)
      wdest[n++] = (wchar_t)c;
    else
      dest[n++] = (char)c;
  };
  if (source != nullptr && (ucell)amx_GetCell(source, 0) > UNPACKEDMAX) {
    for (size_t c = 0; n + 1 < size; ++c) {
      ucell v = (ucell)amx_GetCell(source, c);
      int k = 0;
      for (; k < 4 && n + 1 < size; ++k) {
        unsigned char ch = (unsigned char)(v >> (24 - 8 * k));
        if (ch == 0)
          break;
        put(ch);
      }
      if (k < 4)
        break;
    }
  } else if (source != nullptr) {
    for (size_t c = 0; amx_GetCell(source, c) != 0 && n + 1 < size; ++c) {
      const cell v = amx_GetCell(source, c);
      // Narrow output keeps only the low byte of each unpacked cell.
      put(use_wchar ? v : (cell)(unsigned char)v);
    }
  }
  if (use_wchar)
    wdest[n] = 0;
  else
    dest[n] = '\0';
  return AMX_ERR_NONE;
}

int amx_SetString(cell *dest, const char *source, int pack, int use_wchar,
                  size_t size) {
  if (dest == nullptr || source == nullptr)
    return AMX_ERR_PARAMS;
  // Inside a machine's data area the store never runs past its end.
  if (const unsigned char *end = amx_AreaEnd(dest)) {
    size_t room = (size_t)(end - reinterpret_cast<unsigned char *>(dest)) / sizeof(cell);
    if (size > room)
      size = room;
  }
  if (size == 0)
    return AMX_ERR_NONE;
  const wchar_t *wsrc = reinterpret_cast<const wchar_t *>(source);
  size_t len = use_wchar ? std::wcslen(wsrc) : std::strlen(source);
  auto at = [&](size_t i) -> cell {
    // Narrow characters are sign-extended through signed char.
    return use_wchar ? (cell)wsrc[i] : (cell)(signed char)source[i];
  };
  if (pack) {
    // size cells hold up to size * 4 - 1 characters plus the terminator; the comparison keeps the
    // multiplication from overflowing.
    size_t max = size >= SIZE_MAX / 4 ? SIZE_MAX : size * 4 - 1;
    if (len > max)
      len = max;
    // There is always one cell more than len / 4, so a trailing zero byte ends the string. "ABCDE"
    // gives 0x41424344 and 0x45000000, and four characters take two cells.
    size_t cells = len / 4 + 1;
    for (size_t c = 0; c < cells; ++c) {
      ucell v = 0;
      for (size_t k = 0; k < 4; ++k) {
        size_t i = c * 4 + k;
        ucell ch = i < len ? ((ucell)at(i) & 0xFF) : 0;
        v |= ch << (24 - 8 * k);
      }
      amx_PutCell(dest, c, (cell)v);
    }
  } else {
    // Unpacked strings are cut to size - 1 characters, leaving the last cell for the terminator.
    if (len > size - 1)
      len = size - 1;
    for (size_t i = 0; i < len; ++i)
      amx_PutCell(dest, i, at(i));
    amx_PutCell(dest, len, 0);
  }
  return AMX_ERR_NONE;
}

int amx_SetUserData(AMX *amx, long tag, void *ptr) {
  // Tag 0 marks a free slot, so it cannot be a key.
  if (tag == 0)
    return AMX_ERR_PARAMS;
  // A slot holding the same tag is reused first, otherwise the first free one is used. When all
  // AMX_USERNUM slots are in use by other tags, AMX_ERR_INDEX is returned.
  int slot = -1;
  for (int i = 0; i < AMX_USERNUM && slot < 0; ++i)
    if (amx->usertags[i] == tag)
      slot = i;
  for (int i = 0; i < AMX_USERNUM && slot < 0; ++i)
    if (amx->usertags[i] == 0)
      slot = i;
  if (slot < 0)
    return AMX_ERR_INDEX;
  amx->usertags[slot] = tag;
  amx->userdata[slot] = ptr;
  return AMX_ERR_NONE;
}

// Tag 0 never matches. When no slot matches, *ptr is set to null.
int amx_GetUserData(AMX *amx, long tag, void **ptr) {
  for (int i = 0; i < AMX_USERNUM; ++i) {
    if (tag != 0 && amx->usertags[i] == tag) {
      *ptr = amx->userdata[i];
      return AMX_ERR_NONE;
    }
  }
  *ptr = nullptr;
  return AMX_ERR_USERDATA;
}

// The host is little-endian, as the assert at the top requires, so values need no change and the
// pointer is returned as is.
uint16_t *amx_Align16(uint16_t *v) { return v; }
uint32_t *amx_Align32(uint32_t *v) { return v; }
uint64_t *amx_Align64(uint64_t *v) { return v; }
