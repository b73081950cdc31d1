// Heap allocations of the engine's string natives: on short 7-bit text they
// take nothing from the heap. This executable replaces the global operator
// new to count them; the arguments are set up before counting.
#include "VoNativeHarness.h"

#include "script/VoScriptNatives.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// The replacements below pair malloc with free themselves.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<long> Allocations{0};

} // namespace

void* operator new(std::size_t size)
{
    ++Allocations;
    if (void* p = std::malloc(size != 0 ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
                   Dest = VoCellAddress(120);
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
        {"StrFind", {A, C}, 7, nullptr},
        {"strcat", {Dest, A, 100}, 23, "Hello, World of Scripts"},
        {"strmid", {Dest, A, 7, 5, 100}, 5, "World"},
    };
    VoNativeHarness h(200);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        h.Put(A, "Hello, World of Scripts");
        h.Put(B, "say 42 times", true);
        h.Put(C, "WORLD");
        h.At(Dest) = 0;
        const AMX_NATIVE native = Find(c.Name);
        ASSERT_NE(native, nullptr);
        std::vector<cell> params{static_cast<cell>(c.Args.size() * 4)};
        params.insert(params.end(), c.Args.begin(), c.Args.end());
        params.push_back(0);
        const long before = Allocations.load();
        const cell result = native(h.Amx(), params.data());
        EXPECT_EQ(Allocations.load() - before, 0);
        EXPECT_EQ(result, c.Result);
        if (c.Written) {
            EXPECT_EQ(h.Text(Dest), c.Written);
        }
    }
    EXPECT_TRUE(h.Boxes.Shown.empty());
}

} // namespace
