// Script strings by handle, findfirst and StrFind called directly. The list
// belongs to the process: tests work with handle differences.
#include "VoNativeHarness.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>

namespace {

constexpr cell A = VoCellAddress(0), B = VoCellAddress(20);

// A new script string with the text; its handle.
cell Create(VoNativeHarness& h, const char* text)
{
    h.Put(A, text);
    return h.Call("CreateScriptString", {A});
}

TEST(ScriptStrings, HandlesOutsideTheListTouchNothing)
{
    VoNativeHarness h;
    const cell first = Create(h, "first");
    const cell second = Create(h, "second");
    EXPECT_EQ(second, first + 1);
    const cell count = second + 1;
    h.Put(B, "x");
    for (cell bad : {-1, count, INT_MAX, INT_MIN}) {
        EXPECT_EQ(h.Call("SetScriptString", {bad, B}), 0);
        EXPECT_EQ(h.Call("SetScriptStringFromInt", {bad, 5}), 0);
        EXPECT_EQ(h.Call("ConCatScriptString", {bad, B}), 0);
        EXPECT_EQ(h.Call("CmpScriptString", {bad, first}), 0);
        EXPECT_EQ(h.Call("CmpNoCaseScriptString", {first, bad}), 0);
        EXPECT_EQ(h.Call("RemoveScriptString", {bad}), 0);
    }
    EXPECT_EQ(Create(h, "third"), count);
    h.Put(B, "first");
    const cell probe = h.Call("CreateScriptString", {B});
    EXPECT_EQ(h.Call("CmpScriptString", {first, probe}), 0);
    EXPECT_TRUE(h.Boxes.Shown.empty());
}

TEST(ScriptStrings, NumbersAndComparisons)
{
    VoNativeHarness h;
    const cell number = h.Call("CreateScriptStringFromInt", {INT_MIN});
    const cell expected = Create(h, "-2147483648");
    EXPECT_EQ(h.Call("CmpScriptString", {number, expected}), 0);
    h.Call("SetScriptStringFromFloat", {number, std::bit_cast<cell>(1e10f)});
    EXPECT_EQ(h.Call("CmpScriptString", {number, Create(h, "10000000000.000000")}), 0);

    // Units compare as unsigned numbers, U+00E9 after "z"; case folding
    // only with the no-case form.
    const cell accented = Create(h, "\xC3\xA9");
    const cell z = Create(h, "z");
    EXPECT_EQ(h.Call("CmpScriptString", {accented, z}), 1);
    EXPECT_EQ(h.Call("CmpScriptString", {Create(h, "ABC"), Create(h, "abc")}), -1);
    EXPECT_EQ(h.Call("CmpNoCaseScriptString", {Create(h, "ABC"), Create(h, "abc")}), 0);
    EXPECT_EQ(h.Call("CmpNoCaseScriptString", {Create(h, "ab"), Create(h, "ABC")}), -1);
}

TEST(ScriptStrings, FindFirstStopsAtTheStringOrTheMemoryEnd)
{
    VoNativeHarness h;
    h.Put(A, "abcb");
    const struct {
        cell Wanted, Expected;
    } cases[] = {{'a', 0}, {'b', 1}, {'z', -1}, {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(h.Call("findfirst", {c.Wanted, A}), c.Expected) << c.Wanted;
    h.Put(A, "abc", true); // packed cells are compared whole
    EXPECT_EQ(h.Call("findfirst", {'a', A}), -1);
    EXPECT_EQ(h.Call("findfirst", {'a', -4}), -1);
    // No terminating cell before the end of memory: the walk stops there.
    h.GapCell() = 'q';
    const cell last = h.LastDataAddress();
    h.Fill(last - 4, 'x', 2);
    EXPECT_EQ(h.Call("findfirst", {'q', last - 4}), -1);
}

TEST(ScriptStrings, StrFindIgnoresCase)
{
    VoNativeHarness h;
    const struct {
        const char* Text;
        const char* Needle;
        cell Expected;
    } cases[] = {{"Hello World", "WORLD", 6}, {"abc", "", 0}, {"", "a", -1}, {"", "", 0},
                 {"aXa", "xA", 1},           {"ab", "abc", -1}, {"\xC3\xA9" "a", "A", 1}};
    for (const auto& c : cases) {
        h.Put(A, c.Text);
        h.Put(B, c.Needle);
        EXPECT_EQ(h.Call("StrFind", {A, B}), c.Expected) << c.Text << " / " << c.Needle;
    }
}

// Comparison and search without case fold letters beyond ASCII the same
// way, whatever locale the process runs in.
TEST(ScriptStrings, CaseBlindFormsFoldAccentedLetters)
{
    VoNativeHarness h;
    const struct {
        const char* Upper;
        const char* Lower;
    } pairs[] = {{"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"}, // Été / éTÉ
                 {"\xC3\x84pfel", "\xC3\xA4PFEL"},             // Äpfel / äPFEL
                 {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x82\xC3\x93" "D\xC5\xB9"}, // Łódź / łÓDŹ
                 {"\xC8\x98tefan", "\xC8\x99TEFAN"},          // Ștefan / șTEFAN
                 {"\xC6\xA0\xC6\xAF", "\xC6\xA1\xC6\xB0"}, // ƠƯ / ơư
                 {"\xD4\xB1", "\xD5\xA1"}};                     // Ա / ա
    for (const auto& p : pairs) {
        EXPECT_EQ(h.Call("CmpNoCaseScriptString", {Create(h, p.Upper), Create(h, p.Lower)}), 0) << p.Upper;
        EXPECT_EQ(h.Call("CmpScriptString", {Create(h, p.Upper), Create(h, p.Lower)}) != 0, true) << p.Upper;
        h.Put(A, (std::string("xx") + p.Upper).c_str());
        h.Put(B, p.Lower);
        EXPECT_EQ(h.Call("StrFind", {A, B}), 2) << p.Upper;
    }
    // Small letters are not changed into other small letters: final sigma
    // and sigma, the micro sign and mu, long s and s stay apart.
    const struct {
        const char* First;
        const char* Second;
    } apart[] = {{"\xCF\x82", "\xCF\x83"}, {"\xC2\xB5", "\xCE\xBC"}, {"\xC5\xBF", "s"}};
    for (const auto& p : apart)
        EXPECT_NE(h.Call("CmpNoCaseScriptString", {Create(h, p.First), Create(h, p.Second)}), 0) << p.First;
}

} // namespace
