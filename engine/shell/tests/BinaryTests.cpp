#include "shell/VoBinary.h"
#include "shell/VoStrings.h"

#include <gtest/gtest.h>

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

TEST(Strings, LegacyEightBitIsUtf8OrWindows1252)
{
    EXPECT_EQ(VoFromLegacy8("caf\xC3\xA9", 5), wxString::FromUTF8("caf\xC3\xA9"));
    EXPECT_EQ(VoFromLegacy8("caf\xE9 \x80", 6), wxString::FromUTF8("caf\xC3\xA9 \xE2\x82\xAC"));
}
