/*
 * Checks entity behaviour against the level that the fixture resets. Entities are built as locals
 * or through unique pointers, so their construction and destruction happen inside each test, and
 * the test reads the level's per-index counters and selectors to see the side effects. Images from
 * MakeImage pass their size into the model matrix, whose translation combines position, image
 * centre, layer, z and the level's z mode in wrapping 32-bit arithmetic. Round trips through a
 * VoWriter and a VoReader over its bytes show what loading keeps and what it drops. Tests that
 * change app or game settings set them back before returning.
 */
#include "EntityTestSupport.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "render/VoRenderImage.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoMemory.h"
#include "shell/VoWrapInt.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// An image of the given size, optionally with pixels.
std::unique_ptr<VoRenderImage> MakeImage(int w, int h, bool pixels = false)
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = w;
    image->Height = h;
    image->BufferWidth = w;
    image->BufferHeight = h;
    image->ResetVertices();
    if (pixels) {
        // Four bytes per pixel, each set to its index truncated to 8 bits: a 2 by 2 image holds
        // bytes 0 to 15.
        image->DataSize = uint32_t(w * h * 4);
        image->Pixels = static_cast<uint8_t*>(VO_MALLOC(image->DataSize));
        for (uint32_t i = 0; i < image->DataSize; ++i)
            image->Pixels[i] = uint8_t(i);
    }
    return image;
}

} // namespace

TEST_F(EntityTest, NewEntityDefaults)
{
    VoEntity e;
    EXPECT_EQ(e.Red, 255);
    EXPECT_EQ(e.Green, 255);
    EXPECT_EQ(e.Blue, 255);
    EXPECT_EQ(e.Transparency, 1.0f);
    EXPECT_EQ(e.GetScaleX(), 1.0f);
    EXPECT_EQ(e.GetScaleY(), 1.0f);
    EXPECT_EQ(e.GetRotation(), 0.0f);
    EXPECT_EQ(e.Layer, 2);
    EXPECT_EQ(e.RenderOrder, 1000);
    EXPECT_EQ(e.HitPoints, 100);
    EXPECT_TRUE(e.Collision);
    EXPECT_TRUE(e.Active);
    EXPECT_TRUE(e.Static);
    EXPECT_TRUE(e.Redraw);
    EXPECT_EQ(e.Channel, -1);
    EXPECT_EQ(e.ImageId, -1);
    EXPECT_EQ(e.MaskId, -1);
    EXPECT_EQ(e.ModelMatrix, VoMatrixIdentity);
    // A creation time in milliseconds that is a whole number of seconds and lies above the given
    // bound.
    EXPECT_EQ(e.CreationTime % 1000, 0);
    EXPECT_GT(e.CreationTime, int64_t(1600000000) * 1000);
    EXPECT_TRUE(e.IsKindOf(wxCLASSINFO(VoEntity)));
    // Every entity is also a wxTimer, so a timer check accepts it.
    EXPECT_TRUE(e.IsKindOf(wxCLASSINFO(wxTimer)));
    EXPECT_EQ(e.GetColour(), wxColour(255, 255, 255));
}

TEST_F(EntityTest, CountersFollowConstructionLoadCopyAndDestruction)
{
    EXPECT_EQ(Count(0), 0);
    {
        // Construction counts the new entity under index 0, and leaving the block takes that count
        // back.
        VoEntity e;
        EXPECT_EQ(Count(0), 1);
    }
    EXPECT_EQ(Count(0), 0);

    {
        // A record with counter index 5: loading it moves the count.
        struct CountingEntity : VoEntity {
            using VoEntity::MoveCounter;
        } withIndex;
        // Moves this entity's count from index 0 to index 5, so the saved record carries index 5.
        withIndex.MoveCounter(5);
        EXPECT_EQ(Count(0), 0);
        EXPECT_EQ(Count(5), 1);
        VoWriter w5;
        withIndex.Save(w5);
        {
            // A fresh entity first counts under index 0; loading the record moves that count to
            // the record's index 5.
            VoEntity loaded;
            EXPECT_EQ(Count(0), 1);
            VoReader r(w5.Bytes());
            ASSERT_TRUE(loaded.Load(r));
            EXPECT_EQ(Count(0), 0);
            EXPECT_EQ(Count(5), 2);

            VoEntity copy;
            // CopyFrom takes the counter index too and moves the copy's count from 0 to 5, which
            // makes three.
            copy.CopyFrom(loaded);
            EXPECT_EQ(copy.CounterIndex, 5);
            EXPECT_EQ(Count(0), 0);
            EXPECT_EQ(Count(5), 3);
        }
        // Destroying the loaded entity and its copy takes one each from index 5, leaving the count
        // of withIndex.
        EXPECT_EQ(Count(5), 1);
    }
    EXPECT_EQ(Count(0), 0);
    EXPECT_EQ(Count(5), 0);
}

// Entities of every kind are allocated aligned as their class asks (to
// cache lines), however the allocator's blocks happen to fall, and freed
// through the same path.
TEST_F(EntityTest, EveryKindIsAllocatedAtItsAlignment)
{
    std::vector<std::unique_ptr<VoEntity>> made;
    for (int i = 0; i < 64; ++i) {
        // Interleaving 192 allocations of three sizes makes the allocator's blocks start at varied
        // addresses.
        made.emplace_back(new VoEntity());
        made.emplace_back(new VoAnimateEntity());
        made.emplace_back(new VoInterfaceEntity());
    }
    for (const auto& entity : made) {
        // The interface kind is checked before AsAnimated, so it gets its own alignment whatever
        // AsAnimated reports for it.
        const size_t alignment = dynamic_cast<VoInterfaceEntity*>(entity.get()) ? alignof(VoInterfaceEntity)
                                 : entity->AsAnimated()                         ? alignof(VoAnimateEntity)
                                                                                : alignof(VoEntity);
        // The animated kinds keep their step's fields on one line, the
        // fields their walk reads of every entity on another, and the
        // matrix on a third.
        if (VoAnimateEntity* animated = entity->AsAnimated()) {
            EXPECT_GE(alignment, 64u);
            const auto offset = [&](const auto& field) {
                return reinterpret_cast<uintptr_t>(&field) - reinterpret_cast<uintptr_t>(animated);
            };
            const auto line = [&](const auto& field) { return offset(field) / 64; };
            const auto lastLine = [&](const auto& field) {
                return (offset(field) + sizeof(field) - 1) / 64;
            };
            // The first byte of X and the last byte of Filing.Key sharing a line puts both fields
            // on that one line.
            EXPECT_EQ(line(animated->X), lastLine(animated->Filing.Key));
            EXPECT_EQ(line(animated->Sequence), lastLine(animated->OneShot));
            EXPECT_EQ(line(animated->ModelMatrix), lastLine(animated->ModelMatrix));
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(entity.get()) % alignment, 0u);
        // The whole object is usable.
        entity->Name = wxT("x");
        entity->Rotation = 1.0f;
    }
}

TEST_F(EntityTest, DestructionLeavesEverySelector)
{
    level->Selectors[wxT("a")] = {7, 8};
    level->Selectors[wxT("b")] = {7};
    {
        // The destructor takes the identifier 7 out of every selector set; 8 stays in the set of
        // "a".
        VoEntity e;
        e.Id = 7;
    }
    EXPECT_EQ(level->Selectors[wxT("a")], (std::unordered_set<int32_t>{8}));
    EXPECT_TRUE(level->Selectors[wxT("b")].empty());
}

TEST_F(EntityTest, ModelMatrixFromPositionLayerImageAndRotation)
{
    auto image = MakeImage(31, 16);
    struct Case {
        const char* what;
        int zMode, z;
        float rotation;
        bool withImage;
        float tx, ty, tz;
    };
    // With a 31 by 16 image at (10, 20), the centre offset is 16 and 8, giving (26, 28). Z mode 1
    // gives 5 + 3 × 1000 = 3005, and a 90 degree rotation turns (26, 28) into (−28, 26).
    const Case cases[] = {
        {"z mode 0: depth is the layer", 0, 5, 0.0f, true, 26, 28, 3},
        {"z mode 1: z + layer x 1000", 1, 5, 0.0f, true, 26, 28, 3005},
        {"rotation 90 rotates the translation", 0, 0, 90.0f, true, -28, 26, 3},
        {"no image: position alone", 0, 0, 0.0f, false, 10, 20, 3},
    };
    for (const Case& c : cases) {
        level->ZMode = c.zMode;
        VoEntity e;
        e.Layer = 3;
        e.Z = c.z;
        e.Rotation = c.rotation;
        e.Image = c.withImage ? image.get() : nullptr;
        e.SetX(10);
        e.SetY(20);
        EXPECT_NEAR(e.ModelMatrix[12], c.tx, 1e-4) << c.what;
        EXPECT_NEAR(e.ModelMatrix[13], c.ty, 1e-4) << c.what;
        EXPECT_NEAR(e.ModelMatrix[14], c.tz, 1e-4) << c.what;
        // The upper-left entries hold the cosine and sine of the rotation, converted from degrees.
        EXPECT_NEAR(e.ModelMatrix[0], std::cos(c.rotation * M_PI / 180), 1e-6) << c.what;
        EXPECT_NEAR(e.ModelMatrix[1], std::sin(c.rotation * M_PI / 180), 1e-6) << c.what;
        EXPECT_EQ(e.ModelMatrix[15], 1.0f) << c.what;
    }
}

// Without rotation the matrix is the identity translated, bit for bit, as
// the translation of the identity computes it.
TEST_F(EntityTest, UnrotatedModelMatrixIsTheTranslatedIdentityExactly)
{
    auto image = MakeImage(31, 16);
    // The positions include both 32-bit limits, where adding the centre offset wraps: INT32_MAX +
    // 16 becomes negative.
    for (int position : {0, -1, -64, 123456789, INT32_MIN, INT32_MAX}) {
        VoEntity e;
        e.Layer = -2;
        e.Image = image.get();
        e.X = position;
        e.Y = position / 2;
        e.UpdateMatrix();
        VoMatrix4 expected = VoMatrixIdentity;
        VoMatrixTranslate(expected, float(VoWrapAdd(position, 16)), float(VoWrapAdd(position / 2, 8)),
                          -2.0f);
        EXPECT_EQ(e.ModelMatrix, expected) << position;
        // EXPECT_EQ treats −0 and 0 as equal, so this check shows separately that no entry is a
        // negative zero.
        for (float value : e.ModelMatrix)
            EXPECT_FALSE(std::signbit(value) && value == 0.0f) << position;
    }
}

TEST_F(EntityTest, ModelMatrixOfExtremeValuesWrapsAround)
{
    // Positions, layers and sizes from records and scripts: the sums wrap
    // around as 32-bit arithmetic does.
    auto image = MakeImage(31, 16);
    struct Case {
        const char* what;
        int32_t x, layer, z, imageWidth;
        float tx, tz;
    };
    // In z mode 1, INT32_MAX × 1000 wraps to −1000, and adding z 5 gives −995; (INT32_MIN + 1) ×
    // 1000 wraps to 1000. Half of width INT32_MAX is 2^30, so INT32_MAX + 2^30 wraps to −2^30 − 1.
    const Case cases[] = {
        {"largest layer in z mode 1", 0, INT32_MAX, 5, 31, 16, -995},
        {"almost the smallest layer in z mode 1", 0, INT32_MIN + 1, 0, 31, 16, 1000},
        {"largest x plus half the widest image", INT32_MAX, 0, 0, INT32_MAX, -1073741825.0f, 0},
    };
    level->ZMode = 1;
    for (const Case& c : cases) {
        image->Width = c.imageWidth;
        VoEntity e;
        e.Image = image.get();
        e.Layer = c.layer;
        e.Z = c.z;
        e.SetX(c.x);
        e.UpdateMatrix();
        EXPECT_EQ(e.ModelMatrix[12], c.tx) << c.what;
        EXPECT_EQ(e.ModelMatrix[14], c.tz) << c.what;
    }
    level->ZMode = 0;
}

TEST_F(EntityTest, SettersRebuildTheMatrixOnlyOnChange)
{
    VoEntity e;
    e.SetX(10);
    EXPECT_EQ(e.ModelMatrix[12], 10.0f);
    // The marker shows whether SetX rebuilt the matrix: setting the same value leaves the marker
    // in place.
    e.ModelMatrix[12] = 123.0f; // marker
    e.SetX(10);
    EXPECT_EQ(e.ModelMatrix[12], 123.0f);
    e.SetX(11);
    EXPECT_EQ(e.ModelMatrix[12], 11.0f);
    // SetZ rebuilds the matrix as well; in z mode 0 the depth ignores z and stays at the default
    // layer 2.
    e.SetZ(4);
    EXPECT_EQ(e.GetZ(), 4);
    EXPECT_EQ(e.ModelMatrix[14], 2.0f); // z mode 0: depth is the layer
}

TEST_F(EntityTest, MoveInDirectionTruncatesTowardZero)
{
    struct Case {
        float degrees, distance;
        int x0, y0, x, y;
    };
    // The new position is the float sum truncated toward zero. At 45 degrees and distance 10, y is
    // 100 − 7.07 = 92.93, which gives 92. From 0, a distance of 1 moves ±0.71, which gives 0, and
    // a NaN angle leaves the position unchanged.
    const Case cases[] = {
        {0, 10, 100, 100, 100, 90},   // north: smaller y
        {45, 10, 100, 100, 107, 92},
        {90, 10, 100, 100, 110, 100}, // east
        {135, 10, 100, 100, 107, 107},
        {180, 10, 100, 100, 100, 110},
        {225, 10, 100, 100, 92, 107},
        {270, 10, 100, 100, 90, 100},
        {315, 10, 100, 100, 92, 92},
        {45, 1, 0, 0, 0, 0},          // both components truncate to 0
        {225, 1, 0, 0, 0, 0},
        {270, 2.5f, 0, 0, -2, 0},     // negative results truncate upwards
        {std::nanf(""), 5, 3, 4, 3, 4},
    };
    for (const Case& c : cases) {
        VoEntity e;
        e.SetX(c.x0);
        e.SetY(c.y0);
        e.MoveInDirection(c.degrees, c.distance);
        EXPECT_EQ(e.GetX(), c.x) << c.degrees << " " << c.distance;
        EXPECT_EQ(e.GetY(), c.y) << c.degrees << " " << c.distance;
    }
}

TEST_F(EntityTest, RenderIdChoosesImageOrMask)
{
    VoApp& app = wxGetApp();
    bool saved = app.RenderMask;
    auto image = MakeImage(4, 4);
    auto mask = MakeImage(4, 4);
    image->RenderID = 10;
    mask->RenderID = -1;
    VoEntity e;
    // With neither image nor mask, the render id is −1.
    EXPECT_EQ(e.GetRenderID(), -1);
    e.MaskImage = mask.get();
    EXPECT_EQ(e.GetRenderID(), -1); // a mask alone draws nothing
    e.Image = image.get();
    app.RenderMask = true;
    EXPECT_EQ(e.GetRenderID(), 10); // the mask has no texture
    mask->RenderID = 20;
    EXPECT_EQ(e.GetRenderID(), 20);
    // The mask is chosen only on layer 2: on layer 1 the image's id returns, even with a textured
    // mask and RenderMask set.
    e.Layer = 1;
    EXPECT_EQ(e.GetRenderID(), 10);
    e.Layer = 2;
    app.RenderMask = false;
    EXPECT_EQ(e.GetRenderID(), 10);
    // RenderMask is a setting of the app, so it is set back for the tests that follow.
    app.RenderMask = saved;
}

TEST_F(EntityTest, CopyMakesIndependentPropertiesAndKeepsOwnIdentity)
{
    VoEntity source;
    source.Id = 3;
    source.Name = wxT("src");
    source.Active = false;
    source.SetX(30);
    source.SetY(40);
    source.Rotation = 90.0f;
    source.Light.Enabled = 1;
    source.ScriptFile = wxT("s.amx");
    source.SetScript(wxT("s.amx"));
    source.AddPropertyInt(wxT("i"), 1);
    source.AddPropertyFloat(wxT("f"), 1.5);
    source.AddPropertyString(wxT("s"), wxT("x"));
    source.AddPropertyEntity(wxT("e"), &source);
    source.FindProperty(wxT("i"))->SaveFlag = false;

    VoEntity copy;
    copy.Id = 9;
    copy.CopyFrom(source);
    // CopyFrom keeps the target's own identifier and Active flag and leaves its light off; it
    // takes the name, position and rotation.
    EXPECT_EQ(copy.Id, 9);
    EXPECT_TRUE(copy.Active);
    EXPECT_EQ(copy.Light.Enabled, 0);
    // The script object is not copied, but its file name is.
    EXPECT_EQ(copy.Script, nullptr);
    EXPECT_EQ(copy.ScriptFile, wxT("s.amx"));
    EXPECT_EQ(copy.Name, wxT("src"));
    EXPECT_EQ(copy.GetX(), 30);
    EXPECT_EQ(copy.GetY(), 40);
    // Translation set to the position, then rotated on the right.
    EXPECT_NEAR(copy.ModelMatrix[12], 30.0f, 1e-5);
    EXPECT_NEAR(copy.ModelMatrix[0], 0.0f, 1e-6);
    EXPECT_NEAR(copy.ModelMatrix[1], 1.0f, 1e-6);
    ASSERT_EQ(copy.Properties.size(), 4u);
    EXPECT_TRUE(copy.FindProperty(wxT("i"))->IsKindOf(wxCLASSINFO(VoPropertyInt)));
    EXPECT_TRUE(copy.FindProperty(wxT("f"))->IsKindOf(wxCLASSINFO(VoPropertyFloat)));
    EXPECT_TRUE(copy.FindProperty(wxT("s"))->IsKindOf(wxCLASSINFO(VoPropertyString)));
    EXPECT_TRUE(copy.FindProperty(wxT("e"))->IsKindOf(wxCLASSINFO(VoPropertyEntity)));
    // The save flag is not copied: every copied property starts with SaveFlag set.
    EXPECT_TRUE(copy.FindProperty(wxT("i"))->SaveFlag);
    copy.SetPropertyInt(wxT("i"), 2, 0);
    EXPECT_EQ(source.GetPropertyInt(wxT("i"), 0), 1);
    // The entity property reads through GetPropertyInt as the source's identifier 3.
    EXPECT_EQ(copy.GetPropertyInt(wxT("e"), 0), 3);
}

TEST_F(EntityTest, ScriptIsReplacedOrDropped)
{
    VoEntity e;
    // An empty file name drops any script and, as the later call shows, clears ScriptFile too.
    e.SetScript(wxT(""));
    EXPECT_EQ(e.Script, nullptr);
    e.SetScript(wxT("a.amx"));
    ASSERT_NE(e.Script, nullptr);
    EXPECT_EQ(e.Script->GetOwner(), &e);
    e.SetScript(wxT("a.amx"));
    ASSERT_NE(e.Script, nullptr);
    EXPECT_TRUE(e.Script->GetFileName().empty()); // no such file: the script keeps no name
    EXPECT_EQ(e.ScriptFile, wxT("a.amx"));
    e.SetScript(wxT(""));
    EXPECT_EQ(e.Script, nullptr);
    EXPECT_TRUE(e.ScriptFile.empty());

    // Loading a record drops the scripts.
    e.SetScript(wxT("b.amx"));
    VoWriter w;
    e.Save(w);
    VoReader r(w.Bytes());
    // Loading keeps the saved script file name but leaves no script object.
    ASSERT_TRUE(e.Load(r));
    EXPECT_EQ(e.Script, nullptr);
    EXPECT_EQ(e.ScriptFile, wxT("b.amx"));
}

TEST_F(EntityTest, MaskChannelsSwapTwiceRestores)
{
    VoEntity plain;
    plain.SwapMaskChannels(); // no mask: nothing happens
    auto mask = MakeImage(2, 2, true);
    std::vector<uint8_t> before(mask->Pixels, mask->Pixels + mask->DataSize);
    VoEntity e;
    e.MaskImage = mask.get();
    // Exchanges bytes 1 and 3 of each pixel and keeps byte 0: with bytes 0 to 15, Pixels[1]
    // becomes 3 and Pixels[3] becomes 1.
    e.SwapMaskChannels();
    EXPECT_EQ(mask->Pixels[1], before[3]);
    EXPECT_EQ(mask->Pixels[3], before[1]);
    EXPECT_EQ(mask->Pixels[0], before[0]);
    e.SwapMaskChannels();
    EXPECT_EQ(std::vector<uint8_t>(mask->Pixels, mask->Pixels + mask->DataSize), before);
}

TEST_F(EntityTest, TexturaCompressionAndFont)
{
    VoEntity e;
    // Without an image, only the entity's flag is set; once it has an image, the call also marks
    // that image compressed.
    e.SetTexturaCompression(true);
    EXPECT_TRUE(e.TexturaCompression);
    auto image = MakeImage(1, 1);
    e.Image = image.get();
    e.SetTexturaCompression(true);
    EXPECT_TRUE(image->Compressed);
    VoGame* game = VoCurrentGame();
    int saved = game->CurrentFont;
    game->CurrentFont = 4;
    // GetFont returns the game's current font, which is then set back.
    EXPECT_EQ(e.GetFont(), 4);
    game->CurrentFont = saved;
}

TEST_F(EntityTest, AnObjectIsAnEntityExactlyWhenItsClassDerivesFromTheEntity)
{
    VoEntity plain;
    VoAnimateEntity animated;
    VoInterfaceEntity interface;
    VoAreaEntity area;
    VoPropertyInt property;
    VoScript script;
    // VoAsEntity gives the object back as an entity for every class derived from VoEntity,
    // including the area kind. It gives null for a property, a script or null, through both the
    // const and the non-const overload.
    const std::pair<wxObject*, VoEntity*> cases[] = {
        {nullptr, nullptr},  {&plain, &plain},       {&animated, &animated},
        {&interface, &interface}, {&area, &area},   {&property, nullptr},
        {&script, nullptr},
    };
    for (const auto& [object, entity] : cases) {
        EXPECT_EQ(VoAsEntity(object), entity) << (object ? object->GetClassInfo()->GetClassName() : wxT("null"));
        EXPECT_EQ(VoAsEntity(static_cast<const wxObject*>(object)), entity);
    }
}
