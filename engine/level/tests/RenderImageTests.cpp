// The render image: pixel retention, masks, texture coordinates, the image
// record at every format version, loading by file type and ".textura"
// descriptors. Uploads go to a real GL context (software GL under Xvfb).
#include "RenderImageFixture.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <random>

namespace {

using ImageData = RenderImageTest;

TEST_F(ImageData, BufferSizesAndTextureCoordinates)
{
    struct Case {
        int w, h, bw, bh;
    };
    // Each case gives a width and height with their expected power-of-two buffer sizes. A zero
    // size rounds up to 1, and exact powers such as 64 stay unchanged.
    for (Case c : {Case{1, 1, 1, 1}, Case{0, 0, 1, 1}, Case{129, 2, 256, 2}, Case{100, 33, 128, 64}, Case{64, 64, 64, 64}}) {
        EXPECT_EQ(VoPowerOfTwo(c.w), c.bw);
        EXPECT_EQ(VoPowerOfTwo(c.h), c.bh);
    }
    VoRenderImage image;
    image.Width = 129;
    image.Height = 2;
    image.BufferWidth = 256;
    image.BufferHeight = 2;
    // The image serves as its own atlas. U runs from 0 to 129/256 because only 129 of the 256
    // buffer columns hold pixels, while V reaches 1 since the height fills the buffer.
    image.ComputeTexCoords(&image);
    EXPECT_FLOAT_EQ(image.U0, 0.0f);
    EXPECT_FLOAT_EQ(image.U1, 129.0f / 256.0f);
    EXPECT_FLOAT_EQ(image.V1, 1.0f);

    VoRenderImage atlas;
    atlas.BufferWidth = 256;
    atlas.BufferHeight = 128;
    VoRenderImage sub;
    sub.StartPosX = 64;
    sub.StartPosY = 32;
    sub.Width = 32;
    sub.Height = 16;
    // Sub-image coordinates are offsets over the atlas buffer: U0 = 64/256 = 0.25, U1 =
    // (64+32)/256 = 0.375, V0 = 32/128 = 0.25, V1 = (32+16)/128 = 0.375.
    sub.ComputeTexCoords(&atlas);
    EXPECT_FLOAT_EQ(sub.U0, 0.25f);
    EXPECT_FLOAT_EQ(sub.U1, 0.375f);
    EXPECT_FLOAT_EQ(sub.V0, 0.25f);
    EXPECT_FLOAT_EQ(sub.V1, 0.375f);
    // Bounds take the sub-image's own Width and Height, not the atlas buffer's.
    sub.ResetVertices();
    EXPECT_EQ(sub.Bounds.width, 32);
    EXPECT_EQ(sub.Bounds.height, 16);

    // Models report 64 x 64 whatever their sizes say.
    image.Scene = reinterpret_cast<Lib3dsFile*>(&atlas);
    EXPECT_EQ(image.GetWidth(), 64);
    EXPECT_EQ(image.GetHeight(), 64);
    image.Scene = nullptr;
    EXPECT_EQ(image.GetWidth(), 129);
}

TEST_F(ImageData, CopiesKeepPixelsOnlyForMasksOptimisedImagesAndTheEditor)
{
    CEOptimizedData source;
    // 3 x 2 pixels fill a 4 x 2 buffer of 32 bytes, which is why kept copies are compared with 32
    // source bytes.
    Fill(source, 3, 2);
    source.RenderMode = 3;
    source.TextureId = 42;

    struct Case {
        const char* what;
        bool editor, mask, optimized, keeps;
    };
    // Pixels are kept when editor mode, mask or optimized holds; only the plain copy in play drops
    // them.
    const Case cases[] = {
        {"plain in play", false, false, false, false},
        {"mask in play", false, true, false, true},
        {"optimized in play", false, false, true, true},
        {"plain in the editor", true, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.StartWithEditor = c.editor;
        VoRenderImage image;
        image.MaskObject = c.mask;
        image.Optimized = c.optimized;
        image.CopyImageData(&source);
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.BufferWidth, 4);
        EXPECT_EQ(image.RenderMode, 3);
        EXPECT_EQ(image.Bounds.width, 3);
        EXPECT_EQ(image.Pixels != nullptr, c.keeps);
        // A kept copy must hold the same bytes in its own buffer rather than pointing at the
        // source's.
        if (c.keeps) {
            EXPECT_EQ(Bytes(image.Pixels, image.Pixels + image.DataSize), Bytes(source.Pixels, source.Pixels + 32));
            EXPECT_NE(image.Pixels, source.Pixels);
        }
        // Copying from null leaves the sizes from the earlier copy in place.
        image.CopyImageData(nullptr);
        EXPECT_EQ(image.Width, 3);
    }

    // A new image from data takes the next object id and the data's texture.
    m_app.StartWithEditor = 0;
    int32_t next = m_level.NextId;
    // Building from data draws ImageId from the level's NextId and advances that counter by one.
    VoRenderImage copy(&source);
    EXPECT_EQ(copy.ImageId, next);
    EXPECT_EQ(m_level.NextId, next + 1);
    EXPECT_EQ(copy.TextureOwnerId, copy.ImageId);
    EXPECT_EQ(copy.RenderID, 42);
    EXPECT_EQ(copy.Pixels, nullptr);
    // 42 was never created by GL, so the copy gives up that name before it is destroyed.
    copy.RenderID = -1;
}

TEST_F(ImageData, MaskTexturesExistOnlyInTheEditor)
{
    VoRenderImage mask;
    // The 2 x 1 buffer is 8 bytes. Bytes 1 and 5 are the second channel of each pixel, set to 254
    // and 255.
    Fill(mask, 2, 1);
    mask.MaskObject = true;
    mask.Pixels[1] = 254;
    mask.Pixels[5] = 255;
    // Outside the editor, no mask texture is built and -1 comes back.
    EXPECT_EQ(mask.BuildMask(), -1);

    m_app.StartWithEditor = 1;
    int32_t name = mask.BuildMask();
    ASSERT_TRUE(Uploaded(name));
    Bytes shown = TextureBytes(name, 2, 1);
    // In the uploaded texture, channel 1 reads 0 where the image held 254 and keeps 255. The other
    // channels pass through, and the image's own pixels stay unchanged.
    EXPECT_EQ(shown[1], 0);
    EXPECT_EQ(shown[5], 255);
    EXPECT_EQ(shown[0], mask.Pixels[0]);
    EXPECT_EQ(shown[2], mask.Pixels[2]);
    EXPECT_EQ(mask.Pixels[1], 254);
    EXPECT_EQ(mask.Pixels[5], 255);

    VoRenderImage empty;
    // An image without pixels gives -1 even in the editor.
    EXPECT_EQ(empty.BuildMask(), -1);
}

TEST_F(ImageData, PixelBuildersAndChannelSwap)
{
    const uint8_t red[] = {1, 2, 3}, green[] = {4, 5, 6}, blue[] = {7, 8, 9}, alpha[] = {10, 11, 12};
    VoRenderImage image;
    // Building from separate channel planes returns -1 instead of a texture name and marks the
    // image as a mask.
    EXPECT_EQ(image.SetPixels(3, 1, red, green, blue, alpha), -1);
    EXPECT_TRUE(image.MaskObject);
    EXPECT_EQ(image.BufferWidth, 4);
    // Pixel 1 is stored blue, green, red, alpha as 8, 5, 2, 11. Pixel 3 lies in the padding of the
    // 4-wide buffer and holds the fill pixel.
    EXPECT_EQ(PixelAt(image, 1, 0), (Bgra{8, 5, 2, 11}));
    EXPECT_EQ(PixelAt(image, 3, 0), kFillPixel);

    Bytes before(image.Pixels, image.Pixels + image.DataSize);
    // Swapping green and alpha twice must restore every byte, padding included.
    image.SwapGreenAlpha();
    EXPECT_EQ(PixelAt(image, 1, 0), (Bgra{8, 11, 2, 5}));
    image.SwapGreenAlpha();
    EXPECT_EQ(Bytes(image.Pixels, image.Pixels + image.DataSize), before);

    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    VoRenderImage own;
    // Interleaved RGB bytes 4, 5, 6 for pixel 1 are reordered to B=6, G=5, R=4 with alpha 255, and
    // a texture is uploaded.
    own.SetImageData(2, 1, nullptr, rgb, nullptr);
    EXPECT_EQ(PixelAt(own, 1, 0), (Bgra{6, 5, 4, 255}));
    EXPECT_TRUE(Uploaded(own.RenderID));
}

// ---- the image record ------------------------------------------------------

struct Record {
    // The defaults describe a 2 x 1 image at the newest version, with format 0x80E1 and render
    // mode 2.
    int32_t version = VoLevel::NewestFileVersion;
    uint32_t bw = 2, bh = 1, w = 2, h = 1;
    Bytes pixels;
    std::u16string name;
    int32_t owner = 0, startX = 0, startY = 0;
    uint8_t optimized = 0, mask = 0, compressed = 0, mode = 2;
    uint32_t format = 0x80E1;
    uint8_t tile = 0;

    // The record as a file of `version` stores it.
    Bytes Build() const
    {
        Bytes out;
        // The record opens with the buffer and image sizes, then the pixel byte count, then the
        // pixels, then the name length counted in characters.
        for (uint32_t v : {bw, bh, w, h, uint32_t(pixels.size())})
            PutU32(out, v);
        out.insert(out.end(), pixels.begin(), pixels.end());
        PutU32(out, uint32_t(name.size()));
        for (char16_t c : name) {
            // From version 16 each name character takes two bytes, before that one byte, so the
            // length field counts characters rather than bytes.
            if (version >= 16)
                PutU16(out, uint16_t(c));
            else
                out.push_back(uint8_t(c));
        }
        // Each later field exists only from the version that added it: owner and start position at
        // 6, optimized at 7, mask at 8, compressed and mode at 9, format at 14, tile at 25.
        if (version >= 6) {
            PutU32(out, uint32_t(owner));
            PutU32(out, uint32_t(startX));
            PutU32(out, uint32_t(startY));
        }
        if (version >= 7)
            out.push_back(optimized);
        if (version >= 8)
            out.push_back(mask);
        if (version >= 9) {
            out.push_back(compressed);
            out.push_back(mode);
        }
        if (version >= 14)
            PutU32(out, format);
        if (version >= 25)
            out.push_back(tile);
        return out;
    }
};

using ImageRecord = RenderImageTest;

// Reads a record into a new level image with the given id; the reader's
// position afterwards goes to `consumed`.
std::unique_ptr<VoRenderImage> ReadRecord(const Bytes& bytes, int32_t id, size_t* consumed = nullptr,
                                          bool* ok = nullptr)
{
    auto image = std::make_unique<VoRenderImage>();
    image->ImageId = id;
    VoReader in(bytes);
    // LoadFromStream returns 0 even for damaged input. Failure shows through the reader's Ok
    // state, which the caller collects below.
    EXPECT_EQ(image->LoadFromStream(in), 0);
    // A record that names its file files the image in the level's maps: the
    // test keeps ownership.
    VoLevel& level = *wxGetApp().Game->Level;
    // Only an entry that points at this very image is removed, so an atlas a test placed under
    // another id stays. Every file entry mapped to the id goes as well.
    if (auto it = level.ImagesById.find(id); it != level.ImagesById.end() && it->second == image.get()) {
        level.ImagesById.erase(it);
        std::erase_if(level.ImagesByFile, [id](const auto& entry) { return entry.second == id; });
    }
    // The reader's end position lets callers check that the whole record was consumed.
    if (consumed)
        *consumed = in.Position();
    if (ok)
        *ok = in.Ok();
    return image;
}

TEST_F(ImageRecord, RoundTripAtTheNewestVersion)
{
    VoRenderImage image;
    Fill(image, 3, 2);
    image.ImageId = 7;
    image.TextureOwnerId = 7;
    image.Name = wxS("Images\\Big///Tree.TGA  ");
    image.Optimized = true;
    image.Compressed = true;
    image.RenderMode = 3;
    image.TileImage = true;
    image.StartPosX = -5;
    image.StartPosY = 9;
    VoWriter out;
    // Save rewrites Name in place, as the expectation shows: lower case, the backslash becomes a
    // slash, trailing spaces go, and the run of three slashes ends as two.
    image.Save(out);
    EXPECT_EQ(image.Name, wxS("images/big//tree.tga"));

    size_t consumed = 0;
    auto back = ReadRecord(out.Bytes(), 7, &consumed);
    // Reading exactly as many bytes as Save wrote shows both sides agree on every field.
    EXPECT_EQ(consumed, out.Size());
    EXPECT_EQ(back->Name, image.Name);
    EXPECT_EQ(back->Width, 3);
    EXPECT_EQ(back->Height, 2);
    EXPECT_EQ(back->BufferWidth, 4);
    EXPECT_EQ(back->BufferHeight, 2);
    EXPECT_TRUE(back->Optimized);
    EXPECT_TRUE(back->Compressed);
    EXPECT_TRUE(back->TileImage);
    EXPECT_EQ(back->RenderMode, 3);
    EXPECT_EQ(back->StartPosX, -5);
    EXPECT_EQ(back->StartPosY, 9);
    ASSERT_NE(back->Pixels, nullptr);  // optimized images keep their pixels
    // Only the 32 buffer bytes of the 3 x 2 image are compared.
    EXPECT_EQ(Bytes(back->Pixels, back->Pixels + back->DataSize), Bytes(image.Pixels, image.Pixels + 32));
    EXPECT_TRUE(Uploaded(back->RenderID));
}

TEST_F(ImageRecord, PixelsAreStoredByTheRecordRuleAndTheLevelFlag)
{
    struct Case {
        const char* what;
        bool levelFlag, tile, optimized, stored;
    };
    const Case cases[] = {
        {"plain", false, false, false, false},
        {"level keeps pixels", true, false, false, true},
        {"tile", false, true, false, true},
        {"optimized", false, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The level flag makes Save store pixels for images that would otherwise omit them.
        m_level.SaveImageData = c.levelFlag;
        VoRenderImage image;
        Fill(image, 2, 1);
        image.TileImage = c.tile;
        image.Optimized = c.optimized;
        VoWriter out;
        image.Save(out);
        VoReader in(out.Bytes());
        in.Skip(16);
        // Skipping the four size fields lands on the pixel count: 8 for the stored 2 x 1 buffer,
        // otherwise 0.
        EXPECT_EQ(in.U32(), c.stored ? 8u : 0u);
        // Total: 16 size bytes, a 4-byte count, any stored pixels, a 4-byte name length with an
        // empty name, 12 bytes of owner and start, 4 single flag and mode bytes, a 4-byte format
        // and the tile byte.
        EXPECT_EQ(out.Size(), 16 + 4 + (c.stored ? 8u : 0u) + 4 + 12 + 4 + 4 + 1);
    }
    // An image without pixels stores none whatever the flags say.
    m_level.SaveImageData = 1;
    VoRenderImage none;
    VoWriter out;
    none.Save(out);
    VoReader in(out.Bytes());
    in.Skip(16);
    EXPECT_EQ(in.U32(), 0u);
}

// Each row lists which optional fields the reader takes at that version. Versions 13, 15 and 24
// sit just beside a gate to show nothing changes between gates.
TEST_F(ImageRecord, EveryVersionGateOfOlderFiles)
{
    struct Case {
        int32_t version;
        bool optimized, mask, compressed, format, tile;
    };
    const Case cases[] = {
        {6, false, false, false, false, false},  {7, true, false, false, false, false},
        {8, true, true, false, false, false},     {9, true, true, true, false, false},
        {13, true, true, true, false, false},     {14, true, true, true, true, false},
        {15, true, true, true, true, false},      {16, true, true, true, true, false},
        {24, true, true, true, true, false},      {25, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version);
        // The record bytes carry no version, so the level's FileVersion is set to match what Build
        // writes.
        m_level.FileVersion = c.version;
        Record r;
        r.version = c.version;
        r.pixels = Ramp(8);
        r.name = u"Caf\u00e9";
        r.owner = 5;
        r.optimized = 1;
        r.mask = 1;
        r.compressed = 1;
        r.mode = 4;
        r.tile = 1;
        size_t consumed = 0;
        bool ok = false;
        auto image = ReadRecord(r.Build(), 5, &consumed, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(consumed, r.Build().size());
        EXPECT_EQ(image->Optimized, c.optimized);
        EXPECT_EQ(image->MaskObject, c.mask);
        EXPECT_EQ(image->Compressed, c.compressed);
        // Before version 9 the mode byte is absent, so RenderMode stays at its default of 2.
        EXPECT_EQ(image->RenderMode, c.compressed ? 4 : 2);
        EXPECT_EQ(image->TileImage, c.tile);
        EXPECT_EQ(image->TextureOwnerId, 5);
        // The name is compared only for two-byte names; narrow names have their own test below.
        if (c.version >= 16) {
            EXPECT_EQ(image->Name, wxString::FromUTF8("Caf\xc3\xa9"));
        }
        // Before version 14 pixels were stored red first.
        if (image->Pixels) {
            Bytes expected = Ramp(8);
            if (c.version < 14) {
                std::swap(expected[0], expected[2]);
                std::swap(expected[4], expected[6]);
            }
            EXPECT_EQ(Bytes(image->Pixels, image->Pixels + 8), expected);
        }
    }
}

TEST_F(ImageRecord, NarrowNamesBeforeVersionSixteen)
{
    m_level.FileVersion = 15;
    Record r;
    r.version = 15;
    r.pixels = Ramp(8);
    r.name = u"ab";
    Bytes bytes = r.Build();
    // The name bytes are UTF-8: replace "ab" by "é" (two bytes).
    size_t at = 20 + 8 + 4;
    bytes[at] = 0xC3;
    bytes[at + 1] = 0xA9;
    auto image = ReadRecord(bytes, 1);
    EXPECT_EQ(image->Name, wxString::FromUTF8("\xc3\xa9"));
}

TEST_F(ImageRecord, VersionFiveIsUploadedFromItsPixels)
{
    m_level.FileVersion = 5;
    Record r;
    r.version = 5;
    r.pixels = Ramp(8);
    size_t consumed = 0;
    auto image = ReadRecord(r.Build(), 3, &consumed);
    EXPECT_EQ(consumed, r.Build().size());
    EXPECT_TRUE(Uploaded(image->RenderID));
    // A version 5 record has no owner field, yet TextureOwnerId ends as the image's own id, 3.
    EXPECT_EQ(image->TextureOwnerId, 3);
    EXPECT_EQ(image->RenderMode, 2);
    EXPECT_EQ(image->Pixels, nullptr);  // released after upload in play
}

TEST_F(ImageRecord, RetentionAfterUpload)
{
    struct Case {
        const char* what;
        bool editor;
        uint8_t mask, optimized;
        bool keeps, texture;
    };
    // A mask in play keeps its pixels but gets no texture. Every other case is uploaded, and only
    // a plain image in play drops its pixels afterwards.
    const Case cases[] = {
        {"plain in play", false, 0, 0, false, true},
        {"plain in the editor", true, 0, 0, true, true},
        {"mask in play", false, 1, 0, true, false},
        {"mask in the editor", true, 1, 0, true, true},
        {"optimized in play", false, 0, 1, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.StartWithEditor = c.editor;
        Record r;
        r.pixels = Ramp(8);
        r.mask = c.mask;
        r.optimized = c.optimized;
        auto image = ReadRecord(r.Build(), 1);
        EXPECT_EQ(image->Pixels != nullptr, c.keeps);
        EXPECT_EQ(Uploaded(image->RenderID), c.texture);
    }
}

// A record that names a TGA file and carries no pixels: whether the file's
// stored rows go to the texture directly (uncompressed 32-bit top-down
// files, in play) or through the decoder's buffer, the image ends with the
// sizes, texture coordinates and texture the decoder's buffer gives, the
// padding included, and keeps pixels only where the record rule says so.
TEST_F(ImageRecord, ANamedTgaFileGivesTheDecodersTextureByEitherWay)
{
    struct Case {
        const char* what;
        uint16_t width, height;
        uint8_t depth, descriptor;
        const char* file;
        bool editor;
    };
    // In the labels, descriptor bit 0x20 goes with top-down rows; the first-pixel check further
    // down relies on that bit.
    const Case cases[] = {
        {"top-down 32 bits, padded both ways", 5, 3, 32, 0x28, "images/a.tga", false},
        {"top-down 32 bits, a row wider than a band of padding", 70, 2, 32, 0x28, "images/wide.tga", false},
        {"top-down 32 bits, powers of two", 4, 2, 32, 0x28, "images/b.tga", false},
        {"bottom-up 32 bits", 5, 3, 32, 0x08, "images/c.tga", false},
        {"top-down 24 bits", 5, 3, 24, 0x20, "images/d.tga", false},
        {"top-down 32 bits in the editor", 5, 3, 32, 0x28, "images/e.tga", true},
        {"a mask by its name", 5, 3, 32, 0x28, "images/f_mask.tga", false},
    };
    VoScopedWorkDir dir;
    int32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_app.StartWithEditor = c.editor;
        TgaFile f;
        f.width = c.width;
        f.height = c.height;
        f.depth = c.depth;
        f.descriptor = c.descriptor;
        // Raw rows take width x height x bytes per pixel, e.g. 5 x 3 x 4 = 60 bytes at 32 bits.
        f.data = Ramp(size_t(c.width) * c.height * (c.depth / 8), 7);
        const Bytes file = f.Build();
        dir.Write(c.file, file);
        CEOptimizedData decoded;
        // The decoder's own output is the reference, so the loader is held to whatever padding and
        // byte order the decoder produces.
        VoTGA::Decode(file.data(), file.size(), decoded, false);
        ASSERT_NE(decoded.Pixels, nullptr);
        const Bytes expected(decoded.Pixels, decoded.Pixels + decoded.DataSize);

        Record r;
        // Zero sizes and no pixels leave the named file as the only source of the image.
        r.bw = r.bh = r.w = r.h = 0;
        r.mode = 3;
        const std::string name = c.file;
        // Widening each char works because every name here is ASCII.
        r.name = std::u16string(name.begin(), name.end());
        // Each case reads under a fresh id.
        auto image = ReadRecord(r.Build(), ++id);
        EXPECT_EQ(image->Width, c.width);
        EXPECT_EQ(image->Height, c.height);
        EXPECT_EQ(image->BufferWidth, decoded.BufferWidth);
        EXPECT_EQ(image->BufferHeight, decoded.BufferHeight);
        EXPECT_EQ(image->DataSize, decoded.DataSize);
        EXPECT_EQ(image->GLFormat, uint32_t(VoFormatBGRA));
        EXPECT_EQ(image->RenderMode, 3);
        EXPECT_FLOAT_EQ(image->U1, float(c.width) / float(decoded.BufferWidth));
        EXPECT_FLOAT_EQ(image->V1, float(c.height) / float(decoded.BufferHeight));
        EXPECT_EQ(image->Bounds.width, c.width);
        const bool mask = image->MaskObject;
        EXPECT_EQ(mask, name.find("_mask") != std::string::npos);
        // Pixels stay only in the editor or for a mask, and "_mask" in the file name is what makes
        // a mask.
        EXPECT_EQ(image->Pixels != nullptr, c.editor || mask);
        if (image->Pixels)
            EXPECT_EQ(Bytes(image->Pixels, image->Pixels + image->DataSize), expected);
        // A mask in play has no texture, so there is nothing to read back.
        if (mask && !c.editor) {
            EXPECT_EQ(image->RenderID, -1);
            continue;
        }
        ASSERT_TRUE(Uploaded(image->RenderID));
        // Readback uses the buffer sizes, because glGetTexImage returns the whole padded level.
        const Bytes texture = TextureBytes(image->RenderID, image->BufferWidth, image->BufferHeight);
        EXPECT_EQ(texture, expected);
        // The first stored pixel and the last padding pixel, from the file
        // itself rather than the decoder.
        const size_t last = texture.size() - 4;
        // Only 32-bit top-down files store their first pixel unchanged as the texture's first four
        // bytes.
        if (c.depth == 32 && (c.descriptor & 0x20)) {
            EXPECT_EQ(Bytes(texture.begin(), texture.begin() + 4), Bytes(f.data.begin(), f.data.begin() + 4));
        }
        // The last texture pixel is padding only when the buffer is taller than the image, e.g. 3
        // rows padded to 4.
        if (image->BufferHeight > c.height)
            EXPECT_EQ((Bgra{texture[last], texture[last + 1], texture[last + 2], texture[last + 3]}), kFillPixel);
    }
    m_app.StartWithEditor = false;
}

TEST_F(ImageRecord, SubImagesShareTheirAtlasTexture)
{
    auto* atlas = new VoRenderImage();
    Fill(*atlas, 256, 128);
    atlas->ImageId = 10;
    atlas->TextureOwnerId = 10;
    // The atlas is uploaded and put in the level map by hand so the record can find it through
    // owner id 10. TearDown deletes it along with the map.
    wxGetApp().Renderer->UploadImage(atlas, false);
    m_level.ImagesById[10] = atlas;

    Record r;
    r.bw = r.w = 32;
    r.bh = r.h = 16;
    r.pixels = Ramp(32 * 16 * 4);
    r.owner = 10;
    r.startX = 64;
    r.startY = 32;
    r.mode = 3;
    // The record carries its own 32 x 16 pixels but takes the atlas's texture, with U0 = 64/256
    // and V1 = (32+16)/128.
    auto sub = ReadRecord(r.Build(), 11);
    EXPECT_EQ(sub->RenderID, atlas->RenderID);
    EXPECT_EQ(sub->TextureId, atlas->RenderID);
    EXPECT_EQ(sub->TextureOwnerId, 10);
    EXPECT_FLOAT_EQ(sub->U0, 0.25f);
    EXPECT_FLOAT_EQ(sub->V1, 0.375f);
    EXPECT_EQ(sub->RenderMode, 3);

    // Deleting the sub-image leaves the atlas's texture alone.
    int32_t atlasTexture = atlas->RenderID;
    sub.reset();
    EXPECT_TRUE(Uploaded(atlasTexture));
    EXPECT_EQ(atlas->RenderID, atlasTexture);

    // An atlas not (yet) in the map: the embedded pixels are uploaded.
    r.owner = 99;
    auto alone = ReadRecord(r.Build(), 12);
    EXPECT_TRUE(Uploaded(alone->RenderID));
    EXPECT_NE(alone->RenderID, atlasTexture);
}

TEST_F(ImageRecord, CountsAndSizesBeyondTheDataAreRefused)
{
    Record big;
    big.pixels = Ramp(8);
    Bytes countPastEnd = big.Build();
    // Bytes 16 to 19 hold the pixel count. Overwriting its first and last byte makes it far larger
    // than the bytes that follow.
    countPastEnd[16] = 0xFF;  // pixel count 0xFF000008... in the low byte
    countPastEnd[19] = 0x7F;
    Bytes cut = big.Build();
    // Dropping 3 bytes removes the tile byte and half of the format field.
    cut.resize(cut.size() - 3);
    Bytes nameCut = big.Build();
    // What remains is 16 size bytes, the 4-byte count, 8 pixel bytes and only 2 of the 4
    // name-length bytes.
    nameCut.resize(16 + 4 + 8 + 2);

    for (const auto& [what, bytes] : {std::pair<const char*, Bytes>{"pixel count past the end", countPastEnd},
                                      {"record cut short", cut},
                                      {"cut inside the name count", nameCut}}) {
        SCOPED_TRACE(what);
        bool ok = true;
        auto image = ReadRecord(bytes, 1, nullptr, &ok);
        // Each damaged record leaves the reader failed, with no pixels kept and no texture made.
        EXPECT_FALSE(ok);
        EXPECT_EQ(image->Pixels, nullptr);
        EXPECT_EQ(image->RenderID, -1);
    }

    // Pixel counts that do not fill the buffer their sizes describe.
    struct Case {
        const char* what;
        uint32_t bw, bh, w, h;
        size_t bytes;
        uint32_t format;
    };
    // These records are complete, so the reader stays Ok, but their pixels are refused. For
    // example, 4 x 4 needs 64 bytes and only 60 come, and 0xFFFFFFFF gives a negative width.
    const Case bad[] = {
        {"fewer bytes than the buffer", 4, 4, 4, 4, 60, 0x80E1},
        {"huge buffer", 0x10000, 0x10000, 1, 1, 16, 0x80E1},
        {"image wider than its buffer", 2, 1, 3, 1, 8, 0x80E1},
        {"negative sizes", 0xFFFFFFFF, 1, 1, 1, 8, 0x80E1},
        {"unknown format", 2, 1, 2, 1, 8, 0x1234},
    };
    // Editor mode would otherwise keep pixels, so any missing pixels here come from the size
    // checks alone.
    m_app.StartWithEditor = 1;
    for (const Case& c : bad) {
        SCOPED_TRACE(c.what);
        Record r;
        r.bw = c.bw;
        r.bh = c.bh;
        r.w = c.w;
        r.h = c.h;
        r.pixels = Ramp(c.bytes);
        r.format = c.format;
        bool ok = false;
        auto image = ReadRecord(r.Build(), 1, nullptr, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(image->Pixels, nullptr);
        EXPECT_EQ(image->DataSize, 0u);
    }
    // Compressed data are checked against their block size.
    Record dxt;
    dxt.bw = dxt.w = 4;
    dxt.bh = dxt.h = 4;
    dxt.pixels = Ramp(8);
    // Under format 0x83F1, 8 bytes are accepted for a 4 x 4 image, where the plain 4-byte pixels
    // would need 64.
    dxt.format = 0x83F1;
    EXPECT_NE(ReadRecord(dxt.Build(), 1)->Pixels, nullptr);
}

TEST_F(ImageRecord, MutatedRecordsReadSafely)
{
    Record r;
    r.pixels = Ramp(8);
    r.name = u"x.bmp";
    const Bytes seed = r.Build();
    // The fixed seed keeps the 500 mutated records the same on every run.
    std::mt19937 rng(5);
    for (int round = 0; round < 500; ++round) {
        Bytes bytes = seed;
        // Three random bytes are overwritten, and about one round in three is also cut to a random
        // shorter length.
        for (int e = 0; e < 3; ++e)
            bytes[rng() % bytes.size()] = uint8_t(rng());
        if (rng() % 3 == 0)
            bytes.resize(rng() % bytes.size());
        auto image = ReadRecord(bytes, 1);
        // Whatever the damage, the image's pixel buffer must agree with its recorded sizes.
        ASSERT_TRUE(image->PixelsConsistent());
    }
}

}  // namespace
