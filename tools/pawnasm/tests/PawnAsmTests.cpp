// The script assembler: images the machine accepts and runs as written,
// the header as the format describes it, and clear errors.
#include "PawnAsm.h"

#include <amx.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t Read32(const std::vector<uint8_t>& image, size_t at)
{
    // Little-endian, matching how the assembler stores cells.
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// What the recording native saw: its argument cells and the strings they
// point at.
struct Seen {
    std::vector<cell> Args;
    std::vector<std::string> Strings;
};
// Global because the native is a plain callback; every Record call replaces its contents.
Seen g_seen;

cell Record(AMX* amx, const cell* params)
{
    g_seen = {};
    // params[0] is the byte count of the arguments, so 8 means two argument cells.
    for (cell i = 1; i <= params[0] / 4; ++i) {
        g_seen.Args.push_back(params[i]);
        cell* address = nullptr;
        std::string text;
        // Each argument is tried as a script address; when that works and the length is 1 to 199
        // the string is read back, otherwise an empty string keeps Strings aligned with Args.
        if (amx_GetAddr(amx, params[i], &address) == AMX_ERR_NONE && address) {
            int length = 0;
            amx_StrLen(address, &length);
            if (length > 0 && length < 200) {
                text.resize(length + 1);
                amx_GetString(text.data(), address, 0, length + 1);
                text.resize(length);
            }
        }
        g_seen.Strings.push_back(text);
    }
    // A distinctive result, so tests can see that the native ran and its value came back.
    return 77;
}

// A machine loaded from assembled source, with the recording native
// registered under the names "Record" and "Other".
class Machine {
public:
    explicit Machine(const std::string& source) : m_result(pawnasm::Assemble(source))
    {
        // Zeroed first, so a machine whose source failed to assemble holds no image and is never
        // run.
        std::memset(&m_amx, 0, sizeof m_amx);
        if (!m_result.Ok())
            return;
        m_init = amx_Init(&m_amx, m_result.Image.data());
        // Both names lead to Record, so two distinct natives can be tested; the null pair ends the
        // list.
        static const AMX_NATIVE_INFO natives[] = {{"Record", Record}, {"Other", Record}, {nullptr, nullptr}};
        if (m_init == AMX_ERR_NONE)
            amx_Register(&m_amx, natives, -1);
    }
    ~Machine()
    {
        // Cleanup only pairs with a successful init.
        if (m_init == AMX_ERR_NONE && m_result.Ok())
            amx_Cleanup(&m_amx);
    }
    const pawnasm::Result& Result() const { return m_result; }
    int Init() const { return m_init; }

    // Runs the public function; its result, or the error as a failure.
    cell Run(const char* name, std::vector<cell> args = {})
    {
        int index = -1;
        EXPECT_EQ(amx_FindPublic(&m_amx, name, &index), AMX_ERR_NONE) << name;
        // Pushed last first, so the first argument ends up at s:12, as with callf and invoke.
        for (auto it = args.rbegin(); it != args.rend(); ++it)
            amx_Push(&m_amx, *it);
        cell value = 0;
        // EXPECT rather than ASSERT, because gtest's ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_EQ(amx_Exec(&m_amx, &value, index), AMX_ERR_NONE);
        return value;
    }

private:
    pawnasm::Result m_result;
    AMX m_amx;
    int m_init = -1;
};

TEST(PawnAsm, HeaderFollowsTheFormat)
{
    const pawnasm::Result r = pawnasm::Assemble(R"(
        .stack 256
        .public zeta
        .public main
        .public alpha
        main:  proc
               invoke Record 1
               invoke Other
               invoke Record 2
               retn
        alpha: proc
               zero.pri
               retn
        zeta:  proc
               zero.pri
               retn
        .data
        v: .cell 1, 2
    )");
    ASSERT_TRUE(r.Ok()) << r.Error;
    const auto& image = r.Image;
    EXPECT_EQ(Read32(image, 0), image.size()); // uncompressed: size == hea
    EXPECT_EQ(image[4] | image[5] << 8, 0xF1E0);
    EXPECT_EQ(image[6], 8);
    EXPECT_EQ(image[7], 8);
    EXPECT_EQ(image[10] | image[11] << 8, 8);
    const uint32_t cod = Read32(image, 12), dat = Read32(image, 16), hea = Read32(image, 20);
    EXPECT_EQ(cod % 4, 0u);
    // The two data cells take 8 bytes.
    EXPECT_EQ(hea - dat, 8u);
    EXPECT_EQ(Read32(image, 24) - hea, 256u * 4);
    EXPECT_EQ(Read32(image, cod), 120u); // HALT 0 at code address 0
    EXPECT_EQ(Read32(image, cod + 4), 0u);
    // HALT 0 fills bytes 0 to 7, so main, the first code label, is at 8.
    EXPECT_EQ(Read32(image, 28), 8u); // main right after it

    // Publics sorted by name; natives in order of first use, once each.
    const uint32_t publics = Read32(image, 32), natives = Read32(image, 36), libraries = Read32(image, 40);
    auto name = [&](uint32_t record) { return std::string(reinterpret_cast<const char*>(&image[Read32(image, record + 4)])); };
    // Three publics, and two natives, because Record is used twice but recorded once.
    ASSERT_EQ((natives - publics) / 8, 3u);
    EXPECT_EQ(name(publics), "alpha");
    EXPECT_EQ(name(publics + 8), "main");
    EXPECT_EQ(name(publics + 16), "zeta");
    ASSERT_EQ((libraries - natives) / 8, 2u);
    EXPECT_EQ(name(natives), "Record");
    EXPECT_EQ(name(natives + 8), "Other");

    // A second source checks that the machine really runs an assembled image.
    Machine m(R"(
        .public main
        main: proc
              const.pri 5
              retn
    )");
    ASSERT_EQ(m.Init(), AMX_ERR_NONE);
    EXPECT_EQ(m.Run("main"), 5);
}

TEST(PawnAsm, FunctionsLabelsAndLoops)
{
    // sum(n) = n + (n-1) + ... + 1 through a script function and a loop;
    // twice(a, b) = 2a + b through callf with a stack argument.
    Machine m(R"(
        .public sum
        .public twice
        sum:   proc
               push.c 0              ; local total at s:-4
        again: load.s.pri 12
               jzer done
               load.s.alt -4
               add
               stor.s.pri -4
               dec.s 12
               jump again
        done:  load.s.pri -4
               stack 4
               retn
        twice: proc
               callf double s:12
               move.alt
               load.s.pri 16
               add
               retn
        double: proc
               load.s.pri 12
               smul.c 2
               retn
    )");
    ASSERT_TRUE(m.Result().Ok()) << m.Result().Error;
    ASSERT_EQ(m.Init(), AMX_ERR_NONE);
    // 10 + 9 + ... + 1 = 55; with 0 the loop exits at once and returns the local's initial 0.
    EXPECT_EQ(m.Run("sum", {10}), 55);
    EXPECT_EQ(m.Run("sum", {0}), 0);
    // s:12 forwards twice's first argument, so double gives 40 and adding b gives 43.
    EXPECT_EQ(m.Run("twice", {20, 3}), 43);
}

TEST(PawnAsm, NativeArgumentsOfEveryForm)
{
    Machine m(R"(
        .public main
        main: proc
              const.pri 9
              const.alt -3
              invoke Record "für", pk, un, [count], pri, alt, 1.5f, 0x10, -7, s:12
              retn
        .data
        pk:    .packed "packed text"
        un:    .string "unpacked"
        count: .cell 42
    )");
    ASSERT_TRUE(m.Result().Ok()) << m.Result().Error;
    ASSERT_EQ(m.Init(), AMX_ERR_NONE);
    // 1234 is main's first argument, which the final s:12 operand pushes; 77 is Record's result.
    EXPECT_EQ(m.Run("main", {1234}), 77);
    ASSERT_EQ(g_seen.Args.size(), 10u);
    // The source's UTF-8 bytes are stored one per cell and read back unchanged.
    EXPECT_EQ(g_seen.Strings[0], "f\xC3\xBCr");
    EXPECT_EQ(g_seen.Strings[1], "packed text");
    EXPECT_EQ(g_seen.Strings[2], "unpacked");
    EXPECT_EQ(g_seen.Args[3], 42);
    EXPECT_EQ(g_seen.Args[4], 9);
    EXPECT_EQ(g_seen.Args[5], -3);
    EXPECT_EQ(g_seen.Args[6], std::bit_cast<cell>(1.5f));
    EXPECT_EQ(g_seen.Args[7], 16);
    EXPECT_EQ(g_seen.Args[8], -7);
    EXPECT_EQ(g_seen.Args[9], 1234);
}

TEST(PawnAsm, SysreqNNamesItsNativeAndByteCount)
{
    Machine m(R"(
        .native Record
        .public main
        main: proc
              push.c 5
              push.c 6
              sysreq.n Other, 8
              retn
    )");
    ASSERT_TRUE(m.Result().Ok()) << m.Result().Error;
    ASSERT_EQ(m.Init(), AMX_ERR_NONE);
    EXPECT_EQ(m.Run("main"), 77);
    // 6 is pushed last, so it becomes the first parameter.
    EXPECT_EQ(g_seen.Args, (std::vector<cell>{6, 5}));
    // Native index 1 (Record was declared first), then the byte count.
    const std::vector<uint8_t>& image = m.Result().Image;
    const size_t cod = Read32(image, 12);
    // HALT 0 takes two cells, proc one, and each push.c two, which makes seven.
    const size_t at = cod + 4 * 7; // HALT 0, PROC, two PUSH.C
    EXPECT_EQ(Read32(image, at), 135u);
    EXPECT_EQ(Read32(image, at + 4), 1u);
    EXPECT_EQ(Read32(image, at + 8), 8u);
}

TEST(PawnAsm, StringsAreStoredAsTheMachineStoresThem)
{
    // Unpacked: one byte a cell, sign-extended; packed: first byte on top.
    const pawnasm::Result r = pawnasm::Assemble(".data\na: .string \"\\xE9A\"\nb: .packed \"abcd\"\n");
    ASSERT_TRUE(r.Ok()) << r.Error;
    const uint32_t dat = Read32(r.Image, 16);
    // Byte 0xE9, sign-extended, is -23; the terminator follows at dat+8, so b starts at dat+12.
    EXPECT_EQ(int32_t(Read32(r.Image, dat)), -23);
    EXPECT_EQ(Read32(r.Image, dat + 4), uint32_t('A'));
    EXPECT_EQ(Read32(r.Image, dat + 8), 0u);
    EXPECT_EQ(Read32(r.Image, dat + 12), 0x61626364u);
    EXPECT_EQ(Read32(r.Image, dat + 16), 0u); // a whole 0 cell after four bytes
}

TEST(PawnAsm, ErrorsNameTheLine)
{
    struct Case {
        const char* Source;
        const char* Error;
    };
    const Case cases[] = {
        {"proc\nfrobnicate\n", "line 2: unknown instruction frobnicate"},
        {"jump nowhere\n", "line 1: unknown label nowhere"},
        {"push.c\n", "line 1: push.c takes 1 operand(s)"},
        {"a: proc\na: proc\n", "line 2: label defined twice: a"},
        {".data\nproc\n", "line 2: instruction in .data: proc"},
        {".cell 1\n", "line 1: .cell belongs in .data"},
        {".public missing\n", "line 1: public without a code label: missing"},
        {".data\nx: .string \"open\n", "line 2: .string needs a string literal"},
        {"invoke Record \"open\n", "line 1: unterminated string"},
        {".stack 10\n", "line 1: .stack needs a cell count of 64 or more"},
        {".bogus\n", "line 1: unknown directive .bogus"},
        {"push.c 1 2\n", "line 1: bad operand: 1 2"},
    };
    for (const Case& c : cases) {
        const pawnasm::Result r = pawnasm::Assemble(c.Source);
        EXPECT_EQ(r.Error, c.Error) << c.Source;
        // Image stays empty on every failure because Write runs only after all lines and Resolve
        // have succeeded.
        EXPECT_TRUE(r.Image.empty());
    }
}

} // namespace
