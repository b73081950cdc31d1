/*
 * Tests that read and write level files through VoLevel. They cover old file versions, damaged,
 * cut and oversized input, a full save-and-load round trip, image pixels and mirrored tile masks,
 * loading screens, tile counters, level path naming, the inflation limit, unknown property types
 * and runs of zeros. Most tests build the raw bytes with VoWriter, WriteSettings and
 * WriteEmptyTail, then deflate them and feed them back through LoadLevelData. Others save the live
 * level and load the packed result again. The memory test reads the process's peak resident size
 * from /proc/self/status around a load.
 */
#include "LevelTestSupport.h"

#include "entities/VoCamera.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>
#include <wx/mstream.h>
#include <wx/zstream.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// The bytes of `head`, then zeros up to `length` bytes in all; counts what
// was taken from it.
class ZeroTailStream : public wxInputStream {
public:
    // m_length is the total the stream yields, head included; anything past the head reads as
    // zeros.
    ZeroTailStream(std::vector<uint8_t> head, uint64_t length) : m_head(std::move(head)), m_length(length) {}
    // Public so tests can see how far the reader got before it gave up.
    uint64_t Taken = 0;

protected:
    // Zero-fills the whole chunk first, then copies the part of the head that falls inside it.
    // Example: a 10-byte head with Taken 8 and size 4 gives n = 4; all 4 bytes are zeroed, then
    // head[8] and head[9] are copied over the first two.
    size_t OnSysRead(void* buffer, size_t size) override
    {
        // Taken never exceeds m_length because each read adds at most the remainder, so the
        // subtraction cannot wrap.
        const size_t n = size_t(std::min<uint64_t>(size, m_length - Taken));
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, n);
        if (Taken < m_head.size())
            std::memcpy(out, m_head.data() + Taken, std::min<uint64_t>(n, m_head.size() - Taken));
        Taken += n;
        // Once all length bytes are handed out, a zero-byte read reports end of stream through
        // m_lasterror, so the reader stops.
        if (n == 0)
            m_lasterror = wxSTREAM_EOF;
        return n;
    }

private:
    std::vector<uint8_t> m_head;
    uint64_t m_length;
};

// The largest resident size the process has had, in bytes.
// A field of /proc/self/status ("VmRSS", "VmHWM") in bytes, 0 when absent.
uint64_t StatusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Matches only at the start of the line and includes the colon, so "VmHWM" cannot match a
        // longer field name. The kernel gives the value in kB: stoull skips the leading spaces and
        // stops at " kB". For example "VmHWM:   20480 kB" gives 20480 * 1024 = 20971520.
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
    // Without /proc (or without the field) both the base and the peak read 0, so the growth reads
    // as 0.
    return 0;
}

// The high-water mark started afresh here (it is then the resident memory
// now): the growth of what follows is the mark minus this. Where the mark
// cannot be reset, the earlier mark is the base, which never reads more
// growth than there was.
uint64_t ResidentFromHere()
{
    // A temporary ofstream; if clear_refs cannot be opened, nothing is written and no error is
    // raised.
    std::ofstream("/proc/self/clear_refs") << "5";
    return StatusBytes("VmHWM");
}

uint64_t ResidentGrowthSince(uint64_t resident)
{
    const uint64_t peak = StatusBytes("VmHWM");
    // Clamped so that a peak below the base reads as no growth instead of wrapping to a huge
    // unsigned value.
    return peak > resident ? peak - resident : 0;
}

// Packs the bytes and reads them back through an auto-detecting zlib stream, the same path a
// packed file takes. The default name lets tests check that LevelFile is set.
void Load(const std::vector<uint8_t>& bytes, const wxString& name = "levels/test.lvl")
{
    std::vector<uint8_t> packed = Deflate(bytes);
    wxMemoryInputStream memory(packed.data(), packed.size());
    wxZlibInputStream zlib(memory, wxZLIB_AUTO);
    TestLevel().LoadLevelData(zlib, name);
}

std::vector<uint8_t> Save()
{
    return SavePackedLevel();
}

void LoadPacked(const std::vector<uint8_t>& packed)
{
    LoadPackedLevel(packed, "levels/round.lvl");
}

} // namespace

// Each version writes only the fields it has. In the table, music appears from version 10, the
// distance factor from 11, the z mode from 15 and the image-data flag from 25. Earlier versions
// must leave the values shown: empty music, 40.0f, 0 and 0.
TEST(LevelFile, OlderVersionsReadTheFieldsTheyHave)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    struct Case {
        int version;
        const char* music;
        float distance;
        int zMode;
        uint8_t saveImages;
    } cases[] = {
        {9, "", 40.0f, 0, 0},
        {10, "music.ogg", 40.0f, 0, 0},
        {11, "music.ogg", 12.5f, 0, 0},
        {15, "music.ogg", 12.5f, 3, 0},
        {16, "music.ogg", 12.5f, 3, 0},
        {24, "music.ogg", 12.5f, 3, 0},
        {25, "music.ogg", 12.5f, 3, 1},
        {26, "music.ogg", 12.5f, 3, 1},
    };
    for (const Case& c : cases) {
        VoWriter out;
        WriteSettings(out, c.version);
        WriteEmptyTail(out, c.version);
        Load(out.Bytes());
        // Placed after Load, so only the expectations below carry the version in their failure
        // messages.
        SCOPED_TRACE(c.version);
        EXPECT_EQ(level.FileVersion, c.version);
        EXPECT_EQ(level.MusicFile, c.music);
        EXPECT_EQ(level.DistanceFactor, c.distance);
        EXPECT_EQ(level.ZMode, c.zMode);
        EXPECT_EQ(level.SaveImageData, c.saveImages);
        EXPECT_EQ(level.NextLevel, "next");
        // Fields that WriteSettings and WriteEmptyTail write for every version, so every case must
        // read them.
        EXPECT_EQ(level.HeaderValues, (std::array<int32_t, 4>{1, 2, 3, 4}));
        EXPECT_EQ(level.ClearColour, (std::array<uint8_t, 3>{10, 20, 30}));
        EXPECT_EQ(level.Running, 1);
        EXPECT_EQ(level.TimeOut, 30);
        EXPECT_EQ(level.FadeIn, 2);
        EXPECT_EQ(level.FadeOut, 3);
        EXPECT_EQ(level.LevelFile, "levels/test.lvl");
    }
}

TEST(LevelFile, EightBitStringsOfOldFiles)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // A null expected value means the input string itself is expected back. Valid UTF-8 is kept, a
    // byte sequence that is not UTF-8 becomes empty, and a 3000-character name is not shortened.
    struct Case { int version; std::string next; const char* expected; } cases[] = {
        {15, "caf\xc3\xa9", "caf\xc3\xa9"},
        {15, "caf\xe9", ""}, // not UTF-8: empty
        {15, std::string(3000, 'x'), nullptr}, // longer than old buffers: kept whole
    };
    for (const Case& c : cases) {
        VoWriter out;
        WriteSettings(out, c.version, c.next);
        WriteEmptyTail(out, c.version, "s.amx");
        Load(out.Bytes());
        wxString expected = c.expected ? wxString::FromUTF8(c.expected) : wxString::FromUTF8(c.next);
        // Streams the input length so a failing case can be told apart, the long one above all.
        EXPECT_EQ(level.NextLevel, expected) << c.next.size();
        // The time-out comes after the string; reading 30 shows that the reader stayed in step
        // after the string.
        EXPECT_EQ(level.TimeOut, 30);
    }
}

TEST(LevelFile, DamagedFilesStopAtTheEndOfTheData)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoWriter out;
    WriteSettings(out, 25);
    WriteEmptyTail(out, 25);
    const std::vector<uint8_t> whole = out.Bytes();
    // Every truncation point: no crash, nothing read past the end.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // Every prefix from the empty one up to one byte short of the whole file.
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        Load(part);
        EXPECT_TRUE(level.Entities.empty());
        // LevelFile takes the given name even when reading stops early.
        EXPECT_EQ(level.LevelFile, "levels/test.lvl");
    }

    // Counts and lengths larger than the data.
    VoWriter huge;
    WriteSettings(huge, 25);
    // A count of 0x7fffffff images with no records behind it: no image may be kept from records
    // that are not there.
    huge.U32(0x7fffffff); // images
    Load(huge.Bytes());
    EXPECT_TRUE(level.ImagesById.empty());

    VoWriter longString;
    // A hand-built version-25 start: four header ints and four single bytes. Then comes a
    // next-level length of 0x40000000 (1 GiB) with no characters after it, so the string must come
    // back empty.
    longString.I32(25);
    for (int i = 0; i < 4; ++i)
        longString.I32(0);
    longString.U8(0);
    longString.U8(0);
    longString.U8(0);
    longString.U8(0);
    longString.U32(0x40000000); // next-level length
    Load(longString.Bytes());
    EXPECT_EQ(level.NextLevel, "");

    // Not a zlib stream at all.
    std::vector<uint8_t> junk{1, 2, 3, 4, 5, 6, 7, 8};
    wxMemoryInputStream memory(junk.data(), junk.size());
    wxZlibInputStream zlib(memory, wxZLIB_AUTO);
    level.LoadLevelData(zlib, "levels/junk.lvl");
    EXPECT_EQ(level.LevelFile, "levels/junk.lvl");
}

TEST(LevelFile, TruncatedRecordsStopTheReader)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    level.SaveImageData = 1;
    // Image data is saved too, so the cut points also fall inside pixel bytes.
    AddPixelImage(level, "images/a.none", 2, 2, [](int, int) { return 0xFF102030u; });
    // One entity of each kind 0, 1 and 2, each with a name, an int property and a string property,
    // so that a cut can land inside any part of an entity record.
    for (int kind = 0; kind < 3; ++kind) {
        VoEntity* entity = level.CreateEntityFromFile(kind, nullptr, 0);
        entity->Name = "named";
        entity->SetPropertyInt(wxS("hp"), 3, 0);
        entity->SetPropertyString(wxS("tag"), "x", 0);
    }
    const std::vector<uint8_t> whole = Inflate(Save());
    // Ensures the loop below has many cut points to try.
    ASSERT_GT(whole.size(), 100u);
    // Every third cut point, stopping one byte short of the whole file so that no cut yields the
    // complete data.
    for (size_t cut = 0; cut + 1 < whole.size(); cut += 3) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        Load(part);
        // Whatever was read completely is kept; nothing half-read is.
        for (auto& [id, entity] : level.Entities)
            EXPECT_EQ(entity->Name, "named") << cut;
    }
    // The uncut bytes must still give all three entities back, which shows the cut loop left
    // nothing behind that blocks a full load.
    Load(whole);
    EXPECT_EQ(level.Entities.size(), 3u);
}

TEST(LevelFile, RoundTripKeepsEveryField)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoCamera camera;
    // A local camera is made the active one because loading points it at a selected entity
    // (checked at the end); the saved camera is put back after ClearLevel.
    VoCamera* savedCamera = TestGame().ActCamera;
    TestGame().ActCamera = &camera;

    level.HeaderValues = {7, 8, 9, 10};
    level.ClearColour = {1, 2, 3};
    level.SaveImageData = 1;
    level.NextLevel = wxString::FromUTF8("n\xc3\xa4" "chste");
    level.MusicFile = "music/theme.ogg";
    level.DistanceFactor = 3.25f;
    level.ZMode = 1;
    level.ScriptFile = "scripts/missing.amx";
    level.TimeOut = 60;
    level.FadeIn = 4;
    level.FadeOut = 5;
    level.Running = 1;

    auto* image = new VoRenderImage();
    image->ImageId = level.NextId++;
    image->Name = "images/pic.xyz";
    level.ImagesById[image->ImageId] = image;
    auto* optimized = new VoRenderImage();
    optimized->ImageId = level.NextId++;
    optimized->Name = "images/opt.xyz";
    optimized->Optimized = true;
    level.ImagesById[optimized->ImageId] = optimized;

    // Gives each entity the next id, an X of id * 10 and the name "e<id>", so that after reloading
    // every entity can be checked from its id alone.
    auto add = [&](VoEntityMap& map, VoEntity* e, uint8_t kind) {
        e->Id = level.NextId++;
        e->Kind = kind;
        e->X = e->Id * 10;
        e->Name = wxString::Format("e%d", e->Id);
        map[e->Id] = e;
        return e;
    };
    VoEntity* tile = add(level.Tiles, new VoEntity(), 0);
    tile->ImageId = image->ImageId;
    VoEntity* oddTile = add(level.Tiles, new VoEntity(), 3);
    VoEntity* plain = add(level.Entities, new VoEntity(), 0);
    plain->ImageId = optimized->ImageId;
    VoEntity* parent = add(level.Entities, new VoEntity(), 0);
    auto* control = static_cast<VoInterfaceEntity*>(add(level.Entities, new VoInterfaceEntity(), 2));
    control->ParentId = parent->Id;
    auto* orphan = static_cast<VoInterfaceEntity*>(add(level.Entities, new VoInterfaceEntity(), 2));
    // The parent id names a tile, so after loading the control must have no parent.
    orphan->ParentId = tile->Id; // a tile is no parent
    VoEntity* animated = add(level.Entities, new VoAnimateEntity(), 1);
    VoEntity* deleted = add(level.Entities, new VoEntity(), 0);
    // An inactive entity is not written; the count check after loading expects it gone.
    deleted->Active = false;
    VoEntity* hidden = add(level.Entities, new VoEntity(), 0);
    // Position type 2 gets no image linked on loading, even though an image id is set.
    hidden->PositionType = 2;
    hidden->ImageId = image->ImageId;
    VoEntity* effect = add(level.Effects, new VoEntity(), 0);
    // 9999 names no entity and the deleted one is not saved, so only parent and plain remain
    // selected after loading.
    level.Selected = {parent->Id, plain->Id, 9999, deleted->Id};
    // The highest id handed out; after loading, NextId must lie beyond it so new entities cannot
    // reuse a stored id.
    const int32_t maxId = level.NextId - 1;
    const int32_t ids[] = {tile->Id, oddTile->Id, plain->Id, parent->Id, control->Id,
                           orphan->Id, hidden->Id, effect->Id};
    const int32_t deletedId = deleted->Id;
    const int32_t animatedId = animated->Id;

    std::vector<uint8_t> packed = Save();
    EXPECT_EQ(level.FileVersion, 25);
    // Zlib header with the fastest compression level.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0x01);

    LoadPacked(packed);
    EXPECT_EQ(level.LevelFile, "levels/round.lvl");
    EXPECT_EQ(level.HeaderValues, (std::array<int32_t, 4>{7, 8, 9, 10}));
    EXPECT_EQ(level.ClearColour, (std::array<uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(level.SaveImageData, 1);
    EXPECT_EQ(level.NextLevel, wxString::FromUTF8("n\xc3\xa4" "chste"));
    EXPECT_EQ(level.MusicFile, "music/theme.ogg");
    EXPECT_EQ(level.DistanceFactor, 3.25f);
    EXPECT_EQ(level.ZMode, 1);
    EXPECT_EQ(level.ScriptFile, "scripts/missing.amx");
    EXPECT_NE(level.Script, nullptr);
    EXPECT_EQ(level.TimeOut, 60);
    EXPECT_EQ(level.FadeIn, 4);
    EXPECT_EQ(level.FadeOut, 5);
    EXPECT_EQ(level.Running, 1);
    EXPECT_GT(level.NextId, maxId);

    ASSERT_EQ(level.Tiles.size(), 2u);
    // Seven entities were added; the inactive one is dropped, which leaves plain, parent, control,
    // orphan, animated and hidden.
    EXPECT_EQ(level.Entities.size(), 6u);
    EXPECT_EQ(level.Effects.size(), 1u);
    EXPECT_EQ(level.Entities.count(deletedId), 0u);
    for (int32_t id : ids) {
        // Looks each id up in whichever map holds it. Effects[id] inserts a null entry when the id
        // is missing everywhere, which the ASSERT_NE below catches.
        VoEntity* e = level.Tiles.count(id)      ? level.Tiles[id]
                      : level.Entities.count(id) ? level.Entities[id]
                                                 : level.Effects[id];
        ASSERT_NE(e, nullptr) << id;
        EXPECT_EQ(e->X, id * 10);
        EXPECT_EQ(e->Name, wxString::Format("e%d", id));
    }
    EXPECT_EQ(level.Tiles[ids[1]]->Kind, 3);
    EXPECT_EQ(level.Tiles[ids[0]]->Image, level.ImagesById[ids[0] == 0 ? 0 : level.Tiles[ids[0]]->ImageId]);
    ASSERT_NE(level.Tiles[ids[0]]->Image, nullptr);
    EXPECT_EQ(level.Tiles[ids[0]]->Image->Name, "images/pic.xyz");
    // An image used by a tile comes back marked as a tile image.
    EXPECT_TRUE(level.Tiles[ids[0]]->Image->TileImage);
    ASSERT_NE(level.Entities[ids[2]]->Image, nullptr);
    EXPECT_EQ(level.Entities[ids[2]]->Image->Name, "images/opt.xyz");
    EXPECT_FALSE(level.Entities[ids[2]]->Static);
    EXPECT_EQ(level.ImagesByFile.count("images/pic.xyz"), 1u);
    auto* control2 = dynamic_cast<VoInterfaceEntity*>(level.Entities[ids[4]]);
    ASSERT_NE(control2, nullptr);
    EXPECT_EQ(control2->Parent, level.Entities[ids[3]]);
    auto* orphan2 = dynamic_cast<VoInterfaceEntity*>(level.Entities[ids[5]]);
    ASSERT_NE(orphan2, nullptr);
    EXPECT_EQ(orphan2->Parent, nullptr);
    EXPECT_NE(dynamic_cast<VoAnimateEntity*>(level.Entities[animatedId]), nullptr);
    EXPECT_EQ(level.Entities[animatedId]->Kind, 1);
    EXPECT_EQ(level.Entities[ids[6]]->Image, nullptr); // position type 2 links no image

    // Selected holds ids, and its iteration order is unspecified, which is why the camera check
    // accepts either selected entity.
    EXPECT_EQ(level.Selected, (std::unordered_set<int32_t>{ids[3], ids[2]}));
    EXPECT_TRUE(camera.Entity == level.Entities[ids[3]] || camera.Entity == level.Entities[ids[2]]);

    // Cleared while the local camera is still the active one, before the saved camera is restored
    // and the local one goes out of scope.
    level.ClearLevel();
    TestGame().ActCamera = savedCamera;
}

TEST(LevelFile, PixelsAfterReadingAndMirroredTileMasks)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    level.SaveImageData = 1;
    // Each pixel of the picture carries its column x in its lowest bits.
    VoRenderImage* picture = AddPixelImage(level, "images/wall.none", 4, 2, [](int x, int) {
        return 0xFF000000u | uint32_t(x);
    });
    // Each mask pixel carries its column x in bits 16 to 23, so a mirrored copy shows the flip in
    // that byte.
    VoRenderImage* mask = AddPixelImage(level, "images/wall_mask.none", 4, 2, [](int x, int) {
        return 0xFF000000u | uint32_t(x) << 16;
    });
    mask->MaskObject = true;
    auto* tile = new VoEntity();
    tile->Id = level.NextId++;
    tile->ImageId = picture->ImageId;
    // MaskId ties the mask to the tile; FlipX makes the loader build a mirrored mask for it.
    tile->MaskId = mask->ImageId;
    tile->FlipX = true;
    level.Tiles[tile->Id] = tile;
    const int32_t pictureId = picture->ImageId;
    const int32_t maskId = mask->ImageId;
    const int32_t tileId = tile->Id;

    LoadPacked(Save());
    ASSERT_EQ(level.ImagesById.count(pictureId), 1u);
    ASSERT_NE(level.ImagesById[pictureId], nullptr);
    ASSERT_NE(level.ImagesById[maskId], nullptr);
    // Outside the editor only mask images keep their pixels.
    EXPECT_EQ(level.ImagesById[pictureId]->Pixels, nullptr);
    ASSERT_NE(level.ImagesById[maskId]->Pixels, nullptr);
    // A horizontally flipped layer-2 tile collides with a mirrored mask.
    VoRenderImage* tileMask = level.Tiles[tileId]->MaskImage;
    ASSERT_NE(tileMask, nullptr);
    EXPECT_EQ(tileMask->Name, "flipped - images/wall_mask.none");
    ASSERT_NE(tileMask->Pixels, nullptr);
    // In a row of four, byte 2 of the first mirrored pixel carries 3 from source column 3, and
    // byte 2 of the fourth pixel (index 3 * 4 + 2 = 14) carries 0 from column 0.
    EXPECT_EQ(tileMask->Pixels[2], 3);
    EXPECT_EQ(tileMask->Pixels[3 * 4 + 2], 0);
}

TEST(LevelFile, LoadingScreenIsShownWhileReadingAndDeletedAfterwards)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoWriter out;
    // The loading-screen image is named in the settings; after reading, neither its entity nor its
    // image is kept in either image map.
    WriteSettings(out, 25, "next", "music.ogg", "images/loading.none");
    WriteEmptyTail(out, 25);
    Load(out.Bytes());
    EXPECT_EQ(level.LoadingScreen, "images/loading.none");
    EXPECT_EQ(level.LoadingScreenEntity, nullptr);
    EXPECT_EQ(level.ImagesByFile.count("images/loading.none"), 0u);
    EXPECT_TRUE(level.ImagesById.empty());
    EXPECT_EQ(level.TimeOut, 30);
}

// The source entity is stored with counter index 5; a loaded tile is counted under index 0
// instead, and ClearLevel gives that count back.
TEST(LevelFile, TilesCountUnderIndexZeroAndGiveTheirCountBack)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoEntity* source = level.CreateEntityFromFile(0, nullptr, 0);
    source->CounterIndex = 5; // stored in the record
    // The same entity is moved from Entities to Tiles, so it is saved as a tile.
    level.Entities.erase(source->Id);
    level.Tiles[source->Id] = source;
    std::vector<uint8_t> packed = Save();
    level.ClearLevel();
    // Counters are emptied so that only the counts made by loading are seen.
    level.Counters.clear();

    LoadPacked(packed);
    ASSERT_EQ(level.Tiles.size(), 1u);
    EXPECT_EQ(level.Tiles.begin()->second->CounterIndex, 0);
    EXPECT_EQ(level.Counters[0], 1);
    EXPECT_EQ(level.Counters[5], 0);
    level.ClearLevel();
    for (auto& [index, count] : level.Counters)
        EXPECT_EQ(count, 0) << index;
}

TEST(LevelFile, TheStartUpLoadingScreenIsReplacedOnce)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoGame& game = TestGame();
    // The start-up screen's image is registered with the level.
    auto* screen = new VoEntity();
    // Registers the start-up screen's image with the level, so the replacement must cope with an
    // image the level already holds.
    screen->Image = level.GetImage("images/start.none", nullptr, false, false, false);
    game.LoadingScreenEntity = screen;
    VoWriter out;
    WriteSettings(out, 25, "next", "music.ogg", "images/loading.none");
    WriteEmptyTail(out, 25);
    Load(out.Bytes());
    EXPECT_EQ(game.LoadingScreenEntity, nullptr);
    EXPECT_EQ(level.LoadingScreenEntity, nullptr);
}

TEST(LevelFile, LevelNamesAndMissingFiles)
{
    // LevelPath keeps only the last name after / or \, lowercases it, keeps any extension and puts
    // it under "levels/". For example "sub/Dir/Town.LVL" becomes "levels/town.lvl".
    struct Case { const char* name; const char* path; } cases[] = {
        {"Maps/Castle.LVL", "levels/castle.lvl"},
        {"sub/Dir/Town.LVL", "levels/town.lvl"},
        {"sub\\Town", "levels/town"},
        {"town", "levels/town"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoLevel::LevelPath(c.name), c.path) << c.name;

    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    VoEntity* kept = level.CreateEntityFromFile(0, nullptr, 0);
    // A missing file still counts as loaded: LevelFile takes the normalized path and the existing
    // entity is kept.
    EXPECT_TRUE(level.LoadLevel("sub/Dir/Missing.LVL"));
    EXPECT_EQ(level.LevelFile, "levels/missing.lvl");
    EXPECT_EQ(level.Entities[kept->Id], kept);

    VoWriter out;
    WriteSettings(out, 25);
    WriteEmptyTail(out, 25);
    dir.Write("levels/town.lvl", Deflate(out.Bytes()));
    // A different spelling of the name reaches the written file, whose empty entity list replaces
    // the kept entity.
    EXPECT_TRUE(level.LoadLevel("maps/Town.LVL"));
    EXPECT_EQ(level.LevelFile, "levels/town.lvl");
    EXPECT_TRUE(level.Entities.empty());
    EXPECT_EQ(level.NextLevel, "next");
}

TEST(LevelFile, AStreamInflatingBeyondTheLimitIsRefused)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoWriter out;
    WriteSettings(out, 25);
    WriteEmptyTail(out, 25);
    // Trailing zeros after the real data are allowed up to MaxInflatedBytes in all; one byte more
    // refuses the whole read.
    const uint64_t limit = VoLevel::MaxInflatedBytes;
    struct Case {
        uint64_t length;
        bool read;
    } cases[] = {
        {limit, true},           // trailing bytes up to the limit are allowed
        {limit + 1, false},
    };
    for (const Case& c : cases) {
        // Cleared so each case shows whether the settings were read at all.
        level.NextLevel.clear();
        ZeroTailStream stream(out.Bytes(), c.length);
        level.LoadLevelData(stream, "levels/long.lvl");
        EXPECT_EQ(level.NextLevel, c.read ? "next" : "") << c.length;
        EXPECT_EQ(level.LevelFile, "levels/long.lvl");
        // Given up at the first piece past the limit.
        EXPECT_LE(stream.Taken, limit + (1 << 16)) << c.length;
    }
}

TEST(LevelFile, ALevelFileInflatingToAGibibyteIsRefusedWithoutGrowingTheProcess)
{
    // The packed file itself is checked first: a small sample inflates to
    // its zeros.
    EXPECT_EQ(Inflate(PackedZeros(2)), std::vector<uint8_t>(size_t(2) << 20, 0));

    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    dir.Write("levels/zeros.lvl", PackedZeros(1024));
    VoEntity* kept = level.CreateEntityFromFile(0, nullptr, 0);
    // The base is taken after the file is written and the entity created, so only the load's own
    // growth counts.
    const uint64_t before = ResidentFromHere();
    EXPECT_TRUE(level.LoadLevel("zeros.lvl"));
    // The packed file in memory and the scratch of the measuring.
    EXPECT_LT(ResidentGrowthSince(before), uint64_t(4) << 20);
    // Refused like a file that cannot be opened: the level keeps its content.
    EXPECT_EQ(level.Entities[kept->Id], kept);
    EXPECT_EQ(level.LevelFile, "levels/zeros.lvl");

    // The next level refused the same way: the level stays as it was.
    level.NextLevel = "levels/zeros.lvl";
    const uint64_t again = ResidentFromHere();
    // The same file as the next level: the change is refused and the current level stays as it
    // was.
    level.StartNextLevel();
    EXPECT_EQ(level.Entities[kept->Id], kept);
    EXPECT_LT(ResidentGrowthSince(again), uint64_t(4) << 20);
}

TEST(LevelFile, AnUnknownPropertyTypeLosesNothingElseOfTheLevel)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // An entity record whose property list holds a record of an unknown
    // type (the byte alone) and an Int record after it.
    auto record = [](int32_t id, const char* name, bool withProperties) {
        VoEntity entity;
        entity.Id = id;
        entity.Name = name;
        VoWriter w;
        entity.Save(w);
        std::vector<uint8_t> bytes = w.Bytes();
        if (withProperties) {
            bytes.resize(bytes.size() - 4); // the empty property list
            VoWriter list;
            list.U32(2);
            list.U8(7);
            list.U8(1);
            list.WideString("hp");
            list.U32(1);
            list.U32(0);
            list.I32(42);
            bytes.insert(bytes.end(), list.Bytes().begin(), list.Bytes().end());
        }
        return bytes;
    };
    VoWriter out;
    WriteSettings(out, 25);
    out.U32(0); // images
    out.U32(1); // tiles
    out.U8(0);
    // record is called twice, once for the data and once for the size; both calls give identical
    // bytes.
    out.Raw(record(500, "tile", true).data(), record(500, "tile", true).size());
    out.U32(2); // entities
    // Only 501 gets the odd property list; 502 follows it unchanged and must still be read in
    // step.
    for (int32_t id : {501, 502}) {
        std::vector<uint8_t> bytes = record(id, id == 501 ? "first" : "second", id == 501);
        out.U8(0);
        out.Raw(bytes.data(), bytes.size());
    }
    out.U32(0); // effects
    // One selected id, the running flag, the script name and the three lengths close the file
    // after the sections.
    out.U32(1); // selected
    out.I32(502);
    out.U8(1);
    out.WideString("scripts/level.amx");
    out.I16(30);
    out.I16(2);
    out.I16(3);
    Load(out.Bytes());

    ASSERT_EQ(level.Tiles.size(), 1u);
    // The unknown type byte is skipped and the Int record after it is still read, in the tile and
    // in entity 501.
    EXPECT_EQ(level.Tiles[500]->GetPropertyInt(wxS("hp"), 0), 42);
    ASSERT_EQ(level.Entities.size(), 2u);
    EXPECT_EQ(level.Entities[501]->GetPropertyInt(wxS("hp"), 0), 42);
    EXPECT_EQ(level.Entities[502]->Name, "second");
    EXPECT_EQ(level.Selected.count(502), 1u);
    EXPECT_EQ(level.ScriptFile, "scripts/level.amx");
    EXPECT_EQ(level.TimeOut, 30);
    EXPECT_EQ(level.FadeOut, 3);
}

namespace {

// A version-25 image record as the level file lays it out: four sizes, the
// pixel bytes with their count, the name, then the owner, position and
// flags of a mask image (which keeps its pixels in play).
void WriteMaskRecord(VoWriter& out, int32_t id, int32_t side, const std::vector<uint8_t>& pixels)
{
    out.I32(id);
    for (int i = 0; i < 4; ++i)
        out.U32(uint32_t(side));
    // The pixel bytes are preceded by their count.
    out.U32(uint32_t(pixels.size()));
    out.Raw(pixels.data(), pixels.size());
    out.U32(0);        // no name
    // The owner written here is the image's own id.
    out.U32(uint32_t(id));
    out.I32(0);
    out.I32(0);
    out.U8(0);         // optimized
    out.U8(1);         // mask object
    out.U8(0);         // compressed
    out.U8(2);         // render mode
    out.U32(0x80E1);   // BGRA
    out.U8(0);         // tile image
}

// What follows the image section: empty tile, entity, effect and
// selected sections, the running flag, no script, the three lengths.
void WriteTailAfterImages(VoWriter& out, int16_t timeOut)
{
    // Four empty counts: tiles, entities, effects and selected ids.
    for (int i = 0; i < 4; ++i)
        out.U32(0);
    out.U8(1);
    // A script name of length 0, that is no script.
    out.U32(0);
    out.I16(timeOut);
    out.I16(2);
    out.I16(3);
}

// Packs with gzip framing: a window-bits value of MAX_WBITS + 16 makes zlib write a gzip header
// and trailer, here at level 1. The buffer is deflateBound plus 32 bytes so that one deflate call
// with Z_FINISH fits the whole output; the buffer is then trimmed to what was written.
std::vector<uint8_t> GzipOf(const std::vector<uint8_t>& bytes)
{
    z_stream z{};
    deflateInit2(&z, 1, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

} // namespace

TEST(LevelFile, BlocksOfZerosInsideTheFileReadBackWhereTheyStood)
{
    // Pixels of 256 x 256 whose bytes hold zeros from an odd offset over
    // several blocks of 4 KiB, and again at their very end, so that the
    // zeros stand before, between and after other bytes.
    std::vector<uint8_t> pixels(size_t(256) * 256 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i % 251 + 1);
    // 3 * 4096 + 5 = 12293 zeros starting at 4097, off any block boundary, ending at 16390.
    std::fill(pixels.begin() + 4097, pixels.begin() + 4097 + 3 * 4096 + 5, 0);
    // 8192 zeros starting exactly on the block boundary at 65536.
    std::fill(pixels.begin() + 65536, pixels.begin() + 65536 + 8192, 0);
    std::fill(pixels.end() - 10000, pixels.end(), 0);
    VoWriter out;
    WriteSettings(out, 25);
    out.U32(2);
    WriteMaskRecord(out, 41, 256, pixels);
    // A second image of 256 * 256 * 4 = 262144 bytes that are all zero.
    WriteMaskRecord(out, 42, 256, std::vector<uint8_t>(pixels.size(), 0));
    WriteTailAfterImages(out, 17);

    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    dir.Write("levels/zeros.lvl", Deflate(out.Bytes()));
    dir.Write("levels/gzip.lvl", GzipOf(out.Bytes()));
    const std::vector<uint8_t> zeros(pixels.size(), 0);
    auto check = [&](const char* how) {
        VoRenderImage* image = level.ImagesById[41];
        VoRenderImage* blank = level.ImagesById[42];
        ASSERT_TRUE(image && image->Pixels && blank && blank->Pixels) << how;
        EXPECT_EQ(std::vector<uint8_t>(image->Pixels, image->Pixels + image->DataSize), pixels) << how;
        EXPECT_EQ(std::vector<uint8_t>(blank->Pixels, blank->Pixels + blank->DataSize), zeros) << how;
        // What follows the zeros is read in step.
        EXPECT_EQ(level.TimeOut, 17) << how;
        EXPECT_EQ(level.NextLevel, "next") << how;
    };
    // The same bytes are read three ways: from a zlib file, from a gzip file, and through an
    // inflating stream.
    EXPECT_TRUE(level.LoadLevel("zeros.lvl"));
    check("zlib file");
    EXPECT_TRUE(level.LoadLevel("gzip.lvl"));
    check("gzip file");
    Load(out.Bytes());
    check("inflating stream");
}

TEST(LevelFile, ACutPackedFileReadsWhatItHolds)
{
    VoWriter out;
    WriteSettings(out, 25);
    out.U32(1);
    std::vector<uint8_t> pixels(size_t(64) * 64 * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i * 7 + i / 300);
    WriteMaskRecord(out, 41, 64, pixels);
    WriteTailAfterImages(out, 30);
    // The records and tail are packed together, so a cut of the packed bytes cuts into the
    // inflated data.
    const std::vector<uint8_t> packed = Deflate(out.Bytes());

    LevelGuard guard;
    VoScopedWorkDir dir;
    VoLevel& level = TestLevel();
    struct Case {
        size_t keep;       // bytes of the packed file kept
        bool settings;     // the settings before the images are read
    } cases[] = {
        {packed.size() - 4, true},  // no check value: the records are all there
        {packed.size() / 2, true},
        {1, false},
        {0, false},
    };
    for (const Case& c : cases) {
        level.NextLevel.clear();
        // Each case replaces the file with the first keep bytes of the packed data.
        dir.Write("levels/cut.lvl", std::vector<uint8_t>(packed.begin(), packed.begin() + c.keep));
        // Read like a damaged file, not refused: the level is cleared.
        EXPECT_TRUE(level.LoadLevel("cut.lvl")) << c.keep;
        // Half the packed file still holds the settings; one byte or none holds nothing to read.
        EXPECT_EQ(level.NextLevel, c.settings ? "next" : "") << c.keep;
        EXPECT_TRUE(level.Entities.empty()) << c.keep;
    }
}
