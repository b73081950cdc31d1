// Images that load other images through the level's image look-up:
// records that name their file and ".textura" atlas descriptors.
#include "LoaderFixture.h"

#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoBinary.h"
#include "testing/VoTestText.h"

#include <wx/mstream.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace {

// ---- records that name their file --------------------------------------

Bytes NamedRecord(const wxString& name, uint8_t mode, int32_t owner)
{
    // Builds an image record that has no pixel data, only a file name, so LoadFromStream must read
    // the pixels from the named file. The mode byte is the fourth of the single-byte fields and
    // ends up in RenderMode.
    VoWriter w;
    for (int i = 0; i < 4; ++i)
        w.U32(0);
    w.U32(0);  // no pixels
    w.WideString(name);
    w.U32(uint32_t(owner));
    w.I32(0);
    w.I32(0);
    w.U8(0);
    w.U8(0);
    w.U8(0);
    w.U8(mode);
    w.U32(0x80E1);
    w.U8(0);
    return w.Bytes();
}

TEST_F(Loading, RecordsLoadTheFileTheyName)
{
    m_dir.Write("images/tree.tga", SmallTga());
    auto* image = new VoRenderImage();
    image->ImageId = 40;
    Bytes record = NamedRecord(wxS("images/tree.tga"), 3, 40);
    VoReader in(record);
    image->LoadFromStream(in);
    // LoadFromStream has already mapped the file name to identifier 40 in ImagesByFile; this line
    // only adds the image itself to ImagesById.
    m_level.ImagesById[40] = image;
    EXPECT_EQ(m_level.ImagesByFile[wxS("images/tree.tga")], 40);
    EXPECT_EQ(image->Width, 3);
    EXPECT_TRUE(Uploaded(image->RenderID));
    EXPECT_EQ(image->RenderMode, 3);
    // Once the texture is uploaded, the pixel buffer is released and Pixels is null.
    EXPECT_EQ(image->Pixels, nullptr);  // released in play
}

// ---- ".textura" descriptors --------------------------------------------

TEST_F(Loading, DescriptorsInEveryEncodingKeepBackslashes)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    // The identifier and the file name change for each encoding, so every round loads a new
    // descriptor.
    int id = 2000;
    for (VoTextEncoding encoding : VoTextEncodings) {
        SCOPED_TRACE(VoTextEncodingName(encoding));
        const std::string name = std::string("images/leaf") + std::to_string(id) + ".textura";
        // The backslash in ImageName is kept as written, and ImagesByFile is keyed by that same
        // string in every encoding.
        m_dir.Write(name, VoEncodeText("ImageName=images\\atlas.tga\nStartPosX=16\nStartPosY=8\n"
                                       "Width=32\nHeight=16\nMaskObject=1\n",
                                       encoding));
        VoRenderImage leaf;
        leaf.ImageId = id++;
        leaf.LoadTextura(wxString::FromUTF8(name));
        // The count stays 1 across all rounds: later rounds find the atlas already loaded and
        // share its texture.
        ASSERT_EQ(m_level.ImagesByFile.count(wxS("images\\atlas.tga")), 1u);
        VoRenderImage* atlas = m_level.ImagesById[m_level.ImagesByFile[wxS("images\\atlas.tga")]];
        EXPECT_TRUE(Uploaded(atlas->RenderID));
        EXPECT_EQ(leaf.RenderID, atlas->RenderID);
        EXPECT_TRUE(leaf.MaskObject);
        EXPECT_EQ(leaf.StartPosX, 16);
        EXPECT_EQ(leaf.Height, 16);
    }
}

TEST_F(Loading, SavedDescriptorsReadBack)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    VoRenderImage saved;
    saved.StartPosX = 16;
    saved.StartPosY = 8;
    saved.Width = 32;
    saved.Height = 16;
    saved.SaveTextura(wxS("images/atlas.tga"));
    VoRenderImage leaf;
    leaf.ImageId = 3000;
    // SaveTextura given "images/atlas.tga" wrote "images/atlas.textura", the file read back here.
    leaf.LoadTextura(wxS("images/atlas.textura"));
    EXPECT_EQ(m_level.ImagesByFile.count(wxS("images/atlas.tga")), 1u);
    EXPECT_EQ(leaf.StartPosX, 16);
    EXPECT_NE(leaf.RenderID, -1);
}

TEST_F(Loading, DescriptorsMakeSubImagesOfTheirAtlas)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/leaf.textura",
                "ImageName=images/atlas.tga\nStartPosX=16\nStartPosY=8\nWidth=32\nHeight=16\nCompressed=1\n");
    m_dir.Write("images/whole.textura", "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=64\nHeight=32\n");

    VoRenderImage leaf;
    leaf.ImageId = 1000;
    leaf.LoadTextura(wxS("images/leaf.textura"));
    ASSERT_EQ(m_level.ImagesByFile.count(wxS("images/atlas.tga")), 1u);
    VoRenderImage* atlas = m_level.ImagesById[m_level.ImagesByFile[wxS("images/atlas.tga")]];
    // Compressed=1 in the leaf's descriptor marks both the leaf and the atlas it loads as
    // compressed.
    EXPECT_TRUE(atlas->Compressed);
    EXPECT_TRUE(leaf.Compressed);
    EXPECT_FALSE(leaf.MaskObject);
    EXPECT_EQ(leaf.TextureOwnerId, atlas->ImageId);
    EXPECT_EQ(leaf.RenderID, atlas->RenderID);
    EXPECT_TRUE(Uploaded(leaf.RenderID));
    EXPECT_EQ(leaf.Name, wxS("images/leaf.textura"));
    EXPECT_EQ(leaf.StartPosX, 16);
    EXPECT_EQ(leaf.BufferWidth, 32);
    EXPECT_EQ(leaf.BufferHeight, 16);
    EXPECT_EQ(leaf.Pixels, nullptr);
    // The atlas is 64 × 32, as the "whole" descriptor shows. U runs from 16/64 = 0.25 to 48/64 =
    // 0.75, and V from 8/32 = 0.25 to 24/32 = 0.75.
    EXPECT_FLOAT_EQ(leaf.U0, 0.25f);
    EXPECT_FLOAT_EQ(leaf.U1, 0.75f);
    EXPECT_FLOAT_EQ(leaf.V0, 0.25f);
    EXPECT_FLOAT_EQ(leaf.V1, 0.75f);
    EXPECT_EQ(leaf.Bounds.width, 32);

    // A second descriptor shares the atlas image and its texture.
    VoRenderImage whole;
    whole.ImageId = 1001;
    whole.LoadTextura(wxS("images/whole.textura"));
    EXPECT_EQ(whole.TextureOwnerId, atlas->ImageId);
    EXPECT_EQ(whole.RenderID, atlas->RenderID);
    // Only the atlas is registered; sub-images built directly are not added to ImagesById.
    EXPECT_EQ(m_level.ImagesById.size(), 1u);
    EXPECT_FLOAT_EQ(whole.U0, 0.0f);
    EXPECT_FLOAT_EQ(whole.U1, 1.0f);
    EXPECT_FLOAT_EQ(whole.V1, 1.0f);

    // Deleting a sub-image leaves the atlas's texture.
    int32_t texture = atlas->RenderID;
    {
        VoRenderImage gone;
        gone.ImageId = 1002;
        gone.LoadTextura(wxS("images/whole.textura"));
    }
    // The atlas texture is still uploaded after the sub-image sharing it is destroyed.
    EXPECT_TRUE(Uploaded(texture));
}

TEST_F(Loading, DescriptorMasks)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/wall_mask.tga", SmallTga());
    m_dir.Write("images/wall.textura", "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=8\nHeight=8\n"
                                       "MaskName=images/wall_mask.tga\nMaskObject=1\n");
    VoRenderImage wall;
    wall.LoadTextura(wxS("images/wall.textura"));
    EXPECT_TRUE(wall.MaskObject);
    ASSERT_EQ(m_level.ImagesByFile.count(wxS("images/wall_mask.tga")), 1u);
    VoRenderImage* mask = m_level.ImagesById[m_level.ImagesByFile[wxS("images/wall_mask.tga")]];
    EXPECT_EQ(wall.MaskId, mask->ImageId);
    EXPECT_TRUE(mask->MaskObject);
    EXPECT_NE(mask->Pixels, nullptr);
    // The mask image keeps its pixels but gets no texture.
    EXPECT_EQ(mask->RenderID, -1);  // no mask texture in play
}

TEST_F(Loading, IncompleteDescriptorsGiveNoTexture)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/noheight.textura",
                "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=8\nCompressed=1\nMaskObject=1\n");
    m_dir.Write("images/noatlasfile.textura", "ImageName=images/gone.tga\nStartPosX=0\nStartPosY=0\nWidth=8\nHeight=8\n");
    m_dir.Write("images/emptyname.textura", "ImageName=\nStartPosX=0\nStartPosY=0\nWidth=8\nHeight=8\n");

    VoRenderImage noHeight;
    noHeight.LoadTextura(wxS("images/noheight.textura"));
    EXPECT_EQ(noHeight.RenderID, -1);
    EXPECT_TRUE(noHeight.Compressed);
    EXPECT_TRUE(noHeight.MaskObject);
    // Without Height no texture is made and the atlas is never loaded, yet Compressed and
    // MaskObject are still read.
    EXPECT_TRUE(m_level.ImagesById.empty());  // the atlas was not loaded

    VoRenderImage noFile;
    noFile.LoadTextura(wxS("images/nothere.textura"));
    EXPECT_EQ(noFile.RenderID, -1);
    // A missing descriptor still sets Name and leaves RenderID at -1.
    EXPECT_EQ(noFile.Name, wxS("images/nothere.textura"));

    VoRenderImage noAtlas;
    noAtlas.LoadTextura(wxS("images/noatlasfile.textura"));
    EXPECT_EQ(noAtlas.RenderID, -1);

    VoRenderImage emptyName;
    emptyName.LoadTextura(wxS("images/emptyname.textura"));
    EXPECT_EQ(emptyName.RenderID, -1);
    EXPECT_EQ(emptyName.TextureOwnerId, -1);

    // Descriptors never come from outside the game folder.
    VoRenderImage outside;
    outside.LoadTextura(wxS("../images/noheight.textura"));
    // A path starting with "../" is rejected before reading, so Compressed keeps its default of
    // false.
    EXPECT_FALSE(outside.Compressed);
}

TEST_F(Loading, RecordsOfSubImagesKeepTheirRenderMode)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/leaf.textura", "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=8\nHeight=8\n");
    VoRenderImage leaf;
    leaf.ImageId = 500;
    // The record names a descriptor rather than an image file. Its render mode 4 survives, and the
    // width of 8 comes from the descriptor.
    Bytes record = NamedRecord(wxS("images/leaf.textura"), 4, 12345);
    VoReader in(record);
    leaf.LoadFromStream(in);
    EXPECT_EQ(leaf.RenderMode, 4);
    EXPECT_NE(leaf.RenderID, -1);
    EXPECT_EQ(leaf.Width, 8);
}

}  // namespace

// ---- identifiers taken twice in a level's image section -----------------

namespace {

// A level payload (inflated) holding the given image entries and nothing
// else.
Bytes LevelWithImages(const std::vector<std::pair<int32_t, Bytes>>& images)
{
    VoWriter w;
    w.I32(25);
    for (int i = 0; i < 4; ++i)
        w.I32(0);
    for (int i = 0; i < 4; ++i)
        w.U8(0); // clear colour, save-image-data flag
    w.WideString(wxString());
    w.WideString(wxString());
    w.F32(40.0f);
    w.I32(0);
    w.WideString(wxString());
    // The image section is a count followed by an identifier and a raw record per image. The other
    // fields are zero or empty so that only images are loaded.
    w.U32(uint32_t(images.size()));
    for (const auto& [id, record] : images) {
        w.I32(id);
        w.Raw(record.data(), record.size());
    }
    for (int section = 0; section < 4; ++section)
        w.U32(0);
    w.U8(0);
    w.WideString(wxString());
    for (int i = 0; i < 3; ++i)
        w.I16(0);
    return w.Bytes();
}

void LoadPayload(VoLevel& level, const Bytes& payload)
{
    wxMemoryInputStream stream(payload.data(), payload.size());
    // The level reads from an in-memory stream under a fixed level file name.
    level.LoadLevelData(stream, wxS("levels/images.lvl"));
}

// The renderer's image textures are exactly those the level's images draw
// with: a freed image takes its texture along, a leaked one leaves it
// behind, and no image draws with a deleted one.
void ExpectTexturesOfLevelImages(VoLevel& level)
{
    // Collects the textures of all level images that have one, skipping null entries and -1.
    std::set<int32_t> used;
    for (auto& [id, image] : level.ImagesById) {
        if (image && image->RenderID != -1)
            used.insert(image->RenderID);
    }
    const std::vector<int32_t>& list = wxGetApp().Renderer->ImageTextures;
    EXPECT_EQ(std::set<int32_t>(list.begin(), list.end()), used);
    // Equal sets alone would miss a texture listed twice in the renderer, so the sizes are
    // compared too.
    EXPECT_EQ(list.size(), used.size());
}

}  // namespace

TEST_F(Loading, ARepeatedImageIdentifierKeepsOneImageAndFreesTheOther)
{
    m_dir.Write("images/a.tga", SmallTga(1));
    m_dir.Write("images/b.tga", SmallTga(2));
    // Two records of identifier 1, naming images/a.tga and images/b.tga.
    std::ifstream file(VoSharedDir() + "/fixtures/hostile/level-payload-duplicate-image-id.bin", std::ios::binary);
    const Bytes fixture{std::istreambuf_iterator<char>(file), {}};
    // A missing fixture file fails here instead of loading an empty payload.
    ASSERT_FALSE(fixture.empty());
    LoadPayload(m_level, fixture);

    ASSERT_EQ(m_level.ImagesById.size(), 1u);
    VoRenderImage* kept = m_level.ImagesById[1];
    ASSERT_NE(kept, nullptr);
    // The first record of identifier 1 is kept, and b.tga is left out of ImagesByFile.
    EXPECT_EQ(kept->Name, wxS("images/a.tga"));
    EXPECT_TRUE(Uploaded(kept->RenderID));
    EXPECT_EQ(m_level.ImagesByFile.count(wxS("images/b.tga")), 0u);
    EXPECT_EQ(m_level.ImagesByFile[wxS("images/a.tga")], 1);
    ExpectTexturesOfLevelImages(m_level);
}

TEST_F(Loading, ASubImageReadBeforeItsAtlasRecordKeepsTheAtlasTexture)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/leaf.textura", "ImageName=images/atlas.tga\nStartPosX=16\nStartPosY=8\nWidth=32\nHeight=16\n");
    // The atlas record names its file, or carries its pixels.
    VoWriter withPixels;
    for (uint32_t size : {2u, 2u, 2u, 2u})
        withPixels.U32(size);
    // Four sizes of 2, then a 16-byte pixel block filled with 7.
    withPixels.U32(16);
    withPixels.Raw(Bytes(16, 7).data(), 16);
    const Bytes named = NamedRecord(wxS("images/atlas.tga"), 1, 6);
    // Skipping the named record's first 20 bytes (four sizes and its zero pixel count) appends the
    // rest of that record after the pixels.
    withPixels.Raw(named.data() + 20, named.size() - 20);
    // The same level is loaded once with each form of the atlas record, and the same checks run
    // both times.
    for (const Bytes& atlasRecord : {named, withPixels.Bytes()}) {
        // The sub-image's record comes first: loading it loads the atlas by
        // name under the next free identifier, 6, which the atlas record
        // after it names as well.
        LoadPayload(m_level, LevelWithImages({{5, NamedRecord(wxS("images/leaf.textura"), 1, 5)}, {6, atlasRecord}}));

        ASSERT_EQ(m_level.ImagesById.size(), 2u);
        VoRenderImage* leaf = m_level.ImagesById[5];
        VoRenderImage* atlas = m_level.ImagesById[6];
        ASSERT_TRUE(leaf && atlas);
        EXPECT_EQ(atlas->Name, wxS("images/atlas.tga"));
        EXPECT_EQ(m_level.ImagesByFile[wxS("images/atlas.tga")], 6);
        EXPECT_EQ(leaf->RenderID, atlas->RenderID);
        EXPECT_TRUE(Uploaded(leaf->RenderID));
        ExpectTexturesOfLevelImages(m_level);
    }
}
