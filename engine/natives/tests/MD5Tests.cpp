// The digest class against RFC 1321's test suite, fed in pieces of every
// awkward size from aligned and unaligned addresses, and IntToMD5String.
#include "natives/VoMD5.h"

#include "VoNativeHarness.h"

#include <gtest/gtest.h>
#include <wx/string.h>

#include <climits>
#include <string>
#include <vector>

namespace {

// Each text is paired with its digest in lower-case hex; the texts run from 0 to 80 bytes, so the
// last one fills more than one 64-byte block.
const struct {
    const char* Text;
    const char* Digest;
} Suite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

std::string Hex(MD5& md5, bool upper = false)
{
    return md5.GetHexDigest(upper).ToStdString();
}

TEST(MD5Digest, Rfc1321SuiteInPiecesOfEverySize)
{
    // The sizes sit one below, at and one above one and two 64-byte blocks, and 1 feeds single
    // bytes, so every way a block can be split between calls is met.
    const size_t pieces[] = {1, 63, 64, 65, 127, 128, 129};
    for (const auto& c : Suite) {
        const std::string text = c.Text;
        for (size_t piece : pieces) {
            // Starting 1 or 3 bytes into the vector feeds Update from unaligned addresses; the 8
            // spare bytes leave room for the shift.
            for (size_t shift : {0, 1, 3}) {
                SCOPED_TRACE(text + " piece " + std::to_string(piece) + " shift " + std::to_string(shift));
                std::vector<char> storage(text.size() + 8);
                char* at = storage.data() + shift;
                std::copy(text.begin(), text.end(), at);
                MD5 md5;
                // The last piece is whatever remains: the 80-byte text in pieces of 63 goes in as
                // 63 and then 17. For the empty text the loop never runs.
                for (size_t done = 0; done < text.size(); done += piece)
                    md5.Update(at + done, std::min(piece, text.size() - done));
                EXPECT_EQ(Hex(md5), c.Digest);
            }
        }
    }
}

TEST(MD5Digest, LongInputCrossesBlocksAndBufferAlike)
{
    // One million 'a's: whole blocks straight from the data and from the
    // buffer, with pieces that never line up with the blocks.
    const std::string chunk(997, 'a');
    MD5 md5;
    size_t done = 0;
    // 997 is not a multiple of 64, so the block edges fall at a different place in each chunk;
    // 1003 chunks give 999991 bytes, and the last call adds the remaining 9.
    for (; done + chunk.size() <= 1000000; done += chunk.size())
        md5.Update(chunk.data(), chunk.size());
    md5.Update(chunk.data(), 1000000 - done);
    EXPECT_EQ(Hex(md5), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(MD5Digest, DigestReadsLeaveTheStreamGoing)
{
    MD5 md5;
    md5.Update("ab", 2);
    // Reading the digest twice gives the same value and leaves the stream open, so the "c" that
    // follows makes the digest of "abc", and the empty update changes nothing.
    EXPECT_EQ(Hex(md5), Hex(md5));
    md5.Update("c", 1);
    md5.Update("", 0);
    EXPECT_EQ(Hex(md5), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Hex(md5, true), "900150983CD24FB0D6963F7D28E17F72");
    md5.Reset();
    EXPECT_EQ(Hex(md5), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MD5Digest, IntToMD5StringHashesTheFirstBytesOfTheUtf16Text)
{
    const struct {
        cell Value, Max, Result;
        const char* Text;
    } cases[] = {
        {7, -1, 32, "8F14E45FCEEA167A5A36DEDD4BEA2543"},
        {42, -1, 32, "CD1075D848A5E0142BD3B5D66726041C"},
        {INT_MIN, -1, 32, "0BAA31110EFF9F5C6A52ED27FCD2E8FF"},
        {42, 8, 8, "CD1075D8"},
        {42, 0, 0, ""},
        {42, 100, 32, "CD1075D848A5E0142BD3B5D66726041C"},
        {42, -5, 32, "CD1075D848A5E0142BD3B5D66726041C"},
    };
    // Max -1 and -5 both give all 32 characters, 100 is held to 32, 8 cuts the text to 8 and 0
    // writes an empty text; Result is what the native answers.
    for (const auto& c : cases) {
        VoNativeHarness h;
        // The forty 'Z' cells let the check below see that the cell after the terminator is
        // untouched: for Result 32 that is cell 33, at byte 132.
        h.Fill(0, 'Z', 40);
        EXPECT_EQ(h.Call("IntToMD5String", {0, c.Value, c.Max}), c.Result) << c.Value << "," << c.Max;
        EXPECT_EQ(h.Text(0), c.Text);
        EXPECT_EQ(h.At(4 * (c.Result + 1)), 'Z');
    }
    // A destination near the end of memory takes what fits.
    VoNativeHarness h;
    h.GapCell() = 77;
    // Only "CD" fits before the end of the data, yet the native still answers 32, and the 77 put
    // in GapCell survives the call.
    EXPECT_EQ(h.Call("IntToMD5String", {h.LastDataAddress() - 8, 42, -1}), 32);
    EXPECT_EQ(h.Text(h.LastDataAddress() - 8), "CD");
    EXPECT_EQ(h.GapCell(), 77);
}

} // namespace
