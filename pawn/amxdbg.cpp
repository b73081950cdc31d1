// Debug information: parsed by the record counts of its header, because the
// size field the compiler writes is larger than the block.
#include "amxdbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

// Owns the copied debug block and its parsed tables. Parse fills the vectors once and they never
// grow afterwards, because AMX_DBG's table pointers and the functions and byStart lists point at
// their elements.
struct AmxDbgStore {
  std::vector<char> bytes; // the debug block; names point into it
  std::vector<AMX_DBG_FILE> files;
  std::vector<AMX_DBG_LINE> lines;
  std::vector<AMX_DBG_SYMBOL> symbols;
  std::vector<AMX_DBG_SYMDIM> dims;
  std::vector<AMX_DBG_TAG> tags;
  std::vector<AMX_DBG_MACHINE> automatons;
  std::vector<AMX_DBG_STATE> states;
  std::vector<const AMX_DBG_SYMBOL *> functions; // symbols of kind 9, in order
  // Each flag picks binary search over a linear scan in LastAtOrBelow.
  bool filesSorted = true, linesSorted = true;
  // Functions with a code range, by start; usable when no ranges overlap.
  std::vector<const AMX_DBG_SYMBOL *> byStart;
  bool disjoint = false;
};

namespace {

constexpr size_t kAmxHeaderSize = 56;
// The debug header as Parse reads it: 4 + 2 + 1 + 1 + 7 * 2 = 22 bytes.
constexpr size_t kDbgHeaderSize = 22;

// Little-endian reader over a bounded buffer. Once any read would pass the end, ok_ stays false
// and later reads answer 0 or an empty name, so Parse checks ok() once at the end.
class Cursor {
public:
  Cursor(const char *p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  uint8_t u8() { return need(1) ? (uint8_t)p_[pos_++] : 0; }
  int16_t i16() {
    if (!need(2))
      return 0;
    auto *q = reinterpret_cast<const unsigned char *>(p_ + pos_);
    pos_ += 2;
    // Built byte by byte, so host byte order and alignment do not matter; bytes 34 12 give 0x1234.
    return (int16_t)(q[0] | (q[1] << 8));
  }
  uint32_t u32() {
    if (!need(4))
      return 0;
    auto *q = reinterpret_cast<const unsigned char *>(p_ + pos_);
    pos_ += 4;
    return (uint32_t)q[0] | ((uint32_t)q[1] << 8) | ((uint32_t)q[2] << 16) |
           ((uint32_t)q[3] << 24);
  }
  const char *name() {
    if (!ok_)
      return "";
    // Names are used in place, ending at their NUL; a name with no NUL before the end fails the
    // cursor.
    const void *end = std::memchr(p_ + pos_, 0, n_ - pos_);
    if (end == nullptr) {
      ok_ = false;
      return "";
    }
    const char *s = p_ + pos_;
    pos_ = (size_t)(static_cast<const char *>(end) - p_) + 1;
    return s;
  }

private:
  bool need(size_t k) {
    if (ok_ && n_ - pos_ >= k)
      return true;
    ok_ = false;
    return false;
  }
  const char *p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

template <class T> bool IsSorted(const std::vector<T> &v) {
  return std::is_sorted(v.begin(), v.end(),
                        [](const T &a, const T &b) { return a.address < b.address; });
}

// The counts alone bound the reading; the header's size field is stored but never used for that.
int Parse(AmxDbgStore &s, AMX_DBG_HDR &hdr) {
  Cursor c(s.bytes.data(), s.bytes.size());
  hdr.size = (int32_t)c.u32();
  hdr.magic = (uint16_t)c.i16();
  hdr.file_version = c.u8();
  hdr.amx_version = c.u8();
  hdr.flags = c.i16();
  hdr.files = c.i16();
  hdr.lines = c.i16();
  hdr.symbols = c.i16();
  hdr.tags = c.i16();
  hdr.automatons = c.i16();
  hdr.states = c.i16();
  if (!c.ok() || hdr.magic != AMX_DBG_MAGIC)
    return AMX_ERR_FORMAT;
  // Negative counts would otherwise make the loops skip their tables silently.
  if (hdr.files < 0 || hdr.lines < 0 || hdr.symbols < 0 || hdr.tags < 0 ||
      hdr.automatons < 0 || hdr.states < 0)
    return AMX_ERR_FORMAT;

  for (int i = 0; i < hdr.files && c.ok(); ++i) {
    AMX_DBG_FILE f;
    f.address = c.u32();
    f.name = c.name();
    s.files.push_back(f);
  }
  for (int i = 0; i < hdr.lines && c.ok(); ++i) {
    AMX_DBG_LINE l;
    l.address = c.u32();
    l.line = (int32_t)c.u32();
    s.lines.push_back(l);
  }
  // Where each symbol's dimensions start in dims. Pointers are taken only after parsing, since
  // dims may reallocate while it grows.
  std::vector<size_t> firstDim;
  for (int i = 0; i < hdr.symbols && c.ok(); ++i) {
    AMX_DBG_SYMBOL y{};
    y.address = c.u32();
    y.tag = c.i16();
    y.codestart = c.u32();
    y.codeend = c.u32();
    y.ident = (char)c.u8();
    y.vclass = (char)c.u8();
    y.dim = c.i16();
    y.name = c.name();
    if (y.dim < 0)
      return AMX_ERR_FORMAT;
    firstDim.push_back(s.dims.size());
    for (int d = 0; d < y.dim && c.ok(); ++d) {
      AMX_DBG_SYMDIM dim;
      dim.tag = c.i16();
      dim.size = c.u32();
      s.dims.push_back(dim);
    }
    s.symbols.push_back(y);
  }
  for (int i = 0; i < hdr.tags && c.ok(); ++i) {
    AMX_DBG_TAG t;
    t.tag = c.i16();
    t.name = c.name();
    s.tags.push_back(t);
  }
  for (int i = 0; i < hdr.automatons && c.ok(); ++i) {
    AMX_DBG_MACHINE m;
    m.automaton = c.i16();
    m.address = c.u32();
    m.name = c.name();
    s.automatons.push_back(m);
  }
  for (int i = 0; i < hdr.states && c.ok(); ++i) {
    AMX_DBG_STATE st;
    st.state = c.i16();
    st.automaton = c.i16();
    st.name = c.name();
    s.states.push_back(st);
  }
  // One check covers every table, so any truncation or unterminated name rejects the whole block.
  if (!c.ok())
    return AMX_ERR_FORMAT;
  for (size_t i = 0; i < s.symbols.size(); ++i) {
    s.symbols[i].dims = s.symbols[i].dim > 0 ? &s.dims[firstDim[i]] : nullptr;
    if (s.symbols[i].ident == iFUNCTN)
      s.functions.push_back(&s.symbols[i]);
  }
  // Functions with an empty or reversed range never enter the sorted search.
  for (const AMX_DBG_SYMBOL *f : s.functions)
    if (f->codestart < f->codeend)
      s.byStart.push_back(f);
  std::sort(s.byStart.begin(), s.byStart.end(),
            [](auto *a, auto *b) { return a->codestart < b->codestart; });
  // Sorted by start, each range must begin at or after the previous end: [0,40) then [40,90) are
  // disjoint, while [0,50) then [40,90) are not.
  s.disjoint = true;
  for (size_t i = 1; i < s.byStart.size(); ++i)
    if (s.byStart[i]->codestart < s.byStart[i - 1]->codeend)
      s.disjoint = false;
  s.filesSorted = IsSorted(s.files);
  s.linesSorted = IsSorted(s.lines);
  return AMX_ERR_NONE;
}

// Index of the last record at or below the address, scanning in table order
// and stopping at the first record above it; -1 when the first is above.
template <class T> long LastAtOrBelow(const std::vector<T> &v, bool sorted, ucell a) {
  // For addresses 0, 16, 32 and a = 20, upper_bound stops at 32 (index 2), so 1 is answered; among
  // equal addresses the last is chosen.
  if (sorted) {
    auto it = std::upper_bound(v.begin(), v.end(), a,
                               [](ucell x, const T &r) { return x < r.address; });
    return (long)(it - v.begin()) - 1;
  }
  // An unsorted table such as 0, 32, 16 with a = 20 stops at 32 and answers 0, ignoring the later
  // records.
  size_t i = 0;
  while (i < v.size() && v[i].address <= a)
    ++i;
  return (long)i - 1;
}

} // namespace

// Takes the whole AMX file: its first header cell is where the debug block begins, and everything
// from there to the end of the buffer is copied. amxdbg is zeroed first, so every failure leaves
// it empty.
int dbg_LoadInfoMem(AMX_DBG *amxdbg, const void *file, size_t size) {
  std::memset(amxdbg, 0, sizeof *amxdbg);
  auto *p = static_cast<const unsigned char *>(file);
  if (p == nullptr || size < kAmxHeaderSize || (p[4] | (p[5] << 8)) != AMX_MAGIC)
    return AMX_ERR_FORMAT;
  if (((p[8] | (p[9] << 8)) & AMX_FLAG_DEBUG) == 0)
    return AMX_ERR_DEBUG;
  uint32_t start = (uint32_t)p[0] | ((uint32_t)p[1] << 8) |
                   ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
  // The block must start inside the buffer with room for at least the 22-byte debug header.
  if (start > size || size - start < kDbgHeaderSize)
    return AMX_ERR_FORMAT;
  AmxDbgStore *s = new (std::nothrow) AmxDbgStore;
  if (s == nullptr)
    return AMX_ERR_MEMORY;
  int err;
  // Failed allocations, from new or from the vectors, become AMX_ERR_MEMORY.
  try {
    s->bytes.assign(reinterpret_cast<const char *>(p) + start,
                    reinterpret_cast<const char *>(p) + size);
    err = Parse(*s, amxdbg->hdr);
  } catch (const std::bad_alloc &) {
    err = AMX_ERR_MEMORY;
  }
  if (err != AMX_ERR_NONE) {
    delete s;
    std::memset(amxdbg, 0, sizeof *amxdbg);
    return err;
  }
  amxdbg->store = s;
  amxdbg->filetbl = s->files.data();
  amxdbg->linetbl = s->lines.data();
  amxdbg->symboltbl = s->symbols.data();
  amxdbg->tagtbl = s->tags.data();
  amxdbg->automatontbl = s->automatons.data();
  amxdbg->statetbl = s->states.data();
  return AMX_ERR_NONE;
}

// Rewinds and reads the whole file in 4096-byte chunks, where a read error ends the loop as end of
// file would. The buffer lives only for the call, since the debug block is copied.
int dbg_LoadInfo(AMX_DBG *amxdbg, FILE *fp) {
  std::memset(amxdbg, 0, sizeof *amxdbg);
  if (fp == nullptr || std::fseek(fp, 0, SEEK_SET) != 0)
    return AMX_ERR_NOTFOUND;
  std::vector<unsigned char> bytes;
  unsigned char chunk[4096];
  size_t got;
  try {
    while ((got = std::fread(chunk, 1, sizeof chunk, fp)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + got);
  } catch (const std::bad_alloc &) {
    return AMX_ERR_MEMORY;
  }
  return dbg_LoadInfoMem(amxdbg, bytes.data(), bytes.size());
}

int dbg_FreeInfo(AMX_DBG *amxdbg) {
  if (amxdbg == nullptr)
    return AMX_ERR_PARAMS;
  delete amxdbg->store;
  std::memset(amxdbg, 0, sizeof *amxdbg);
  return AMX_ERR_NONE;
}

int dbg_LookupFile(AMX_DBG *amxdbg, ucell address, const char **filename) {
  *filename = nullptr;
  if (amxdbg->store == nullptr)
    return AMX_ERR_NOTFOUND;
  const AmxDbgStore &s = *amxdbg->store;
  long i = LastAtOrBelow(s.files, s.filesSorted, address);
  if (i < 0)
    return AMX_ERR_NOTFOUND;
  *filename = s.files[(size_t)i].name;
  return AMX_ERR_NONE;
}

int dbg_LookupLine(AMX_DBG *amxdbg, ucell address, long *line) {
  *line = 0;
  if (amxdbg->store == nullptr)
    return AMX_ERR_NOTFOUND;
  const AmxDbgStore &s = *amxdbg->store;
  long i = LastAtOrBelow(s.lines, s.linesSorted, address);
  if (i < 0)
    return AMX_ERR_NOTFOUND;
  *line = s.lines[(size_t)i].line;
  return AMX_ERR_NONE;
}

int dbg_LookupFunction(AMX_DBG *amxdbg, ucell address, const char **funcname) {
  *funcname = nullptr;
  if (amxdbg->store == nullptr)
    return AMX_ERR_NOTFOUND;
  const AmxDbgStore &s = *amxdbg->store;
  if (s.disjoint) {
    // The only range that can hold the address is the last one starting
    // at or below it.
    auto it = std::upper_bound(s.byStart.begin(), s.byStart.end(), address,
                               [](ucell a, auto *f) { return a < f->codestart; });
    // With ranges [0,40) and [60,90) and address 50, upper_bound lands on [60,90) and stepping
    // back gives [0,40). Since 50 is past its end, nothing is found.
    if (it != s.byStart.begin() && address < (*--it)->codeend) {
      *funcname = (*it)->name;
      return AMX_ERR_NONE;
    }
    return AMX_ERR_NOTFOUND;
  }
  // With overlapping ranges, the first function in symbol order whose range holds the address
  // wins, not necessarily the innermost.
  for (const AMX_DBG_SYMBOL *y : s.functions) {
    if (y->codestart <= address && address < y->codeend) {
      *funcname = y->name;
      return AMX_ERR_NONE;
    }
  }
  return AMX_ERR_NOTFOUND;
}
