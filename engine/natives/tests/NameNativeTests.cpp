// Entity names, animation-name parts and textures from scripts.
#include "natives/tests/Natives6Harness.h"

#include <tuple>

#include "render/VoRenderImage.h"
#include "render/VoTGA.h"
#include "shell/VoApp.h"

namespace {

class NameNatives : public Natives6Harness {
protected:
    ~NameNatives() override { m_level.ClearLevel(); }

    // The unpacked text a getter wrote (up to its 0 cell).
    static std::string Text(const std::vector<int32_t>& cells)
    {
        std::string text;
        for (int32_t c : cells) {
            if (c == 0)
                break;
            text += static_cast<char>(c);
        }
        return text;
    }
};

TEST_F(NameNatives, GettersWriteTheTextAndAnswerItsLengthInCharacters)
{
    VoEntity* rock = Add("Rock");
    auto* hero = static_cast<VoAnimateEntity*>(Add("hero", 1));
    hero->Prefix = wxS("HeRo");
    hero->Action = wxS("Walk");
    hero->Direction = wxString::FromUTF8("Nörd");
    auto* elan = static_cast<VoAnimateEntity*>(Add("elan", 1));
    elan->Prefix = wxString::FromUTF8("ÉLAN");
    auto* ete = static_cast<VoAnimateEntity*>(Add("ete", 1));
    ete->Prefix = wxString::FromUTF8("été"); // lower case already: written as it is
    VoEntity* painted = Add("painted");
    painted->Texture = wxS("pics/Own.tga");
    VoEntity* bare = Add("bare");
    bare->Image = new VoRenderImage();
    bare->Image->Name = wxS("pics/reg.dds");
    m_level.ImagesById[m_level.NextId] = bare->Image;
    bare->Image->ImageId = m_level.NextId++;
    VoEntity* blank = Add(""); // no texture, no image
    struct Case {
        const char* Native;
        VoEntity* Entity;
        std::string Text;
        int32_t Length;
    } cases[] = {
        {"GetName", rock, "Rock", 4},
        {"GetAnimPrefixName", hero, "hero", 4},
        {"GetAnimPrefixName", elan, "élan", 4},
        {"GetAnimPrefixName", ete, "été", 3},
        {"GetAnimAction", hero, "Walk", 4},
        {"GetAnimDirection", hero, "Nörd", 4}, // five bytes, four characters
        {"GetTexture", painted, "pics/Own.tga", 12},
        {"GetTexture", bare, "pics/reg.dds", 12},
        {"GetTexture", blank, "", 0},
        {"GetName", blank, "", 0},
    };
    for (const Case& c : cases) {
        auto [length, cells] = InvokeText(c.Native, Arg(H(c.Entity)), "");
        EXPECT_EQ(length, c.Length) << c.Native << " " << c.Text;
        EXPECT_EQ(Text(cells), c.Text) << c.Native;
        EXPECT_EQ(cells[c.Text.size()], 0) << c.Native;
        EXPECT_EQ(cells[c.Text.size() + 1], 77) << c.Native; // nothing past the terminator
    }
    EXPECT_EQ(InvokeText("GetAnimDirection", Arg(H(hero)), "").second[1], -61); // 0xC3 sign-extended
    EXPECT_EQ(hero->Prefix, wxS("HeRo"));                                        // the stored prefix keeps its case
}

// Lengths count UTF-16 code units: a character beyond the Basic
// Multilingual Plane counts two, whichever getter answers it.
TEST_F(NameNatives, LengthsOfTextsBeyondTheBasicPlaneCountUtf16Units)
{
    const wxString text = wxString::FromUTF8("a\xF0\x9F\x98\x80\xC3\xA9"); // a, U+1F600, é
    auto* hero = static_cast<VoAnimateEntity*>(Add("", 1));
    hero->Name = text;
    hero->Prefix = text;
    hero->Action = text;
    hero->Direction = text;
    hero->Texture = text;
    hero->AddPropertyString(wxS("p"), text);
    VoGame& game = *wxGetApp().Game;
    game.AddGamePropertyString(wxS("units probe"), text);
    const wxString levelFile = m_level.LevelFile;
    m_level.LevelFile = text;
    const std::string h = Arg(H(hero));
    struct Case {
        const char* Native;
        std::string Before, After;
    } cases[] = {
        {"GetName", h, ""},
        {"GetAnimPrefixName", h, ""},
        {"GetAnimAction", h, ""},
        {"GetAnimDirection", h, ""},
        {"GetTexture", h, ""},
        {"GetPropertyString", h + ", \"p\"", "0"},
        {"GetGamePropertyString", "\"units probe\"", "0"},
        {"GetLevelName", "", "-1"},
    };
    for (const Case& c : cases) {
        auto [length, cells] = InvokeText(c.Native, c.Before, c.After);
        EXPECT_EQ(length, 4) << c.Native;
        EXPECT_EQ(Text(cells), VoToUtf8(text)) << c.Native; // the cells stay UTF-8 bytes
    }
    // A cut to a length in units never splits the pair.
    for (auto [limit, written, units] : {std::tuple{4, 7, 4}, {3, 5, 3}, {2, 1, 1}, {1, 1, 1}, {0, 0, 0}}) {
        auto [length, cells] = InvokeText("GetLevelName", "", std::to_string(limit));
        EXPECT_EQ(length, units) << limit;
        EXPECT_EQ(Text(cells).size(), size_t(written)) << limit;
    }
    m_level.LevelFile = levelFile;
    game.DeleteGameProperty(wxS("units probe"), 0);
}

TEST_F(NameNatives, NullAndPlainEntitiesGetNothingWritten)
{
    VoEntity* plain = Add("plain");
    const char* natives[] = {"GetName", "GetAnimPrefixName", "GetAnimAction", "GetAnimDirection", "GetTexture"};
    for (const char* native : natives) {
        auto [length, cells] = InvokeText(native, "0", "");
        EXPECT_EQ(length, 0) << native;
        EXPECT_EQ(cells[0], 77) << native;
    }
    for (const char* native : {"GetAnimPrefixName", "GetAnimAction", "GetAnimDirection"}) {
        auto [length, cells] = InvokeText(native, Arg(H(plain)), "");
        EXPECT_EQ(length, 0) << native;
        EXPECT_EQ(cells[0], 77) << native;
    }
    EXPECT_EQ(Invoke("SetName", "0, \"x\""), 0);
    EXPECT_EQ(Invoke("SetTexture", "0, \"x.tga\""), -1);
    EXPECT_TRUE(m_session.Entries().empty());
}

TEST_F(NameNatives, ANameLongerThanTheScriptsMemoryIsCutThere)
{
    VoEntity* hero = Add("hero");
    hero->Name = wxString('n', 500);
    // The array is the last global cell: only the terminator fits.
    VoScript& s = Load(".stack 256\n.public run\nrun: proc\ninvoke GetName " + Arg(H(hero)) +
                       ", tail\nload.pri tail\nretn\n.public len\nlen: proc\ninvoke GetName " + Arg(H(hero)) +
                       ", tail\nretn\n.data\ntail: .space 1\n");
    EXPECT_EQ(s.Call(wxS("run"), 0), 0);
    EXPECT_EQ(s.GetLastError(), 0);
    EXPECT_EQ(s.Call(wxS("len"), 0), 500); // the length is the name's all the same
}

TEST_F(NameNatives, SetNameAndTheLookUpCache)
{
    VoEntity* hero = Add("hero");
    const std::string h = Arg(H(hero));
    EXPECT_EQ(Invoke("GetEntity", "\"hero\""), H(hero)); // caches "hero"
    EXPECT_EQ(Invoke("SetName", h + ", \"Knight Ö\""), 0);
    EXPECT_EQ(hero->Name, wxString::FromUTF8("Knight Ö"));
    EXPECT_EQ(Invoke("GetEntity", "\"hero\""), H(hero));      // still cached under the old name
    EXPECT_EQ(Invoke("GetEntity", "\"knight ö\""), H(hero)); // a miss rebuilds the cache
    EXPECT_EQ(Invoke("GetEntity", "\"hero\""), 0);
}

TEST_F(NameNatives, SetTextureAttachesImageAndMask)
{
    VoEntity* e = Add("e");
    const std::string h = Arg(H(e));
    EXPECT_EQ(Invoke("SetTexture", h + ", \"Pics\\\\\\\\Hero.TGA\""), -1);
    EXPECT_EQ(e->Texture, wxS("pics/hero.tga"));
    ASSERT_NE(e->Image, nullptr);
    ASSERT_NE(e->MaskImage, nullptr);
    EXPECT_EQ(e->Image->Name, wxS("pics/hero.tga"));
    EXPECT_EQ(e->MaskImage->Name, wxS("pics/hero_mask.tga"));
    EXPECT_EQ(e->ImageId, e->Image->ImageId);
    EXPECT_EQ(e->MaskId, e->MaskImage->ImageId);
    EXPECT_EQ(m_level.ImagesById.at(e->ImageId), e->Image);

    // Another file type keeps the mask; the earlier image stays registered.
    VoRenderImage* first = e->Image;
    VoRenderImage* mask = e->MaskImage;
    EXPECT_EQ(Invoke("SetTexture", h + ", \"pics/sky.dds\""), -1);
    EXPECT_EQ(e->Image->Name, wxS("pics/sky.dds"));
    EXPECT_EQ(e->MaskImage, mask);
    EXPECT_EQ(m_level.ImagesById.at(first->ImageId), first);

    // An empty name keeps the image and stores the empty texture name, so
    // that the image's own name is reported.
    EXPECT_EQ(Invoke("SetTexture", h + ", \"\""), -1);
    EXPECT_EQ(e->Image->Name, wxS("pics/sky.dds"));
    EXPECT_TRUE(e->Texture.empty());
    auto [length, cells] = InvokeText("GetTexture", h, "");
    EXPECT_EQ(length, 12);

    // An entity without image given the empty name stays without one.
    VoEntity* bare = Add("bare");
    EXPECT_EQ(Invoke("SetTexture", Arg(H(bare)) + ", \"\""), -1);
    EXPECT_EQ(bare->Image, nullptr);
    EXPECT_EQ(bare->ImageId, -1);
}

TEST_F(NameNatives, SetTextureReloadsASharedImageForEveryEntity)
{
    const std::vector<uint8_t> small(2 * 2 * 3, 9), large(8 * 4 * 3, 9);
    ASSERT_TRUE(VoTGA::SaveData(wxS("shared.tga"), 2, 2, small.data(), false));
    VoEntity* a = Add("a");
    VoEntity* b = Add("b");
    Invoke("SetTexture", Arg(H(a)) + ", \"shared.tga\"");
    b->Image = a->Image;
    ASSERT_NE(a->Image, nullptr);
    EXPECT_EQ(a->Image->Width, 2);

    ASSERT_TRUE(VoTGA::SaveData(wxS("shared.tga"), 8, 4, large.data(), false));
    wxGetApp().ClearFileCache();
    Invoke("SetTexture", Arg(H(b)) + ", \"shared.tga\"");
    EXPECT_EQ(b->Image, a->Image); // the same registered image, read again
    EXPECT_EQ(a->Image->Width, 8);
    EXPECT_EQ(a->Image->Height, 4);
}

} // namespace
