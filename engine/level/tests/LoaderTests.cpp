// Loading images by file type: TGA files from disk and from the resource
// pack, DDS files and model names; ".textura" descriptors written back.
#include "LoaderFixture.h"

#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoBinary.h"

#include <gtest/gtest.h>

namespace {

// Checks how VoRenderImage chooses and runs its loaders, with each test first writing its files
// into the fixture's folder. Load picks the loader from the name: only a lowercase ".tga" name
// that is not ".3ds.tga" decodes as a TGA, and ".dds" goes to the DDS path. LoadTGA and LoadDDS
// are also called directly. A successful load records the name, size and pixel copy and uploads a
// render name; a mask uploads only in editor mode. A missing file leaves RenderID at -1, and
// SaveTextura writes a ".textura" descriptor beside the image.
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
        // MaskObject starts true so that every case, even a missing or refused file, shows that
        // Load clears it.
        image.MaskObject = true;
        image.Load(wxString::FromUTF8(c.name), false);
        EXPECT_FALSE(image.MaskObject);
        EXPECT_EQ(Uploaded(image.RenderID), c.loads);
        // Width is 3 only when the small TGA decoded; any other case leaves it at 0.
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
    // A width of 3 gives a U1 of 0.75, that is 3 / 4, while the 2-wide DDS image below gets 1.0.
    EXPECT_FLOAT_EQ(image.U1, 0.75f);
    EXPECT_FLOAT_EQ(image.V1, 1.0f);
    EXPECT_EQ(image.Bounds.width, 3);
    ASSERT_NE(image.Pixels, nullptr);
    EXPECT_EQ(PixelAt(image, 0, 1), (Bgra{10, 11, 12, 255}));
    // The file was released from the cache after decoding.
    EXPECT_TRUE(m_app.FileCache.empty());

    VoRenderImage missing;
    missing.Name = wxS("before");
    // A missing file returns 0 and leaves the image unchanged: Name keeps "before".
    EXPECT_EQ(missing.LoadTGA(wxS("images/none.tga"), false), 0);
    EXPECT_EQ(missing.Name, wxS("before"));
    EXPECT_EQ(missing.RenderID, -1);
}

TEST_F(Loading, MaskImagesByName)
{
    m_dir.Write("images/x_mask.tga", SmallTga());
    // The same mask is loaded in play and in editor mode; both keep uncompressed pixels, and only
    // the editor uploads them.
    for (bool editor : {false, true}) {
        SCOPED_TRACE(editor ? "editor" : "play");
        m_app.StartWithEditor = editor;
        VoRenderImage mask;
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
    // 4 by 2 pixels of 4 bytes, all zero but the first, so a first byte of 77 shows that the
    // record's data was used.
    Bytes raw(4 * 2 * 4, 0);
    raw[0] = 77;
    m_dir.Write("game.dat", ResourcePack({{"images/packed.tga", RawImageRecord(3, 2, 1, 4, 2, 0x80E1, raw)}}));
    m_dir.Write("images/loose.tga", SmallTga(20));
    m_app.PackFileName = wxS("game.dat");
    // Asserted so that a pack that fails to open stops the test before the loads.
    ASSERT_TRUE(m_app.OpenPack());

    VoRenderImage packed;
    packed.LoadTGA(wxS("images/packed.tga"), false);
    EXPECT_TRUE(m_app.PackUsed);
    ASSERT_NE(packed.Pixels, nullptr);
    EXPECT_EQ(packed.Pixels[0], 77);
    EXPECT_TRUE(Uploaded(packed.RenderID));

    VoRenderImage loose;
    loose.LoadTGA(wxS("images/loose.tga"), false);
    ASSERT_NE(loose.Pixels, nullptr);
    EXPECT_EQ(loose.Width, 3);
    EXPECT_EQ(PixelAt(loose, 0, 1), (Bgra{20, 21, 22, 255}));

    // The pack state is reset by hand so that later tests start without a pack.
    m_app.ClosePack();
    m_app.PackFileName.clear();
    m_app.PackUsed = false;
}

TEST_F(Loading, DdsImages)
{
    DdsFile f;
    f.width = 2;
    f.height = 2;
    // 16 bytes fill exactly 2 by 2 pixels of 4 bytes each.
    f.data = Ramp(16);
    m_dir.Write("images/sky.dds", f.Build());
    VoRenderImage image;
    // Set first so the test shows that the DDS path clears it.
    image.Compressed = true;
    image.Load(wxS("images/sky.dds"), true);
    EXPECT_TRUE(Uploaded(image.RenderID));
    EXPECT_FALSE(image.Compressed);
    EXPECT_EQ(image.RenderMode, 2);
    EXPECT_EQ(image.Name, wxS("images/sky.dds"));
    EXPECT_EQ(image.Width, 2);
    EXPECT_FLOAT_EQ(image.U1, 1.0f);
    ASSERT_NE(image.Pixels, nullptr);
    // Rows come out flipped: the file's second row first.
    EXPECT_EQ(PixelAt(image, 0, 0), (Bgra{8, 9, 10, 11}));

    VoRenderImage missing;
    missing.LoadDDS(wxS("images/none.dds"));
    EXPECT_TRUE(missing.Name.empty());
    EXPECT_EQ(missing.RenderID, -1);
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
    // Given the image's name, SaveTextura swaps the extension and writes "atlas.textura" beside
    // it.
    sub.SaveTextura(wxS("images/atlas.tga"));
    ASSERT_TRUE(m_dir.Exists("images/atlas.textura"));
    Bytes text = m_dir.Read("images/atlas.textura");
    std::string s(text.begin(), text.end());
    EXPECT_NE(s.find("ImageName=images/atlas.tga"), std::string::npos);
    // Only the order of the keys is checked, not the exact text or line ends.
    EXPECT_LT(s.find("ImageName"), s.find("Compressed=1"));
    EXPECT_LT(s.find("MaskObject=0"), s.find("StartPosX=3"));
    EXPECT_LT(s.find("Width=5"), s.find("Height=6"));
}

}  // namespace
