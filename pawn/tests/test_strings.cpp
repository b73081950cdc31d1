// Strings: the machine's string functions, addresses, and edge cases of the
// string natives that the fixtures do not reach.
#include "image_builder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace vopawn::test;

namespace {

struct Script : HeapMachine {
  Script() {
    ImageBuilder b;
    b.data.assign(4, 0x11111111);
    b.stackCells = 2048;
    Init(b.Build());
  }
  // Calls a string native directly; returns its result and the error it raised.
  std::pair<cell, int> Native(const char *name, std::vector<cell> args,
                              const AMX_NATIVE_INFO *table = amx_StringNatives()) {
    args.insert(args.begin(), (cell)args.size() * 4);
    for (const AMX_NATIVE_INFO *n = table; n->name; ++n) {
      if (std::string(n->name) == name) {
        amx.error = 0;
        cell r = n->func(&amx, args.data());
        return {r, amx.error};
      }
    }
    return {0, -1};
  }
};

TEST(PawnStrings, SetStringPacksAndSignExtends) {
  cell buf[8];
  std::fill(std::begin(buf), std::end(buf), -7);
  amx_SetString(buf, "ab\xe9", 0, 0, 8);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(buf[2], -23); // bytes above 127 sign-extended
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(buf[4], -7);
  amx_SetString(buf, "abcdefgh", 1, 0, 8);
  EXPECT_EQ((ucell)buf[0], 0x61626364u);
  EXPECT_EQ((ucell)buf[1], 0x65666768u);
  EXPECT_EQ(buf[2], 0); // a whole zero cell after 4n characters
  std::fill(std::begin(buf), std::end(buf), -7);
  amx_SetString(buf, "abcdefgh", 0, 0, 3); // two characters and the zero
  EXPECT_EQ(buf[1], 'b');
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], -7);
  amx_SetString(buf, "abcdefgh", 1, 0, 1); // three characters packed
  EXPECT_EQ((ucell)buf[0], 0x61626300u);
  EXPECT_EQ(buf[1], 'b'); // untouched
}

TEST(PawnStrings, SetStringStopsAtTheEndOfTheDataArea) {
  Script s;
  const cell stp = s.amx.stp;
  cell *last = reinterpret_cast<cell *>(s.amx.data + stp - 4);
  cell *guard = reinterpret_cast<cell *>(s.amx.data + stp + 4);
  // "No limit" from a native that trusts the script's array size.
  amx_SetString(last, "a long text that does not fit", 0, 0, 0x7FFFFFFF);
  EXPECT_EQ(last[0], 'a');
  EXPECT_EQ(last[1], 0);
  EXPECT_EQ(guard[0], 0);
  amx_SetString(last, "a long text that does not fit", 1, 0, 0x7FFFFFFF);
  EXPECT_EQ((ucell)last[0], 0x61206C6Fu);
  EXPECT_EQ((ucell)last[1], 0x6E672000u); // seven characters and the zero
  EXPECT_EQ(guard[0], 0);
}

TEST(PawnStrings, LengthsAndReads) {
  cell unpacked[] = {'a', 'b', 'c', 0};
  cell packed[] = {(cell)0x61626364, (cell)0x65000000};
  int len = -1;
  EXPECT_EQ(amx_StrLen(unpacked, &len), AMX_ERR_NONE);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(amx_StrLen(packed, &len), AMX_ERR_NONE);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(amx_StrLen(nullptr, &len), AMX_ERR_PARAMS);
  EXPECT_EQ(len, 0);
  char buf[8];
  amx_GetString(buf, packed, 0, 4);
  EXPECT_STREQ(buf, "abc");
  amx_GetString(buf, packed, 0, sizeof buf);
  EXPECT_STREQ(buf, "abcde");
  cell wide[] = {0x141, 'x', 0};
  amx_GetString(buf, wide, 0, sizeof buf);
  EXPECT_STREQ(buf, "Ax"); // low 8 bits of each cell
  wchar_t wbuf[4];
  amx_GetString(reinterpret_cast<char *>(wbuf), wide, 1, 4);
  EXPECT_EQ(wbuf[0], (wchar_t)0x141);
  EXPECT_EQ(wbuf[2], 0);
}

TEST(PawnStrings, GetAddrRefusesTheGapAndTheTopButNotOddAddresses) {
  Script s;
  cell *p;
  EXPECT_EQ(amx_GetAddr(&s.amx, 0, &p), AMX_ERR_NONE);
  EXPECT_EQ(p, reinterpret_cast<cell *>(s.amx.data));
  const cell block = s.Block(2);
  const cell heapTop = s.amx.hea;
  // Any byte of the globals and the heap, as the reference machine
  // resolves it (the stack of an idle machine is all gap).
  for (cell addr : {2, 9, block + 1, heapTop - 1}) {
    SCOPED_TRACE(addr);
    EXPECT_EQ(amx_GetAddr(&s.amx, addr, &p), AMX_ERR_NONE);
    EXPECT_EQ(reinterpret_cast<unsigned char *>(p), s.amx.data + addr);
  }
  struct {
    cell addr;
    const char *why;
  } refused[] = {{-4, "negative"}, {-1, "negative odd"}, {heapTop, "gap"},
                 {heapTop + 1, "gap odd"}, {s.amx.stp, "top"},
                 {s.amx.stp + 4, "past the top"}, {INT_MIN, "far"}};
  for (auto &r : refused) {
    SCOPED_TRACE(r.why);
    p = reinterpret_cast<cell *>(1);
    EXPECT_EQ(amx_GetAddr(&s.amx, r.addr, &p), AMX_ERR_MEMACCESS);
    EXPECT_EQ(p, nullptr);
  }
}

TEST(PawnStrings, FormatCases) {
  struct Case {
    const char *format;
    std::vector<cell> values;
    const char *text;
  } cases[] = {
      {"%d", {INT_MIN}, "-2147483648"},
      {"%x", {INT_MIN}, "80000000"},
      {"%.0q", {1500}, "2"},
      {"%.0q", {-1500}, "-2"},
      {"%.5q", {1500}, "1.00500"},
      {"%,2q", {1234}, "1,23"},
      {"%08q", {-1500}, "00-1.500"},
      {"%-8q|", {42}, "0.042   |"},
      {"%-05d|", {42}, "42000|"},
      {"%+d %+d", {0, -1}, "+0 -1"},
      {"%08.3f|", {0x3FC00000 /* 1.5 */}, "   1.500|"},
      {"%.30f", {0x3F800000}, "1.0000000000000000000000000"},
      {"%c%c", {0x141, 'b'}, "Ab"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    Script s;
    cell out = s.Block(300);
    std::vector<cell> args{out, 300, 0, s.Text(c.format)};
    for (cell v : c.values)
      args.push_back(s.Value(v));
    auto [r, err] = s.Native("strformat", args);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s.Read(out), c.text);
  }
}

// A script that hands strformat data addresses that are not multiples of
// four (as compiled code can, e.g. for "-g[a]"), run through the machine. The
// globals hold the bytes 1, 2, 3, ... 16; the expected texts are what the
// reference machine prints for this image. Addresses the machine refuses
// make the native fail (the reference library reads through the null
// pointer there).
std::vector<unsigned char> UnalignedFormatImage(cell argument, cell format, cell dest) {
  ImageBuilder b;
  b.natives = {"strformat"};
  b.data = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, '%', 'd', 0, '%',
            'x', 0, '%', 's', 0};
  b.data.resize(b.data.size() + 16, 0); // destination, from address 52
  b.stackCells = 256;
  b.Public("main", {PROC, PUSH_C, argument, PUSH_C, format, PUSH_C, 0, PUSH_C, 16,
                    PUSH_C, dest, PUSH_C, 20, SYSREQ_C, 0, STACK, 24, RETN});
  return b.Build();
}

TEST(PawnStrings, FormatReadsArgumentsAtAnyByteAddress) {
  constexpr cell kD = 16, kX = 28, kS = 40, kOut = 52, kTop = 1136;
  struct {
    cell argument, format, dest;
    int error;
    const char *text;
  } cases[] = {
      {9, kD, kOut, AMX_ERR_NONE, "218893066"}, // bytes 10, 11, 12, 13
      {9, kX, kOut, AMX_ERR_NONE, "D0C0B0A"},
      {1, kD, kOut, AMX_ERR_NONE, "84148994"},
      {17, kS, kOut, AMX_ERR_NONE, "d"}, // the cell 0x64000000 reads as packed
      {kTop - 1, kD, kOut, AMX_ERR_NONE, "0"}, // the last byte of the stack
      {9, kD, kOut + 2, AMX_ERR_NONE, "218893066"}, // an odd destination
      {117, kD, kOut, AMX_ERR_NATIVE, ""},     // inside the heap-stack gap
      {-3, kD, kOut, AMX_ERR_NATIVE, ""},
      {kTop, kD, kOut, AMX_ERR_NATIVE, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argument);
    Machine m;
    ASSERT_EQ(m.Init(UnalignedFormatImage(c.argument, c.format, c.dest)), AMX_ERR_NONE);
    ASSERT_EQ(m.amx.stp, kTop);
    ASSERT_EQ(amx_StringInit(&m.amx), AMX_ERR_NONE);
    EXPECT_EQ(m.Call("main"), c.error);
    cell *out;
    ASSERT_EQ(amx_GetAddr(&m.amx, c.dest, &out), AMX_ERR_NONE);
    char text[64];
    amx_GetString(text, out, 0, sizeof text);
    EXPECT_STREQ(text, c.text);
  }
}

TEST(PawnStrings, FormatFailsAfterStoringWhenArgumentsRunOut) {
  Script s;
  cell out = s.Block(16);
  auto [r, err] = s.Native("strformat", {out, 16, 0, s.Text("100%")});
  EXPECT_EQ(err, AMX_ERR_NATIVE);
  EXPECT_EQ(s.Read(out), "100");
  std::tie(r, err) = s.Native("strformat", {out, 16, 0, s.Text("%d%%"), s.Value(5)});
  EXPECT_EQ(err, AMX_ERR_NATIVE); // "%%" needs an unused argument left
  EXPECT_EQ(s.Read(out), "5");
}

TEST(PawnStrings, FormatDropsPiecesPast255Characters) {
  Script s;
  cell out = s.Block(300);
  cell piece = s.Text(std::string(200, 'x'));
  auto [r, err] = s.Native("strformat", {out, 300, 0, s.Text("%s-%s!"), piece, piece});
  EXPECT_EQ(err, 0);
  // The second string's pieces of 99 do not fit after 201 characters; its
  // last piece of two does.
  EXPECT_EQ(s.Read(out), std::string(200, 'x') + "-xx!");
}

// A string argument of strformat goes in pieces of 99 characters: each
// piece is stored whole while it fits in the 255 characters, else dropped,
// and ends at its first character whose low byte is 0, while the next
// piece starts 99 characters on all the same. The strings are runs of
// letters, each run a piece or part of one, so that a wrong cut shows.
struct Span {
  int count;
  cell c;
};
constexpr cell kLowZero = 0x100;       // a character whose low byte is 0
constexpr cell kHighLowZero = -0x100;  // the same with the top bits set

std::string Letters(const std::vector<Span> &runs) {
  std::string text;
  for (const Span &r : runs)
    text.append((size_t)r.count, (char)r.c);
  return text;
}

TEST(PawnStrings, FormatAddsStringsInPiecesOf99) {
  struct Case {
    const char *why;
    std::string format;
    std::vector<std::vector<Span>> strings; // the %s arguments
    bool packed;
    std::string text;
  } cases[] = {
      {"256 characters", "%s", {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, false,
       Letters({{99, 'a'}, {99, 'b'}})},
      {"256 packed", "%s", {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, true,
       Letters({{99, 'a'}, {99, 'b'}})},
      {"256 then text", "<%s>", {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, false,
       "<" + Letters({{99, 'a'}, {99, 'b'}}) + ">"},
      {"99", "%s", {{{99, 'a'}}}, false, Letters({{99, 'a'}})},
      {"100", "%s", {{{99, 'a'}, {1, 'b'}}}, true, Letters({{99, 'a'}, {1, 'b'}})},
      {"198", "%s", {{{99, 'a'}, {99, 'b'}}}, false, Letters({{99, 'a'}, {99, 'b'}})},
      {"199", "%s", {{{99, 'a'}, {99, 'b'}, {1, 'c'}}}, true,
       Letters({{99, 'a'}, {99, 'b'}, {1, 'c'}})},
      {"199 after 56: all fit", std::string(56, '-') + "%s",
       {{{99, 'a'}, {99, 'b'}, {1, 'c'}}}, false,
       Letters({{56, '-'}, {99, 'a'}, {99, 'b'}, {1, 'c'}})},
      {"199 after 57: the last piece is dropped", std::string(57, '-') + "%s",
       {{{99, 'a'}, {99, 'b'}, {1, 'c'}}}, false, Letters({{57, '-'}, {99, 'a'}, {99, 'b'}})},
      {"198 after 58: the second piece is dropped", std::string(58, '-') + "%s",
       {{{99, 'a'}, {99, 'b'}}}, true, Letters({{58, '-'}, {99, 'a'}})},
      {"a short piece fits after dropped ones", std::string(157, '-') + "%s",
       {{{99, 'a'}, {99, 'b'}, {1, 'c'}}}, false, Letters({{157, '-'}, {1, 'c'}})},
      {"two strings", "%s%s", {{{99, 'a'}, {1, 'b'}}, {{99, 'c'}, {99, 'd'}, {1, 'e'}}}, false,
       Letters({{99, 'a'}, {1, 'b'}, {99, 'c'}, {1, 'e'}})},
      {"packed, precision 200 after 100", std::string(100, '-') + "%.200s",
       {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, true,
       Letters({{100, '-'}, {99, 'a'}, {2, 'c'}})},
      {"packed, precision 199 after 57", std::string(57, '-') + "%.199s",
       {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, true, Letters({{57, '-'}, {99, 'a'}, {99, 'b'}})},
      {"packed, precision 100", "%.100s", {{{99, 'a'}, {99, 'b'}}}, true,
       Letters({{99, 'a'}, {1, 'b'}})},
      {"unpacked: no precision", "%.10s", {{{99, 'a'}, {99, 'b'}, {58, 'c'}}}, false,
       Letters({{99, 'a'}, {99, 'b'}})},
      {"zero in the first piece", "%s", {{{10, 'a'}, {1, kLowZero}, {88, 'a'}, {50, 'b'}}},
       false, Letters({{10, 'a'}, {50, 'b'}})},
      {"zero first", "%s", {{{1, kLowZero}, {98, 'a'}, {20, 'b'}}}, false,
       Letters({{20, 'b'}})},
      {"zero last in the first piece", "%s", {{{98, 'a'}, {1, kHighLowZero}, {20, 'b'}}},
       false, Letters({{98, 'a'}, {20, 'b'}})},
      {"zero first in the second piece", "%s",
       {{{99, 'a'}, {1, kLowZero}, {98, 'b'}, {10, 'c'}}}, false,
       Letters({{99, 'a'}, {10, 'c'}})},
      {"zero in the second piece", "%s",
       {{{99, 'a'}, {21, 'b'}, {1, kHighLowZero}, {77, 'b'}, {52, 'c'}}}, false,
       Letters({{99, 'a'}, {21, 'b'}, {52, 'c'}})},
      {"two zeros in one piece", "%s",
       {{{5, 'a'}, {1, kLowZero}, {5, 'b'}, {1, kLowZero}, {87, 'c'}, {3, 'd'}}}, false,
       Letters({{5, 'a'}, {3, 'd'}})},
      {"a cut piece fits where the whole would not", std::string(200, '-') + "%s",
       {{{10, 'a'}, {1, kLowZero}, {88, 'a'}, {40, 'b'}}}, false,
       Letters({{200, '-'}, {10, 'a'}, {40, 'b'}})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    Script s;
    cell out = s.Block(300);
    std::vector<cell> args{out, 300, 0, s.Text(c.format)};
    for (const std::vector<Span> &runs : c.strings) {
      if (c.packed) {
        args.push_back(s.Text(Letters(runs), true));
        continue;
      }
      std::vector<cell> cells;
      for (const Span &r : runs)
        cells.insert(cells.end(), (size_t)r.count, r.c);
      cells.push_back(0);
      cell *p;
      args.push_back(s.Block((int)cells.size(), &p));
      std::copy(cells.begin(), cells.end(), p);
    }
    auto [r, err] = s.Native("strformat", args);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s.Read(out), c.text);
  }
}

TEST(PawnStrings, InsertStaysInsideTheArray) {
  Script s;
  cell *u;
  cell array = s.Block(5, &u);
  amx_SetString(u, "ab", 0, 0, 5);
  u[4] = 99; // the cell after a 4-cell array
  EXPECT_EQ(s.Native("strins", {array, s.Text("xyz"), 1, 4}).first, 1);
  EXPECT_EQ(s.Read(array), "axy");
  EXPECT_EQ(u[4], 99);
  cell *p;
  cell packed = s.Block(3, &p);
  amx_SetString(p, "abcd", 1, 0, 2);
  p[2] = 99;
  EXPECT_EQ(s.Native("strins", {packed, s.Text("123456"), 4, 2}).first, 1);
  EXPECT_EQ(s.Read(packed), "abcd123"); // 4 * 2 - 1 characters
  EXPECT_EQ(p[2], 99);
  EXPECT_EQ(s.Native("strins", {packed, s.Text("x"), 0, 0}).second, AMX_ERR_NATIVE);
}

// The moves of an insert near the start of the data read cells before it
// (the characters the insert overwrites again in the end): outside the data
// they read as 0, and only the string's own cells are written.
TEST(PawnStrings, InsertAtTheStartOfTheDataReadsNothingBeforeIt) {
  Script s;
  s.Block(4); // the heap past the four data cells, so the result fits
  const cell text[] = {'a', 'b', 'c', 0};
  for (size_t i = 0; i < 4; ++i)
    amx_PutCell(reinterpret_cast<cell *>(s.amx.data), i, text[i]);
  // Insert "bc", the target's own text from address 4, at index 0: the
  // insert reads the cell moved there from before address 0.
  EXPECT_EQ(s.Native("strins", {0, 4, 0, 10}).first, 1);
  const cell expected[] = {0, 'a', 'a', 'b', 'c', 0};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(amx_GetCell(reinterpret_cast<cell *>(s.amx.data), i), expected[i]) << i;
}

TEST(PawnStrings, TextToFloatLikeAtof) {
  struct {
    std::string text;
    bool packed;
    float value;
  } cases[] = {
      {"  -2.5e1xyz", false, -25.0f},
      {"+.5", true, 0.5f},
      {"1e400", false, INFINITY},
      {"1e-400", false, 0.0f},
      {"12e", false, 12.0f},
      {"abc", false, 0.0f},
      {"", false, 0.0f},
      {"1" + std::string(58, '0'), false, INFINITY}, // 59 characters: still read
      {std::string(60, '1'), false, 0.0f}, // 60 characters or more give 0.0
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    Script s;
    cell r = s.Native("strfloat", {s.Text(c.text, c.packed)}, amx_FloatNatives()).first;
    float f;
    std::memcpy(&f, &r, sizeof f);
    EXPECT_EQ(f, c.value);
  }
}

TEST(PawnStrings, NativesFailOnBadAddresses) {
  Script s;
  const cell gap = (s.amx.stp / 2) & ~3; // between heap and stack
  cell text = s.Text("abc");
  cell small = s.Block(1);
  struct {
    const char *native;
    std::vector<cell> args;
  } cases[] = {
      {"strpack", {gap, text, 10}},
      {"strunpack", {gap, text, 10}},
      {"strins", {text, text, 4, 10}},      // index past the end
      {"strins", {text, text, -1, 10}},
      {"strformat", {gap, 10, 0, text}},
      {"strformat", {small, 1, 0, s.Text("%s"), gap}},
      {"uudecode", {gap, s.Text("#0V%T"), 4}},
      {"uuencode", {gap, text, 3, 4}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.native);
    EXPECT_EQ(s.Native(c.native, c.args).second, AMX_ERR_NATIVE);
  }
  // Growing a string at the top of the heap into the gap is refused too.
  cell top = s.Text("abcd");
  EXPECT_EQ(s.Native("strins", {top, text, 2, 100}).second, AMX_ERR_NATIVE);
  EXPECT_EQ(s.Read(top), "abcd");
  EXPECT_EQ(s.Native("strlen", {gap}).first, 0);
}

} // namespace
