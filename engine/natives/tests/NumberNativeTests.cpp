// atoi, atof, FloatToString, VoRandom and EngineCollisionTest called
// directly.
#include "VoNativeHarness.h"

#include "entities/VoEntity.h"
#include "script/VoScriptNatives.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Gives the cell that holds the float's bit pattern, the form FloatToString takes and atof
// returns.
cell Bits(float value)
{
    return std::bit_cast<cell>(value);
}

// Text past the float range becomes ±infinity, and text too small for it becomes 0. 16777217 has
// no exact float, so it rounds to 16777216. A comma is not a decimal point, and text with no
// number gives 0.
TEST(NumberNatives, AtofRoundsToTheNearestFloat)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        std::string Text;
        cell Expected;
    } cases[] = {
        {"1.5", 0x3FC00000}, {"  -2.5e2x", Bits(-250.0f)}, {"abc", 0},  {"1e39", Bits(inf)},
        {"-1e400", Bits(-inf)}, {"1e-50", 0}, {".5", Bits(0.5f)}, {"2e", Bits(2.0f)},
        {"16777217", Bits(16777216.0f)}, {"0,5", 0},
        // Characters beyond 7 bits end a number; a long text is read whole.
        {"2.5€", Bits(2.5f)}, {"-٣", 0}, {"1.2e\u00B2", Bits(1.2f)}, {"\xFF" "1", 0},
        {std::string(70, ' ') + "3.5", Bits(3.5f)}, {std::string(140, ' ') + "-3.5", Bits(-3.5f)},
    };
    VoNativeHarness h(200);
    for (const auto& c : cases) {
        h.Put(0, c.Text);
        EXPECT_EQ(h.Call("atof", {0}), c.Expected) << c.Text;
    }
    // A negative address makes both parsers answer 0.
    EXPECT_EQ(h.Call("atof", {-4}), 0);
    EXPECT_EQ(h.Call("atoi", {-4}), 0);
}

// Out-of-range values saturate at INT_MIN or INT_MAX. Hex prefixes are not read, and a sign must
// touch the digits. Each text is checked once stored plainly and once packed.
TEST(NumberNatives, AtoiClampsToTheCellRange)
{
    const struct {
        const char* Text;
        cell Expected;
    } cases[] = {
        {"  -42abc", -42}, {"+7", 7}, {"99999999999999999999", INT_MAX}, {"-2147483648", INT_MIN},
        {"-2147483649", INT_MIN}, {"2147483648", INT_MAX}, {"0x10", 0}, {"- 5", 0},
    };
    VoNativeHarness h;
    for (const auto& c : cases) {
        h.Put(0, c.Text, false);
        EXPECT_EQ(h.Call("atoi", {0}), c.Expected) << c.Text;
        h.Put(0, c.Text, true);
        EXPECT_EQ(h.Call("atoi", {0}), c.Expected) << c.Text << " packed";
    }
}

// Output follows six-decimal fixed notation, so 1234.5678f prints as its stored value,
// 1234.567749, and infinities print as "inf" or "-inf".
TEST(NumberNatives, FloatToStringWritesSixDecimals)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float Value;
        const char* Text;
    } cases[] = {
        {1.5f, "1.500000"},
        {-0.25f, "-0.250000"},
        {0.0000015f, "0.000002"},
        {1234.5678f, "1234.567749"},
        {std::numeric_limits<float>::max(), "340282346638528859811704183484516925440.000000"},
        {inf, "inf"},
        {-inf, "-inf"},
    };
    VoNativeHarness h;
    for (const auto& c : cases) {
        EXPECT_EQ(h.Call("FloatToString", {0, Bits(c.Value)}), static_cast<cell>(std::strlen(c.Text)));
        EXPECT_EQ(h.Text(0), c.Text);
    }
    // A destination near the end of memory takes what fits.
    h.GapCell() = 77;
    // Only "-" fits before the end of memory, yet the answer is still 9, the length of the full
    // text "-3.000000". The cell set to 77 shows that nothing was written past the end.
    EXPECT_EQ(h.Call("FloatToString", {h.LastDataAddress() - 4, Bits(-3.0f)}), 9);
    EXPECT_EQ(h.Text(h.LastDataAddress() - 4), "-");
    EXPECT_EQ(h.GapCell(), 77);
}

TEST(NumberNatives, RandomStaysInRangeForEitherSign)
{
    VoNativeHarness h;
    // Bounds 0, 1 and -1 give 0 on every draw.
    for (cell n : {0, 1, -1}) {
        for (int i = 0; i < 50; ++i)
            EXPECT_EQ(h.Call("VoRandom", {n}), 0) << n;
    }
    bool seen[5] = {};
    int high = 0;
    // Across 2000 draws, -5 must reach each of 0 to 4. INT_MIN must stay within 0 to 32767 and
    // land in the upper half at least once.
    for (int i = 0; i < 2000; ++i) {
        const cell small = h.Call("VoRandom", {-5});
        ASSERT_TRUE(small >= 0 && small <= 4) << small;
        seen[small] = true;
        const cell big = h.Call("VoRandom", {INT_MIN});
        ASSERT_TRUE(big >= 0 && big <= 32767) << big;
        high += big > 16383;
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2] && seen[3] && seen[4]);
    EXPECT_GT(high, 0);
}

TEST(NumberNatives, EngineCollisionTestWithoutEntityOrImageRaisesNothing)
{
    VoNativeHarness h;
    VoEntity entity;
    entity.SetX(5);
    entity.SetY(7);
    // Neither a null handle nor an entity without an image moves the entity or shows any box.
    EXPECT_EQ(h.Call("EngineCollisionTest", {0}), 0);
    EXPECT_EQ(h.Call("EngineCollisionTest", {VoNative::Handle(&entity)}), 0);
    EXPECT_EQ(entity.GetX(), 5);
    EXPECT_EQ(entity.GetY(), 7);
    EXPECT_TRUE(h.Boxes.Shown.empty());
}

} // namespace
