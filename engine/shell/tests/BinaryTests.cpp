#include "shell/VoBinary.h"
#include "shell/VoStrings.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <string>
#include <vector>

TEST(Binary, ReadsLittleEndianFieldsAndFailsPastTheEnd)
{
    const uint8_t bytes[] = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xFF};
    VoReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.U8(), 0x01);
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.U32(), 0x12345678u);
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.U16(), 0);  // only one byte left
    EXPECT_FALSE(r.Ok());
    EXPECT_EQ(r.U8(), 0);   // stays failed
}

// Fields read through a VoFieldReader give what the reader itself gives,
// wherever the data ends: the same values, the reader failed at the same
// read and left after the last field read whole.
TEST(Binary, FieldReaderReadsAsTheReaderDoes)
{
    const uint8_t bytes[] = {0x01, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0xFE, 0xAA, 0xBB, 0xCC, 0xDD};
    enum Field { U8, U32, F32 };
    struct Case {
        const char* name;
        size_t skipFirst; // read by the reader itself before the fields
        size_t pieceBytes;
        std::vector<Field> fields;
    };
    const std::vector<Case> cases = {
        {"mixed", 0, 10, {U8, U32, F32, U8}},
        {"after a string-like skip", 1, 8, {U32, F32}},
        {"piece shorter than its fields", 0, 3, {U8, U32, U8}},
        {"piece longer than its fields", 0, 14, {U8, U8}},
    };
    for (const Case& c : cases) {
        for (size_t cut = 0; cut <= sizeof bytes; ++cut) {
            VoReader plain(bytes, cut), pieces(bytes, cut);
            plain.Skip(c.skipFirst);
            pieces.Skip(c.skipFirst);
            VoFieldReader fields = pieces.Fields(c.pieceBytes);
            size_t pieceUsed = 0;
            bool inPiece = true;
            for (Field f : c.fields) {
                const size_t width = f == U8 ? 1 : 4;
                uint32_t expected = f == U8 ? plain.U8() : plain.U32();
                // The fields beyond the piece are read by the reader after it.
                if (inPiece && pieceUsed + width > c.pieceBytes) {
                    pieces.Done(fields);
                    inPiece = false;
                }
                uint32_t got = 0;
                if (inPiece)
                    got = f == U8 ? fields.U8() : f == U32 ? fields.U32() : std::bit_cast<uint32_t>(fields.F32());
                else
                    got = f == U8 ? pieces.U8() : pieces.U32();
                pieceUsed += width;
                EXPECT_EQ(got, expected) << c.name << " cut " << cut;
            }
            if (inPiece)
                pieces.Done(fields);
            EXPECT_EQ(pieces.Ok(), plain.Ok()) << c.name << " cut " << cut;
            EXPECT_EQ(pieces.Position(), plain.Position()) << c.name << " cut " << cut;
            EXPECT_EQ(pieces.U8(), plain.U8()) << c.name << " cut " << cut;
        }
    }
}

TEST(Binary, WideStringRoundTripWithSurrogatesAndHostileCount)
{
    VoWriter w;
    wxString text = wxString::FromUTF8("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80");
    w.WideString(text);
    VoReader r(w.Bytes());
    EXPECT_EQ(r.WideString(), text);
    EXPECT_TRUE(r.Ok());

    const uint8_t hostile[] = {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0};
    VoReader h(hostile, sizeof hostile);
    EXPECT_TRUE(h.WideString().empty());
    EXPECT_FALSE(h.Ok());
}

// Long texts decode in pieces: a surrogate pair across a piece boundary
// stays one character, a lone surrogate becomes U+FFFD, NULs are kept.
TEST(Strings, Utf16TextOfAnyLengthDecodesUnitByUnit)
{
    const char16_t high = 0xD83D, low = 0xDE00; // U+1F600
    auto text = [](size_t length, char16_t fill) { return std::u16string(length, fill); };
    const struct {
        std::u16string Units;
        std::u32string Expected;
    } cases[] = {
        {u"", U""},
        {text(255, u'a') + high + low + u"z", std::u32string(255, U'a') + U"\U0001F600z"},
        {text(256, u'b') + high + low, std::u32string(256, U'b') + U"\U0001F600"},
        {text(511, u'c') + high, std::u32string(511, U'c') + U"\uFFFD"},
        {std::u16string(1, low) + text(600, u'd'), U"\uFFFD" + std::u32string(600, U'd')},
        {text(300, u'\u00e9') + std::u16string(1, u'\0') + u"x", std::u32string(300, U'\u00e9') + U'\0' + U"x"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        for (char16_t u : c.Units) {
            bytes.push_back(uint8_t(u));
            bytes.push_back(uint8_t(u >> 8));
        }
        const wxString decoded = VoFromUtf16Le(bytes.data(), c.Units.size());
        ASSERT_EQ(decoded.length(), c.Expected.size()) << c.Units.size();
        for (size_t i = 0; i < c.Expected.size(); ++i)
            ASSERT_EQ(uint32_t(decoded[i].GetValue()), uint32_t(c.Expected[i])) << i;
    }
}

TEST(Strings, LegacyEightBitIsUtf8OrWindows1252)
{
    EXPECT_EQ(VoFromLegacy8("caf\xC3\xA9", 5), wxString::FromUTF8("caf\xC3\xA9"));
    EXPECT_EQ(VoFromLegacy8("caf\xE9 \x80", 6), wxString::FromUTF8("caf\xC3\xA9 \xE2\x82\xAC"));
}

// One case rule whatever the process locale: every capital becomes its small
// letter by the Unicode simple lower-case mapping (Latin-1, Latin
// Extended-A and the scripts beyond them alike), small letters stay as they
// are, and characters without a mapping are left alone.
TEST(Strings, LoweringMapsCapitalsOfEveryScriptAndKeepsSmallLetters)
{
    const struct {
        char32_t Capital, Small;
    } pairs[] = {{'A', 'a'},       {'Z', 'z'},       {0xC0, 0xE0},     {0xC4, 0xE4},     {0xC9, 0xE9},
                 {0xD6, 0xF6},     {0xD8, 0xF8},     {0xDE, 0xFE},     {0x100, 0x101},   {0x10C, 0x10D},
                 {0x141, 0x142},   {0x147, 0x148},   {0x150, 0x151},   {0x160, 0x161},   {0x178, 0xFF},
                 {0x179, 0x17A},   {0x17D, 0x17E},   {0x1E9E, 0xDF},   {0x391, 0x3B1},   {0x3A3, 0x3C3},
                 {0x410, 0x430},   {0x401, 0x451},   {0x218, 0x219},   {0x1A0, 0x1A1},   {0x1AF, 0x1B0},
                 {0x1CD, 0x1CE},   {0x531, 0x561},   {0x556, 0x586},   {0x1C5, 0x1C6},   {0x10A0, 0x2D00},
                 {0x2C00, 0x2C30}, {0x10400, 0x10428}};
    for (const auto& p : pairs) {
        EXPECT_EQ(uint32_t(VoLowerChar(p.Capital)), uint32_t(p.Small)) << std::hex << uint32_t(p.Capital);
        EXPECT_EQ(uint32_t(VoLowerChar(p.Small)), uint32_t(p.Small)) << std::hex << uint32_t(p.Small);
    }
    // Small letters whose case folding differs stay as they are, as does
    // everything without a capital form.
    for (char32_t c : {char32_t(0xB5), char32_t(0x17F), char32_t(0x3C2), char32_t(0xD7), char32_t(0xDF),
                       char32_t(0xF7), char32_t(0x131), char32_t(0x138), char32_t(0x149), char32_t('1'),
                       char32_t(0x1F600), char32_t(0x110000)})
        EXPECT_EQ(uint32_t(VoLowerChar(c)), uint32_t(c)) << std::hex << uint32_t(c);
    // Lowering settles at once, all over the Basic Multilingual Plane.
    for (char32_t c = 0x80; c < 0x10000; ++c)
        ASSERT_EQ(VoLowerChar(VoLowerChar(c)), VoLowerChar(c)) << std::hex << uint32_t(c);

    const struct {
        const char* Text;
        const char* Lowered;
    } texts[] = {
        {"ÉTÉ ÄPFEL ŁÓDŹ", "été äpfel łódź"},
        {"ȘTEFAN", "ștefan"},
        {"ƠƯ", "ơư"},
        {"Ǎ", "ǎ"},
        {"Ա", "ա"},
        {"λόγος", "λόγος"},
        {"ΛΌΓΟΣ", "λόγοσ"},
        {"µ", "µ"},
        {"ſ", "ſ"},
        {"Hero_01.TGA", "hero_01.tga"},
    };
    const std::string before = setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C.UTF-8", "C"}) {
        setlocale(LC_CTYPE, locale);
        for (const auto& t : texts) {
            EXPECT_EQ(VoLowerCase(wxString::FromUTF8(t.Text)), wxString::FromUTF8(t.Lowered)) << t.Text << " " << locale;
            wxString inPlace = wxString::FromUTF8(t.Text);
            VoLowerCaseInPlace(inPlace);
            EXPECT_EQ(inPlace, wxString::FromUTF8(t.Lowered)) << t.Text << " " << locale;
        }
    }
    setlocale(LC_CTYPE, before.c_str());
}
