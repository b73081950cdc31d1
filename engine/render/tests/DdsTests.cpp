// DDS surfaces and textures, the reader with its flips, and the writer.
#include "ImageTestSupport.h"

#include "render/VoDDSFile.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>

#include <functional>
#include <random>

namespace {

// Wraps the bytes in a memory stream and loads them under the name "test.dds", which later checks
// expect get_filename to keep; flipping defaults to on.
bool LoadDds(CDDSFile& file, const Bytes& bytes, bool flip = true)
{
    wxMemoryInputStream in(bytes.data(), bytes.size());
    return file.load(in, wxS("test.dds"), flip);
}

// Copies get_size() bytes from the surface's data pointer. A surface without data yields an empty
// vector, so empty and cleared surfaces both compare as empty.
Bytes SurfaceBytes(const CSurface& s)
{
    const uint8_t* p = s;
    return p ? Bytes(p, p + s.get_size()) : Bytes{};
}

// The fault code a failed precondition ends in; -1 when none fails.
int FaultOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (int code) {
        return code;
    }
    return -1;
}

// Builds a base of w x h x d pixels of bytesPerPixel bytes filled by Ramp, then adds mipmaps that
// halve width and height, never below 1, while keeping depth. Each level seeds Ramp with seed plus
// its index plus one so that levels differ; e.g. 32 x 32 with 5 mipmaps gives 16, 8, 4, 2 and 1
// pixel squares.
CTexture MakeTexture(unsigned w, unsigned h, unsigned d, unsigned bytesPerPixel, uint8_t seed, unsigned mipmaps = 0)
{
    Bytes base = Ramp(size_t(w) * h * d * bytesPerPixel, seed);
    CTexture t(w, h, d, unsigned(base.size()), base.data());
    for (unsigned i = 0; i < mipmaps; ++i) {
        w = std::max(w / 2, 1u);
        h = std::max(h / 2, 1u);
        Bytes level = Ramp(size_t(w) * h * d * bytesPerPixel, uint8_t(seed + i + 1));
        t.add_mipmap(CSurface(w, h, d, unsigned(level.size()), level.data()));
    }
    return t;
}

TEST(DdsSurface, CopiesAreDeepAndEmptySourcesCopyNothing)
{
    CSurface empty;
    // Copying an empty surface gives width 0 and no data.
    CSurface emptyCopy(empty);
    EXPECT_EQ(emptyCopy.get_width(), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(emptyCopy), nullptr);

    Bytes px = Ramp(16);
    CSurface s(2, 2, 1, 16, px.data());
    CSurface copy(s);
    // Writing into the copy leaves the source's first byte at 0, so the copy owns its own bytes.
    static_cast<uint8_t*>(copy)[0] = 99;
    EXPECT_EQ(static_cast<uint8_t*>(s)[0], 0);
    EXPECT_EQ(copy.get_size(), 16u);

    // A cleared surface keeps its numbers but counts as an empty source.
    CSurface cleared(s);
    cleared.clear();
    EXPECT_EQ(cleared.get_width(), 2u);
    EXPECT_EQ(cleared.get_size(), 16u);
    EXPECT_EQ(static_cast<uint8_t*>(cleared), nullptr);
    CSurface fromCleared(cleared);
    // The cleared source still reports width 2 but has no data, so a copy of it is as empty as a
    // default surface.
    EXPECT_EQ(fromCleared.get_width(), 0u);

    // Assigning an empty surface keeps the target's numbers, drops its bytes.
    CSurface target(s);
    target = empty;
    EXPECT_EQ(target.get_width(), 2u);
    EXPECT_EQ(static_cast<uint8_t*>(target), nullptr);
    // Self-assignment must leave target usable; the assignment from s that follows restores its
    // bytes.
    target = target;
    target = s;
    EXPECT_EQ(SurfaceBytes(target), px);
}

TEST(DdsSurface, TexturesCarryTheirMipmapChains)
{
    CTexture five = MakeTexture(32, 32, 1, 4, 0, 5);
    CTexture three = MakeTexture(8, 8, 1, 4, 50, 3);
    // Assigning replaces the five-level chain with three levels, each matching in width and bytes.
    five = three;
    ASSERT_EQ(five.get_num_mipmaps(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(five.get_mipmap(i).get_width(), three.get_mipmap(i).get_width());
        EXPECT_EQ(SurfaceBytes(five.get_mipmap(i)), SurfaceBytes(three.get_mipmap(i)));
    }
    CTexture copy(three);
    // Changing the copy's first mipmap shows the mipmaps are copied deeply too.
    static_cast<uint8_t*>(copy.get_mipmap(0))[0] = 7;
    EXPECT_NE(SurfaceBytes(copy.get_mipmap(0)), SurfaceBytes(three.get_mipmap(0)));

    Bytes px = Ramp(4);
    // Calling create on an existing texture drops its mipmaps.
    copy.create(1, 1, 1, 4, px.data());
    EXPECT_EQ(copy.get_num_mipmaps(), 0u);

    // clear keeps width 8 and size 8*8*4 = 256 but drops the data and the mipmaps.
    three.clear();
    EXPECT_EQ(three.get_width(), 8u);
    EXPECT_EQ(three.get_size(), 8u * 8 * 4);
    EXPECT_EQ(three.get_num_mipmaps(), 0u);
    EXPECT_EQ(static_cast<uint8_t*>(three), nullptr);
}

TEST(DdsSurface, PreconditionsEndInAbnormalTermination)
{
    Bytes px = Ramp(4);
    CSurface s;
    // Any zero dimension, zero size or null data makes create fail with code 4.
    EXPECT_EQ(FaultOf([&] { s.create(0, 1, 1, 4, px.data()); }), 4);
    EXPECT_EQ(FaultOf([&] { s.create(1, 0, 1, 4, px.data()); }), 4);
    EXPECT_EQ(FaultOf([&] { s.create(1, 1, 0, 4, px.data()); }), 4);
    EXPECT_EQ(FaultOf([&] { s.create(1, 1, 1, 0, px.data()); }), 4);
    EXPECT_EQ(FaultOf([&] { s.create(1, 1, 1, 4, nullptr); }), 4);
    CTexture t = MakeTexture(4, 4, 1, 4, 0, 1);
    // A texture with one mipmap accepts index 0 only. Index 1, and any index on a texture without
    // mipmaps, faults.
    EXPECT_EQ(FaultOf([&] { t.get_mipmap(1); }), 4);
    CTexture none;
    EXPECT_EQ(FaultOf([&] { none.get_mipmap(0); }), 4);
    EXPECT_EQ(FaultOf([&] { t.get_mipmap(0); }), -1);
}

TEST(DdsReader, PixelFormatsByTheTable)
{
    struct Case {
        const char* what;
        uint32_t flags, fourCC, bits;
        unsigned format, components;  // format 0: rejected
    };
    // FourCCs other than the three DXT codes are rejected even with a bit count. 32 bits load with
    // or without the alpha flag, 24 bits only without it, and 16 bits not at all. Every 8-bit
    // entry loads as one component.
    const Case cases[] = {
        {"DXT1", 0x4, kFourCCDXT1, 0, 0x83F1, 3},
        {"DXT3", 0x4, kFourCCDXT3, 0, 0x83F2, 4},
        {"DXT5", 0x4, kFourCCDXT5, 0, 0x83F3, 4},
        {"other FourCC", 0x4, 0x31495441, 0, 0, 0},
        {"FourCC with 8 bits", 0x4, 0x31495441, 8, 0, 0},
        {"BGRA with alpha flag", 0x41, 0, 32, 0x80E1, 4},
        {"BGRA without alpha flag", 0x40, 0, 32, 0x80E1, 4},
        {"BGR", 0x40, 0, 24, 0x80E0, 3},
        {"24 bits with alpha flag", 0x41, 0, 24, 0, 0},
        {"16-bit RGB", 0x40, 0, 16, 0, 0},
        {"luminance flag", 0x20000, 0, 8, 0x1909, 1},
        {"alpha-only flag", 0x2, 0, 8, 0x1909, 1},
        {"RGB with 8 bits", 0x40, 0, 8, 0x1909, 1},
        {"RGB and alpha with 8 bits", 0x41, 0, 8, 0x1909, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Width 4 is checked below for each accepted case, and 64 bytes of data cover every format
        // listed.
        DdsFile f;
        f.pfFlags = c.flags;
        f.fourCC = c.fourCC;
        f.rgbBitCount = c.bits;
        f.data = Ramp(64);
        CDDSFile dds;
        bool ok = LoadDds(dds, f.Build());
        EXPECT_EQ(ok, c.format != 0);
        EXPECT_EQ(dds.is_valid(), ok);
        // A rejected file still reports TextureFlat.
        EXPECT_EQ(dds.get_type(), TextureFlat);
        if (!ok) {
            EXPECT_EQ(dds.get_num_images(), 0u);
            continue;
        }
        EXPECT_EQ(dds.get_format(), c.format);
        EXPECT_EQ(dds.get_components(), c.components);
        EXPECT_EQ(dds.get_width(), 4u);
    }
}

TEST(DdsReader, LevelSizesAndMipmapChains)
{
    struct Case {
        uint32_t w, h, mips, fourCC, bits;
        std::vector<std::pair<unsigned, unsigned>> levels;  // mipmap sizes
        unsigned baseBytes;
    };
    // For base sizes, 4 x 4 at 32 bits is 64 bytes. DXT rounds each side up to whole 4 x 4 blocks:
    // DXT1 1 x 1 and 2 x 2 take one 8-byte block, DXT5 5 x 5 takes 2 x 2 blocks of 16 bytes (64),
    // and DXT1 256 x 256 is 64*64*8 = 32768. Counts 0 and 1 add no mipmaps, so the count includes
    // the base. 8 x 2 with a count of 4 gives three mipmaps whose height stops at 1.
    const Case cases[] = {
        {4, 4, 0, 0, 32, {}, 64},
        {4, 4, 1, 0, 32, {}, 64},
        {8, 2, 4, 0, 32, {{4, 1}, {2, 1}, {1, 1}}, 64},
        {1, 1, 0, kFourCCDXT1, 0, {}, 8},
        {2, 2, 0, kFourCCDXT1, 0, {}, 8},
        {5, 5, 0, kFourCCDXT5, 0, {}, 64},
        {256, 256, 9, kFourCCDXT1, 0,
         {{128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, 32768},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " mips " << c.mips);
        DdsFile f;
        f.width = c.w;
        f.height = c.h;
        f.mipMapCount = c.mips;
        f.rgbBitCount = c.bits;
        if (c.fourCC) {
            f.pfFlags = 0x4;
            f.fourCC = c.fourCC;
        }
        // 200000 bytes are enough for every case's levels.
        f.data = Ramp(200000);
        CDDSFile dds;
        ASSERT_TRUE(LoadDds(dds, f.Build()));
        EXPECT_EQ(dds.get_size(), c.baseBytes);
        ASSERT_EQ(dds.get_num_mipmaps(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(dds[0].get_mipmap(unsigned(i)).get_width(), c.levels[i].first);
            EXPECT_EQ(dds[0].get_mipmap(unsigned(i)).get_height(), c.levels[i].second);
        }
    }
    CDDSFile probe;
    DdsFile dxt5;
    dxt5.pfFlags = 0x4;
    dxt5.fourCC = kFourCCDXT5;
    dxt5.data = Bytes(64);
    ASSERT_TRUE(LoadDds(probe, dxt5.Build()));
    // level_size_dxt rounds up to whole blocks: 5 x 5 is 4 blocks of 16 bytes (64), and 1 x 1
    // still takes one 16-byte block.
    EXPECT_EQ(probe.level_size_dxt(5, 5), 64u);
    EXPECT_EQ(probe.level_size_dxt(1, 1), 16u);
}

TEST(DdsReader, LevelsFollowEachOtherWithoutPadding)
{
    DdsFile f;
    f.width = 2;
    f.height = 2;
    f.mipMapCount = 2;
    f.data = Ramp(16 + 4);
    CDDSFile dds;
    // Without flipping, the bytes keep file order: the base's 16 bytes, then the mipmap's 4 bytes
    // straight after them.
    ASSERT_TRUE(LoadDds(dds, f.Build(), false));
    EXPECT_EQ(SurfaceBytes(dds[0]), Ramp(16));
    EXPECT_EQ(SurfaceBytes(dds[0].get_mipmap(0)), Ramp(4, 16));
}

TEST(DdsReader, CubeMapsAndVolumes)
{
    DdsFile cube;
    cube.width = 1;
    cube.height = 1;
    // Six 1 x 1 faces at 4 bytes each lie in file order, face i starting at byte 4*i.
    cube.caps2 = 0xFE00;
    cube.data = Ramp(6 * 4);
    for (bool flip : {false, true}) {
        CDDSFile dds;
        ASSERT_TRUE(LoadDds(dds, cube.Build(), flip));
        EXPECT_EQ(dds.get_type(), TextureCubemap);
        ASSERT_EQ(dds.get_num_images(), 6u);
        // With flipping, faces 2 and 3 come back exchanged, while the other four keep their file
        // positions.
        const unsigned order[6] = {0, 1, flip ? 3u : 2u, flip ? 2u : 3u, 4, 5};
        for (unsigned i = 0; i < 6; ++i)
            EXPECT_EQ(SurfaceBytes(dds[i]), Ramp(4, uint8_t(order[i] * 4))) << "face " << i;
    }

    DdsFile volume;
    volume.width = 2;
    volume.height = 2;
    volume.depth = 4;
    volume.mipMapCount = 3;
    volume.caps2 = 0x200 | 0x200000;
    // The base is 2*2*4*4 = 64 bytes, the first mipmap 1*1*2*4 = 8 and the second 1*1*1*4 = 4,
    // since depth halves 4, 2, 1 along with width and height.
    volume.data = Ramp(2 * 2 * 4 * 4 + 1 * 1 * 2 * 4 + 4);
    CDDSFile dds;
    ASSERT_TRUE(LoadDds(dds, volume.Build()));
    EXPECT_EQ(dds.get_type(), Texture3D);
    EXPECT_EQ(dds.get_num_images(), 1u);
    EXPECT_EQ(dds.get_depth(), 4u);
    EXPECT_EQ(dds[0].get_mipmap(0).get_depth(), 2u);
    EXPECT_EQ(dds[0].get_mipmap(1).get_depth(), 1u);

    // The volume flag without a depth leaves a flat texture.
    volume.depth = 0;
    volume.caps2 = 0x200000;
    volume.mipMapCount = 0;
    CDDSFile flat;
    ASSERT_TRUE(LoadDds(flat, volume.Build()));
    EXPECT_EQ(flat.get_type(), TextureFlat);
}

TEST(DdsFlip, PlainRowsReverseInEverySlice)
{
    CDDSFile dds;
    DdsFile f;
    f.pfFlags = 0x20000;
    f.rgbBitCount = 8;
    f.width = 2;
    f.height = 3;
    f.depth = 2;
    f.caps2 = 0x200000;
    f.data = Ramp(12);
    ASSERT_TRUE(LoadDds(dds, f.Build()));
    // At 2 wide, 3 high and 2 deep with one byte per pixel, rows reverse within each slice. Slice
    // 0, [0 1][2 3][4 5], becomes [4 5][2 3][0 1], and slice 1 likewise starts at 10 11.
    EXPECT_EQ(SurfaceBytes(dds[0]), (Bytes{4, 5, 2, 3, 0, 1, 10, 11, 8, 9, 6, 7}));

    // A single row has nothing to swap and loads unchanged.
    f.height = 1;
    f.depth = 0;
    f.caps2 = 0;
    f.data = Ramp(2);
    ASSERT_TRUE(LoadDds(dds, f.Build()));
    EXPECT_EQ(SurfaceBytes(dds[0]), Ramp(2));
}

TEST(DdsFlip, BlockRowsAndBlocksOfCompressedLevels)
{
    // DXT1, 4 wide and 12 high: three block rows.
    DdsFile f;
    f.pfFlags = 0x4;
    f.fourCC = kFourCCDXT1;
    f.width = 4;
    f.height = 12;
    f.data = Ramp(24);
    CDDSFile dds;
    // The three 8-byte block rows come back in reverse order. Within each block, the first four
    // bytes stay and the last four reverse, in the middle row too.
    ASSERT_TRUE(LoadDds(dds, f.Build()));
    EXPECT_EQ(SurfaceBytes(dds[0]), (Bytes{16, 17, 18, 19, 23, 22, 21, 20,  // row 2 flipped
                                          8, 9, 10, 11, 15, 14, 13, 12,     // middle flipped in place
                                          0, 1, 2, 3, 7, 6, 5, 4}));        // row 0 flipped

    // Levels of one block row reverse the rows they have inside it.
    f.width = 16;
    f.height = 16;
    // 16 x 16 DXT1 with 5 levels: the base is 4*4 blocks of 8 bytes (128), the 8 x 8 level is 32,
    // and 4 x 4, 2 x 2 and 1 x 1 take one 8-byte block each, totalling 184.
    f.mipMapCount = 5;
    f.data = Ramp(128 + 32 + 8 + 8 + 8);
    ASSERT_TRUE(LoadDds(dds, f.Build()));
    Bytes unflipped = f.data;
    // The 8 x 8 level spans two block rows; this check only shows that it changed.
    EXPECT_NE(SurfaceBytes(dds[0].get_mipmap(0)), Bytes(unflipped.begin() + 128, unflipped.begin() + 160));
    // 4 x 4 has four pixel rows in its block, so all four row bytes reverse.
    EXPECT_EQ(SurfaceBytes(dds[0].get_mipmap(1)), (Bytes{160, 161, 162, 163, 167, 166, 165, 164}));  // 4 x 4
    // 2 x 2 uses two rows: bytes 172 and 173 swap, while the unused 174 and 175 stay.
    EXPECT_EQ(SurfaceBytes(dds[0].get_mipmap(2)), (Bytes{168, 169, 170, 171, 173, 172, 174, 175}));  // 2 x 2
    // 1 x 1 has a single row and stays as stored.
    EXPECT_EQ(SurfaceBytes(dds[0].get_mipmap(3)), Bytes(unflipped.begin() + 176, unflipped.begin() + 184));
}

// Every slice of a compressed volume is flipped, not only the first.
TEST(DdsFlip, CompressedVolumesFlipEverySlice)
{
    DdsFile f;
    f.pfFlags = 0x4;
    f.fourCC = kFourCCDXT1;
    f.width = 4;
    f.height = 8;
    f.depth = 2;
    f.caps2 = 0x200000;
    f.data = Ramp(32);
    CDDSFile dds;
    ASSERT_TRUE(LoadDds(dds, f.Build()));
    // Each 4 x 8 slice holds two block rows of 8 bytes (16 bytes). Rows swap and row bytes reverse
    // within each slice on its own, so the second slice begins with 24, not 8.
    EXPECT_EQ(SurfaceBytes(dds[0]), (Bytes{8, 9, 10, 11, 15, 14, 13, 12, 0, 1, 2, 3, 7, 6, 5, 4,
                                          24, 25, 26, 27, 31, 30, 29, 28, 16, 17, 18, 19, 23, 22, 21, 20}));
}

// One pixel of a DXT level as the blocks store it: the block's colour
// endpoints and the pixel's colour index, with the alpha endpoints and the
// alpha index (DXT5) or the explicit alpha (DXT3).
struct DxtTexel {
    // colours holds the block's four colour-endpoint bytes and alphas the two DXT5 alpha-endpoint
    // bytes. alpha holds the pixel's 4-bit DXT3 or 3-bit DXT5 value. The defaulted == compares all
    // four.
    uint32_t colours, colourIndex, alphas = 0, alpha = 0;
    bool operator==(const DxtTexel&) const = default;
};

// Finds the pixel's block from whole blocks per row, (width+3)/4. For width 10, x 5, y 6: 3 blocks
// per row, block 1*3+1 = 4, bx 1, by 2. The colour half starts a DXT1 block and follows the 8
// alpha bytes for DXT3 and DXT5; each pixel row is one byte of 2-bit indices.
DxtTexel TexelAt(const uint8_t* level, uint32_t fourCC, unsigned width, unsigned x, unsigned y)
{
    const size_t blockBytes = fourCC == kFourCCDXT1 ? 8 : 16;
    const uint8_t* block = level + ((y / 4) * ((width + 3) / 4) + x / 4) * blockBytes;
    const unsigned bx = x % 4, by = y % 4;
    const uint8_t* colour = fourCC == kFourCCDXT1 ? block : block + 8;
    DxtTexel t{};
    t.colours = colour[0] | colour[1] << 8 | colour[2] << 16 | uint32_t(colour[3]) << 24;
    t.colourIndex = (colour[4 + by] >> (2 * bx)) & 3;
    // DXT3 keeps 16 alpha bits per row, 4 per pixel.
    if (fourCC == kFourCCDXT3) {
        t.alpha = ((block[2 * by] | block[2 * by + 1] << 8) >> (4 * bx)) & 15;
    } else if (fourCC == kFourCCDXT5) {
        // DXT5 packs sixteen 3-bit indices into the 6 bytes after the two endpoints, 12 bits per
        // row.
        uint64_t bits = 0;
        for (int i = 0; i < 6; ++i)
            bits |= uint64_t(block[2 + i]) << (8 * i);
        t.alphas = block[0] | block[1] << 8;
        t.alpha = unsigned(bits >> (12 * by + 3 * bx)) & 7;
    }
    return t;
}

// Every pixel of a flipped level is the pixel of the mirrored row of the
// stored picture, also for sizes that are not multiples of 4 (a width
// that is not, or a height below one block).
TEST(DdsFlip, CompressedPicturesComeOutUpsideDown)
{
    const std::pair<unsigned, unsigned> sizes[] = {{1, 8}, {1, 1}, {2, 2}, {3, 3}, {8, 1}, {4, 4},
                                                   {6, 8}, {5, 16}, {4, 12}, {10, 12}, {7, 2}};
    // A fixed seed gives the same random blocks on every run.
    std::mt19937 rng(17);
    for (uint32_t fourCC : {kFourCCDXT1, kFourCCDXT3, kFourCCDXT5}) {
        for (auto [width, height] : sizes) {
            SCOPED_TRACE(testing::Message() << "format " << std::hex << fourCC << std::dec << ", " << width
                                            << " x " << height);
            DdsFile f;
            f.pfFlags = 0x4;
            f.fourCC = fourCC;
            f.width = width;
            f.height = height;
            // Sizes round up to whole blocks; e.g. 5 x 16 in DXT1 is 2*4 blocks of 8 bytes, 64.
            f.data.resize(((width + 3) / 4) * ((height + 3) / 4) * (fourCC == kFourCCDXT1 ? 8 : 16));
            for (uint8_t& b : f.data)
                b = uint8_t(rng());
            CDDSFile dds;
            ASSERT_TRUE(LoadDds(dds, f.Build()));
            const uint8_t* flipped = dds[0];
            // Comparing per-pixel fields instead of raw bytes checks the picture however the
            // blocks were moved: pixel (x, y) must equal stored pixel (x, height-1-y).
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x)
                    ASSERT_EQ(TexelAt(flipped, fourCC, width, x, y),
                              TexelAt(f.data.data(), fourCC, width, x, height - 1 - y))
                        << "pixel " << x << ", " << y;
        }
    }
}

// The file of a reported finding: a DXT1 texture one pixel wide.
TEST(DdsFlip, TextureOnePixelWide)
{
    // The fixture is 1 x 8 DXT1, one block column and two block rows of 8 bytes, 16 bytes in all.
    const Bytes file = VoReadSharedFixture("hostile/dds-dxt1-1x8.dds");
    CDDSFile dds;
    ASSERT_TRUE(LoadDds(dds, file));
    EXPECT_EQ(dds.get_width(), 1u);
    EXPECT_EQ(dds.get_height(), 8u);
    // After flipping, all 16 bytes are zero.
    EXPECT_EQ(SurfaceBytes(dds[0]), Bytes(16, 0));
}

TEST(DdsFlip, InsideBlocks)
{
    // DXT5 alpha: rows of indices 0, 1, 2, 3 become 3, 2, 1, 0.
    uint64_t bits = 0;
    // Row r of the alpha indices gets the value r in all four of its pixels, 12 bits per row.
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 4; ++i)
            bits |= uint64_t(row) << (12 * row + 3 * i);
    // Bytes 0 and 1 are the alpha endpoints and must not move; bytes 8 to 15 are the colour half.
    uint8_t block[16] = {0xAA, 0xBB};
    for (int i = 0; i < 6; ++i)
        block[2 + i] = uint8_t(bits >> (8 * i));
    for (int i = 8; i < 16; ++i)
        block[i] = uint8_t(i);
    CDDSFile::flip_dxt5_blocks(block, 1);
    uint64_t flipped = 0;
    for (int i = 0; i < 6; ++i)
        flipped |= uint64_t(block[2 + i]) << (8 * i);
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ((flipped >> (12 * row + 3 * i)) & 7, uint64_t(3 - row));
    EXPECT_EQ(block[0], 0xAA);
    EXPECT_EQ(block[1], 0xBB);
    // The colour half flips like a DXT1 block: endpoint bytes 8-11 stay and row bytes 12-15
    // reverse.
    EXPECT_EQ(Bytes(block + 8, block + 16), (Bytes{8, 9, 10, 11, 15, 14, 13, 12}));

    Bytes dxt3 = Ramp(16);
    CDDSFile::flip_dxt3_blocks(dxt3.data(), 1);
    // DXT3's 8 alpha bytes are four rows of 2 bytes, reversed as pairs, while the colour half
    // flips as in DXT1.
    EXPECT_EQ(dxt3, (Bytes{6, 7, 4, 5, 2, 3, 0, 1, 8, 9, 10, 11, 15, 14, 13, 12}));

    Bytes dxt1 = Ramp(16);
    // A count of 2 flips two consecutive 8-byte blocks, each on its own.
    CDDSFile::flip_dxt1_blocks(dxt1.data(), 2);
    EXPECT_EQ(dxt1, (Bytes{0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 15, 14, 13, 12}));
}

TEST(DdsReader, DamagedFilesAreRejected)
{
    DdsFile good;
    good.data = Ramp(64);
    Bytes badMagic = good.Build();
    // Changes the last of the four magic bytes.
    badMagic[3] = 'X';
    Bytes cutHeader = good.Build();
    // 60 bytes stop inside the 128 bytes of magic and header.
    cutHeader.resize(60);
    Bytes cutData = good.Build();
    cutData.pop_back();
    DdsFile zeroWidth = good;
    zeroWidth.width = 0;
    DdsFile zeroHeight = good;
    zeroHeight.height = 0;
    DdsFile huge = good;
    // All-ones sizes make size products that overflow.
    huge.width = 0xFFFFFFFF;
    huge.height = 0xFFFFFFFF;
    DdsFile hugeDepth = good;
    hugeDepth.depth = 0xFFFFFFFF;
    hugeDepth.caps2 = 0x200000;
    DdsFile endlessMips = good;
    // An all-ones mipmap count asks for far more levels than 64 bytes hold.
    endlessMips.mipMapCount = 0xFFFFFFFF;
    DdsFile cubeShort = good;
    // The cube flags require six faces, but the data holds one.
    cubeShort.caps2 = 0xFE00;

    const std::pair<const char*, Bytes> cases[] = {
        {"bad magic", badMagic},
        {"empty", Bytes{}},
        {"header cut short", cutHeader},
        {"data cut short", cutData},
        {"zero width", zeroWidth.Build()},
        {"zero height", zeroHeight.Build()},
        {"huge size", huge.Build()},
        {"huge depth", hugeDepth.Build()},
        {"more mipmaps than data", endlessMips.Build()},
        {"cube map with one face of data", cubeShort.Build()},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        // A file that held an image loses it, also when the new load fails.
        CDDSFile dds;
        // Loading a good file first shows that a failed load clears the earlier image yet keeps
        // the file name.
        ASSERT_TRUE(LoadDds(dds, good.Build()));
        EXPECT_FALSE(LoadDds(dds, bytes));
        EXPECT_FALSE(dds.is_valid());
        EXPECT_EQ(dds.get_num_images(), 0u);
        EXPECT_EQ(dds.get_filename(), wxS("test.dds"));
        // Accessors on a file without an image fault with code 4.
        EXPECT_EQ(FaultOf([&] { dds.get_width(); }), 4);
    }
    CDDSFile magic;
    LoadDds(magic, badMagic);
    // With a wrong magic the type reads TextureNone.
    EXPECT_EQ(magic.get_type(), TextureNone);
}

TEST(DdsReader, PreconditionsOfLoadAndAccessors)
{
    CDDSFile dds;
    Bytes bytes = DdsFile{}.Build();
    wxMemoryInputStream in(bytes.data(), bytes.size());
    // An empty file name makes load fault.
    EXPECT_EQ(FaultOf([&] { dds.load(in, wxString(), true); }), 4);
    for (auto call : std::vector<std::function<void()>>{
             [&] { dds.get_width(); }, [&] { dds.get_height(); }, [&] { dds.get_depth(); },
             [&] { dds.get_size(); }, [&] { dds.get_num_mipmaps(); }, [&] { dds.get_components(); }})
        EXPECT_EQ(FaultOf(call), 4);
    CSurface noDepth;
    // Flipping a default surface, whose depth is 0, faults.
    EXPECT_EQ(FaultOf([&] { dds.flip(noDepth); }), 4);
}

TEST(DdsReader, MutatedFilesLoadSafely)
{
    std::vector<Bytes> seeds;
    DdsFile plain;
    plain.mipMapCount = 3;
    plain.data = Ramp(64 + 16 + 4);
    seeds.push_back(plain.Build());
    DdsFile dxt;
    dxt.pfFlags = 0x4;
    dxt.fourCC = kFourCCDXT5;
    dxt.width = 8;
    dxt.height = 8;
    dxt.mipMapCount = 4;
    dxt.caps2 = 0xFE00;
    dxt.data = Ramp(6 * (64 + 16 + 16 + 16));
    seeds.push_back(dxt.Build());
    std::mt19937 rng(99);
    for (int round = 0; round < 2000; ++round) {
        // Rounds alternate between the plain three-mipmap file and the DXT5 cube map.
        Bytes bytes = seeds[round % 2];
        for (int e = 0; e < 3; ++e) {
            // Offsets 4 to 127 leave the 4-byte magic intact, so the changes reach the header
            // checks; three bytes change per round.
            size_t at = 4 + rng() % 124;  // mostly the header
            bytes[at] = uint8_t(rng());
        }
        // About a quarter of rounds also cut the file to a random shorter length.
        if (rng() % 4 == 0)
            bytes.resize(rng() % bytes.size());
        CDDSFile dds;
        if (LoadDds(dds, bytes, rng() % 2)) {
            // Any load that succeeds must give an image with data and a base size no larger than
            // the input.
            ASSERT_GT(dds.get_num_images(), 0u);
            ASSERT_NE(static_cast<uint8_t*>(dds[0]), nullptr);
            ASSERT_LE(dds.get_size(), bytes.size());
        }
    }
}

// The 128 bytes of a saved file's magic and header.
struct SavedHeader {
    Bytes bytes;
    uint32_t At(size_t offset) const
    {
        // Reads a little-endian 32-bit value; the top byte is widened to uint32_t before the
        // 24-bit shift so it cannot land in an int's sign bit.
        return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (uint32_t(bytes[offset + 3]) << 24);
    }
};

TEST(DdsWriter, HeaderFieldsByFormatAndType)
{
    VoScopedWorkDir dir;
    struct Case {
        const char* what;
        std::function<void(CDDSFile&)> build;
        std::vector<std::pair<size_t, uint32_t>> fields;
    };
    const Case cases[] = {
        {"BGR 64x64", [](CDDSFile& f) { f.create_flat(0x80E0, 3, MakeTexture(64, 64, 1, 3, 0)); },
         {{8, 0x100F}, {20, 192}, {28, 0}, {80, 0x40}, {88, 24}, {92, 0xFF0000}, {104, 0}, {108, 0x1000}, {112, 0}}},
        {"BGR 63x1", [](CDDSFile& f) { f.create_flat(0x80E0, 3, MakeTexture(63, 1, 1, 3, 0)); }, {{20, 192}}},
        {"BGRA", [](CDDSFile& f) { f.create_flat(0x80E1, 4, MakeTexture(2, 2, 1, 4, 0)); },
         {{80, 0x41}, {88, 32}, {104, 0xFF000000}}},
        {"luminance", [](CDDSFile& f) { f.create_flat(0x1909, 1, MakeTexture(4, 4, 1, 1, 0)); },
         {{80, 0x40}, {88, 8}, {92, 0xFF0000}, {96, 0xFF00}, {100, 0xFF}, {104, 0}}},
        {"DXT5 256 with 8 mipmaps",
         [](CDDSFile& f) {
             Bytes base(65536);
             CTexture t(256, 256, 1, 65536, base.data());
             // s halves 128, 64, ..., 1, and the next value 0 ends the loop. Each level takes
             // whole 16-byte blocks, at least one; e.g. 128 gives 32*32*16 = 16384 bytes.
             for (unsigned s = 128; s >= 1; s /= 2) {
                 Bytes level(std::max(s / 4, 1u) * std::max(s / 4, 1u) * 16);
                 t.add_mipmap(CSurface(s, s, 1, unsigned(level.size()), level.data()));
             }
             // Offset 20 then holds the base size 64*64*16 = 65536 and offset 28 holds 9, the base
             // plus eight mipmaps; the cube case below holds 2.
             f.create_flat(0x83F3, 4, t);
         },
         {{8, 0xA1007}, {20, 65536}, {28, 9}, {80, 0x4}, {84, kFourCCDXT5}, {88, 0}, {92, 0}, {108, 0x401008}}},
        {"volume", [](CDDSFile& f) { f.create_volume(0x80E1, 4, MakeTexture(2, 2, 3, 4, 0)); },
         {{8, 0x80100F}, {24, 3}, {108, 0x1008}, {112, 0x200000}}},
        {"cube map with mipmaps",
         [](CDDSFile& f) {
             CTexture t = MakeTexture(2, 2, 1, 4, 0, 1);
             f.create_cubemap(0x80E1, 4, t, t, t, t, t, t);
         },
         {{28, 2}, {108, 0x401008}, {112, 0xFE00}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDDSFile file;
        c.build(file);
        ASSERT_TRUE(file.save(wxS("out.dds"), false));
        SavedHeader h{dir.Read("out.dds")};
        ASSERT_GE(h.bytes.size(), 128u);
        EXPECT_EQ(Bytes(h.bytes.begin(), h.bytes.begin() + 4), (Bytes{'D', 'D', 'S', ' '}));
        // Every saved file carries 124 at offset 4 and 32 at offset 76.
        EXPECT_EQ(h.At(4), 124u);
        EXPECT_EQ(h.At(76), 32u);
        for (const auto& [offset, value] : c.fields)
            EXPECT_EQ(h.At(offset), value) << "at offset " << offset;
    }
}

TEST(DdsWriter, RoundTripsAndFaceOrder)
{
    VoScopedWorkDir dir;
    CTexture faces[6];
    for (int i = 0; i < 6; ++i)
        faces[i] = MakeTexture(2, 2, 1, 4, uint8_t(i * 16), 1);
    CDDSFile cube;
    cube.create_cubemap(0x80E1, 4, faces[0], faces[1], faces[2], faces[3], faces[4], faces[5]);

    // Faces go out 0, 1, 3, 2, 4, 5, each base level then its mipmaps.
    ASSERT_TRUE(cube.save(wxS("cube.dds"), false));
    Bytes written = dir.Read("cube.dds");
    // 128 header bytes plus six faces of 16 base bytes and 4 mipmap bytes make 248.
    ASSERT_EQ(written.size(), 128u + 6 * (16 + 4));
    const int order[6] = {0, 1, 3, 2, 4, 5};
    for (int i = 0; i < 6; ++i) {
        // Slot i is 20 bytes at 128 + 20*i and holds face order[i]'s base followed by its mipmap.
        auto at = written.begin() + 128 + i * 20;
        EXPECT_EQ(Bytes(at, at + 16), SurfaceBytes(faces[order[i]])) << "slot " << i;
        EXPECT_EQ(Bytes(at + 16, at + 20), SurfaceBytes(faces[order[i]].get_mipmap(0)));
    }

    // Flipped on both sides: the same textures come back.
    ASSERT_TRUE(cube.save(wxS("flipped.dds"), true));
    // Saving with flipping leaves the faces held in memory unflipped.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(SurfaceBytes(cube[i]), SurfaceBytes(faces[i])) << "saving changed face " << i;
    CDDSFile back;
    // Loading with flipping undoes both the face exchange and the row flips made by the save.
    ASSERT_TRUE(LoadDds(back, dir.Read("flipped.dds"), true));
    ASSERT_EQ(back.get_num_images(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(SurfaceBytes(back[i]), SurfaceBytes(faces[i])) << "face " << i;
        EXPECT_EQ(SurfaceBytes(back[i].get_mipmap(0)), SurfaceBytes(faces[i].get_mipmap(0)));
    }

    // Without flipping on either side the Y faces come back exchanged.
    CDDSFile plain;
    // Read without flipping, slots 2 and 3 stay in file order, so they hold faces 3 and 2.
    ASSERT_TRUE(LoadDds(plain, written, false));
    EXPECT_EQ(SurfaceBytes(plain[2]), SurfaceBytes(faces[3]));
    EXPECT_EQ(SurfaceBytes(plain[3]), SurfaceBytes(faces[2]));

    // A DXT1 image with mipmaps survives a flipped round trip.
    CTexture dxt(8, 16, 1, 64, Ramp(64).data());
    // 8 x 16 DXT1 is 2*4 blocks of 8 bytes (64), and its 4 x 8 mipmap is 1*2*8 = 16.
    dxt.add_mipmap(CSurface(4, 8, 1, 16, Ramp(16, 100).data()));
    CDDSFile flat;
    flat.create_flat(0x83F1, 3, dxt);
    ASSERT_TRUE(flat.save(wxS("dxt.dds"), true));
    CDDSFile dxtBack;
    ASSERT_TRUE(LoadDds(dxtBack, dir.Read("dxt.dds"), true));
    EXPECT_EQ(SurfaceBytes(dxtBack[0]), Ramp(64));
    EXPECT_EQ(SurfaceBytes(dxtBack[0].get_mipmap(0)), Ramp(16, 100));
}

TEST(DdsWriter, BuildsCopyAndCheckFirst)
{
    CDDSFile file;
    // Fields other than data keep their defaults, with 64 bytes of pixels.
    Bytes bytes = DdsFile{.data = Ramp(64)}.Build();
    ASSERT_TRUE(LoadDds(file, bytes));
    CTexture t = MakeTexture(2, 2, 1, 4, 0);
    file.create_flat(0x80E1, 4, t);
    // Changing t afterwards leaves the file's image alone, so create_flat copied it; the file name
    // from the load stays.
    static_cast<uint8_t*>(t)[0] = 200;
    EXPECT_EQ(static_cast<uint8_t*>(file[0])[0], 0);
    EXPECT_EQ(file.get_filename(), wxS("test.dds"));
    EXPECT_EQ(file.get_num_images(), 1u);

    CTexture other = MakeTexture(4, 4, 1, 4, 0);
    CTexture deep = MakeTexture(2, 2, 2, 4, 0);
    // Each invalid build faults with code 4 before touching the file, so the type and width from
    // the good build remain.
    const std::pair<const char*, std::function<void()>> bad[] = {
        {"format 0", [&] { file.create_flat(0, 4, t); }},
        {"components 0", [&] { file.create_flat(0x80E1, 0, t); }},
        {"flat with depth", [&] { file.create_flat(0x80E1, 4, deep); }},
        {"volume without depth", [&] { file.create_volume(0x80E1, 4, t); }},
        {"cube faces of two sizes", [&] { file.create_cubemap(0x80E1, 4, t, t, t, t, t, other); }},
        {"cube with depth", [&] { file.create_cubemap(0x80E1, 4, deep, deep, deep, deep, deep, deep); }},
    };
    for (const auto& [what, call] : bad) {
        SCOPED_TRACE(what);
        EXPECT_EQ(FaultOf(call), 4);
        // Nothing changed before the check.
        EXPECT_EQ(file.get_type(), TextureFlat);
        EXPECT_EQ(file.get_width(), 2u);
    }

    CDDSFile empty;
    // Saving a file without an image faults, and a path leaving the working directory is refused
    // with false.
    EXPECT_EQ(FaultOf([&] { empty.save(wxS("x.dds"), false); }), 4);
    EXPECT_FALSE(file.save(wxS("../outside.dds"), false));
}

}  // namespace
