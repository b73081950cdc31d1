// The debug-information reader.
#include "amxdbg.h"
#include "image_builder.h"

#include "fixture_runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <tuple>

using namespace vopawn::test;

namespace {

// The tests below depend on this file's exact bytes: 609 bytes, with the debug block at offset
// 235.
std::vector<unsigned char> DebugFixture() {
  std::vector<unsigned char> file;
  vopawn::ReadFileBytes(std::string(VO_SHARED_DIR) + "/fixtures/pawn/debug.d3.amx", file);
  return file;
}

// The block is loaded once from memory and once from a temporary file, and both line tables must
// agree record by record.
TEST(PawnDebug, ReadsTheBlockByItsCountsFromMemoryAndFromAFile) {
  std::vector<unsigned char> file = DebugFixture();
  ASSERT_EQ(file.size(), 609u);
  AMX_DBG dbg;
  ASSERT_EQ(dbg_LoadInfoMem(&dbg, file.data(), file.size()), AMX_ERR_NONE);
  // 609 - 235 = 374 bytes actually follow, so loading succeeds only by reading as many records as
  // the counts give, not the stated size.
  EXPECT_EQ(dbg.hdr.size, 467); // overstated: the block has 374 bytes
  EXPECT_EQ(dbg.hdr.files, 2);
  EXPECT_EQ(dbg.hdr.lines, 13);
  EXPECT_EQ(dbg.hdr.symbols, 9);
  EXPECT_EQ(dbg.hdr.tags, 3);
  EXPECT_EQ(dbg.hdr.automatons, 1);
  EXPECT_EQ(dbg.hdr.states, 0);
  EXPECT_STREQ(dbg.filetbl[0].name, "debug_part.inc");
  EXPECT_STREQ(dbg.filetbl[1].name, "debug.p");

  std::FILE *fp = std::tmpfile();
  ASSERT_NE(fp, nullptr);
  std::fwrite(file.data(), 1, file.size(), fp);
  AMX_DBG fromFile;
  ASSERT_EQ(dbg_LoadInfo(&fromFile, fp), AMX_ERR_NONE);
  std::fclose(fp);
  EXPECT_EQ(fromFile.hdr.lines, 13);
  for (int i = 0; i < dbg.hdr.lines; ++i) {
    EXPECT_EQ(fromFile.linetbl[i].address, dbg.linetbl[i].address);
    EXPECT_EQ(fromFile.linetbl[i].line, dbg.linetbl[i].line);
  }
  dbg_FreeInfo(&fromFile);
  dbg_FreeInfo(&dbg);
  // Freeing resets store to null, which the failure cases also check.
  EXPECT_EQ(dbg.store, nullptr);
}

TEST(PawnDebug, LookupsFollowTheTables) {
  std::vector<unsigned char> file = DebugFixture();
  AMX_DBG dbg;
  ASSERT_EQ(dbg_LoadInfoMem(&dbg, file.data(), file.size()), AMX_ERR_NONE);
  const char *name;
  long line;
  // Files and lines: the last record at or below the address.
  for (int i = 0; i < dbg.hdr.files; ++i) {
    ucell a = dbg.filetbl[i].address;
    ASSERT_EQ(dbg_LookupFile(&dbg, a, &name), AMX_ERR_NONE);
    EXPECT_STREQ(name, dbg.filetbl[i].name);
    // The address one below a later file's start maps to the previous file; this is checked only
    // when the two start addresses differ.
    if (i > 0 && a > dbg.filetbl[i - 1].address) {
      ASSERT_EQ(dbg_LookupFile(&dbg, a - 1, &name), AMX_ERR_NONE);
      EXPECT_STREQ(name, dbg.filetbl[i - 1].name);
    }
  }
  for (int i = 0; i < dbg.hdr.lines; ++i) {
    // Looking up address + 1 falls between records; the line is compared only where the next
    // record starts beyond that address, since otherwise the next record would own it.
    ASSERT_EQ(dbg_LookupLine(&dbg, dbg.linetbl[i].address + 1, &line), AMX_ERR_NONE);
    if (i + 1 == dbg.hdr.lines || dbg.linetbl[i + 1].address > dbg.linetbl[i].address + 1) {
      EXPECT_EQ(line, dbg.linetbl[i].line);
    }
  }
  // Functions: the symbol of kind 9 whose code range holds the address.
  bool sawHelper = false;
  for (int i = 0; i < dbg.hdr.symbols; ++i) {
    const AMX_DBG_SYMBOL &y = dbg.symboltbl[i];
    if (y.ident != iFUNCTN)
      continue;
    ASSERT_EQ(dbg_LookupFunction(&dbg, y.codestart, &name), AMX_ERR_NONE);
    EXPECT_STREQ(name, y.name);
    sawHelper = sawHelper || std::string(y.name) == "helper";
  }
  EXPECT_TRUE(sawHelper);
  // An address inside no function gives NOTFOUND and sets name to null.
  EXPECT_EQ(dbg_LookupFunction(&dbg, 0x7FFFFFFF, &name), AMX_ERR_NOTFOUND);
  EXPECT_EQ(name, nullptr);
  dbg_FreeInfo(&dbg);
  // After FreeInfo no table is left, so the lookup fails and sets line to 0.
  EXPECT_EQ(dbg_LookupLine(&dbg, 8, &line), AMX_ERR_NOTFOUND);
  EXPECT_EQ(line, 0);
}

TEST(PawnDebug, RefusesDamagedInformation) {
  std::vector<unsigned char> good = DebugFixture();
  // Offset of the debug block in the fixture (609 - 374); the damage below is made relative to it.
  const uint32_t start = 235;
  struct Case {
    const char *name;
    std::vector<unsigned char> file;
    int error;
  };
  std::vector<Case> cases;
  auto damaged = [&](const char *name, auto change, int error) {
    std::vector<unsigned char> f = good;
    change(f);
    cases.push_back({name, f, error});
  };
  // Each case changes one copy of the good file and names the error expected from the loader.
  damaged("no debug flag", [](auto &f) { f[8] &= ~AMX_FLAG_DEBUG; }, AMX_ERR_DEBUG);
  damaged("image magic", [](auto &f) { f[4] = 0; }, AMX_ERR_FORMAT);
  damaged("debug magic", [&](auto &f) { f[start + 4] = 0; }, AMX_ERR_FORMAT);
  damaged("cut short", [](auto &f) { f.resize(f.size() - 10); }, AMX_ERR_FORMAT);
  damaged("header only", [&](auto &f) { f.resize(start + 10); }, AMX_ERR_FORMAT);
  // Byte 1 of the image's size field makes the stated size at least 0x4000, beyond the 609-byte
  // file, so the block would start past the end.
  damaged("block past the end", [](auto &f) { f[1] = 0x40; }, AMX_ERR_FORMAT);
  // The counts are 16-bit little-endian values: files at offset 10, lines at 12 and symbols at 14
  // of the block. Setting the high byte of the line count to 0x80 makes it negative.
  damaged("negative count", [&](auto &f) { f[start + 13] = 0x80; }, AMX_ERR_FORMAT);
  // 200 line records cannot fit in the bytes that follow the header.
  damaged("too many lines", [&](auto &f) { f[start + 12] = 200; }, AMX_ERR_FORMAT);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AMX_DBG dbg;
    EXPECT_EQ(dbg_LoadInfoMem(&dbg, c.file.data(), c.file.size()), c.error);
    // Every refused load leaves store null.
    EXPECT_EQ(dbg.store, nullptr);
  }
}

// Tables out of order: the file scan stops at the first record above the
// address; of overlapping functions the first in the table wins.
TEST(PawnDebug, UnsortedTablesFollowTableOrder) {
  // Build sets the size field to the file length, so the debug block appended below starts right
  // where that field says.
  ImageBuilder b;
  b.flags = AMX_FLAG_DEBUG;
  std::vector<unsigned char> f = b.Build();
  // A 22-byte header with the debug magic at bytes 4 and 5 and 16-bit counts: 3 files and 2
  // symbols, no lines.
  std::vector<unsigned char> block(22, 0);
  block[4] = 0xEF;
  block[5] = 0xF1;
  block[10] = 3; // files
  block[14] = 2; // symbols
  // File records are a 4-byte address and the name with its zero; the addresses 0, 100, 50 are
  // deliberately unsorted.
  for (auto [address, name] : {std::pair<uint32_t, const char *>{0, "a"}, {100, "b"}, {50, "c"}}) {
    ImageBuilder::Put32(block, address);
    block.insert(block.end(), name, name + 2);
  }
  // Two functions whose ranges overlap: the first in table order wins.
  for (auto [start, end, name] : {std::tuple<uint32_t, uint32_t, const char *>{0, 100, "outer"},
                                  {10, 20, "inner"}}) {
    // A symbol record: address, 2-byte tag, code start, code end, kind, class, a 2-byte dimension
    // count of 0, then the zero-terminated name.
    ImageBuilder::Put32(block, start); // address
    block.insert(block.end(), {0, 0});  // tag
    ImageBuilder::Put32(block, start);
    ImageBuilder::Put32(block, end);
    block.insert(block.end(), {iFUNCTN, 0, 0, 0}); // kind, class, no dimensions
    block.insert(block.end(), name, name + std::strlen(name) + 1);
  }
  f.insert(f.end(), block.begin(), block.end());
  AMX_DBG dbg;
  ASSERT_EQ(dbg_LoadInfoMem(&dbg, f.data(), f.size()), AMX_ERR_NONE);
  const char *name;
  // The scan at 60 stops at "b" (100 > 60) before reaching "c" at 50, so it answers "a"; at 120 no
  // record is above the address, so the last one, "c", answers.
  ASSERT_EQ(dbg_LookupFile(&dbg, 60, &name), AMX_ERR_NONE);
  EXPECT_STREQ(name, "a");
  ASSERT_EQ(dbg_LookupFile(&dbg, 120, &name), AMX_ERR_NONE);
  EXPECT_STREQ(name, "c");
  // Address 15 lies in both ranges, 0..100 and 10..20; "outer" comes first in the table and wins.
  ASSERT_EQ(dbg_LookupFunction(&dbg, 15, &name), AMX_ERR_NONE);
  EXPECT_STREQ(name, "outer");
  long line;
  EXPECT_EQ(dbg_LookupLine(&dbg, 120, &line), AMX_ERR_NOTFOUND); // no lines
  dbg_FreeInfo(&dbg);
}

} // namespace
