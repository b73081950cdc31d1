// The engine's string natives called directly: cell-level edge cases,
// packed and unpacked text, non-ASCII text, and destinations too short or
// outside the script's memory.
#include "VoNativeHarness.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

// A and B are cell addresses twenty cells apart; Outside is a negative address, used below to
// reach a destination or source that lies outside the script's memory.
constexpr cell A = VoCellAddress(0), B = VoCellAddress(20), Outside = -4;

TEST(StringNatives, IsPackedReadsTheFirstCell)
{
    VoNativeHarness h;
    const struct {
        cell First;
        cell Expected;
    } cases[] = {{0, 0}, {'a', 0}, {0x00FFFFFE, 0}, {0x00FFFFFF, 1}, {0x61626300, 1}, {-5, 0}};
    for (const auto& c : cases) {
        h.At(A) = c.First;
        EXPECT_EQ(h.Call("ispacked", {A}), c.Expected) << c.First;
    }
    // An address outside the memory is not answered with 0: the call ends with a thrown int.
    EXPECT_THROW(h.Call("ispacked", {Outside}), int);
}

TEST(StringNatives, MemcpyCountsBytesAndStaysInsideTheStatedSizeAndTheMemory)
{
    const struct {
        const char* What;
        // Offset and Count are in bytes and Size in cells, so a copy is allowed while Offset +
        // Count fits in Size * 4 bytes: 1 + 3 = 4 fits one cell, and B's low bytes 0x11, 0x22,
        // 0x33 land in A's bytes 1 to 3; 2 + 4 = 6 does not fit; and 8 + 0 = 8 still fits two
        // cells.
        cell Offset, Count, Size, Result, First;
    } cases[] = {
        {"inside", 1, 3, 1, 1, 0x33221111},
        {"beyond the size", 2, 4, 1, 0, 0x11111111},
        {"negative offset", -1, 2, 4, 0, 0x11111111},
        {"negative count", 0, -1, 4, 0, 0x11111111},
        {"sum overflowing 32 bits", INT_MAX, INT_MAX, 1, 0, 0x11111111},
        {"nothing at the end", 8, 0, 2, 1, 0x11111111},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        VoNativeHarness h;
        h.Fill(A, 0x11111111, 4);
        h.At(B) = 0x44332211;
        EXPECT_EQ(h.Call("memcpy", {A, B, c.Offset, c.Count, c.Size}), c.Result);
        EXPECT_EQ(h.At(A), c.First);
    }
    // A size the script overstates does not carry the copy past the memory.
    VoNativeHarness h;
    h.GapCell() = 77;
    // Both the destination and the source sit at the last data cell, so a copy of 8 bytes would
    // run into the gap; it throws instead, and the gap cell still holds 77 afterwards.
    EXPECT_THROW(h.Call("memcpy", {h.LastDataAddress(), B, 0, 8, 1000}), int);
    EXPECT_THROW(h.Call("memcpy", {A, h.LastDataAddress(), 0, 8, 1000}), int);
    EXPECT_EQ(h.GapCell(), 77);
    EXPECT_THROW(h.Call("memcpy", {Outside, B, 0, 4, 1}), int);
}

TEST(StringNatives, TextResultsAreCutAtTheEndOfScriptMemory)
{
    // Source text longer than what is left of the globals: the write stops
    // before the gap, with a terminating cell in the last place.
    const char* const natives[] = {"strcat", "strmid"};
    for (const char* name : natives) {
        SCOPED_TRACE(name);
        VoNativeHarness h;
        h.GapCell() = 77;
        // The three cells here are the last three data cells, so only "ab" and its terminating
        // zero fit, while the result still reports the full source length of 8.
        const cell dest = h.LastDataAddress() - 8; // three cells left
        h.At(dest) = 0;
        h.Put(A, "abcdefgh");
        const cell result = std::string(name) == "strcat" ? h.Call(name, {dest, A, -1})
                                                           : h.Call(name, {dest, A, 0, 100, -1});
        EXPECT_EQ(result, 8);
        EXPECT_EQ(h.Text(dest), "ab");
        EXPECT_EQ(h.GapCell(), 77);
    }
}

TEST(StringNatives, UnresolvedDestinationsAreReportedAfterTheResult)
{
    VoNativeHarness h;
    h.Put(A, "abc");
    // The result is computed before the destination fails to resolve: 3 for all of "abc", and 2
    // for "bc" from index 1.
    EXPECT_EQ(h.Call("strcat", {Outside, A, 100}), 3);
    EXPECT_EQ(h.Call("strmid", {Outside, A, 1, 5, 100}), 2);
    ASSERT_EQ(h.Boxes.Shown.size(), 2u);
    EXPECT_EQ(h.Boxes.Shown[0], wxS("Fatal Script Error: Access violation at n_strcat"));
    EXPECT_EQ(h.Boxes.Shown[1], wxS("Fatal Script Error: Access violation at n_strmid"));
    EXPECT_EQ(h.Boxes.Captions[0], wxS("Message"));
    // The unguarded ones end the call, which the script host reports.
    EXPECT_THROW(h.Call("valstr", {Outside, 5, 0}), int);
    EXPECT_THROW(h.Call("strdel", {Outside, 0, 1}), int);
}

TEST(StringNatives, NonAsciiTextCountsUtf16Units)
{
    const std::string e = "\xC3\xA9", smile = "\xF0\x9F\x98\x80"; // U+00E9, U+1F600
    VoNativeHarness h;
    h.Put(A, "a" + smile + "b");
    h.Put(B, "b");
    // The smiley is one code point but two UTF-16 units, so "b" is found at index 3, not 2.
    EXPECT_EQ(h.Call("strfind", {A, B, 0}), 3);
    EXPECT_EQ(h.Call("strmid", {VoCellAddress(40), A, 1, 2, 100}), 2);
    EXPECT_EQ(h.Text(VoCellAddress(40)), smile);
    // One unit of a pair cannot stand alone: it comes back replaced.
    EXPECT_EQ(h.Call("strmid", {VoCellAddress(40), A, 0, 2, 100}), 2);
    EXPECT_EQ(h.Text(VoCellAddress(40)), "a\xEF\xBF\xBD");

    h.Put(A, e);
    h.Put(B, "z");
    EXPECT_EQ(h.Call("strcmp", {A, B, 0}), 1);
    h.Put(A, "ab");
    h.Put(B, e + "x");
    EXPECT_EQ(h.Call("strcat", {A, B, 3}), 3);
    // The cut at 3 keeps é whole; é is stored as its two UTF-8 bytes, sign-extended into cells, so
    // 0xC3 becomes -61 and 0xA9 becomes -87.
    EXPECT_EQ(h.Cells(A, 5), (std::vector<cell>{'a', 'b', -61, -87, 0}));
    // Text written back starting with such a byte reads back as text.
    const cell C = VoCellAddress(40);
    EXPECT_EQ(h.Call("strmid", {C, A, 2, 1, 100}), 1);
    EXPECT_EQ(h.Cells(C, 3), (std::vector<cell>{-61, -87, 0}));
    h.Put(B, "z");
    // The copied cells are negative, yet they are still read as unpacked text, and é sorts after
    // "z".
    EXPECT_EQ(h.Call("strcmp", {C, B, 0}), 1);
    EXPECT_EQ(h.Call("strcat", {C, B, 100}), 2);
    EXPECT_EQ(h.Text(C), e + "z");
}

TEST(StringNatives, StrdelOnlyTouchesTheCellsOfAnUnpackedString)
{
    const struct {
        const char* What;
        cell Start, End, Result;
        const char* Left;
    } cases[] = {
        {"middle", 1, 3, 1, "adef"},       {"past the end", 4, 100, 1, "abcd"},
        {"empty range", 3, 3, 0, "abcdef"}, {"start at the end", 6, 9, 0, "abcdef"},
        {"end before start", 4, 2, 0, "abcdef"}, {"negative start", -2, 3, 0, "abcdef"},
        {"all", 0, 6, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        VoNativeHarness h;
        h.Put(A, "abcdef");
        EXPECT_EQ(h.Call("strdel", {A, c.Start, c.End}), c.Result);
        EXPECT_EQ(h.Text(A), c.Left);
    }
    VoNativeHarness h;
    h.Put(A, "abcdefgh", true);
    const std::vector<cell> packed = h.Cells(A, 3);
    // A packed string answers 0 and keeps every cell as it was.
    EXPECT_EQ(h.Call("strdel", {A, 1, 3}), 0);
    EXPECT_EQ(h.Cells(A, 3), packed);
    // A leading byte of 0x80 and above is a character, not a packed cell.
    h.Put(A, "\xC3\xA9z");
    EXPECT_EQ(h.Call("strdel", {A, 0, 2}), 1);
    EXPECT_EQ(h.Text(A), "z");
}

TEST(StringNatives, StrdelOnAStringRunningToTheEndOfMemory)
{
    VoNativeHarness h;
    h.GapCell() = 77;
    const cell last = h.LastDataAddress();
    // The three cells x, x, y run up to the gap with no terminator; after deleting one cell the
    // text shifts left, and a zero is written into the last cell rather than into the gap.
    h.Fill(last - 8, 'x', 3); // no terminating cell before the gap
    h.At(last) = 'y';
    EXPECT_EQ(h.Call("strdel", {last - 8, 0, 1}), 1);
    EXPECT_EQ(h.Cells(last - 8, 3), (std::vector<cell>{'x', 'y', 0}));
    EXPECT_EQ(h.GapCell(), 77);
}

TEST(StringNatives, StringsWithoutTerminatorEndWithTheMemory)
{
    VoNativeHarness h;
    h.GapCell() = '8';
    const cell last = h.LastDataAddress();
    h.Fill(last - 4, '7', 2);
    // Only the two '7' cells are read and the '8' in the gap is not, so the value is 77, not 778.
    EXPECT_EQ(h.Call("strval", {last - 4, 0}), 77);
    h.At(last) = 0x37373737; // packed, no zero byte
    h.GapCell() = 0x38383838;
    // The packed cell holds "7777" with no zero byte, and reading stops at the end of memory,
    // giving 7777.
    EXPECT_EQ(h.Call("atoi", {last}), 7777);
}

TEST(StringNatives, ValstrWritesPackedOrUnpackedWithinMemory)
{
    VoNativeHarness h;
    h.Fill(A, 'Z', 14);
    h.Call("valstr", {A, INT_MIN, 0});
    EXPECT_EQ(h.Text(A), "-2147483648");
    // "-2147483648" is eleven characters plus a terminator, which fills cells 0 to 11, so cell 12
    // keeps its 'Z'.
    EXPECT_EQ(h.At(A + 4 * 12), 'Z');
    h.Call("valstr", {A, 1234567, 1});
    // In packed form the first character sits in the highest byte: "1234" fills 0x31323334, and
    // "567" plus the terminating zero fills 0x35363700.
    EXPECT_EQ(h.Cells(A, 2), (std::vector<cell>{0x31323334, 0x35363700}));
    h.GapCell() = 77;
    h.Call("valstr", {h.LastDataAddress(), -15, 0});
    // Only the last data cell remains, so just the terminator is written there, and none of "-15"
    // is.
    EXPECT_EQ(h.At(h.LastDataAddress()), 0);
    EXPECT_EQ(h.GapCell(), 77);
}

TEST(StringNatives, StrvalAndStrmidIndexEdges)
{
    VoNativeHarness h;
    const struct {
        const char* Text;
        cell Start, Expected;
    } values[] = {
        {"  -42abc", 0, -42}, {"12345", 2, 345}, {"abc", 0, 0}, {"99999999999", 0, INT_MAX},
        {"-99999999999", 0, INT_MIN}, {"7", 5, 0}, {"7", 1, 0}, {"-7", -3, -7}, {"\v\f\r\n 9", 0, 9},
    };
    for (const auto& c : values) {
        h.Put(A, c.Text);
        EXPECT_EQ(h.Call("strval", {A, c.Start}), c.Expected) << c.Text << " from " << c.Start;
    }
    h.Put(A, "Hello");
    const struct {
        cell Start, Count, Max, Result;
        const char* Part;
    } parts[] = {{10, 2, 100, 0, ""}, {5, 2, 100, 0, ""}, {-1, 2, 100, 0, ""},
                 {1, -1, 100, 4, "ello"}, {1, 3, -1, 3, "ell"}, {0, 5, 0, 0, ""}};
    for (const auto& c : parts) {
        h.Fill(B, 'Z', 8);
        EXPECT_EQ(h.Call("strmid", {B, A, c.Start, c.Count, c.Max}), c.Result) << c.Start << "," << c.Count;
        EXPECT_EQ(h.Text(B), c.Part);
    }
}

} // namespace
