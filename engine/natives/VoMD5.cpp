/*
 * Computes the MD5 digest of bytes fed in pieces. Update gathers bytes into a 64-byte buffer and
 * hands whole blocks to ProcessBlock, which advances the four state words A to D and the running
 * byte count. Reset must set the starting state before the first Update. GetDigest pads and
 * finishes a copy of the object, so a digest can be read mid-stream and feeding may go on
 * afterwards; GetHexDigest writes those 16 bytes as 32 hex digits.
 */
#include "natives/VoMD5.h"

#include <wx/string.h>

#include <cstring>

namespace {

// The 64 per-step constants of the MD5 standard, taken in order, one for each step of
// ProcessBlock.
constexpr uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Rotation amounts, indexed by round and by step modulo 4. All lie between 4 and 22, so Rotate
// never shifts by 0 or 32.
constexpr int Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

uint32_t Rotate(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

uint32_t ReadWord(const uint8_t* p)
{
    // Little-endian: the bytes 01 02 03 04 read as 0x04030201.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void WriteWord(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

void MD5::Reset()
{
    A = 0x67452301;
    B = 0xefcdab89;
    C = 0x98badcfe;
    D = 0x10325476;
    TotalLow = TotalHigh = 0;
    Fill = 0;
}

void MD5::ProcessBlock(const uint8_t* data, size_t bytes)
{
    // The byte count is a 64-bit number kept in two words, and it counts only bytes passed through
    // here; bytes still waiting in Buffer are added in Finish. A carry goes up when the low word
    // wraps: 0xFFFFFFC0 plus 64 gives 0, below the old value, so TotalHigh gains 1.
    const uint32_t low = TotalLow + static_cast<uint32_t>(bytes);
    TotalHigh += static_cast<uint32_t>(static_cast<uint64_t>(bytes) >> 32) + (low < TotalLow ? 1 : 0);
    TotalLow = low;
    for (; bytes >= 64; bytes -= 64, data += 64) {
        uint32_t words[16];
        for (int i = 0; i < 16; ++i)
            words[i] = ReadWord(data + 4 * i);
        uint32_t a = A, b = B, c = C, d = D;
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            switch (i / 16) {
            // g picks the message word for step i. Round one reads the words in order, and the
            // later rounds step through them by 5, 3 and 7 modulo 16, so step 16 reads word 1.
            case 0: f = (b & c) | (~b & d); g = i; break;
            case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
            case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
            default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
            }
            const uint32_t next = b + Rotate(a + f + Sines[i] + words[g], Shifts[i / 16][i % 4]);
            // The four words shift one place each step, and the sum computed from the old a goes
            // into b.
            a = d;
            d = c;
            c = b;
            b = next;
        }
        A += a;
        B += b;
        C += c;
        D += d;
    }
}

void MD5::Update(const void* data, size_t bytes)
{
    auto* p = static_cast<const uint8_t*>(data);
    if (Fill > 0) {
        // Example: with 60 bytes buffered and 10 given, 4 complete the block, which is hashed. The
        // other 6 fall through and start a fresh buffer, leaving Fill at 6.
        const size_t take = bytes < 64 - Fill ? bytes : 64 - Fill;
        std::memcpy(Buffer + Fill, p, take);
        Fill += static_cast<uint32_t>(take);
        p += take;
        bytes -= take;
        if (Fill < 64)
            return;
        ProcessBlock(Buffer, 64);
        Fill = 0;
    }
    // Whole blocks straight from the caller's bytes, without copying.
    const size_t whole = bytes - bytes % 64;
    if (whole > 0)
        ProcessBlock(p, whole);
    std::memcpy(Buffer, p + whole, bytes - whole);
    Fill = static_cast<uint32_t>(bytes - whole);
}

void MD5::Finish()
{
    const uint32_t low = TotalLow + Fill;
    TotalHigh += low < TotalLow ? 1 : 0;
    TotalLow = low;
    // The 0x80 marker and zeros pad the data to 8 bytes short of a block end. With Fill 56 or more
    // there is no room for the marker and the length, so the padding spills into a second block
    // and 128 bytes are hashed.
    const uint32_t end = Fill < 56 ? 56 : 120;
    Buffer[Fill] = 0x80;
    std::memset(Buffer + Fill + 1, 0, end - Fill - 1);
    // The message length in bits, low word first: 3 bytes give 24 and 0. The high word also takes
    // the three bits shifted out of TotalLow.
    WriteWord(Buffer + end, TotalLow << 3);
    WriteWord(Buffer + end + 4, (TotalHigh << 3) | (TotalLow >> 29));
    ProcessBlock(Buffer, end + 8);
}

void MD5::GetDigest(uint8_t out[16]) const
{
    MD5 copy = *this;
    copy.Finish();
    WriteWord(out, copy.A);
    WriteWord(out + 4, copy.B);
    WriteWord(out + 8, copy.C);
    WriteWord(out + 12, copy.D);
}

wxString MD5::GetHexDigest(bool upper)
{
    uint8_t digest[16];
    GetDigest(digest);
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    wxString text;
    for (uint8_t byte : digest) {
        // High nibble first: the byte 0xAB becomes "ab", or "AB" when upper is set.
        text += wxUniChar(digits[byte >> 4]);
        text += wxUniChar(digits[byte & 15]);
    }
    return text;
}
