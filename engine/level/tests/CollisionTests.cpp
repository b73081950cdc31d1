#include "EntityTestSupport.h"

#include "entities/VoSectorServer.h"

#include "render/VoRenderImage.h"
#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "shell/VoMemory.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Records every event raised and answers with a fixed value.
struct RecordingDispatcher {
    static std::vector<VoEvent> Events;
    static int32_t Answer;
    static int32_t Record(const VoEvent& e)
    {
        Events.push_back(e);
        return Answer;
    }
    VoScript::DispatchHook previous;
    RecordingDispatcher()
    {
        Events.clear();
        Answer = 0;
        previous = VoScript::SetDispatchHook(&Record);
    }
    ~RecordingDispatcher() { VoScript::SetDispatchHook(previous); }
};
std::vector<VoEvent> RecordingDispatcher::Events;
int32_t RecordingDispatcher::Answer = 0;

// A w x h image; with a fill, a mask whose every pixel is that (blue, green,
// red, alpha), in a buffer of bufW x bufH.
std::unique_ptr<VoRenderImage> Image(int w, int h)
{
    auto image = std::make_unique<VoRenderImage>();
    image->Width = w;
    image->Height = h;
    image->BufferWidth = w;
    image->BufferHeight = h;
    image->ResetVertices();
    return image;
}

std::unique_ptr<VoRenderImage> Mask(int w, int h, uint8_t red, uint8_t alpha, int bufW = 0, int bufH = 0)
{
    auto mask = Image(w, h);
    mask->BufferWidth = bufW ? bufW : w;
    mask->BufferHeight = bufH ? bufH : h;
    mask->MaskObject = true;
    mask->DataSize = uint32_t(mask->BufferWidth * mask->BufferHeight * 4);
    mask->Pixels = static_cast<uint8_t*>(VO_MALLOC(mask->DataSize));
    for (uint32_t i = 0; i < mask->DataSize; i += 4) {
        mask->Pixels[i] = 0;
        mask->Pixels[i + 1] = 128;
        mask->Pixels[i + 2] = red;
        mask->Pixels[i + 3] = alpha;
    }
    return mask;
}

void SetPixel(VoRenderImage& mask, int x, int y, uint8_t red, uint8_t alpha)
{
    uint8_t* p = mask.Pixels + (size_t(y) * mask.BufferWidth + x) * 4;
    p[2] = red;
    p[3] = alpha;
}

class CollisionTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        moverImage = Image(10, 10);
        otherImage = Image(10, 10);
        mover.Image = moverImage.get();
        other.Image = otherImage.get();
        mover.SetX(0);
        other.SetX(5);
    }
    int Test() { return mover.ReportContacts({&other}, 1, 2); }

    RecordingDispatcher events;
    std::unique_ptr<VoRenderImage> moverImage, otherImage;
    VoEntity mover, other;
};

} // namespace

TEST_F(CollisionTest, BoundingBoxContactRaisesEntityEventWithArguments)
{
    other.BoundingBox = true;
    ASSERT_EQ(Test(), 1);
    ASSERT_EQ(events.Events.size(), 1u);
    const VoEvent& e = events.Events[0];
    EXPECT_EQ(e.Code, EventCollisionEntity);
    EXPECT_EQ(VoObjectHandles::Find(e.A1), &mover);
    EXPECT_EQ(VoObjectHandles::Find(e.A2), &other);
    EXPECT_EQ(e.A3, e.A1);
    EXPECT_EQ(e.A4, 1);
    EXPECT_EQ(e.A5, 2);
    EXPECT_EQ(e.A6, 0); // red and green under the hotspot: 128 when none
    EXPECT_EQ(e.A7, 0);
    EXPECT_EQ(e.A8, -1);
}

TEST_F(CollisionTest, CodesForHiddenAndInventoryEntities)
{
    struct Case {
        bool hidden, inventory;
        int code;
    };
    for (Case c : {Case{false, false, 1}, Case{true, false, 2}, Case{false, true, 3}, Case{true, true, 2}}) {
        events.Events.clear();
        other.BoundingBox = true;
        other.Hidden = c.hidden;
        other.InventoryItem = c.inventory;
        EXPECT_EQ(Test(), 1);
        ASSERT_EQ(events.Events.size(), 1u);
        EXPECT_EQ(events.Events[0].Code, c.code);
        if (c.code != 1) {
            EXPECT_EQ(events.Events[0].A6, 0);
            EXPECT_EQ(events.Events[0].A7, -1);
        }
    }
}

TEST_F(CollisionTest, AnsweredContactsAreNotCounted)
{
    other.BoundingBox = true;
    RecordingDispatcher::Answer = 1;
    EXPECT_EQ(mover.ReportContacts({&other, &other}, 0, 0), 0);
    EXPECT_EQ(events.Events.size(), 2u); // one event per contact all the same
}

TEST_F(CollisionTest, CandidatesThatNeverCollide)
{
    other.BoundingBox = true;
    struct Case {
        const char* what;
        void (*change)(VoEntity&);
    };
    const Case cases[] = {
        {"layer 1", [](VoEntity& e) { e.Layer = 1; }},
        {"layer 3", [](VoEntity& e) { e.Layer = 3; }},
        {"screen-fixed", [](VoEntity& e) { e.PositionType = 1; }},
        {"inactive", [](VoEntity& e) { e.Active = false; }},
        {"collision off", [](VoEntity& e) { e.Collision = false; }},
    };
    for (const Case& c : cases) {
        VoEntity candidate;
        candidate.Image = otherImage.get();
        candidate.BoundingBox = true;
        c.change(candidate);
        events.Events.clear();
        EXPECT_EQ(mover.ReportContacts({&candidate, nullptr, &mover}, 0, 0), 0) << c.what;
        EXPECT_TRUE(events.Events.empty()) << c.what;
    }
}

TEST_F(CollisionTest, MoverWithoutImageOrOffLayerIsNeverTested)
{
    other.BoundingBox = true;
    VoEntity bare;
    EXPECT_EQ(bare.CollisionTest(0, 0), 0);
    mover.Layer = 1;
    EXPECT_EQ(mover.CollisionTest(0, 0), 0);
    mover.Layer = 2;
    mover.Collision = false;
    EXPECT_EQ(mover.CollisionTest(0, 0), 0);
    EXPECT_TRUE(events.Events.empty());
}

TEST_F(CollisionTest, MoverWithoutMaskCollidesByBoxes)
{
    auto otherMask = Mask(10, 10, 128, 0); // not solid anywhere
    other.MaskImage = otherMask.get();
    EXPECT_EQ(Test(), 1);
}

TEST_F(CollisionTest, MaskPixelRules)
{
    // Mover solid only in its left half (columns 0 to 4); the other at x 5
    // overlaps columns 5 to 9 of the mover.
    auto moverMask = Mask(10, 10, 128, 0);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 5; ++x)
            SetPixel(*moverMask, x, y, 128, 255);
    mover.MaskImage = moverMask.get();
    auto otherMask = Mask(10, 10, 0, 255);
    other.MaskImage = otherMask.get();
    EXPECT_EQ(Test(), 0); // solid in disjoint areas
    EXPECT_TRUE(events.Events.empty());

    // Red of the other: 128 is not solid, 127 and 129 are.
    other.SetX(2);
    for (auto [red, contact] : {std::pair{128, 0}, {127, 1}, {129, 1}, {255, 1}}) {
        auto m = Mask(10, 10, uint8_t(red), 255);
        other.MaskImage = m.get();
        EXPECT_EQ(Test(), contact) << red;
    }
    // Without pixels in either mask, no contact on the pixel path.
    auto empty = Image(10, 10);
    other.MaskImage = empty.get();
    EXPECT_EQ(Test(), 0);
    other.MaskImage = nullptr;
    EXPECT_EQ(Test(), 0);
}

TEST_F(CollisionTest, MasksReachingPastTheLastCoordinateStillTouch)
{
    auto moverMask = Mask(10, 10, 128, 255);
    mover.MaskImage = moverMask.get();
    auto otherMask = Mask(10, 10, 0, 255);
    other.MaskImage = otherMask.get();
    // The mover's rectangle ends past the last coordinate, the other's
    // just before it: they share four columns.
    mover.SetX(INT32_MAX - 6);
    other.SetX(INT32_MAX - 12);
    EXPECT_EQ(Test(), 1);
    other.SetX(INT32_MAX - 16);
    EXPECT_EQ(Test(), 0);
}

TEST_F(CollisionTest, SmallMasksAndBigBoundsNeverReadOutsideTheirPixels)
{
    // The mover's mask is 2 x 2 inside a 10 x 10 image; the other's mask
    // claims bounds larger than its 4 x 4 buffer. Under AddressSanitizer or
    // valgrind a stray read shows; here the results must follow the rule
    // that pixels outside a mask are not solid.
    auto tiny = Mask(2, 2, 128, 255);
    mover.MaskImage = tiny.get();
    auto liar = Mask(4, 4, 0, 255);
    liar->Bounds.width = 1000;
    liar->Bounds.height = 1000;
    other.MaskImage = liar.get();
    other.SetX(5);
    EXPECT_EQ(Test(), 0); // overlap lies outside the mover's 2 x 2 mask
    other.SetX(1);
    EXPECT_EQ(Test(), 1); // mover pixel (1, 0) meets the other's (0, 0)

    // A mask whose data are shorter than its sizes claim, and one that is
    // not 4-byte pixels, are read only as far as they go.
    auto shortData = Mask(4, 4, 0, 255);
    shortData->Height = 400;
    shortData->BufferHeight = 512;
    other.MaskImage = shortData.get();
    other.SetY(-300);
    EXPECT_EQ(Test(), 0);
    other.SetY(0);
    auto compressed = Mask(4, 4, 0, 255);
    compressed->GLFormat = 0x83F1;
    other.MaskImage = compressed.get();
    EXPECT_EQ(Test(), 0);
}

TEST_F(CollisionTest, ThroughTheSectorIndexWithMaskValuesUnderTheHotspot)
{
    // Both entities move (they are filed among the movers too); the other's
    // mask is solid with red 200 and green 50 where the mover's hotspot is.
    auto moverMask = Mask(10, 10, 128, 255);
    auto otherMask = Mask(10, 10, 200, 255);
    for (int i = 0; i < 10 * 10; ++i)
        otherMask->Pixels[i * 4 + 1] = 50;
    mover.MaskImage = moverMask.get();
    other.MaskImage = otherMask.get();
    mover.Static = false;
    other.Static = false;
    mover.HotspotX = 6;
    mover.HotspotY = 6;
    other.SetX(5);
    other.SetY(5);
    VoEntity far;
    far.Image = otherImage.get();
    far.BoundingBox = true;
    far.SetX(500);
    TheSectorServer.AddEntity(&mover);
    TheSectorServer.AddEntity(&other);
    TheSectorServer.AddEntity(&far);

    EXPECT_EQ(mover.CollisionTest(3, 4), 1);
    ASSERT_EQ(events.Events.size(), 1u);
    const VoEvent& e = events.Events[0];
    EXPECT_EQ(e.Code, EventCollisionEntity);
    EXPECT_EQ(VoObjectHandles::Find(e.A2), &other);
    EXPECT_EQ(e.A4, 3);
    EXPECT_EQ(e.A5, 4);
    EXPECT_EQ(e.A6, 200 - 128);
    EXPECT_EQ(e.A7, 50 - 128);

    // Moved apart: no candidate overlaps any more.
    TheSectorServer.RemoveEntity(&other);
    other.SetX(200);
    TheSectorServer.AddEntity(&other);
    events.Events.clear();
    EXPECT_EQ(mover.CollisionTest(0, 0), 0);
    EXPECT_TRUE(events.Events.empty());
    TheSectorServer.RemoveEntity(&mover);
    TheSectorServer.RemoveEntity(&other);
    TheSectorServer.RemoveEntity(&far);
}
