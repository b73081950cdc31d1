// Builds small uncompressed images (file version 9, name table) for tests,
// and holds a machine loaded from one.
#pragma once

#include "amx.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace vopawn::test {

// Opcode numbers used by the tests.
enum Opcode : cell {
  // Each value is written as a cell into ImageBuilder::code, so a test's code vector mixes these
  // with their operands.
  LOAD_PRI = 1, LOAD_S_PRI = 3, LOAD_I = 9, CONST_PRI = 11, CONST_ALT = 12,
  ADDR_PRI = 13, STOR_PRI = 15, STOR_S_PRI = 17, LIDX = 25, LCTRL = 31,
  SCTRL = 32, PUSH_PRI = 36, PUSH_C = 39, PUSH = 40, POP_PRI = 42,
  STACK = 44, HEAP = 45, PROC = 46, RET = 47, RETN = 48, CALL = 49,
  JUMP = 51, JZER = 53, SHL = 65, SSHR = 67, SDIV = 73, SDIV_ALT = 74,
  ADD = 78, MOVS = 117, FILL = 119, HALT = 120, BOUNDS = 121,
  SYSREQ_PRI = 122, SYSREQ_C = 123, JUMP_PRI = 128, SWITCH = 129,
  CASETBL = 130, NOP = 134, SYSREQ_N = 135, BREAK = 137, PUSH2_C = 138,
  CONST = 156,
};

struct ImageBuilder {
  // Build writes the rows in vector order and never sorts them, so the caller keeps this order.
  std::vector<std::pair<std::string, cell>> publics; // sorted by name
  std::vector<std::string> natives;
  std::vector<std::pair<std::string, cell>> pubvars;
  // Because of these two cells the first function added starts at code address 8.
  std::vector<cell> code{HALT, 0}; // code address 0: HALT 0
  std::vector<cell> data;
  int stackCells = 1024;
  // Written into the header as it stands, so -1 goes into the file unchanged.
  cell mainCip = -1;
  uint16_t flags = 0;
  bool inlineNames = false; // file version 6: 24-byte records, no name table

  // Appends a function body, returns its code address.
  cell Add(const std::vector<cell> &cells) {
    // Code addresses are byte offsets from the code start, 4 per cell: after the initial HALT 0 (2
    // cells) the first Add returns 8.
    cell at = (cell)code.size() * 4;
    code.insert(code.end(), cells.begin(), cells.end());
    return at;
  }
  cell Public(const std::string &name, const std::vector<cell> &cells) {
    cell at = Add(cells);
    publics.emplace_back(name, at);
    return at;
  }

  // The 56-byte header is reserved first and filled in last, once every section offset is known;
  // then come the public, native, library and public-variable tables, the names, the code and the
  // data.
  std::vector<unsigned char> Build() const {
    std::vector<unsigned char> f(56, 0);
    std::vector<std::pair<size_t, std::string>> names; // record offset, name
    // A record is a 4-byte value followed either by a 4-byte name offset patched later (8 bytes)
    // or by a 20-byte inline name (24 bytes); the record's offset is kept so that the name pass
    // can patch it.
    auto table = [&](const std::vector<std::pair<std::string, cell>> &rows) {
      int32_t at = (int32_t)f.size();
      for (auto &r : rows) {
        names.emplace_back(f.size(), r.first);
        Put32(f, (uint32_t)r.second);
        if (inlineNames) {
          // At most 19 characters and zero padding to 20, so an inline name always ends with a
          // zero byte.
          std::string name = r.first.substr(0, 19);
          name.resize(20, '\0');
          f.insert(f.end(), name.begin(), name.end());
        } else {
          Put32(f, 0);
        }
      }
      return at;
    };
    std::vector<std::pair<std::string, cell>> nativeRows;
    for (auto &n : natives)
      nativeRows.emplace_back(n, 0);
    int32_t pub = table(publics);
    int32_t nat = table(nativeRows);
    // The library and tag tables are empty, so their offsets equal the start of the section that
    // follows.
    int32_t lib = (int32_t)f.size();
    int32_t var = table(pubvars);
    int32_t tags = (int32_t)f.size();
    int32_t nametable = (int32_t)f.size();
    // Version-6 images have no name table, so no record offsets are patched and no names are
    // appended.
    if (inlineNames)
      names.clear();
    else
      f.insert(f.end(), {31, 0});
    // Each name is appended with its terminating zero, and its file offset goes into the second
    // field of its record.
    for (auto &[rec, name] : names) {
      Set32(f, rec + 4, (uint32_t)f.size());
      f.insert(f.end(), name.begin(), name.end());
      f.push_back(0);
    }
    // Pads to a multiple of 4 so that the code section starts on a cell boundary.
    while (f.size() % 4)
      f.push_back(0);
    int32_t cod = (int32_t)f.size();
    for (cell c : code)
      Put32(f, (uint32_t)c);
    int32_t dat = (int32_t)f.size();
    for (cell c : data)
      Put32(f, (uint32_t)c);
    // The file ends where the heap begins; the heap and the stack, 4 * stackCells bytes up to stp,
    // are not stored, and Machine::Init grows its copy to make room for them.
    int32_t hea = (int32_t)f.size();
    int32_t stp = hea + 4 * stackCells;
    // The size field at offset 0 holds the whole file length; bytes 6 and 7 hold the version,
    // bytes 8 and 9 the flags in little-endian order, and byte 10 the record size, 8 or 24.
    Set32(f, 0, (uint32_t)f.size());
    f[4] = 0xE0;
    f[5] = 0xF1;
    f[6] = inlineNames ? 6 : 9;
    f[7] = inlineNames ? 6 : 9;
    f[8] = (unsigned char)flags;
    f[9] = (unsigned char)(flags >> 8);
    f[10] = inlineNames ? 24 : 8;
    // Eleven 32-bit fields starting at offset 12 in this order, so stp lands at offset 24, where
    // Machine::Init reads it.
    const int32_t fields[] = {cod, dat, hea, stp, mainCip, pub, nat, lib, var, tags, nametable};
    for (size_t i = 0; i < std::size(fields); ++i)
      Set32(f, 12 + 4 * i, (uint32_t)fields[i]);
    return f;
  }

  // Appends v in little-endian order; Set32 overwrites 4 bytes that must already exist at `at`.
  static void Put32(std::vector<unsigned char> &f, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      f.push_back((unsigned char)(v >> (8 * k)));
  }
  static void Set32(std::vector<unsigned char> &f, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
      f[at + (size_t)k] = (unsigned char)(v >> (8 * k));
  }
};

// A machine over its own copy of an image.
struct Machine {
  // amx_Init is given image.data(), so the vector is resized only before that call.
  std::vector<unsigned char> image;
  AMX amx;

  Machine() { std::memset(&amx, 0, sizeof amx); }
  ~Machine() { amx_Cleanup(&amx); }
  // Copying would duplicate the AMX struct, and both destructors would then run amx_Cleanup on it.
  Machine(const Machine &) = delete;
  Machine &operator=(const Machine &) = delete;

  int Init(const std::vector<unsigned char> &file) {
    image = file;
    // Reads stp from bytes 24 to 27 in little-endian order, where Build stores it. The copy is
    // grown to stp only when it is shorter and stp is below 1 << 26; otherwise the image is left
    // at file size.
    uint32_t stp = (uint32_t)file[24] | ((uint32_t)file[25] << 8) |
                   ((uint32_t)file[26] << 16) | ((uint32_t)file[27] << 24);
    if (image.size() < stp && stp < (1u << 26))
      image.resize(stp);
    return amx_Init(&amx, image.data());
  }
  // Gives -1 when no public has that name, otherwise the result of amx_Exec; ret may be null.
  int Call(const char *name, cell *ret = nullptr) {
    int index;
    if (amx_FindPublic(&amx, name, &index) != AMX_ERR_NONE)
      return -1;
    return amx_Exec(&amx, ret, index);
  }
};

// A machine whose heap holds the arguments of native calls made straight
// from a test: blocks of cells, texts and single values, and the text at a
// script address read back.
struct HeapMachine : Machine {
  // Gives the block's script address, the value passed to natives, and, when phys is given, the
  // host pointer used to fill it.
  cell Block(int cells, cell **phys = nullptr) {
    cell addr;
    cell *p;
    amx_Allot(&amx, cells, &addr, &p);
    if (phys != nullptr)
      *phys = p;
    return addr;
  }
  cell Text(const std::string &s, bool packed = false) {
    cell *p;
    // A packed text needs size/4 + 1 cells and an unpacked one size + 1: "abc" takes 1 cell packed
    // and 4 unpacked.
    cell addr = Block((int)(packed ? s.size() / 4 + 1 : s.size() + 1), &p);
    amx_SetString(p, s.c_str(), packed, 0, s.size() + 1);
    return addr;
  }
  cell Value(cell v) {
    cell *p;
    cell addr = Block(1, &p);
    *p = v;
    return addr;
  }
  // Gives "<bad>" for an address outside the data and reads at most 1024 bytes of text.
  std::string Read(cell addr) {
    cell *p;
    if (amx_GetAddr(&amx, addr, &p) != AMX_ERR_NONE)
      return "<bad>";
    char buf[1024];
    amx_GetString(buf, p, 0, sizeof buf);
    return buf;
  }
};

} // namespace vopawn::test
