// The TGA decoder and the packed raw image-data record, checked pixel by
// pixel against files the tests build themselves.
#include "ImageTestSupport.h"

#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/wfstream.h>

#include <memory>
#include <random>

namespace {

// Runs VoTGA::Decode over the whole vector into a freshly made data item and returns it even when
// the decoder refused the bytes, so callers test Pixels for success; packed selects the raw-record
// reading instead of TGA parsing.
std::unique_ptr<CEOptimizedData> Decode(const Bytes& bytes, bool packed = false)
{
    auto data = std::make_unique<CEOptimizedData>();
    VoTGA::Decode(bytes.data(), bytes.size(), *data, packed);
    return data;
}

// Three pixels a row, two rows, in file order.
const Bytes kSix24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Width 3 is padded to a buffer of 4, the next power of two, and every pixel takes four bytes, so
// DataSize is 4 x 2 x 4 = 32. Column 3 is padding and keeps kFillPixel. The 24-bit file has no
// alpha, so alpha comes out 255.
TEST(Tga, TrueColourRowsFollowTheOriginFlag)
{
    TgaFile f;
    f.width = 3;
    f.height = 2;
    f.data = kSix24;

    // The file is built without the 0x20 descriptor flag, so its first row of pixels must land in
    // buffer row 1.
    auto up = Decode(f.Build());
    ASSERT_NE(up->Pixels, nullptr);
    EXPECT_EQ(up->BufferWidth, 4);
    EXPECT_EQ(up->BufferHeight, 2);
    EXPECT_EQ(up->Width, 3);
    EXPECT_EQ(up->Height, 2);
    EXPECT_EQ(up->RenderMode, 1);
    EXPECT_EQ(up->DataSize, 4u * 2 * 4);
    EXPECT_EQ(up->GLFormat, 0x80E1u);
    // Bottom-up: the first file row is the bottom row.
    EXPECT_EQ(PixelAt(*up, 0, 1), (Bgra{1, 2, 3, 255}));
    // Pixel 2 of the first file row is bytes 7 to 9, at offset 2 x 3.
    EXPECT_EQ(PixelAt(*up, 2, 1), (Bgra{7, 8, 9, 255}));
    // The second file row starts at byte 10 and, bottom-up, lands in buffer row 0.
    EXPECT_EQ(PixelAt(*up, 0, 0), (Bgra{10, 11, 12, 255}));
    EXPECT_EQ(PixelAt(*up, 3, 0), kFillPixel);
    EXPECT_EQ(PixelAt(*up, 3, 1), kFillPixel);

    // With the 0x20 flag set, rows keep file order: row 1 ends with bytes 16 to 18.
    f.descriptor = 0x20;
    auto down = Decode(f.Build());
    EXPECT_EQ(PixelAt(*down, 0, 0), (Bgra{1, 2, 3, 255}));
    EXPECT_EQ(PixelAt(*down, 2, 1), (Bgra{16, 17, 18, 255}));
}

// A 32-bit image whose every pixel encodes its own position.
Bytes Pattern32(int w, int h)
{
    // Bytes are x, y, x ^ y and 200 + (x & 7). Coordinates fit a byte for the sizes used, and
    // alpha varies from 200 to 207, so an alpha that is dropped or forced to 255 fails the check.
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            out.insert(out.end(), {uint8_t(x), uint8_t(y), uint8_t(x ^ y), uint8_t(200 + (x & 7))});
    return out;
}

TEST(Tga, ThirtyTwoBitImagesKeepTheirAlphaInEitherOrigin)
{
    // A width of 64 fills its buffer exactly, while 65 forces a 128-wide buffer with 63 padding
    // columns. Descriptor 0x08 lacks the origin flag, so rows flip; 0x20 keeps them in order.
    for (int w : {64, 65}) {
        for (uint8_t descriptor : {0x20, 0x08}) {
            SCOPED_TRACE(testing::Message() << "width " << w << " descriptor " << int(descriptor));
            TgaFile f;
            f.width = uint16_t(w);
            f.height = 32;
            f.depth = 32;
            f.descriptor = descriptor;
            f.data = Pattern32(w, 32);
            auto d = Decode(f.Build());
            ASSERT_NE(d->Pixels, nullptr);
            EXPECT_EQ(d->BufferWidth, w == 64 ? 64 : 128);
            EXPECT_EQ(d->BufferHeight, 32);
            for (int fileRow = 0; fileRow < 32; ++fileRow) {
                // For example, with descriptor 0x08, file row 0 is found in buffer row 31.
                int row = descriptor & 0x20 ? fileRow : 31 - fileRow;
                // A stride of 7 samples columns 0, 7, ... 63, spreading the checks without reading
                // every pixel.
                for (int x = 0; x < w; x += 7)
                    ASSERT_EQ(PixelAt(*d, x, row), (Bgra{x, fileRow, x ^ fileRow, 200 + (x & 7)}));
            }
            if (w == 65) {
                // Column 65 is the first padding column of the 128-wide buffer.
                EXPECT_EQ(PixelAt(*d, 65, 0), kFillPixel);
            }
        }
    }
}

TEST(Tga, RunLengthPacketsRepeatOrListPixels)
{
    TgaFile f;
    // Type 10 is run-length true colour. Header 0x83 has the high bit set for a repeat packet, and
    // its low seven bits hold the count minus one, so one pixel is written 4 times.
    f.imageType = 10;
    f.width = 4;
    f.height = 1;
    f.data = {0x83, 10, 20, 30};
    auto run = Decode(f.Build());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(*run, x, 0), (Bgra{10, 20, 30, 255}));

    // Header 0x03 has the high bit clear: a raw packet whose 4 pixels follow one after another.
    f.data = {0x03, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
    auto list = Decode(f.Build());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(PixelAt(*list, x, 0), (Bgra{x + 1, x + 1, x + 1, 255}));

    // A packet that runs past the end of its row carries on in the next.
    f.width = 2;
    f.height = 2;
    f.descriptor = 0x20;
    // 0x82 repeats 7,8,9 three times over a 2-wide picture, filling row 0 and pixel (0,1). The
    // one-pixel raw packet 0x00 then fills (1,1).
    f.data = {0x82, 7, 8, 9, 0x00, 1, 2, 3};
    auto across = Decode(f.Build());
    EXPECT_EQ(PixelAt(*across, 0, 0), (Bgra{7, 8, 9, 255}));
    EXPECT_EQ(PixelAt(*across, 0, 1), (Bgra{7, 8, 9, 255}));
    EXPECT_EQ(PixelAt(*across, 1, 1), (Bgra{1, 2, 3, 255}));

    // Run-length greyscale and 32-bit.
    TgaFile grey;
    // Type 11 is run-length greyscale. 0x81 repeats 50 twice and 0x00 lists 60 once, and each grey
    // byte is copied into all three colour channels.
    grey.imageType = 11;
    grey.depth = 8;
    grey.width = 3;
    grey.height = 1;
    grey.data = {0x81, 50, 0x00, 60};
    auto g = Decode(grey.Build());
    EXPECT_EQ(PixelAt(*g, 1, 0), (Bgra{50, 50, 50, 255}));
    EXPECT_EQ(PixelAt(*g, 2, 0), (Bgra{60, 60, 60, 255}));

    // A copy of grey, so it keeps the 3 x 1 size. 0x82 writes 1,2,3,4 three times, and the 32-bit
    // alpha of 4 is kept, not replaced by 255.
    TgaFile rgba = grey;
    rgba.imageType = 10;
    rgba.depth = 32;
    rgba.data = {0x82, 1, 2, 3, 4};
    auto c = Decode(rgba.Build());
    EXPECT_EQ(PixelAt(*c, 2, 0), (Bgra{1, 2, 3, 4}));
}

TEST(Tga, PixelDepthsDecodeAsTheFormatDefines)
{
    struct Case {
        uint8_t type;
        uint8_t depth;
        Bytes value;
        Bgra expected;
    };
    // The 15- and 16-bit values are little-endian words of three five-bit fields with blue lowest,
    // so 0x001F is blue alone. Each field scales as value x 255 / 31, rounded: 3 gives 24.7, so
    // 25; 1 gives 8.2, so 8; 31 gives 255.
    const Case cases[] = {
        {3, 8, {200}, {200, 200, 200, 255}},
        {2, 16, {0xFF, 0x7F}, {255, 255, 255, 255}},
        {2, 16, {0x63, 0x0C}, {25, 25, 25, 255}},  // 3 in every field
        {2, 15, {0x21, 0x04}, {8, 8, 8, 255}},     // 1 in every field
        {2, 16, {0x1F, 0x00}, {255, 0, 0, 255}},   // blue only
        {2, 24, {1, 2, 3}, {1, 2, 3, 255}},
        {2, 32, {1, 2, 3, 4}, {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << int(c.depth));
        TgaFile f;
        f.imageType = c.type;
        f.depth = c.depth;
        f.width = 1;
        f.height = 1;
        f.data = c.value;
        f.data.resize(8, 0);  // keep the file above the 20-byte minimum
        auto d = Decode(f.Build());
        ASSERT_NE(d->Pixels, nullptr);
        EXPECT_EQ(PixelAt(*d, 0, 0), c.expected);
    }
}

// Types 1 and 9 are colour-mapped, plain and run-length. Entry 0 of each map is all zero, so both
// index 0 and the out-of-range index 9 must give opaque black. The 32-bit case drops the entry's
// fourth byte, 99, and gives alpha 255.
TEST(Tga, ColourMapsByEntrySize)
{
    struct Case {
        uint8_t entryBits;
        Bytes map;  // two entries
        Bgra second;
    };
    const Case cases[] = {
        {24, {0, 0, 0, 10, 20, 30}, {10, 20, 30, 255}},
        {32, {0, 0, 0, 0, 10, 20, 30, 99}, {10, 20, 30, 255}},
        // 3 in every field: red and blue rounded, green truncated.
        {16, {0, 0, 0x63, 0x0C}, {25, 24, 25, 255}},
        {15, {0, 0, 0x21, 0x04}, {8, 8, 8, 255}},
        // Any other size: one byte gives red and green, no blue.
        {8, {0, 77}, {0, 77, 77, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry bits " << int(c.entryBits));
        for (uint8_t type : {1, 9}) {
            TgaFile f;
            f.imageType = type;
            f.colourMapType = 1;
            f.mapLength = 2;
            f.mapEntryBits = c.entryBits;
            f.map = c.map;
            f.depth = 8;
            f.width = 3;
            f.height = 1;
            f.descriptor = 0x20;
            // index 1, index 0, and an index past the map
            f.data = type == 1 ? Bytes{1, 0, 9} : Bytes{0x00, 1, 0x00, 0, 0x00, 9};
            // The same trailing zero padding as in the depth cases.
            f.data.resize(f.data.size() + 8, 0);
            auto d = Decode(f.Build());
            ASSERT_NE(d->Pixels, nullptr);
            EXPECT_EQ(PixelAt(*d, 0, 0), c.second);
            EXPECT_EQ(PixelAt(*d, 2, 0), (Bgra{0, 0, 0, 255}));
        }
    }
}

// The five ID bytes sit between the header and the pixels, and the header's first byte holds their
// count. Decoding must skip them, or pixel 0 would read 'h', 'e', 'l'.
TEST(Tga, ImageIdIsSkipped)
{
    TgaFile f;
    f.id = {'h', 'e', 'l', 'l', 'o'};
    f.width = 3;
    f.height = 2;
    f.descriptor = 0x20;
    f.data = kSix24;
    auto d = Decode(f.Build());
    EXPECT_EQ(PixelAt(*d, 0, 0), (Bgra{1, 2, 3, 255}));
}

TEST(Tga, RejectedFilesLeaveTheDataAsTheyWere)
{
    TgaFile good;
    good.width = 3;
    good.height = 2;
    good.data = kSix24;

    TgaFile badType = good;
    badType.imageType = 12;
    TgaFile noType = good;
    noType.imageType = 0;
    // The built file is cut to 20 bytes, below the size the decoder accepts.
    Bytes twenty = good.Build();
    twenty.resize(20);
    TgaFile idPastEnd = good;
    idPastEnd.data.clear();
    // With its data cleared, the file gets an ID length of 200 in byte 0 but keeps only 22 bytes,
    // so the ID cannot fit.
    Bytes idPast = idPastEnd.Build();
    idPast[0] = 200;
    idPast.resize(22);
    TgaFile mapPastEnd = good;
    mapPastEnd.colourMapType = 1;
    // 1000 entries of 24 bits need 3000 map bytes that the file does not have.
    mapPastEnd.mapLength = 1000;
    mapPastEnd.mapEntryBits = 24;
    TgaFile huge = good;
    // After power-of-two rounding, this size would need a 65536 x 65536 x 4 byte buffer, 16 GiB,
    // and gives only 18 bytes of data.
    huge.width = 65535;
    huge.height = 65535;

    const std::pair<const char*, Bytes> cases[] = {
        {"type 12", badType.Build()},  {"type 0", noType.Build()},
        {"20 bytes", twenty},          {"id past the end", idPast},
        {"map past the end", mapPastEnd.Build()}, {"65535 x 65535", huge.Build()},
        {"empty", Bytes{}},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        auto d = std::make_unique<CEOptimizedData>();
        // These marker values expose any field the decoder writes. GLFormat is still set to 0x80E1
        // on refusal, so only Pixels tells success from failure.
        d->Width = 7;
        d->RenderMode = 3;
        d->GLFormat = 0x1909;
        VoTGA::Decode(bytes.data(), bytes.size(), *d, false);
        EXPECT_EQ(d->Pixels, nullptr);
        EXPECT_EQ(d->Width, 7);
        EXPECT_EQ(d->RenderMode, 3);
        EXPECT_EQ(d->GLFormat, 0x80E1u);
    }
}

TEST(Tga, OddDepthsAndEmptyPicturesKeepTheFillValue)
{
    TgaFile f;
    f.width = 3;
    f.height = 2;
    f.descriptor = 0x20;
    f.id.resize(10, 'x');  // keep the file above 20 bytes

    // A depth the decoder does not know: the buffer keeps its fill.
    f.depth = 12;
    f.data = kSix24;
    auto odd = Decode(f.Build());
    ASSERT_NE(odd->Pixels, nullptr);
    EXPECT_EQ(PixelAt(*odd, 0, 0), kFillPixel);

    // Zero size: a 1 x 1 buffer of fill.
    f.depth = 24;
    // With zero width and height, the power-of-two rounding starts at 1, so a 1 x 1 buffer is
    // made; the 18 data bytes go unused.
    f.width = 0;
    f.height = 0;
    auto empty = Decode(f.Build());
    ASSERT_NE(empty->Pixels, nullptr);
    EXPECT_EQ(empty->BufferWidth, 1);
    EXPECT_EQ(empty->BufferHeight, 1);
    EXPECT_EQ(PixelAt(*empty, 0, 0), kFillPixel);
}

// Pixel data are compared with the picture before its buffer is allocated:
// data that cannot give every pixel are refused, and the data item keeps
// what it held.
TEST(Tga, DataShorterThanThePictureAreRefused)
{
    TgaFile rle;
    rle.imageType = 10;
    rle.width = 256;
    rle.height = 1;
    rle.descriptor = 0x20;
    // Two repeat packets of 128 pixels: the least that covers 256 pixels.
    const Bytes twoRuns = {0xFF, 1, 2, 3, 0xFF, 4, 5, 6};
    TgaFile plain;
    plain.width = 3;
    plain.height = 2;
    plain.id.resize(10, 'x');
    TgaFile grey12 = plain;
    grey12.depth = 12;
    // An unknown depth of 12 is counted at two bytes a pixel: 6 pixels need 12 bytes, so 11 are
    // refused. Five bytes cannot give two 3-byte pixels, let alone six.
    const struct {
        const char* what;
        TgaFile file;
        Bytes data;
        bool decoded;
    } cases[] = {
        {"every pixel", plain, kSix24, true},
        {"one byte short", plain, Bytes(kSix24.begin(), kSix24.end() - 1), false},
        {"one and a half pixels", plain, {1, 2, 3, 4, 5}, false},
        {"unknown depth, two bytes a pixel", grey12, Bytes(12), true},
        {"unknown depth, one byte short", grey12, Bytes(11), false},
        {"runs that cover the row", rle, twoRuns, true},
        {"runs one byte short", rle, Bytes(twoRuns.begin(), twoRuns.end() - 1), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TgaFile f = c.file;
        f.data = c.data;
        auto d = std::make_unique<CEOptimizedData>();
        d->Width = 7;
        const Bytes bytes = f.Build();
        VoTGA::Decode(bytes.data(), bytes.size(), *d, false);
        EXPECT_EQ(d->Pixels != nullptr, c.decoded);
        // Width takes the file's value only when decoding succeeds; otherwise the marker 7 stays.
        EXPECT_EQ(d->Width, c.decoded ? f.width : 7);
    }
}

// The file of a reported finding: 21 bytes announcing an 8192 x 8192
// picture of 32 bits. Neither the decoder nor the toolkit path builds it.
TEST(Tga, AnnouncedPictureWithoutItsDataCostsNoMemory)
{
    const Bytes file = VoReadSharedFixture("hostile/tga-8192x8192-3-data-bytes.tga");
    ASSERT_EQ(file.size(), 21u);
    // The announced picture would need 8192 x 8192 x 4 bytes, 256 MiB. The growth
    // VoPeakResidentBytes reports must stay under 64 MiB (64 << 20), so neither path may allocate
    // first and check later.
    const uint64_t before = VoPeakResidentBytes();
    auto d = Decode(file);
    EXPECT_EQ(d->Pixels, nullptr);
    wxMemoryInputStream stream(file.data(), file.size());
    wxImage image;
    // The toolkit loading path must refuse the same file and leave the image not ok.
    EXPECT_FALSE(VoTGA::LoadFromStream(stream, image, false));
    EXPECT_FALSE(image.IsOk());
    EXPECT_LT(VoPeakResidentBytes() - before, uint64_t(64) << 20);
}

TEST(Tga, PackedRecordIsReadWhateverItHolds)
{
    Bytes pixels(4 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    // The record announces a 3 x 2 picture in a 4 x 2 buffer with render mode 4. The 32 pixel
    // bytes fill that buffer exactly at four bytes a pixel, and byte i holds i, so any reordering
    // shows.
    Bytes record = RawImageRecord(3, 2, 4, 4, 2, 0x80E1, pixels);
    auto d = Decode(record, true);
    ASSERT_NE(d->Pixels, nullptr);
    EXPECT_EQ(d->Width, 3);
    EXPECT_EQ(d->Height, 2);
    EXPECT_EQ(d->BufferWidth, 4);
    EXPECT_EQ(d->BufferHeight, 2);
    EXPECT_EQ(d->RenderMode, 4);
    EXPECT_EQ(d->DataSize, pixels.size());
    EXPECT_EQ(Bytes(d->Pixels, d->Pixels + d->DataSize), pixels);

    // A TGA file read as a packed record is not decoded as TGA.
    TgaFile f;
    f.width = 3;
    f.height = 2;
    f.data = kSix24;
    // RenderMode 1 is what TGA decoding gives, as in the first test, so any other value shows that
    // the bytes were not parsed as TGA.
    auto asRaw = Decode(f.Build(), true);
    EXPECT_NE(asRaw->RenderMode, 1);

    // No pixels: the sizes are taken, nothing is allocated.
    auto none = Decode(RawImageRecord(3, 2, 2, 4, 2, 0x80E1, {}), true);
    EXPECT_EQ(none->Pixels, nullptr);
    EXPECT_EQ(none->Width, 3);
}

TEST(Tga, DamagedPackedRecordsAreRefused)
{
    Bytes pixels(32);
    // The record's own byte count still says 32 after one byte is cut off.
    Bytes shortRecord = RawImageRecord(3, 2, 2, 4, 2, 0x80E1, pixels);
    shortRecord.resize(shortRecord.size() - 1);
    Bytes headerOnly = shortRecord;
    headerOnly.resize(20);
    const std::pair<const char*, Bytes> cases[] = {
        {"shorter than its count", shortRecord},
        {"cut inside the header", headerOnly},
        {"fewer bytes than the buffer", RawImageRecord(3, 2, 2, 4, 2, 0x80E1, Bytes(31))},
        {"image wider than its buffer", RawImageRecord(5, 2, 2, 4, 2, 0x80E1, pixels)},
        {"unknown format", RawImageRecord(3, 2, 2, 4, 2, 0x1234, pixels)},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        auto d = std::make_unique<CEOptimizedData>();
        d->Width = 9;
        VoTGA::Decode(bytes.data(), bytes.size(), *d, true);
        EXPECT_EQ(d->Pixels, nullptr);
        EXPECT_EQ(d->Width, 9);
    }
    // Compressed data carry their own byte count.
    auto dxt = Decode(RawImageRecord(4, 4, 2, 4, 4, 0x83F1, Bytes(8)), true);
    EXPECT_NE(dxt->Pixels, nullptr);
    EXPECT_EQ(dxt->GLFormat, 0x83F1u);
}

// Mutated and cut-short files never read or write outside the buffers
// (run under a memory checker to see it) and leave consistent data.
TEST(Tga, MutatedFilesDecodeSafely)
{
    std::vector<Bytes> seeds;
    // One seed per supported image type at 5 x 3. In the run-length types each 0x81 is a two-pixel
    // repeat, and the mapped types get a four-entry 24-bit map.
    for (uint8_t type : {1, 2, 3, 9, 10, 11}) {
        TgaFile f;
        f.imageType = type;
        f.width = 5;
        f.height = 3;
        f.depth = type == 2 || type == 10 ? 24 : 8;
        if (type == 1 || type == 9) {
            f.colourMapType = 1;
            f.mapLength = 4;
            f.mapEntryBits = 24;
            f.map = Bytes(12, 60);
        }
        f.data = Bytes(60, 0x81);
        seeds.push_back(f.Build());
    }
    seeds.push_back(RawImageRecord(3, 2, 2, 4, 2, 0x80E1, Bytes(32, 7)));
    // A fixed seed makes every round, and so any failure, repeatable.
    std::mt19937 rng(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes bytes = seeds[round % seeds.size()];
        // One to four random bytes are overwritten, and about a third of the rounds also cut the
        // file to a random length, zero included. Every seed is non-empty, so the modulo never
        // divides by zero.
        int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e)
            bytes[rng() % bytes.size()] = uint8_t(rng());
        if (rng() % 3 == 0)
            bytes.resize(rng() % (bytes.size() + 1));
        auto d = std::make_unique<CEOptimizedData>();
        // Only rounds that start from the last seed, the raw record, are decoded as packed.
        VoTGA::Decode(bytes.data(), bytes.size(), *d, round % seeds.size() == seeds.size() - 1);
        if (d->Pixels && d->GLFormat == 0x80E1) {
            // A decoded 0x80E1 buffer must hold four bytes for each buffer pixel; the widening to
            // 64 bits keeps the product from overflowing.
            ASSERT_GE(uint64_t(d->DataSize), uint64_t(d->BufferWidth) * d->BufferHeight * 4);
        }
        ASSERT_TRUE(d->PixelsConsistent());
    }
}

TEST(TgaFiles, SavedImagesReadBackAsToolkitImages)
{
    VoScopedWorkDir dir;
    const uint8_t rgba[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(VoTGA::SaveData(wxS("out/new/a.tga"), 3, 1, rgba, true));
    Bytes file = dir.Read("out/new/a.tga");
    // 18 header bytes plus 3 pixels of four bytes, with no ID, map or footer. Byte 2 is 2 (plain
    // true colour), byte 16 is the depth of 32, and byte 17 is 0x28: the top-down flag 0x20 plus 8
    // alpha bits.
    ASSERT_EQ(file.size(), 18u + 12u);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[16], 32);
    EXPECT_EQ(file[17], 0x28);

    wxImage image;
    ASSERT_TRUE(VoTGA::LoadFile(wxS("out/new/a.tga"), image));
    ASSERT_EQ(image.GetWidth(), 3);
    ASSERT_TRUE(image.HasAlpha());
    // Stored blue, green, red, alpha: pixel 0 is blue 1, green 2, red 3.
    EXPECT_EQ(image.GetRed(0, 0), 3);
    EXPECT_EQ(image.GetBlue(0, 0), 1);
    EXPECT_EQ(image.GetAlpha(2, 0), 12);

    // The image is saved again through the toolkit path and reloaded, and its colour and alpha
    // must survive the round trip.
    ASSERT_TRUE(VoTGA::SaveFile(wxS("b.tga"), image));
    wxImage again;
    ASSERT_TRUE(VoTGA::LoadFile(wxS("b.tga"), again));
    EXPECT_EQ(again.GetRed(1, 0), image.GetRed(1, 0));
    EXPECT_EQ(again.GetAlpha(1, 0), image.GetAlpha(1, 0));

    const uint8_t rgb[] = {9, 8, 7};
    // Without alpha, the depth is 24, the descriptor is 0x20 with no alpha bits, and the three
    // bytes are written as given.
    ASSERT_TRUE(VoTGA::SaveData(wxS("c.tga"), 1, 1, rgb, false));
    Bytes c = dir.Read("c.tga");
    EXPECT_EQ(c[16], 24);
    EXPECT_EQ(c[17], 0x20);
    EXPECT_EQ(Bytes(c.begin() + 18, c.end()), (Bytes{9, 8, 7}));

    // A path that climbs out of the working directory with .. is refused.
    EXPECT_FALSE(VoTGA::SaveData(wxS("../escape.tga"), 1, 1, rgb, false));
}

// Images inside the resource pack are raw records; a loose TGA file on
// disk is decoded as TGA even after files came from the pack.
TEST(TgaFiles, DecodedByWhereTheFileCameFrom)
{
    VoScopedWorkDir dir;
    VoApp& app = VoTestApp();
    Bytes pixels(4 * 4, 0);
    pixels[0] = 11;
    pixels[2] = 33;
    pixels[3] = 255;
    dir.Write("game.dat", ResourcePack({{"images/packed.tga", RawImageRecord(1, 1, 2, 2, 2, 0x80E1, Bytes(16, 0))}}));
    TgaFile loose;
    loose.width = 1;
    loose.height = 1;
    // One 24-bit pixel stored as blue 50, green 60, red 70; the three trailing zero bytes lengthen
    // the file.
    loose.data = {50, 60, 70, 0, 0, 0};
    dir.Write("images/Loose.tga", loose.Build());

    app.PackFileName = wxS("game.dat");
    ASSERT_TRUE(app.OpenPack());
    // Pack names match regardless of letter case and with backslash separators. The loose file is
    // not in the pack, so it must come from disk.
    EXPECT_TRUE(app.IsPackFile(wxS("Images\\Packed.TGA")));
    EXPECT_FALSE(app.IsPackFile(wxS("images/loose.tga")));

    wxImage packed;
    // Loading the packed name reads the pack entry as a raw record and sets PackUsed.
    EXPECT_TRUE(VoTGA::LoadFile(wxS("images/packed.tga"), packed));
    EXPECT_TRUE(app.PackUsed);
    wxImage fromDisk;
    ASSERT_TRUE(VoTGA::LoadFile(wxS("images/loose.tga"), fromDisk));
    EXPECT_EQ(fromDisk.GetRed(0, 0), 70);
    EXPECT_EQ(fromDisk.GetBlue(0, 0), 50);

    // The app object is shared by all tests, so the pack, its name, the flag and the file cache
    // are reset for the tests that follow.
    app.ClosePack();
    app.PackFileName.clear();
    app.PackUsed = false;
    app.ClearFileCache();
}


// The colour of file pixel k: bands of seven equal pixels in file order
// (run-length packets that cross row ends), with stretches of pixels that
// all differ (raw packets).
Bgra FilePixel(uint64_t k, int depth)
{
    // Within each 50 pixels, positions 20 to 28 take v = 3k, so neighbours differ. Elsewhere v = k
    // / 7 x 7, so for example k = 7 to 13 all give v = 7. Channels are v mod 256, v / 256 mod 256
    // and 5v mod 251; at 32 bits, alpha is 255 - v mod 200, between 56 and 255.
    const bool distinct = k % 50 >= 20 && k % 50 < 29;
    const uint64_t v = distinct ? k * 3 : k / 7 * 7;
    return Bgra{int(v % 256), int(v / 256 % 256), int((v * 5) % 251), depth == 32 ? int(255 - v % 200) : 255};
}

void PutFilePixel(Bytes& out, const Bgra& p, int depth)
{
    // Writes the first depth / 8 components, so 24-bit files get blue, green, red and 32-bit files
    // add alpha.
    for (int i = 0; i < depth / 8; ++i)
        out.push_back(uint8_t(p[size_t(i)]));
}

// The pixel data of a w x h file in file order, plain or run-length
// encoded as the format defines the packets.
Bytes FileData(int w, int h, int depth, bool rle)
{
    // The pixel count is kept in 64 bits so w x h cannot overflow; k indexes the whole picture,
    // not a row.
    const uint64_t count = uint64_t(w) * h;
    Bytes out;
    for (uint64_t k = 0; k < count;) {
        if (!rle) {
            PutFilePixel(out, FilePixel(k++, depth), depth);
            continue;
        }
        uint64_t run = 1;
        // A repeat run grows while the next pixel equals the first, up to 128, the most a
        // seven-bit count minus one can hold.
        while (k + run < count && run < 128 && FilePixel(k + run, depth) == FilePixel(k, depth))
            ++run;
        if (run > 1) {
            out.push_back(uint8_t(0x80 | (run - 1)));
            PutFilePixel(out, FilePixel(k, depth), depth);
            k += run;
            continue;
        }
        uint64_t raw = 1;
        // A raw packet grows while each pixel differs from the one before, and stops at the first
        // pixel that repeats its predecessor. For A B C C, the packet is A B C and the second C
        // starts the next packet.
        while (k + raw < count && raw < 128 && FilePixel(k + raw, depth) != FilePixel(k + raw - 1, depth))
            ++raw;
        out.push_back(uint8_t(raw - 1));
        for (uint64_t i = 0; i < raw; ++i)
            PutFilePixel(out, FilePixel(k + i, depth), depth);
        k += raw;
    }
    return out;
}

// Whether the decoded data hold the picture where the format puts it, in a
// buffer of powers of two whose other pixels hold the fill value.
void ExpectPicture(const CEOptimizedData& data, int w, int h, int depth, bool topDown, const std::string& what)
{
    ASSERT_NE(data.Pixels, nullptr) << what;
    // Each buffer side is the smallest power of two at or above the picture side, starting from 1:
    // width 129 gives 256, height 33 gives 64, width 100 gives 128.
    int bufferWidth = 1, bufferHeight = 1;
    while (bufferWidth < w)
        bufferWidth *= 2;
    while (bufferHeight < h)
        bufferHeight *= 2;
    ASSERT_EQ(data.BufferWidth, bufferWidth) << what;
    ASSERT_EQ(data.BufferHeight, bufferHeight) << what;
    int wrong = 0;
    for (int y = 0; y < bufferHeight; ++y) {
        for (int x = 0; x < bufferWidth; ++x) {
            // Bottom-up, buffer row y holds file row h - 1 - y; top-down, they match.
            const int fileRow = topDown ? y : h - 1 - y;
            const Bgra want = x < w && y < h ? FilePixel(uint64_t(fileRow) * w + x, depth) : kFillPixel;
            // Every wrong pixel is counted, but only the first three are reported, to keep a
            // failure's output short.
            if (PixelAt(data, x, y) != want && wrong++ < 3)
                ADD_FAILURE() << what << ": pixel " << x << "," << y;
        }
    }
    EXPECT_EQ(wrong, 0) << what;
}

// Images are decoded from the file cache's buffer itself; the result is
// the one the format gives, whatever the stream the bytes come through.
TEST(TgaFiles, ImagesFromTheFileCacheDecodeAsTheFormatSays)
{
    struct Case {
        int w, h, depth;
        bool rle, topDown;
    } cases[] = {
        {1, 1, 32, false, false},   {1, 1, 24, true, true},     {3, 5, 24, false, false},
        {3, 5, 32, true, false},    {129, 2, 32, false, true},  {129, 2, 24, true, false},
        {100, 33, 32, true, true},  {100, 33, 24, false, true}, {64, 64, 32, false, false},
        {64, 64, 32, true, false},  {17, 130, 24, true, true},  {256, 3, 32, true, true},
    };
    VoScopedWorkDir dir;
    VoApp& app = VoTestApp();
    for (const Case& c : cases) {
        TgaFile f;
        f.imageType = c.rle ? 10 : 2;
        f.width = uint16_t(c.w);
        f.height = uint16_t(c.h);
        f.depth = uint8_t(c.depth);
        // A 32-bit file gets 8 alpha bits in the descriptor, and 0x20 marks top-down.
        f.descriptor = uint8_t((c.depth == 32 ? 8 : 0) | (c.topDown ? 0x20 : 0));
        f.data = FileData(c.w, c.h, c.depth, c.rle);
        const Bytes file = f.Build();
        dir.Write("images/case.tga", file);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " depth " +
                                 std::to_string(c.depth) + (c.rle ? " rle" : " plain") +
                                 (c.topDown ? " top-down" : " bottom-up");

        // This path decodes from the file cache's buffer, the second from a plain file stream and
        // the third straight from bytes; all three must give the same picture.
        VoFileStream cached = app.OpenFileStream(wxS("images/case.tga"));
        ASSERT_TRUE(cached);
        CEOptimizedData fromCache;
        VoTGA::Load(*cached, fromCache, false, wxS("images/case.tga"));
        // The cached stream is closed before the next case writes the same file name.
        cached.Close();
        ExpectPicture(fromCache, c.w, c.h, c.depth, c.topDown, what + " from the cache");

        wxFileInputStream onDisk(wxString::FromUTF8(dir.Path() + "/images/case.tga"));
        CEOptimizedData fromFile;
        VoTGA::Load(onDisk, fromFile, false);
        ExpectPicture(fromFile, c.w, c.h, c.depth, c.topDown, what + " from a file stream");

        auto fromBytes = Decode(file);
        ExpectPicture(*fromBytes, c.w, c.h, c.depth, c.topDown, what + " from bytes");
    }
    // The cache may still hold the last case.tga, so it is cleared for later tests.
    app.ClearFileCache();
}

// A memory stream's bytes are taken where they lie, from the stream's
// position on; other streams are read into memory of their own.
TEST(TgaFiles, StreamBytesOfTheFileCacheAreNotCopied)
{
    VoScopedWorkDir dir;
    VoApp& app = VoTestApp();
    Bytes file(1000);
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = uint8_t(i * 13);
    dir.Write("data/file.bin", file);
    size_t size = 0;
    // LoadFile gives the cache's own buffer, against which the stream bytes below are compared by
    // address.
    const auto* buffer = static_cast<const uint8_t*>(app.LoadFile(wxS("data/file.bin"), &size));
    ASSERT_EQ(size, file.size());

    VoFileStream stream = app.OpenFileStream(wxS("data/file.bin"));
    {
        // Over a cached stream, VoStreamBytes points into that buffer rather than a copy, and it
        // leaves the stream at its end.
        VoStreamBytes all(*stream);
        EXPECT_EQ(all.Data(), buffer);
        EXPECT_EQ(all.Size(), size);
        EXPECT_TRUE(all.Complete());
        // The stream is at its end.
        char c = 0;
        EXPECT_EQ(stream->Read(&c, 1).LastRead(), 0u);
    }
    stream.KeepFile();
    stream = app.OpenFileStream(wxS("data/file.bin"));
    uint8_t head[18];
    // Reading 18 bytes first moves the position, so VoStreamBytes starts at buffer + 18 and covers
    // the remaining 982 bytes.
    stream->Read(head, sizeof head);
    {
        VoStreamBytes rest(*stream);
        EXPECT_EQ(rest.Data(), buffer + 18);
        EXPECT_EQ(rest.Size(), size - 18);
    }
    stream.Close();

    wxFileInputStream onDisk(wxString::FromUTF8(dir.Path() + "/data/file.bin"));
    // A file stream has no cache buffer, so its bytes are read into memory of their own; only
    // their contents can be compared.
    VoStreamBytes read(onDisk);
    EXPECT_EQ(Bytes(read.Data(), read.Data() + read.Size()), file);
    EXPECT_TRUE(read.Complete());
}

}  // namespace
