/*
 * Tests of the level's registries: images looked up by file name, their mask names and mirrored
 * copies, entities made from file records by kind and texture, and named selectors of entity
 * identifiers. GetImage files each image under its name in ImagesByFile and under its identifier
 * in ImagesById, and GetFlippedImage also records its copies in FlippedImages by the source's
 * identifier. Most tests work on the shared test level inside a LevelGuard; one builds its own
 * level to count what its destruction deletes.
 */
#include "LevelTestSupport.h"

#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"

#include <gtest/gtest.h>

TEST(LevelImages, MaskNames)
{
    // A mask name is lowercased, uses single forward slashes, and has "_mask" put before the last
    // extension only, as "a//b\\\\c.v1.png" gives "a/b/c.v1_mask.png"; a name already ending in
    // "_mask" keeps it once, and an empty name stays empty.
    struct Case { const char* name; const char* mask; } cases[] = {
        {"", ""},
        {"Images\\Door.TGA", "images/door_mask.tga"},
        {"images/door_mask.tga", "images/door_mask.tga"},
        {"Images/DOOR_MASK.TGA", "images/door_mask.tga"},
        {"door", "door_mask"},
        {"a//b\\\\c.v1.png", "a/b/c.v1_mask.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoLevel::MakeMaskName(wxString::FromUTF8(c.name)), wxString::FromUTF8(c.mask))
            << c.name;
}

TEST(LevelImages, LookUpByExactNameLoadsOnce)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // An empty name hands back the given image, null or not, and registers nothing.
    EXPECT_EQ(level.GetImage("", nullptr, false, false, false), nullptr);
    VoRenderImage dummy;
    EXPECT_EQ(level.GetImage("", &dummy, false, false, false), &dummy);
    EXPECT_TRUE(level.ImagesById.empty());

    // Files that do not load still give registered, empty images.
    VoRenderImage* first = level.GetImage("images/a.xyz", nullptr, false, false, false);
    ASSERT_NE(first, nullptr);
    // A fresh level hands out identifier 1 first, so NextId stands at 2 after it.
    EXPECT_EQ(first->ImageId, 1);
    EXPECT_EQ(first->Name, "images/a.xyz");
    EXPECT_EQ(level.NextId, 2);
    // Asking again by the same name returns the same image without taking an identifier; the third
    // argument true marks it compressed.
    EXPECT_EQ(level.GetImage("images/a.xyz", nullptr, true, false, false), first);
    EXPECT_TRUE(first->Compressed);
    EXPECT_EQ(level.NextId, 2);
    // The lookup is by exact name, so a different case makes a second image and a second file
    // entry.
    VoRenderImage* other = level.GetImage("Images/A.xyz", nullptr, false, false, false);
    EXPECT_NE(other, first);
    EXPECT_EQ(level.ImagesByFile.size(), 2u);

    // A mask object is never marked compressed.
    first->MaskObject = true;
    level.GetImage("images/a.xyz", nullptr, true, false, false);
    EXPECT_FALSE(first->Compressed);
}

TEST(LevelImages, ReloadAndGivenImage)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // Every pixel of the 2 x 2 image holds the value 1.
    VoRenderImage* image = AddPixelImage(level, "pic.xyz", 2, 2, [](int, int) { return 1u; });
    int32_t id = image->ImageId;
    // The fourth argument true reloads the image in place: same object, same identifier.
    VoRenderImage* reloaded = level.GetImage("pic.xyz", nullptr, false, true, false);
    EXPECT_EQ(reloaded, image);
    EXPECT_EQ(reloaded->ImageId, id);
    EXPECT_EQ(reloaded->Pixels, nullptr); // old pixels released before loading

    auto* given = new VoRenderImage();
    given->ImageId = level.NextId++;
    // With the fifth argument true the given image takes over the file entry, while the image it
    // displaced keeps its place in ImagesById.
    EXPECT_EQ(level.GetImage("pic.xyz", given, false, false, true), given);
    EXPECT_EQ(level.ImagesByFile["pic.xyz"], given->ImageId);
    EXPECT_EQ(level.ImagesById[given->ImageId], given);
    EXPECT_EQ(level.ImagesById[id], image); // the other image stays owned
}

TEST(LevelImages, FlippedCopiesAreMadeOncePerLevel)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoRenderImage* image = AddPixelImage(level, "row.tga", 3, 2,
                                         [](int x, int y) { return uint32_t(x + 10 * y); });
    // Marked as a mask so that the copy keeps mirrored pixels in play.
    image->MaskObject = true;
    int32_t before = level.NextId;
    VoRenderImage* copy = level.GetFlippedImage(image, true);
    ASSERT_NE(copy, image);
    EXPECT_EQ(level.NextId, before + 2); // the copy constructor takes one too
    EXPECT_EQ(copy->Name, "flipped - row.tga");
    EXPECT_TRUE(copy->MaskObject);
    EXPECT_EQ(copy->TextureOwnerId, copy->ImageId);
    EXPECT_EQ(level.ImagesById[copy->ImageId], copy);
    ASSERT_NE(copy->Pixels, nullptr);
    // Rows are mirrored left to right: at x = 0, y = 1 the copy holds source pixel x = 2, value 2
    // + 10 = 12, read from the first byte of each four-byte pixel.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(copy->Pixels[(y * 3 + x) * 4], 2 - x + 10 * y) << x << "," << y;
    }
    // Byte 4 is the first byte of source pixel (1, 0), whose value is 1.
    EXPECT_EQ(image->Pixels[4], 1); // the source keeps its pixels
    // A copy of an image that is not a mask keeps no pixels in play and so
    // stays unmirrored.
    VoRenderImage* plain = AddPixelImage(level, "plain.tga", 3, 1, [](int x, int) { return uint32_t(x); });
    VoRenderImage* plainCopy = level.GetFlippedImage(plain, true);
    EXPECT_EQ(plainCopy->Pixels, nullptr);
    // A second request for the same source returns the copy already made.
    EXPECT_EQ(level.GetFlippedImage(image, true), copy);
    // After the list of copies is emptied the registered copy is found by name.
    FlippedImages.clear();
    EXPECT_EQ(level.GetFlippedImage(image, true), copy);

    // Clearing the level deletes the copies and forgets them.
    level.ClearLevel();
    EXPECT_TRUE(FlippedImages.empty());
}

namespace {

// An image that counts its own destruction.
struct CountedImage : VoRenderImage {
    // The counter is held by reference, so it must outlive every image made with it.
    explicit CountedImage(int& deleted) : Deleted(deleted) {}
    ~CountedImage() override { ++Deleted; }
    int& Deleted;
};

} // namespace

TEST(LevelImages, ALevelDestroyedUnclearedDeletesItsImages)
{
    LevelGuard guard;
    int deleted = 0;
    int32_t sourceId = 0;
    auto* shown = new CountedImage(deleted);
    auto* screen = new VoEntity();
    {
        // The level lives only in this block, so its destructor runs at the closing brace.
        VoLevel level;
        auto* first = new CountedImage(deleted);
        first->ImageId = level.NextId++;
        ASSERT_EQ(level.GetImage("images/a.xyz", first, false, false, true), first);
        auto* second = new CountedImage(deleted);
        second->ImageId = level.NextId++;
        level.GetImage("images/b.xyz", second, false, false, true);
        sourceId = first->ImageId;
        ASSERT_NE(level.GetFlippedImage(first, true), nullptr);
        // The image of a loading screen still shown belongs to the screen.
        shown->ImageId = level.NextId++;
        level.GetImage("images/screen.xyz", shown, false, false, true);
        screen->Image = shown;
        level.LoadingScreenEntity = screen;
        // Four images: first, second, the mirrored copy of first, and the screen's image.
        EXPECT_EQ(level.ImagesById.size(), 4u);
    }
    // Only first and second are counted: the copy is not a CountedImage, and the screen's image
    // was not deleted with the level.
    EXPECT_EQ(deleted, 2);
    // The mirrored copy went with the level; no stale copy is handed out.
    EXPECT_EQ(FlippedImages.count(sourceId), 0u);
    // The entity's image pointer is cleared before the entity and the image are deleted by hand,
    // which brings the count to 3.
    screen->Image = nullptr;
    delete screen;
    delete shown;
    EXPECT_EQ(deleted, 3);
}

TEST(LevelEntities, CreationByKindAndTexture)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // A record of kind 3 gives an entity of kind 0, not static, with render order 1000; an
    // identifier of 0 takes the level's next one.
    VoEntity* plain = level.CreateEntityFromFile(3, nullptr, 0);
    EXPECT_EQ(plain->Kind, 0);
    EXPECT_FALSE(plain->Static);
    EXPECT_EQ(plain->RenderOrder, 1000);
    EXPECT_EQ(level.Entities[plain->Id], plain);

    // Kind 2 keeps its kind and takes layer 4; its identifier follows the previous entity's by
    // one.
    VoEntity* control = level.CreateEntityFromFile(2, nullptr, 0);
    EXPECT_EQ(control->Kind, 2);
    EXPECT_EQ(control->Layer, 4);
    EXPECT_EQ(control->Id, plain->Id + 1);

    VoEntity source;
    source.Texture = "hero.dds";
    // A .dds texture gets its image but no mask image and no mask entry.
    VoEntity* dds = level.CreateEntityFromFile(0, &source, 0);
    ASSERT_NE(dds->Image, nullptr);
    EXPECT_EQ(dds->ImageId, dds->Image->ImageId);
    EXPECT_EQ(dds->MaskImage, nullptr);
    EXPECT_EQ(level.ImagesByFile.count("hero_mask.dds"), 0u);

    source.Texture = "hero.tga";
    // A .tga texture also gets its mask image, named with "_mask", and the given identifier 500 is
    // used.
    VoEntity* tga = level.CreateEntityFromFile(0, &source, 500);
    EXPECT_EQ(tga->Id, 500);
    ASSERT_NE(tga->MaskImage, nullptr);
    EXPECT_EQ(tga->MaskId, tga->MaskImage->ImageId);
    EXPECT_EQ(level.ImagesByFile.count("hero_mask.tga"), 1u);

    // A given identifier already in use replaces the old entity.
    VoEntity* again = level.CreateEntityFromFile(0, nullptr, 500);
    EXPECT_EQ(level.Entities[500], again);
}

TEST(LevelSelectors, Operations)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    // Adding the same identifier twice keeps one member; removal reports whether the member was
    // there.
    level.AddToSelector("enemies", 7);
    level.AddToSelector("enemies", 7);
    EXPECT_EQ(level.GetSelectorCount("enemies"), 1);
    EXPECT_TRUE(level.RemoveFromSelector("enemies", 7));
    EXPECT_FALSE(level.RemoveFromSelector("enemies", 7));
    EXPECT_EQ(level.GetSelectorCount("enemies"), 0);
    EXPECT_EQ(level.Selectors.count("enemies"), 1u); // an empty selector stays

    // Counting or removing on an unknown name does not create the selector; IterateSelector does,
    // and returns the same selector on later calls.
    EXPECT_EQ(level.GetSelectorCount("never"), 0);
    EXPECT_FALSE(level.RemoveFromSelector("never", 1));
    EXPECT_EQ(level.Selectors.count("never"), 0u);
    VoSelector& made = level.IterateSelector("never");
    EXPECT_TRUE(made.empty());
    EXPECT_EQ(&level.IterateSelector("never"), &made);

    // Selector names are case-sensitive, and the empty name is a selector like any other.
    level.AddToSelector("A", 1);
    level.AddToSelector("a", 2);
    level.AddToSelector("", 3);
    EXPECT_TRUE(level.IterateSelector("A").count(1));
    EXPECT_FALSE(level.IterateSelector("a").count(1));
    EXPECT_EQ(level.GetSelectorCount(""), 1);
}

TEST(LevelSelectors, EntitiesLeaveSelectorsWhenDestroyedAndSelectorsOutliveLevels)
{
    LevelGuard guard;
    VoLevel& level = TestLevel();
    VoEntity* entity = level.CreateEntityFromFile(0, nullptr, 0);
    level.AddToSelector("group", entity->Id);
    level.AddToSelector("other", entity->Id);
    level.AddToSelector("group", 0);
    const int32_t id = entity->Id;
    // An inactive entity is removed by PurgeDeletedEntities, and with it from every selector
    // holding its identifier.
    entity->Active = false;
    level.PurgeDeletedEntities();
    EXPECT_EQ(level.Entities.count(id), 0u);
    EXPECT_EQ(level.GetSelectorCount("other"), 0);
    EXPECT_EQ(level.GetSelectorCount("group"), 1); // identifier 0 names no entity

    VoEntity* next = level.CreateEntityFromFile(0, nullptr, 0);
    level.AddToSelector("group", next->Id);
    // ClearLevel keeps the selectors and their members.
    level.ClearLevel();
    EXPECT_EQ(level.Selectors.count("group"), 1u);
    EXPECT_EQ(level.GetSelectorCount("group"), 1);
}
