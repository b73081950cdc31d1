// Heap allocations of the engine's string natives: on short 7-bit text they
// take nothing from the heap. This executable counts the calls of the
// global operator new (counting_new.h); the arguments are set up before
// counting.
#include "VoNativeHarness.h"
#include "counting_new.h"

#include "script/VoScriptNatives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

AMX_NATIVE Find(const char* name)
{
    for (const AMX_NATIVE_INFO* row = VoScriptNatives(); row->name; ++row)
        if (std::strcmp(row->name, name) == 0)
            return row->func;
    return nullptr;
}

TEST(StringNativeAllocations, ShortTextTakesNothingFromTheHeap)
{
    constexpr cell A = VoCellAddress(0), B = VoCellAddress(40), C = VoCellAddress(80),
                   Dest = VoCellAddress(120), D = VoCellAddress(160);
    const struct {
        const char* Name;
        std::vector<cell> Args;
        cell Result;
        const char* Written; // the text at Dest afterwards, or null
    } cases[] = {
        {"strcmp", {A, B, 0}, -1, nullptr},
        {"strcmp", {A, B, 1}, -1, nullptr},
        {"strfind", {A, C, 1}, 7, nullptr},
        {"strval", {B, 4}, 42, nullptr},
        {"atoi", {B}, 0, nullptr},
        {"atof", {D}, std::bit_cast<cell>(-250.0f), nullptr},
        {"StrFind", {A, C}, 7, nullptr},
        {"strcat", {Dest, A, 100}, 23, "Hello, World of Scripts"},
        {"strmid", {Dest, A, 7, 5, 100}, 5, "World"},
        {"FloatToString", {Dest, std::bit_cast<cell>(-2.5f)}, 9, "-2.500000"},
    };
    VoNativeHarness h(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        h.Put(A, "Hello, World of Scripts");
        h.Put(B, "say 42 times", true);
        h.Put(C, "WORLD");
        h.Put(D, "-2.5e2 Meter");
        h.At(Dest) = 0;
        const AMX_NATIVE native = Find(c.Name);
        ASSERT_NE(native, nullptr);
        std::vector<cell> params{static_cast<cell>(c.Args.size() * 4)};
        params.insert(params.end(), c.Args.begin(), c.Args.end());
        params.push_back(0);
        cell result = 0;
        EXPECT_EQ(vopawn::test::Allocations([&] { result = native(h.Amx(), params.data()); }), 0);
        EXPECT_EQ(result, c.Result);
        if (c.Written) {
            EXPECT_EQ(h.Text(Dest), c.Written);
        }
    }
    EXPECT_TRUE(h.Boxes.Shown.empty());
}

} // namespace
