// Writes the fuzz targets' seed corpora with the engine's own writers and
// the tests' file builders: fuzz_seeds <source folder>. Each seed is small;
// the files are kept in the repository, so this runs only when a format
// changes.
#include "ImageTestSupport.h"
#include "LevelTestSupport.h"
#include "ModelFixtures.h"
#include "SoundTestData.h"
#include "VideoTestEncoder.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "entities/VoProperty.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoDDSFile.h"
#include "render/VoLight.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The absolute source folder, set by main before any seed is written.
fs::path g_root;

// `name` is "target/file": the part before the first '/' becomes a folder under
// <folder>/fuzz/corpus. For example, ("engine/shell", "pack_fuzz/two-entries") writes
// g_root/engine/shell/fuzz/corpus/pack_fuzz/two-entries. An existing seed is overwritten.
void Seed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes)
{
    fs::path dir = g_root / folder / "fuzz" / "corpus" / name.substr(0, name.find('/'));
    fs::create_directories(dir);
    std::ofstream out(dir / name.substr(name.find('/') + 1), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void Seed(const std::string& folder, const std::string& name, const std::string& text)
{
    Seed(folder, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Puts the leading bytes a fuzz target reads before the record, such as the version byte, in front
// of `rest`.
std::vector<uint8_t> Prefixed(std::vector<uint8_t> head, const std::vector<uint8_t>& rest)
{
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
}

// A missing file gives an empty vector, which Seed still writes as an empty seed.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The version byte of the record targets for the newest file version.
constexpr uint8_t Newest = VoLevel::NewestFileVersion - 1;

// Grey level (x*40 + y*20) & 0xFF, copied into three channels under an opaque top byte; for
// example, x=1, y=1 gives 60 = 0x3C and so 0xFF3C3C3C.
uint32_t Grey(int x, int y)
{
    return 0xFF000000u | uint32_t((x * 40 + y * 20) & 0xFF) * 0x010101u;
}

void ShellSeeds()
{
    Seed("engine/shell", "pack_fuzz/two-entries",
         ResourcePack({{"texts\\a.txt", Bytes{'h', 'i'}}, {"images/b.bin", Ramp(40)}}));
    // A language file: flag, index (identifier, offset, byte length), texts.
    VoWriter lang;
    const std::vector<std::pair<std::string, std::u16string>> texts = {
        {"NAME", u"Ada"}, {"HELLO", u"Hi #iNAME##nbye"}, {"LOOP", u"#iLOOP#"}};
    // The texts start after the 5-byte head (flag and count) and the whole index. Each index entry
    // is 4 + id length + 4 + 4 bytes, so NAME, HELLO and LOOP take 16, 17 and 16 bytes, and the
    // first text starts at 54.
    uint32_t offset = 5;
    for (const auto& [id, text] : texts)
        offset += 12 + uint32_t(id.size());
    lang.U8(0);
    lang.U32(uint32_t(texts.size()));
    for (const auto& [id, text] : texts) {
        lang.U32(uint32_t(id.size()));
        lang.Raw(id.data(), id.size());
        lang.U32(offset);
        // Lengths are in bytes, two per UTF-16 unit: "Ada" is 6 bytes, so HELLO starts at 60.
        lang.U32(uint32_t(text.size() * 2));
        offset += uint32_t(text.size() * 2);
    }
    // The texts follow the index, in the same order as their entries.
    for (const auto& [id, text] : texts)
        for (char16_t c : text)
            lang.U16(c);
    Seed("engine/shell", "language_fuzz/three-texts", lang.Bytes());
    Seed("engine/shell", "settings_fuzz/settings",
         "LogInRelease=1\nAssertToFile=1\nAppVersion=1.5\nStartX=10\nSizeX=1024\nSizeY=768\n"
         "AppTitle=Game\nResizeFrom800=1\nEnableTraceScriptDebug=1\n[Other]\nKey=1\n");
}

void LevelSeeds()
{
    VoApp& app = wxGetApp();
    VoLevel& level = *app.Game->Level;
    // The default configuration is written to the working directory and read back as the seed.
    app.Game->SaveConfig(wxS("Game.cnf"));
    Seed("engine/level", "game_config_fuzz/defaults", ReadFile("Game.cnf"));

    // The level is emptied so that the saved level holds only the three entities made here.
    level.ClearLevel();
    VoRenderImage* image = AddPixelImage(level, wxS("images/grey.tga"), 4, 2, Grey);
    // One entity of each kind, all sharing the one image, each with an integer property "count".
    for (int kind : {VoEntityKindPlain, VoEntityKindAnimate, VoEntityKindInterface}) {
        VoEntity* entity = level.CreateEntityFromFile(kind, nullptr, 0);
        entity->Image = image;
        entity->ImageId = image->ImageId;
        entity->Name = wxS("thing");
        auto count = std::make_unique<VoPropertyInt>();
        count->Name = wxS("count");
        count->AddInt(3);
        entity->Properties[count->Name] = std::move(count);
    }
    level.AddToSelector(wxS("all"), 1);
    // The same level is seeded twice: as a packed level file and as the bare payload that
    // WriteLevel produces.
    Seed("engine/level", "level_file_fuzz/three-entities", SavePackedLevel(level));
    VoWriter payload;
    level.WriteLevel(payload);
    Seed("engine/level", "level_payload_fuzz/three-entities", payload.Bytes());

    // Two empty levels: the newest version with a script name, and version 12 without one.
    VoWriter empty;
    WriteSettings(empty, VoLevel::NewestFileVersion);
    WriteEmptyTail(empty, VoLevel::NewestFileVersion, "scripts/level.amx");
    Seed("engine/level", "level_payload_fuzz/empty", empty.Bytes());
    VoWriter old;
    WriteSettings(old, 12);
    WriteEmptyTail(old, 12);
    Seed("engine/level", "level_payload_fuzz/empty-version-12", old.Bytes());
    // The level is emptied again, so later seeds do not pick up these entities.
    level.ClearLevel();

    Seed("engine/level", "font_list_fuzz/one-font", "Version=1\nFont1=small.fnt\nFont2=missing.fnt\n");
    Seed("engine/level", "font_fuzz/fixed",
         "Name=Fixed\nHeight=8\nWidth=8\nProportional=0\n[page.tga]\nStartChar=32\n");
    Seed("engine/level", "font_fuzz/listed",
         "Version=2\nName=Prop\nHeight=4\nWidth=4\nYSpacing=1\n[page.tga]\nReadOnlyFromList=1\n"
         "Char0=41\nChar3=7a\n");

    VoTestVideo video;
    video.Width = 16;
    video.Height = 16;
    video.Frames = 2;
    const std::vector<uint8_t> stream = EncodeTestVideo(video);
    // The same encoded video is wrapped once as an MPEG-1 and once as an MPEG-2 program stream.
    // Each gets one leading byte, 13 or 0, before the stream.
    for (bool mpeg2 : {false, true}) {
        VoTestProgramStream program;
        program.Pack(mpeg2, mpeg2 ? 2 : 0);
        program.Other(0xBB, {0x80, 0x01, 0x01, 0x04, 0xE1, 0xFF});
        program.Video(stream, mpeg2, 3600, mpeg2 ? 1800 : 0);
        program.Other(0xC0, {1, 2, 3});
        program.End();
        Seed("engine/level", std::string("movie_demux_fuzz/") + (mpeg2 ? "mpeg2" : "mpeg1"),
             Prefixed({uint8_t(mpeg2 ? 0 : 13)}, program.Bytes));
    }
}

void EntitySeeds()
{
    VoLevel& level = *wxGetApp().Game->Level;
    // Records are saved in the newest layout, matching the Newest version byte that Prefixed puts
    // before them.
    level.FileVersion = VoLevel::NewestFileVersion;
    for (uint8_t kind : {VoEntityKindPlain, VoEntityKindAnimate, VoEntityKindInterface}) {
        VoEntity* entity = level.CreateEntityFromFile(kind, nullptr, 7);
        entity->Name = wxS("door");
        entity->Texture = wxS("images/door.tga");
        auto names = std::make_unique<VoPropertyString>();
        names->Name = wxS("names");
        names->AddString(wxS("a"));
        entity->Properties[names->Name] = std::move(names);
        VoWriter out;
        entity->Save(out);
        Seed("engine/entities", "entity_record_fuzz/kind-" + std::to_string(kind),
             Prefixed({Newest, kind}, out.Bytes()));
        // Each entity is cleared before the next kind is made, so each seed holds one record.
        level.ClearLevel();
    }

    VoPropertyMap properties;
    auto number = std::make_unique<VoPropertyInt>();
    number->Name = wxS("n");
    number->AddInt(-5);
    number->AddInt(7);
    properties[number->Name] = std::move(number);
    auto real = std::make_unique<VoPropertyFloat>();
    real->Name = wxS("f");
    real->AddFloat(0.5);
    properties[real->Name] = std::move(real);
    auto text = std::make_unique<VoPropertyString>();
    text->Name = wxS("s");
    text->AddString(wxS("x\u00e4"));
    properties[text->Name] = std::move(text);
    auto link = std::make_unique<VoPropertyEntity>();
    link->Name = wxS("e");
    properties[link->Name] = std::move(link);
    VoWriter records;
    // The four property records are written back to back, in the map's order, under a single
    // version byte.
    for (const auto& [name, property] : properties)
        property->Save(records);
    Seed("engine/entities", "property_record_fuzz/four-types", Prefixed({Newest}, records.Bytes()));

    VoLight light;
    light.Type = 2;
    light.SpotCutoff = 30.0f;
    VoWriter lightRecord;
    light.Save(lightRecord);
    Seed("engine/entities", "light_record_fuzz/spot", Prefixed({Newest}, lightRecord.Bytes()));

    Seed("engine/entities", "anim_file_fuzz/old-layout",
         "Images=2\nImage0=hero.tga\nImage1=Hero\\hero.tga\nSequences=1\nSequence0_Name=Walk North\n"
         "Sequence0_Type=LOOPED\nSequence0_Frames=2\nSequence0_Frame0=0, 0.25, 40, 0, 1, 1, 0, 1, 0\n"
         "Sequence0_Frame1=1, 0.5, 0, -8, 2, 0.5, 45, 0, 1,  hero.tga \n");
    Seed("engine/entities", "anim_file_fuzz/grouped-layout",
         "Version=2\n[Images]\nImage0=hero.tga\n[Run]\nType=PINGPONG\nHotPosX=5\n[Run/Frame0]\n"
         "Image=0\nDuration=0.5\nShiftX=10\nScaleX=1.5\nRotation=90\nFlipY=1\nMaskFile=hero.tga\n");
}

void RenderSeeds()
{
    VoLevel& level = *wxGetApp().Game->Level;
    level.FileVersion = VoLevel::NewestFileVersion;
    // An unnamed image holding its own pixels gives the first record.
    VoRenderImage* image = AddPixelImage(level, wxString(), 2, 2, Grey);
    VoWriter record;
    image->Save(record);
    Seed("engine/render", "image_record_fuzz/pixels", Prefixed({Newest}, record.Bytes()));
    // Without pixels and with a file name, the second record refers to an image file instead of
    // carrying pixels.
    image->ReleasePixels();
    image->DataSize = 0;
    image->Name = wxS("images/missing.tga");
    VoWriter named;
    image->Save(named);
    Seed("engine/render", "image_record_fuzz/named", Prefixed({Newest}, named.Bytes()));
    level.ClearLevel();

    TgaFile tga;
    tga.width = 3;
    tga.height = 2;
    tga.data = Ramp(18, 1);
    Seed("engine/render", "tga_fuzz/rgb-3x2", tga.Build());
    TgaFile rle;
    rle.imageType = 10;
    rle.depth = 32;
    rle.descriptor = 0x28;
    rle.width = 4;
    rle.height = 1;
    rle.data = {0x83, 1, 2, 3, 4};
    Seed("engine/render", "tga_fuzz/rle-4x1", rle.Build());
    TgaFile grey;
    grey.imageType = 3;
    grey.depth = 8;
    grey.width = 2;
    grey.height = 2;
    grey.data = {0, 80, 160, 240};
    Seed("engine/render", "tga_fuzz/grey-2x2", grey.Build());
    Seed("engine/render", "tga_fuzz/raw-record", RawImageRecord(2, 2, 2, 2, 2, 0x80E1, Ramp(16)));

    DdsFile rgba;
    rgba.data = Ramp(64);
    DdsFile dxt1;
    dxt1.width = 8;
    dxt1.height = 4;
    dxt1.pfFlags = 0x4;
    dxt1.fourCC = 0x31545844;  // "DXT1"
    dxt1.data = Ramp(16);
    DdsFile mipmapped;
    mipmapped.mipMapCount = 3;
    // Three mipmap levels, each a quarter of the one before: 64 + 16 + 4 = 84 bytes.
    mipmapped.data = Ramp(64 + 16 + 4);
    // Both DDS targets get the same three files.
    for (const char* target : {"dds_fuzz", "dds_flip_fuzz"}) {
        Seed("engine/render", std::string(target) + "/rgba-4x4", rgba.Build());
        Seed("engine/render", std::string(target) + "/dxt1-8x4", dxt1.Build());
        Seed("engine/render", std::string(target) + "/mipmaps", mipmapped.Build());
    }

    Seed("engine/render", "atlas_fuzz/sub-image",
         "ImageName=images/atlas.tga\nStartPosX=8\nStartPosY=4\nWidth=16\nHeight=8\n"
         "MaskName=images/atlas.tga\nCompressed=0\nMaskObject=0\n");
}

void ModelSeeds()
{
    // Each model is written in binary ("c") and in XML ("x"). Target names join the two, as in
    // cal3d_xmf_fuzz.
    for (bool xml : {false, true}) {
        const std::string x = xml ? "x" : "c";
        VoCalFixture fixture;
        fixture.Folder = "seeds";
        fixture.Maps = {"tex.tga"};
        fixture.Xml = xml;
        VoWriteCalModel(fixture);
        VoWriteCalRichParts("seeds", xml);
        for (const char* kind : {"sf", "mf", "rf", "af"}) {
            const std::string target = "cal3d_" + x + kind + "_fuzz/";
            // Kinds beginning with 'a' read the animation file walk.<ext>; the others read
            // hero.<ext>.
            const std::string hero = kind[0] == 'a' ? "walk." : "hero.";
            Seed("engine/render", target + "hero", ReadFile("seeds/" + hero + x + kind));
            // No "rich" seed is read for the 'r' kinds.
            if (kind[0] != 'r')
                Seed("engine/render", target + "rich", ReadFile("seeds/rich." + x + kind));
        }
    }
    Seed("engine/render", "cal3d_cfg_fuzz/both-forms",
         "scale=2\nskeleton=rich.xsf\n[animation]\na=walk.caf\nb=rich.xaf\n[mesh]\na=m.cmf\nb=rich.xmf\n"
         "[material]\na=m.crf\nb=m.xrf\n");

    Vo3dsFixture scene;
    scene.Points = {{0, 0, 0}, {2, 0, 0}, {2, 4, 6}};
    scene.Camera = scene.Light = scene.Dummy = true;
    // The scene is written into the seeds folder and read back as the seed.
    VoWrite3ds("seeds/scene.3ds", scene);
    Seed("engine/render", "scene_3ds_fuzz/camera-light-dummy", ReadFile("seeds/scene.3ds"));
    Vo3dsFixture bare;
    bare.Points = {{-1, -1, -1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, 0, 1}};
    bare.SecondNode = true;
    VoWrite3ds("seeds/bare.3ds", bare);
    Seed("engine/render", "scene_3ds_fuzz/two-nodes", ReadFile("seeds/bare.3ds"));
}

void SoundSeeds()
{
    FsbSample sample;
    // Four 16-bit samples, stored little-endian.
    sample.Data = Le16Bytes({0, 1000, -1000, 0});
    sample.Frames = 4;
    // The same sample in bank files of each version, the last one also with its headers flag set.
    Seed("sound", "sound_bank_fuzz/version3", MakeFsb({sample, sample}));
    Seed("sound", "sound_bank_fuzz/version2", MakeFsb({sample}, FsbVersion::V2));
    Seed("sound", "sound_bank_fuzz/version3.0", MakeFsb({sample, sample}, FsbVersion::V3_0));
    Seed("sound", "sound_bank_fuzz/basic-headers", MakeFsb({sample, sample}, FsbVersion::V3_1, true));
}

void ScriptSeeds()
{
    // Compiled scripts are copied unchanged from the shared fixtures folder.
    for (const char* name : {"missing.d1.amx", "debug.d1.amx", "sleep.d1.amx"})
        Seed("engine/script", std::string("script_load_fuzz/") + name,
             ReadFile(std::string(VO_SHARED_DIR) + "/fixtures/pawn/" + name));
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is taken; anything else prints the usage and exits with 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <source folder>\n");
        return 2;
    }
    // Made absolute so that seed paths stay correct whatever the working directory, where Game.cnf
    // and seeds/ are written.
    g_root = fs::absolute(argv[1]);
    // Must come before the seed functions, which use wxGetApp() and its game.
    VoFuzzStart(false);
    ShellSeeds();
    // LevelSeeds leaves the level empty; the entity and render seeds set the file version
    // themselves.
    LevelSeeds();
    EntitySeeds();
    RenderSeeds();
    ModelSeeds();
    SoundSeeds();
    ScriptSeeds();
    return 0;
}
