// Damaged Cal3D model parts: each is refused before the library reads it,
// with a log line naming the file, and the rest of the model loads. The
// damage is placed by the formats' public layout: a binary part is a
// four-byte magic, a 32-bit version and its records; a string is a 32-bit
// length and that many bytes ending in a zero.

#include "ModelTestSupport.h"

#include "render/VoCalPartCheck.h"
#include "render/VoRenderImage.h"

#include <cal3d/corebone.h>
#include <cal3d/corematerial.h>
#include <cal3d/coremodel.h>
#include <cal3d/coreskeleton.h>
#include <cal3d/loader.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    ASSERT_LE(at + 4, bytes.size());
    for (int k = 0; k < 4; ++k)
        bytes[at + size_t(k)] = uint8_t(value >> (8 * k));
}

void Replace(Bytes& bytes, const std::string& from, const std::string& to)
{
    std::string text(bytes.begin(), bytes.end());
    size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    bytes.assign(text.begin(), text.end());
}

// A part hidden behind markup that one XML reading ends sooner than
// another: "<?x >" or a declaration closed by ">" ends at that ">" for the
// library's parser, so it reads `hidden`; a reading that runs such markup on
// to the next "?>" takes everything up to the comment after `hidden` as one
// construct and finds only `decoy`.
const char* const Openers[] = {"<?x >", "<?xml version=\"1.0\" >"};
std::string Wrapped(const std::string& opener, const std::string& hidden, const std::string& decoy)
{
    return opener + hidden + "<!-- ?>" + decoy + "<!-- -->";
}
const char* const OneMeshlessMesh = "<MESH VERSION=\"1100\" NUMSUBMESH=\"0\"/>";

// A bone as the XML skeleton writes it.
std::string XmlBone(int id, int parent, std::vector<int> children)
{
    std::string bone = "<BONE ID=\"" + std::to_string(id) + "\" NAME=\"b" + std::to_string(id) +
                       "\" NUMCHILDS=\"" + std::to_string(children.size()) +
                       "\"><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
                       "<LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>"
                       "<PARENTID>" +
                       std::to_string(parent) + "</PARENTID>";
    for (int child : children)
        bone += "<CHILDID>" + std::to_string(child) + "</CHILDID>";
    return bone + "</BONE>";
}
// A skeleton whose one bone names child 70000000, and a sound one of three.
const std::string HiddenSkeleton =
    "<SKELETON VERSION=\"1100\" NUMBONES=\"1\">" + XmlBone(0, -1, {70000000}) + "</SKELETON>";
const std::string DecoySkeleton = "<SKELETON VERSION=\"1100\" NUMBONES=\"3\">" + XmlBone(0, -1, {1}) +
                                  XmlBone(1, 0, {2}) + XmlBone(2, 1, {}) + "</SKELETON>";

// The standard XML mesh, its influence without ID, behind `opener`, with an
// empty mesh as the decoy.
void HideMeshWithoutInfluenceId(Bytes& b, const char* opener)
{
    Replace(b, "<INFLUENCE ID=\"0\">", "<INFLUENCE>");
    std::string text = Wrapped(opener, std::string(b.begin(), b.end()), OneMeshlessMesh);
    b.assign(text.begin(), text.end());
}

const char* const XmlDescriptor = "skeleton=hero.xsf\n"
                                  "[animation]\nfirst=walk.xaf\nsecond=run.xaf\n"
                                  "[mesh]\nbody=hero.xmf\n"
                                  "[material]\nskin=hero.xrf\n";

// What of the standard model is left: the skeleton, and the counts of
// animations, meshes and materials.
struct Left {
    bool Skeleton;
    int Animations, Meshes, Materials;
};
constexpr Left NoSkeleton{false, 0, 0, 0};
constexpr Left OneAnimation{true, 1, 1, 1};
constexpr Left NoMesh{true, 2, 0, 1};
constexpr Left NoMaterial{true, 2, 1, 0};

// Offsets in the binary parts of the standard model (one bone "root", one
// submesh of four vertices with one influence each and no maps, two faces,
// a material with the map "skin.tga").
constexpr size_t BoneNameLength = 12, BoneName = 16, BoneParent = 16 + 5 + 56, BoneChildren = BoneParent + 4;
constexpr size_t TrackBone = 16, TrackKeyframes = 20, Duration = 8;
constexpr size_t SubmeshVertices = 16, SubmeshLod = 24, SubmeshMaps = 32, FirstVertex = 36, VertexBytes = 44;
constexpr size_t FirstFace = FirstVertex + 4 * VertexBytes;
constexpr size_t MapCount = 24, MapNameLength = 28, MapName = 32;

struct Case {
    const char* What;
    bool Xml;
    const char* File;
    std::function<void(Bytes&)> Damage;
    Left Expected;
};

std::vector<Case> DamagedParts()
{
    return {
        // Binary skeleton.
        {"bone name without its zero", false, "hero.csf", [](Bytes& b) { b[BoneName + 4] = 'X'; }, NoSkeleton},
        {"bone name of 1.9 GB", false, "hero.csf", [](Bytes& b) { Put32(b, BoneNameLength, 0x73656d5b); },
         NoSkeleton},
        {"bone name of no bytes", false, "hero.csf", [](Bytes& b) { Put32(b, BoneNameLength, 0); }, NoSkeleton},
        {"bone count beyond the file", false, "hero.csf", [](Bytes& b) { Put32(b, 8, 0x7fffffff); },
         NoSkeleton},
        {"parent that is no bone", false, "hero.csf", [](Bytes& b) { Put32(b, BoneParent, 5); }, NoSkeleton},
        {"root that is its own child", false, "hero.csf",
         [](Bytes& b) {
             Put32(b, BoneChildren, 1);
             b.insert(b.end(), {0, 0, 0, 0});
         },
         NoSkeleton},
        {"child count beyond the file", false, "hero.csf", [](Bytes& b) { Put32(b, BoneChildren, 0x40000000); },
         NoSkeleton},
        {"cut skeleton", false, "hero.csf", [](Bytes& b) { b.resize(50); }, NoSkeleton},
        {"skeleton of a later version", false, "hero.csf", [](Bytes& b) { Put32(b, 4, 5000); }, NoSkeleton},
        // Binary animation.
        {"track of a bone the skeleton lacks", false, "walk.caf", [](Bytes& b) { Put32(b, TrackBone, 7); },
         OneAnimation},
        {"keyframe count beyond the file", false, "walk.caf",
         [](Bytes& b) { Put32(b, TrackKeyframes, 0x40000000); }, OneAnimation},
        {"track without keyframes", false, "walk.caf", [](Bytes& b) { Put32(b, TrackKeyframes, 0); },
         OneAnimation},
        {"negative duration", false, "walk.caf", [](Bytes& b) { Put32(b, Duration, 0xbf800000); }, OneAnimation},
        // Binary mesh.
        {"influence of a bone the skeleton lacks", false, "hero.cmf",
         [](Bytes& b) { Put32(b, FirstVertex + 36, 3); }, NoMesh},
        {"influence count beyond the file", false, "hero.cmf",
         [](Bytes& b) { Put32(b, FirstVertex + 32, 0x10000000); }, NoMesh},
        {"face of a vertex the submesh lacks", false, "hero.cmf", [](Bytes& b) { Put32(b, FirstFace + 4, 4); },
         NoMesh},
        {"vertex count beyond the file", false, "hero.cmf",
         [](Bytes& b) { Put32(b, SubmeshVertices, 0x7fffffff); }, NoMesh},
        {"a thousand texture maps", false, "hero.cmf", [](Bytes& b) { Put32(b, SubmeshMaps, 1000); }, NoMesh},
        {"level of detail dropping a vertex that collapses nowhere", false, "hero.cmf",
         [](Bytes& b) { Put32(b, SubmeshLod, 1); }, NoMesh},
        // Binary material.
        {"map name without its zero", false, "hero.crf", [](Bytes& b) { b[MapName + 8] = 'x'; }, NoMaterial},
        {"map name beyond the file", false, "hero.crf", [](Bytes& b) { Put32(b, MapNameLength, 0x7fffff00); },
         NoMaterial},
        {"map count beyond the file", false, "hero.crf", [](Bytes& b) { Put32(b, MapCount, 0x01000000); },
         NoMaterial},
        // XML forms.
        {"influence without ID", true, "hero.xmf", [](Bytes& b) { Replace(b, "<INFLUENCE ID=\"0\">", "<INFLUENCE>"); },
         NoMesh},
        {"influence of a bone the skeleton lacks", true, "hero.xmf",
         [](Bytes& b) { Replace(b, "<INFLUENCE ID=\"0\">", "<INFLUENCE ID=\"1\">"); }, NoMesh},
        {"face of a vertex the submesh lacks", true, "hero.xmf",
         [](Bytes& b) { Replace(b, "<FACE VERTEXID=\"0 1 2\"", "<FACE VERTEXID=\"0 1 9\""); }, NoMesh},
        {"submesh without NUMFACES", true, "hero.xmf", [](Bytes& b) { Replace(b, "NUMFACES=", "FACES="); },
         NoMesh},
        {"fewer vertices than counted", true, "hero.xmf",
         [](Bytes& b) { Replace(b, "NUMVERTICES=\"4\"", "NUMVERTICES=\"400000000\""); }, NoMesh},
        {"mesh that is not XML", true, "hero.xmf", [](Bytes& b) { b.resize(b.size() / 2); }, NoMesh},
        {"bone without NAME", true, "hero.xsf", [](Bytes& b) { Replace(b, "NAME=\"root\"", ""); }, NoSkeleton},
        {"bone without its translation", true, "hero.xsf",
         [](Bytes& b) { Replace(b, "<TRANSLATION>0 0 0</TRANSLATION>", ""); }, NoSkeleton},
        {"parent that is no bone", true, "hero.xsf",
         [](Bytes& b) { Replace(b, "<PARENTID>-1</PARENTID>", "<PARENTID>4</PARENTID>"); }, NoSkeleton},
        {"track without BONEID", true, "walk.xaf", [](Bytes& b) { Replace(b, "BONEID=\"0\"", ""); },
         OneAnimation},
        {"keyframe without TIME", true, "walk.xaf", [](Bytes& b) { Replace(b, "TIME=\"0\"", ""); },
         OneAnimation},
        {"animation without DURATION", true, "walk.xaf", [](Bytes& b) { Replace(b, "DURATION=\"1\"", ""); },
         OneAnimation},
        {"duration beyond the range of a float", true, "walk.xaf",
         [](Bytes& b) { Replace(b, "DURATION=\"1\"", "DURATION=\"1e39\""); }, OneAnimation},
        {"empty map", true, "hero.xrf", [](Bytes& b) { Replace(b, "<MAP>skin.tga</MAP>", "<MAP></MAP>"); },
         NoMaterial},
        {"material without NUMMAPS", true, "hero.xrf", [](Bytes& b) { Replace(b, "NUMMAPS=\"1\"", ""); },
         NoMaterial},
        // Number lists the library's stream stops in, or leaves a rest of
        // that runs into the next list.
        {"normal of 1 0 inf", true, "hero.xmf",
         [](Bytes& b) { Replace(b, "<NORM>1 0 0</NORM>", "<NORM>1 0 inf</NORM>"); }, NoMesh},
        {"position beyond the range of a float", true, "hero.xmf",
         [](Bytes& b) { Replace(b, "<POS>0 10 10</POS>", "<POS>0 1e39 10</POS>"); }, NoMesh},
        {"bone translation ending in nan", true, "hero.xsf",
         [](Bytes& b) { Replace(b, "<TRANSLATION>0 0 0</TRANSLATION>", "<TRANSLATION>0 0 nan</TRANSLATION>"); },
         NoSkeleton},
        {"keyframe rotation of a hexadecimal float", true, "walk.xaf",
         [](Bytes& b) { Replace(b, "<ROTATION>0 0 0 1</ROTATION>", "<ROTATION>0 0 0 0x1p0</ROTATION>"); },
         OneAnimation},
        {"ambient colour of 1.5", true, "hero.xrf",
         [](Bytes& b) { Replace(b, "<AMBIENT>0 0 0 255</AMBIENT>", "<AMBIENT>1.5 0 0 255</AMBIENT>"); },
         NoMaterial},
        // XML parts hidden behind markup that another parser reads on.
        {"mesh with an influence without ID behind \"<?x >\"", true, "hero.xmf",
         [](Bytes& b) { HideMeshWithoutInfluenceId(b, Openers[0]); }, NoMesh},
        {"mesh with an influence without ID behind a declaration closed by \">\"", true, "hero.xmf",
         [](Bytes& b) { HideMeshWithoutInfluenceId(b, Openers[1]); }, NoMesh},
        {"skeleton naming child 70000000 behind a declaration closed by \">\"", true, "hero.xsf",
         [](Bytes& b) {
             std::string text = Wrapped(Openers[1], HiddenSkeleton, DecoySkeleton);
             b.assign(text.begin(), text.end());
         },
         NoSkeleton},
    };
}

} // namespace

using CalPartCheck = ModelTest;

TEST_F(CalPartCheck, DamagedPartsAreRefusedByNameAndTheRestLoads)
{
    for (const Case& c : DamagedParts()) {
        SCOPED_TRACE(std::string(c.Xml ? "XML: " : "binary: ") + c.What);
        VoCalFixture fixture;
        fixture.Folder = dir->Path() + "/models/hero";
        fixture.Maps = {"skin.tga"};
        fixture.Xml = c.Xml;
        VoWriteCalModel(fixture);
        dir->Write("models/hero/hero.cfg", c.Xml ? XmlDescriptor : HeroDescriptor);
        const std::string part = std::string("models/hero/") + c.File;
        Bytes bytes = dir->Read(part);
        c.Damage(bytes);
        dir->Write(part, bytes);
        app.ClearFileCache();
        const size_t before = Logged().length();

        VoRenderImage image;
        image.LoadCal3D(wxS("models/hero/hero.cfg"));
        ASSERT_NE(image.CoreModel, nullptr);
        CalCoreModel& core = *image.CoreModel;
        EXPECT_EQ(core.getCoreSkeleton() != nullptr, c.Expected.Skeleton);
        EXPECT_EQ(core.getCoreAnimationCount(), c.Expected.Animations);
        EXPECT_EQ(core.getCoreMeshCount(), c.Expected.Meshes);
        EXPECT_EQ(core.getCoreMaterialCount(), c.Expected.Materials);
        wxString log = Logged().Mid(before);
        EXPECT_NE(log.find(wxS("Cal3D model models/hero/hero.cfg: ")), wxString::npos) << log;
        EXPECT_NE(log.find(wxString::FromUTF8(c.File) + wxS(" refused: ")), wxString::npos) << log;
    }
}

// The undamaged parts in both forms, as the library's own saver writes them,
// pass the check and load whole.
TEST_F(CalPartCheck, PartsTheLibraryWritesPass)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        const std::string folder = std::string("models/") + (xml ? "x" : "c");
        VoCalFixture fixture;
        fixture.Folder = dir->Path() + "/" + folder;
        fixture.Maps = {"skin.tga", "bump.tga"};
        fixture.Xml = xml;
        VoWriteCalModel(fixture);
        VoWriteCalRichParts(fixture.Folder, xml);
        const std::string x = xml ? ".x" : ".c";
        for (const char* file : {"hero", "rich"}) {
            VoCalPartCheck check;
            const std::string base = dir->Path() + "/" + folder + "/" + file + x;
            EXPECT_EQ(check.Check(base + "sf"), "") << file;
            EXPECT_EQ(check.Bones, file[0] == 'h' ? 1 : 2);
            EXPECT_EQ(check.Check(base + "mf"), "") << file;
            if (file[0] == 'h') {
                EXPECT_EQ(check.Check(base + "rf"), "");
                EXPECT_EQ(check.Check(dir->Path() + "/" + folder + "/walk" + x + "af"), "");
            } else {
                EXPECT_EQ(check.Check(base + "af"), "");
            }
        }
        dir->Write(folder + "/rich.cfg", "skeleton=rich" + x + "sf\n[animation]\na=rich" + x + "af\n[mesh]\na=rich" +
                                            x + "mf\n[material]\na=hero" + x + "rf\n");
        app.ClearFileCache();
        VoRenderImage image;
        image.LoadCal3D(wxString::FromUTF8(folder + "/rich.cfg"));
        ASSERT_NE(image.CoreModel, nullptr);
        ASSERT_NE(image.CoreModel->getCoreSkeleton(), nullptr);
        EXPECT_EQ(image.CoreModel->getCoreSkeleton()->getVectorCoreBone().size(), 2u);
        EXPECT_EQ(image.CoreModel->getCoreAnimationCount(), 1);
        EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 1);
        EXPECT_EQ(image.CoreModel->getCoreMaterialCount(), 1);
    }
}

// Models that crashed or exhausted the program, each a descriptor with its
// parts, as found in the field.
TEST_F(CalPartCheck, HostileModelsAreRefused)
{
    const struct {
        const char* folder;
        const char* refused;
        Left expected;
    } cases[] = {
        {"cal3d-xml-influence-without-id", "m.xmf", {true, 0, 0, 0}},
        {"cal3d-binary-name-without-nul", "m.csf", NoSkeleton},
        {"cal3d-binary-skeleton-asks-1.9GB", "m.csf", NoSkeleton},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = std::string("hostile/") + c.folder;
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(VO_SHARED_DIR) + "/fixtures/" + folder))
            dir->Write(folder + "/" + entry.path().filename().string(),
                       VoReadSharedFixture(folder + "/" + entry.path().filename().string()));
        app.ClearFileCache();
        const size_t before = Logged().length();
        VoRenderImage image;
        image.LoadCal3D(wxString::FromUTF8(folder + "/m.cfg"));
        ASSERT_NE(image.CoreModel, nullptr);
        EXPECT_EQ(image.CoreModel->getCoreSkeleton() != nullptr, c.expected.Skeleton);
        EXPECT_EQ(image.CoreModel->getCoreMeshCount(), c.expected.Meshes);
        wxString log = Logged().Mid(before);
        EXPECT_NE(log.find(wxString::FromUTF8(c.refused) + wxS(" refused: ")), wxString::npos) << log;
    }
}

// Each kind of XML part hidden behind markup that another XML reading runs on
// past it: the check reads the hidden part, as the library does, and refuses
// it; a skeleton refused so sets no bone count (a decoy's count would bound
// the bone indices of every later part). The decoys alone pass.
TEST(CalPartCheckXml, HiddenPartsAreReadAsTheLibraryReadsThem)
{
    const std::string colours = "<AMBIENT>255 255 255 255</AMBIENT><DIFFUSE>255 0 0 255</DIFFUSE>"
                                "<SPECULAR>0 0 0 255</SPECULAR><SHININESS>0</SHININESS>";
    const struct {
        const char* extension;
        std::string hidden, decoy;
    } parts[] = {
        {".xsf", HiddenSkeleton, DecoySkeleton},
        {".xaf",
         "<ANIMATION VERSION=\"1100\" DURATION=\"1\" NUMTRACKS=\"1\"><TRACK BONEID=\"70000000\" "
         "NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\"><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION>"
         "</KEYFRAME></TRACK></ANIMATION>",
         "<ANIMATION VERSION=\"1100\" DURATION=\"1\" NUMTRACKS=\"0\"/>"},
        {".xmf",
         "<MESH VERSION=\"1100\" NUMSUBMESH=\"1\"><SUBMESH NUMVERTICES=\"1\" NUMFACES=\"0\" MATERIAL=\"0\" "
         "NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"><VERTEX ID=\"0\" NUMINFLUENCES=\"1\"><POS>0 0 0</POS>"
         "<NORM>1 0 0</NORM><INFLUENCE>1</INFLUENCE></VERTEX></SUBMESH></MESH>",
         OneMeshlessMesh},
        {".xrf", "<MATERIAL VERSION=\"1100\" NUMMAPS=\"1\">" + colours + "<MAP></MAP></MATERIAL>",
         "<MATERIAL VERSION=\"1100\" NUMMAPS=\"0\">" + colours + "</MATERIAL>"},
    };
    for (const auto& part : parts) {
        SCOPED_TRACE(part.extension);
        const bool isSkeleton = part.extension == std::string(".xsf");
        VoCalPartCheck check;
        check.Bones = 2;
        EXPECT_EQ(check.CheckData(part.extension, Bytes(part.decoy.begin(), part.decoy.end())), "");
        EXPECT_EQ(check.Bones, isSkeleton ? 3 : 2);
        for (const char* opener : Openers) {
            SCOPED_TRACE(opener);
            const std::string text = Wrapped(opener, part.hidden, part.decoy);
            check.Bones = isSkeleton ? 0 : 2;
            EXPECT_NE(check.CheckData(part.extension, Bytes(text.begin(), text.end())), "");
            EXPECT_EQ(check.Bones, isSkeleton ? 0 : 2);
        }
    }
}

// Markup is scanned before the parser reads it: what every XML reading
// places alike passes; constructs that readings end at different places,
// anything left open (the parser would read past the end of the text) and
// nesting deeper than any part needs (the parser recurses per element) are
// refused without being parsed.
TEST(CalPartCheckXml, MarkupIsScannedBeforeTheParserReadsIt)
{
    const std::string colours = "<AMBIENT>255 255 255 255</AMBIENT><DIFFUSE>255 0 0 255</DIFFUSE>"
                                "<SPECULAR>0 0 0 255</SPECULAR><SHININESS>0</SHININESS>";
    auto material = [&](const std::string& before, const std::string& map, const std::string& after) {
        return before + "<MATERIAL VERSION=\"1100\" NUMMAPS=\"1\">" + colours + "<MAP>" + map + "</MAP>" + after +
               "</MATERIAL>\n";
    };
    std::string deep;
    for (int k = 0; k < 100000; ++k)
        deep += "<a>";
    const struct {
        const char* what;
        std::string text;
        bool passes;
    } cases[] = {
        {"plain", material("", "skin.tga", ""), true},
        {"declaration, document type, comments and references",
         material("<?xml version='1.0' encoding=\"UTF-8\"?>\r\n<!DOCTYPE MATERIAL>\r\n<!-- a > b -->",
                  "s&amp;k&#105;&#x6e;.tga", "<!-- -- ?> -->"),
         true},
        {"declaration closed by \">\"", material("<?xml version=\"1.0\" >", "skin.tga", ""), false},
        {"declaration not first", material("<!-- -->\n<?xml version=\"1.0\"?>", "skin.tga", ""), false},
        {"processing instructions", material("<?x a='?'?>\n<?xml-stylesheet href=\"m.xsl\"?>", "skin.tga", "<?x ?>"),
         true},
        {"document type with an external identifier",
         material("<!DOCTYPE MATERIAL PUBLIC \"-//a//b\" \"c.dtd\">", "skin.tga", ""), true},
        {"references with leading zeros", material("", "&#0000000000105;&#x0000000069;.tga", ""), true},
        {"instruction ended by \">\"", material("", "skin.tga", "<?x a>b?>"), false},
        {"instruction left open", material("", "skin.tga", "") + "<?x ", false},
        {"instruction without a name", material("", "skin.tga", "<? ?>"), false},
        {"style sheet with a value the parser reads on", material("<?xml-stylesheet a=\"b version='c\"?>", "skin.tga", ""),
         false},
        {"document type literal holding \">\"", material("<!DOCTYPE MATERIAL SYSTEM \"a>b\">", "skin.tga", ""),
         false},
        {"document type literal left open", material("<!DOCTYPE MATERIAL SYSTEM \"a", "skin.tga", ""), false},
        {"reference of eight significant digits", material("", "&#00012345678;", ""), false},
        {"character data", material("", "<![CDATA[skin.tga]]>", ""), false},
        {"document type with a subset", material("<!DOCTYPE MATERIAL [<!ENTITY e \"x\">]>", "skin.tga", ""),
         false},
        {"comment left open", material("", "skin.tga", "") + "<!-- ", false},
        {"value left open", "<MATERIAL VERSION=\"1100", false},
        {"value without quotes", material("", "skin.tga", "<MAP x=1>a</MAP>"), false},
        {"reference that runs on", material("", "skin.tga", "<MAP x=\"&#x1\">a</MAP>"), false},
        {"zero byte", material("", std::string("sk\0in.tga", 9), ""), false},
        {"end tag of another element", material("", "skin.tga</map><MAP>", ""), false},
        {"text after the part", material("", "skin.tga", "") + "more", false},
        {"100000 elements deep", material("", deep, ""), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoCalPartCheck check;
        const std::string why = check.CheckData(".XRF", Bytes(c.text.begin(), c.text.end()));
        EXPECT_EQ(why.empty(), c.passes) << why;
    }
}

namespace {

// A token in a list of floats (a bone's translation) and in a list of
// integers (a material's colour); whether each list passes, by what a C++
// stream's ">>" reads (tried token by token); and the value the library
// then holds.
struct Token {
    const char* text;
    bool asFloat;
    bool asInt;
    float value;
};
const Token Tokens[] = {
    {"7", true, true, 7.0f},
    {"-1", true, true, -1.0f},
    {"+1", true, true, 1.0f},
    {"00012", true, true, 12.0f},
    {"-0", true, true, -0.0f},
    {"1.5", true, false, 1.5f},
    {"1E-2", true, false, 0.01f},
    {".5", true, false, 0.5f},
    {"5.", true, false, 5.0f},
    {"3.4e38", true, false, 3.4e38f},
    {"1e-46", true, false, 0.0f},
    {"2147483648", true, false, 2147483648.0f},
    {"inf", false, false, 0},
    {"-inf", false, false, 0},
    {"nan", false, false, 0},
    {"INFINITY", false, false, 0},
    {"0x1p3", false, false, 0},
    {"0x10", false, false, 0},
    {"1e39", false, false, 0},
    {"-1e39", false, false, 0},
    {"1e", false, false, 0},
    {"1e+", false, false, 0},
    {".", false, false, 0},
    {"-", false, false, 0},
    {"--1", false, false, 0},
    {"1f", false, false, 0},
    {"1,5", false, false, 0},
    {"1.5.3", false, false, 0},
    {"1-2", false, false, 0},
};

std::string TwoBones(const std::string& translation)
{
    std::string bones = XmlBone(0, -1, {1}) + XmlBone(1, 0, {});
    const std::string plain = "<TRANSLATION>0 0 0</TRANSLATION>";
    bones.replace(bones.find(plain), plain.size(), "<TRANSLATION>" + translation + "</TRANSLATION>");
    return "<SKELETON VERSION=\"1100\" NUMBONES=\"2\">" + bones + "</SKELETON>";
}

std::string Coloured(const std::string& ambient)
{
    return "<MATERIAL VERSION=\"1100\" NUMMAPS=\"0\"><AMBIENT>" + ambient +
           "</AMBIENT><DIFFUSE>1 2 3 4</DIFFUSE><SPECULAR>5 6 7 8</SPECULAR><SHININESS>0</SHININESS></MATERIAL>";
}

} // namespace

// A number list passes only when the library's stream reads it whole: a token
// the stream stops at, or a rest it leaves, would give every later list of
// the part other numbers. What passes, the library reads as the number
// written, and the lists after it as written.
TEST_F(CalPartCheck, NumberListsPassAsTheLibraryStreamReadsThem)
{
    for (const Token& token : Tokens) {
        SCOPED_TRACE(token.text);
        const std::string skeleton = TwoBones(std::string("0 0 ") + token.text);
        const std::string material = Coloured(std::string(token.text) + " 0 0 255");
        VoCalPartCheck check;
        EXPECT_EQ(check.CheckData(".xsf", Bytes(skeleton.begin(), skeleton.end())).empty(), token.asFloat);
        EXPECT_EQ(check.CheckData(".xrf", Bytes(material.begin(), material.end())).empty(), token.asInt);

        if (token.asFloat) {
            dir->Write("t.xsf", skeleton);
            CalCoreSkeletonPtr read = CalLoader::loadCoreSkeleton(dir->Path() + "/t.xsf");
            ASSERT_TRUE(read);
            EXPECT_EQ(read->getCoreBone(0)->getTranslation().z, token.value);
            EXPECT_EQ(read->getCoreBone(0)->getRotation().w, 1.0f);
            EXPECT_EQ(read->getCoreBone(1)->getRotationBoneSpace().w, 1.0f);
        }
        if (token.asInt) {
            dir->Write("t.xrf", material);
            CalCoreMaterialPtr read = CalLoader::loadCoreMaterial(dir->Path() + "/t.xrf");
            ASSERT_TRUE(read);
            EXPECT_EQ(read->getAmbientColor().red, static_cast<unsigned char>(int(token.value)));
            EXPECT_EQ(read->getDiffuseColor().alpha, 4);
            EXPECT_EQ(read->getSpecularColor().red, 5);
        }
    }
}

// Well-formed markup the library reads passes: a document type with an
// external identifier, processing instructions after the declaration and
// between elements, and character references with leading zeros, which the
// library keeps as text. Each part is first loaded by the library alone.
TEST_F(CalPartCheck, WellFormedMarkupTheLibraryReadsPasses)
{
    const struct {
        const char* what;
        const char* file;
        std::function<void(Bytes&)> change;
    } cases[] = {
        {"document type with a system identifier", "hero.xsf",
         [](Bytes& b) { Replace(b, "<SKELETON", "<!DOCTYPE SKELETON SYSTEM \"cal3d.dtd\">\n<SKELETON"); }},
        {"document type with a public identifier", "hero.xsf",
         [](Bytes& b) { Replace(b, "<SKELETON", "<!DOCTYPE SKELETON PUBLIC \"-//m//x\" 'c[1].dtd'><SKELETON"); }},
        {"style sheet after the declaration", "hero.xmf",
         [](Bytes& b) {
             Replace(b, "<MESH", "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/xsl\" href=\"m.xsl\"?>\n<MESH");
         }},
        {"instructions between elements", "walk.xaf",
         [](Bytes& b) {
             Replace(b, "<TRACK", "<?editor keep='a b' ?><TRACK");
             Replace(b, "</ROTATION>", "</ROTATION><?x?>");
         }},
        {"decimal reference with leading zeros", "hero.xrf",
         [](Bytes& b) { Replace(b, "<MAP>skin.tga", "<MAP>sk&#00000105;n.tga"); }},
        {"hexadecimal reference with leading zeros", "hero.xsf",
         [](Bytes& b) { Replace(b, "NAME=\"root\"", "NAME=\"r&#x0000006F;ot\""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoCalFixture fixture;
        fixture.Folder = dir->Path() + "/models/hero";
        fixture.Maps = {"skin.tga"};
        fixture.Xml = true;
        VoWriteCalModel(fixture);
        dir->Write("models/hero/hero.cfg", XmlDescriptor);
        const std::string part = std::string("models/hero/") + c.file;
        Bytes bytes = dir->Read(part);
        c.change(bytes);
        dir->Write(part, bytes);
        VoCalPartCounts read;
        ASSERT_TRUE(VoCalLibraryCounts(dir->Path() + "/" + part, nullptr, read));
        app.ClearFileCache();
        const size_t before = Logged().length();

        VoRenderImage image;
        image.LoadCal3D(wxS("models/hero/hero.cfg"));
        ASSERT_NE(image.CoreModel, nullptr);
        EXPECT_NE(image.CoreModel->getCoreSkeleton(), nullptr);
        EXPECT_EQ(image.CoreModel->getCoreAnimationCount(), 2);
        EXPECT_EQ(image.CoreModel->getCoreMeshCount(), 1);
        EXPECT_EQ(image.CoreModel->getCoreMaterialCount(), 1);
        wxString log = Logged().Mid(before);
        EXPECT_EQ(log.find(wxS(" refused: ")), wxString::npos) << log;
    }
}

// The duration of an XML animation is judged as the library holds it, the
// text read with atof into a float: what passes, the library loads with
// that duration; what is refused, it refuses or holds as no positive
// number.
TEST_F(CalPartCheck, AnimationDurationIsJudgedAsTheLibraryHoldsIt)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* text;
        bool passes;
        bool loads;
        float held;
    } cases[] = {
        {"1", true, true, 1.0f},
        {"0.25", true, true, 0.25f},
        {"3.4e38", true, true, 3.4e38f},
        {"3.4028235e38", true, true, std::numeric_limits<float>::max()},
        {"1e-40", true, true, 1e-40f},
        {"0x1p3", true, true, 8.0f},
        {"3.4028236e38", false, true, inf},
        {"1e39", false, true, inf},
        {"1e300", false, true, inf},
        {"inf", false, true, inf},
        {"nan", false, true, nan},
        {"1e-46", false, false, 0.0f},
        {"0", false, false, 0.0f},
        {"-1e39", false, false, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string part = std::string("<ANIMATION VERSION=\"1100\" DURATION=\"") + c.text +
                                 "\" NUMTRACKS=\"1\"><TRACK BONEID=\"0\" NUMKEYFRAMES=\"1\"><KEYFRAME TIME=\"0\">"
                                 "<TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>"
                                 "</ANIMATION>";
        VoCalPartCheck check;
        check.Bones = 1;
        const std::string why = check.CheckData(".xaf", Bytes(part.begin(), part.end()));
        EXPECT_EQ(why.empty(), c.passes) << why;
        if (c.passes) {
            EXPECT_EQ(check.Walked.Duration, c.held);
        }

        dir->Write("t.xaf", part);
        VoCalPartCounts read;
        ASSERT_EQ(VoCalLibraryCounts(dir->Path() + "/t.xaf", nullptr, read), c.loads);
        if (c.loads && std::isnan(c.held)) {
            EXPECT_TRUE(std::isnan(read.Duration)) << read.Duration;
        } else if (c.loads) {
            EXPECT_EQ(read.Duration, c.held);
        }
    }
}

// What the check walks of each part the library's saver writes is what the
// library reads of it.
TEST_F(CalPartCheck, WalkedCountsAreThoseTheLibraryReads)
{
    for (bool xml : {false, true}) {
        SCOPED_TRACE(xml ? "XML" : "binary");
        VoCalFixture fixture;
        fixture.Folder = dir->Path() + "/parts";
        fixture.Maps = {"skin.tga", "bump.tga"};
        fixture.Xml = xml;
        VoWriteCalModel(fixture);
        VoWriteCalRichParts(fixture.Folder, xml);
        const std::string x = xml ? ".x" : ".c";
        VoCalPartCheck check;
        for (const std::string& file : {"rich" + x + "sf", "rich" + x + "af", "rich" + x + "mf", "hero" + x + "mf",
                                       "walk" + x + "af", "hero" + x + "rf"}) {
            SCOPED_TRACE(file);
            const std::string path = fixture.Folder + "/" + file;
            ASSERT_EQ(check.Check(path), "");
            VoCalPartCounts read;
            ASSERT_TRUE(VoCalLibraryCounts(path, nullptr, read));
            EXPECT_TRUE(read == check.Walked);
            EXPECT_NE(read, VoCalPartCounts());
        }
    }
}
