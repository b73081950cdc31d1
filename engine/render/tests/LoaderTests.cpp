// Loading images by file type: TGA files from disk and from the resource
// pack, DDS files, model names, records that name their file, and ".textura"
// atlas descriptors.
#include "RenderImageFixture.h"

#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

namespace {

// A 3 x 2 bottom-up 24-bit TGA file; pixel values start at `seed`.
Bytes SmallTga(uint8_t seed = 1)
{
    // 3 x 2 pixels of 3 bytes give 18 bytes. Descriptor 0 leaves the TGA origin at the bottom.
    TgaFile f;
    f.width = 3;
    f.height = 2;
    f.data = Ramp(18, seed);
    return f.Build();
}

// A 64 x 32 true-colour TGA for atlases.
Bytes AtlasTga()
{
    TgaFile f;
    f.width = 64;
    f.height = 32;
    // Every byte is 9, so only sizes and coordinates are under test.
    f.data = Bytes(64 * 32 * 3, 9);
    return f.Build();
}

class Loading : public RenderImageTest {
protected:
    // Each test writes its files into this directory and loads them by names relative to it.
    VoScopedWorkDir m_dir;
};

TEST_F(Loading, TheFileTypeComesFromTheName)
{
    m_dir.Write("images/a.tga", SmallTga());
    m_dir.Write("images/a.3ds.tga", SmallTga());
    m_dir.Write("images/upper.TGA", SmallTga());
    m_dir.Write("images/a.png", SmallTga());
    struct Case {
        const char* name;
        bool loads;
    };
    // Only a lowercase ".tga" name that is not also a 3DS name loads. A file with TGA contents but
    // another name loads nothing.
    const Case cases[] = {
        {"images/a.tga", true},
        {"images/upper.TGA", false},  // the test is case-sensitive
        {"images/a.3ds.tga", false},  // a 3DS scene by name
        {"images/a.png", false},
        {"images/missing.tga", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VoRenderImage image;
        image.MaskObject = true;
        image.Load(wxString::FromUTF8(c.name), false);
        // MaskObject is cleared whether or not the load succeeds.
        EXPECT_FALSE(image.MaskObject);
        EXPECT_EQ(Uploaded(image.RenderID), c.loads);
        EXPECT_EQ(image.Width, c.loads ? 3 : 0);
    }
}

TEST_F(Loading, TgaImagesUploadAndKeepTheirPixels)
{
    m_dir.Write("images/tree.tga", SmallTga(10));
    VoRenderImage image;
    int32_t name = image.LoadTGA(wxS("images/tree.tga"), true);
    EXPECT_EQ(name, image.RenderID);
    EXPECT_TRUE(Uploaded(name));
    EXPECT_EQ(image.Name, wxS("images/tree.tga"));
    EXPECT_TRUE(image.Compressed);
    EXPECT_FALSE(image.MaskObject);
    EXPECT_EQ(image.RenderMode, 1);
    // 3 pixels of a buffer 4 wide give U1 = 3/4. 2 rows of a buffer 2 high give V1 = 1.
    EXPECT_FLOAT_EQ(image.U1, 0.75f);
    EXPECT_FLOAT_EQ(image.V1, 1.0f);
    EXPECT_EQ(image.Bounds.width, 3);
    ASSERT_NE(image.Pixels, nullptr);
    // The file's first row is the bottom one, so it lands on buffer row 1. The bytes 10, 11, 12
    // read back as blue, green, red, and a 24-bit file gains alpha 255.
    EXPECT_EQ(PixelAt(image, 0, 1), (Bgra{10, 11, 12, 255}));
    // The file was released from the cache after decoding.
    EXPECT_TRUE(m_app.FileCache.empty());

    VoRenderImage missing;
    missing.Name = wxS("before");
    // A missing file returns 0 and keeps the old Name, with RenderID at -1.
    EXPECT_EQ(missing.LoadTGA(wxS("images/none.tga"), false), 0);
    EXPECT_EQ(missing.Name, wxS("before"));
    EXPECT_EQ(missing.RenderID, -1);
}

TEST_F(Loading, MaskImagesByName)
{
    m_dir.Write("images/x_mask.tga", SmallTga());
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "play");
        m_app.StartWithEditor = editor;
        VoRenderImage mask;
        // A name ending in "_mask" marks the image as a mask. Its pixels stay in memory, and it
        // gets a texture only when the editor is running.
        mask.LoadTGA(wxS("images/x_mask.tga"), true);
        EXPECT_TRUE(mask.MaskObject);
        EXPECT_FALSE(mask.Compressed);
        EXPECT_NE(mask.Pixels, nullptr);
        EXPECT_EQ(Uploaded(mask.RenderID), editor);
    }
}

// Images inside the resource pack are raw records; loose TGA files stay TGA
// files after anything came from the pack.
TEST_F(Loading, TgaImagesDecodeByWhereTheyCameFrom)
{
    // A 3 x 2 image in a 4 x 2 buffer of 4-byte pixels is 32 bytes. 77 marks the first byte so the
    // test can see the record's pixels were taken as they are.
    Bytes raw(4 * 2 * 4, 0);
    raw[0] = 77;
    m_dir.Write("game.dat", ResourcePack({{"images/packed.tga", RawImageRecord(3, 2, 1, 4, 2, 0x80E1, raw)}}));
    m_dir.Write("images/loose.tga", SmallTga(20));
    m_app.PackFileName = wxS("game.dat");
    ASSERT_TRUE(m_app.OpenPack());

    VoRenderImage packed;
    packed.LoadTGA(wxS("images/packed.tga"), false);
    // PackUsed is set once something has been read from the pack.
    EXPECT_TRUE(m_app.PackUsed);
    ASSERT_NE(packed.Pixels, nullptr);
    EXPECT_EQ(packed.Pixels[0], 77);
    EXPECT_TRUE(Uploaded(packed.RenderID));

    VoRenderImage loose;
    loose.LoadTGA(wxS("images/loose.tga"), false);
    ASSERT_NE(loose.Pixels, nullptr);
    EXPECT_EQ(loose.Width, 3);
    EXPECT_EQ(PixelAt(loose, 0, 1), (Bgra{20, 21, 22, 255}));

    // Undoes the pack setup on m_app.
    m_app.ClosePack();
    m_app.PackFileName.clear();
    m_app.PackUsed = false;
}

TEST_F(Loading, DdsImages)
{
    DdsFile f;
    f.width = 2;
    f.height = 2;
    // Two rows of 8 bytes: the second row starts at 8, which is what pixel (0, 0) shows.
    f.data = Ramp(16);
    m_dir.Write("images/sky.dds", f.Build());
    VoRenderImage image;
    image.Compressed = true;
    image.Load(wxS("images/sky.dds"), true);
    EXPECT_TRUE(Uploaded(image.RenderID));
    // Load clears Compressed for a DDS file and sets RenderMode 2, where TGA gave 1.
    EXPECT_FALSE(image.Compressed);
    EXPECT_EQ(image.RenderMode, 2);
    EXPECT_EQ(image.Name, wxS("images/sky.dds"));
    EXPECT_EQ(image.Width, 2);
    EXPECT_FLOAT_EQ(image.U1, 1.0f);
    ASSERT_NE(image.Pixels, nullptr);
    // Rows come out flipped: the file's second row first.
    EXPECT_EQ(PixelAt(image, 0, 0), (Bgra{8, 9, 10, 11}));

    VoRenderImage missing;
    // A missing DDS file leaves Name empty, unlike LoadTGA, which keeps the old name.
    missing.LoadDDS(wxS("images/none.dds"));
    EXPECT_TRUE(missing.Name.empty());
    EXPECT_EQ(missing.RenderID, -1);
}

// ---- records that name their file --------------------------------------

Bytes NamedRecord(const wxString& name, uint8_t mode, int32_t owner)
{
    // The record's fields in the order LoadFromStream reads them: a zero pixel count, then the
    // wide-string file name, the owner, and the render mode byte.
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
    m_level.ImagesById[40] = image;
    // Loading the record registered the named file under the owner id 40.
    EXPECT_EQ(m_level.ImagesByFile[wxS("images/tree.tga")], 40);
    EXPECT_EQ(image->Width, 3);
    EXPECT_TRUE(Uploaded(image->RenderID));
    EXPECT_EQ(image->RenderMode, 3);
    EXPECT_EQ(image->Pixels, nullptr);  // released in play
}

// ---- ".textura" descriptors --------------------------------------------

TEST_F(Loading, DescriptorsMakeSubImagesOfTheirAtlas)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    // Atlas 64 x 32 and sub-image (16, 8, 32, 16) give U0 = 16/64 = 0.25, U1 = 48/64 = 0.75, V0 =
    // 8/32 = 0.25 and V1 = 24/32 = 0.75.
    m_dir.Write("images/leaf.textura",
                "ImageName=images/atlas.tga\nStartPosX=16\nStartPosY=8\nWidth=32\nHeight=16\nCompressed=1\n");
    m_dir.Write("images/whole.textura", "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=64\nHeight=32\n");

    VoRenderImage leaf;
    leaf.ImageId = 1000;
    leaf.LoadTextura(wxS("images/leaf.textura"));
    ASSERT_EQ(m_level.ImagesByFile.count(wxS("images/atlas.tga")), 1u);
    VoRenderImage* atlas = m_level.ImagesById[m_level.ImagesByFile[wxS("images/atlas.tga")]];
    // The descriptor's Compressed=1 also reaches the atlas image it loaded.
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
    // The atlas is registered once, and neither descriptor is added to ImagesById.
    EXPECT_EQ(m_level.ImagesById.size(), 1u);
    EXPECT_FLOAT_EQ(whole.U0, 0.0f);
    EXPECT_FLOAT_EQ(whole.U1, 1.0f);
    EXPECT_FLOAT_EQ(whole.V1, 1.0f);

    // Deleting a sub-image leaves the atlas's texture.
    int32_t texture = atlas->RenderID;
    {
        VoRenderImage gone;
        gone.ImageId = 1002;
        // gone's destructor runs at the closing brace. Its shared RenderID must not be released,
        // because the atlas still owns it.
        gone.LoadTextura(wxS("images/whole.textura"));
    }
    EXPECT_TRUE(Uploaded(texture));
}

TEST_F(Loading, DescriptorMasks)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/wall_mask.tga", SmallTga());
    // MaskName loads a second image, and the descriptor links to it through MaskId.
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
    // With Height missing there is no texture, yet the keys that were read, Compressed and
    // MaskObject, are still applied.
    EXPECT_TRUE(noHeight.Compressed);
    EXPECT_TRUE(noHeight.MaskObject);
    EXPECT_TRUE(m_level.ImagesById.empty());  // the atlas was not loaded

    VoRenderImage noFile;
    noFile.LoadTextura(wxS("images/nothere.textura"));
    EXPECT_EQ(noFile.RenderID, -1);
    // A descriptor that is not found keeps its name but gets no texture.
    EXPECT_EQ(noFile.Name, wxS("images/nothere.textura"));

    VoRenderImage noAtlas;
    noAtlas.LoadTextura(wxS("images/noatlasfile.textura"));
    EXPECT_EQ(noAtlas.RenderID, -1);

    VoRenderImage emptyName;
    emptyName.LoadTextura(wxS("images/emptyname.textura"));
    EXPECT_EQ(emptyName.RenderID, -1);
    // An empty ImageName never links to an owner, so TextureOwnerId stays -1.
    EXPECT_EQ(emptyName.TextureOwnerId, -1);

    // Descriptors never come from outside the game folder.
    VoRenderImage outside;
    outside.LoadTextura(wxS("../images/noheight.textura"));
    // Compressed staying false shows that no key of the file was applied.
    EXPECT_FALSE(outside.Compressed);
}

TEST_F(Loading, RecordsOfSubImagesKeepTheirRenderMode)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    m_dir.Write("images/leaf.textura", "ImageName=images/atlas.tga\nStartPosX=0\nStartPosY=0\nWidth=8\nHeight=8\n");
    VoRenderImage leaf;
    leaf.ImageId = 500;
    // The owner 12345 in the record matches no image, yet the sub-image still gets the atlas's
    // texture and its width of 8 from the descriptor.
    Bytes record = NamedRecord(wxS("images/leaf.textura"), 4, 12345);
    VoReader in(record);
    leaf.LoadFromStream(in);
    // Render mode 4 comes from the record, not from loading the descriptor.
    EXPECT_EQ(leaf.RenderMode, 4);
    EXPECT_NE(leaf.RenderID, -1);
    EXPECT_EQ(leaf.Width, 8);
}

TEST_F(Loading, DescriptorsAreWrittenBack)
{
    m_dir.Write("images/atlas.tga", AtlasTga());
    VoRenderImage sub;
    sub.Compressed = true;
    sub.StartPosX = 3;
    sub.StartPosY = 4;
    sub.Width = 5;
    sub.Height = 6;
    // The descriptor is written beside the named image, with the extension changed to .textura.
    sub.SaveTextura(wxS("images/atlas.tga"));
    ASSERT_TRUE(m_dir.Exists("images/atlas.textura"));
    Bytes text = m_dir.Read("images/atlas.textura");
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("ImageName=images/atlas.tga"), std::string::npos);
    // The written keys follow a fixed order: ImageName before Compressed, MaskObject (written even
    // when false) before StartPosX, and Width before Height.
    EXPECT_LT(s.find("ImageName"), s.find("Compressed=1"));
    EXPECT_LT(s.find("MaskObject=0"), s.find("StartPosX=3"));
    EXPECT_LT(s.find("Width=5"), s.find("Height=6"));
}

}  // namespace
