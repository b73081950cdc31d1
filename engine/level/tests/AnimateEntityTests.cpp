/*
 * Tests the animated entity: choosing a sequence from prefix, action and direction, stepping
 * frames for the single, looped and ping-pong types, and adding frame shifts to the position. It
 * also checks the events updates raise, and saving, loading and copying. Most tests build
 * libraries in memory and hand them to the entity through the shared library cache. The fixture
 * records every dispatched event, so EventCount tells how often each code fired.
 */
#include "AnimTestSupport.h"

#include "entities/VoSectorServer.h"
#include "render/VoRenderImage.h"
#include "shell/VoBinary.h"

#include <cmath>
#include <limits>

namespace {

// A sequence of frames with the given durations and shift x speeds; each
// frame's rotation is its number from 1, so the frame shown can be told.
void AddSequence(VoAnimLibrary& library, const wxString& name, int type,
                 std::vector<float> durations, std::vector<float> speeds = {},
                 float hotX = 0.0f, float hotY = 0.0f)
{
    // Frame i gets Rotation i + 1 and a ShiftX of its speed times its duration, so speed 40 over
    // 0.25 s gives 10; a missing speed means 0.
    auto sequence = std::make_unique<VoAnimSequence>();
    sequence->Type = type;
    sequence->HotPosX = hotX;
    sequence->HotPosY = hotY;
    for (size_t i = 0; i < durations.size(); ++i) {
        auto frame = std::make_unique<VoAnimFrame>();
        frame->Duration = durations[i];
        frame->ShiftX = (i < speeds.size() ? speeds[i] : 0.0f) * durations[i];
        frame->Rotation = float(i + 1);
        sequence->AddFrame(std::move(frame));
    }
    library.Insert(name, std::move(sequence));
}

// Gives the entity a library made in memory under `file`.
VoAnimLibrary& Library(VoAnimateEntity& entity, const wxString& file = wxS("test.ani"))
{
    // The library is created only once per name, so entities given the same name share it;
    // LoadAnimLibrary with no source then takes it from the cache.
    if (!AnimLibraryCache.count(file))
        AnimLibraryCache[file] = std::make_unique<VoAnimLibrary>();
    VoAnimLibrary& library = *AnimLibraryCache[file];
    entity.LoadAnimLibrary(nullptr, file, false);
    return library;
}

int Shown(const VoAnimateEntity& entity)
{
    // The test sequences number each frame's rotation from 1, so the rotation tells which frame is
    // shown.
    return int(entity.ShownFrame().Rotation);
}

} // namespace

using AnimateEntity = AnimTest;

TEST_F(AnimateEntity, NewEntity)
{
    VoAnimateEntity entity;
    EXPECT_EQ(entity.Kind, VoEntityKindAnimate);
    EXPECT_FALSE(entity.Static);
    EXPECT_TRUE(entity.TexturaCompression);
    EXPECT_EQ(entity.DisplayValue, -2);
    EXPECT_EQ(entity.PlayDirection, 1);
    EXPECT_FALSE(entity.ClockRunning());
    EXPECT_TRUE(entity.IsKindOf(wxCLASSINFO(VoEntity)));
    EXPECT_STREQ(entity.GetClassInfo()->GetClassName(), wxS("VoAnimateEntity"));
    // Class info names the type and its base, but cannot create an instance: CreateObject gives
    // null.
    EXPECT_EQ(entity.GetClassInfo()->CreateObject(), nullptr);
}

TEST_F(AnimateEntity, LoopedWorkedExample)
{
    VoAnimateEntity entity;
    entity.Collision = false;
    // Two 0.25 s frames with speeds 40 and 0: the first shifts by 10 in all, the second not at
    // all. Each update below is 0.125 s, half a frame.
    AddSequence(Library(entity), wxS("walk"), AnimLooped, {0.25f, 0.25f}, {40.0f, 0.0f});
    ASSERT_TRUE(entity.SetSequence(wxS("Walk")));
    EXPECT_EQ(entity.Interval, 20);
    EXPECT_EQ(Shown(entity), 1);

    const struct {
        int shown;
        float fraction;
        float shift;
        unsigned index;
        int wraps;
    } steps[] = {
        {1, 0.5f, 5.0f, 0, 0},
        {1, 0.0f, 10.0f, 1, 0},
        {2, 0.5f, 10.0f, 1, 0},
        {2, 0.0f, 10.0f, 0, 1},
        {1, 0.5f, 15.0f, 0, 1},
    };
    // Step 1 is half of frame 1, shift 5. Step 2 ends frame 1: the index moves to 1, frame 1 is
    // still shown and the shift is 10. Step 3 shows frame 2, which adds nothing. Step 4 ends the
    // pass, wraps the index to 0 and raises one wrap event. Step 5 adds half of frame 1 again, 15,
    // so the shift builds up across passes.
    int step = 0;
    for (const auto& s : steps) {
        ++step;
        entity.Update(0.125f);
        EXPECT_EQ(Shown(entity), s.shown) << "step " << step;
        EXPECT_FLOAT_EQ(entity.Fraction, s.fraction) << "step " << step;
        EXPECT_FLOAT_EQ(entity.ShiftX, s.shift) << "step " << step;
        EXPECT_EQ(entity.GetX(), int(s.shift)) << "step " << step;
        EXPECT_EQ(entity.FrameIndex, s.index) << "step " << step;
        EXPECT_EQ(EventCount(EventSequenceWrapped), s.wraps) << "step " << step;
    }
    ASSERT_FALSE(Events().empty());
    // With Collision off no moved event is raised, so the first recorded event is the wrap.
    const VoEvent& wrapped = Events().front();
    EXPECT_EQ(wrapped.A1, 0);
    EXPECT_NE(wrapped.A3, 0);
    EXPECT_EQ(wrapped.A7, -1);
    EXPECT_EQ(wrapped.A8, -1);
}

// The model matrix is rebuilt when a step changes the shift, with the frame
// shown at that moment; a step that leaves the shift alone leaves the matrix
// of an earlier frame (its rotation) in place.
TEST_F(AnimateEntity, StepsRebuildTheMatrixWhenTheShiftChanges)
{
    // Each step names the frame shown, plus the X and rotation the model matrix must have been
    // built from.
    struct Step {
        int shown;
        int matrixX;
        float matrixRotation;
    };
    const struct {
        const char* what;
        std::vector<float> speeds;
        std::vector<Step> steps;
    } cases[] = {
        {"both frames move", {40.0f, 20.0f},
         {{1, 5, 1.0f}, {1, 10, 1.0f}, {2, 12, 2.0f}, {2, 15, 2.0f}, {1, 20, 1.0f}}},
        {"second frame stands", {40.0f, 0.0f},
         {{1, 5, 1.0f}, {1, 10, 1.0f}, {2, 10, 1.0f}, {2, 10, 1.0f}, {1, 15, 1.0f}}},
    };
    // With speeds 40 and 20 the frames shift by 10 and 5, so X after each 0.125 s step is 5, 10,
    // 12 (12.5 truncated), 15 and 20, and the matrix follows the shown frame. With a standing
    // second frame, steps 3 and 4 leave the shift at 10, so the matrix keeps the rotation 1 built
    // at step 2.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VoAnimateEntity entity;
        entity.Collision = false;
        AddSequence(Library(entity, wxString::FromUTF8(c.what)), wxS("walk"), AnimLooped,
                    {0.25f, 0.25f}, c.speeds);
        ASSERT_TRUE(entity.SetSequence(wxS("walk")));
        int step = 0;
        for (const Step& s : c.steps) {
            ++step;
            entity.Update(0.125f);
            EXPECT_EQ(Shown(entity), s.shown) << "step " << step;
            // An entity with only the expected X and rotation builds the matrix to compare
            // against.
            VoEntity expected;
            expected.X = s.matrixX;
            expected.Rotation = s.matrixRotation;
            expected.UpdateMatrix();
            EXPECT_EQ(entity.ModelMatrix, expected.ModelMatrix) << "step " << step;
        }
    }
}

TEST_F(AnimateEntity, PingPongPlaysForwardsThenBackwards)
{
    VoAnimateEntity entity;
    // Three 0.25 s frames: a pass takes 0.75 s in either direction, so at 0.125 s per update a
    // wrap is counted every sixth update, once for each end reached.
    AddSequence(Library(entity), wxS("swing"), AnimPingPong, {0.25f, 0.25f, 0.25f});
    ASSERT_TRUE(entity.SetSequence(wxS("swing")));
    // Half a frame per update; the turning frames are shown twice over.
    const int shown[] = {1, 2, 2, 3, 3, 3, 3, 3, 2, 2, 1, 1, 1, 2, 2, 3, 3, 3};
    const int wraps[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3};
    for (int i = 0; i < 18; ++i) {
        EXPECT_TRUE(entity.AdvanceFrame(0.125f)) << i;
        EXPECT_EQ(Shown(entity), shown[i]) << "update " << i + 1;
        EXPECT_EQ(EventCount(EventSequenceWrapped), wraps[i]) << "update " << i + 1;
    }
}

TEST_F(AnimateEntity, ExactFrameEndsByType)
{
    const struct {
        int type;
        int shown;
    } cases[] = {{AnimSingle, 1}, {AnimLooped, 1}, {AnimPingPong, 2}};
    // Advancing exactly one frame length: single and looped still show the frame just ended, while
    // ping-pong already shows the next.
    for (const auto& c : cases) {
        VoAnimateEntity entity;
        AddSequence(Library(entity, wxString::Format(wxS("t%d"), c.type)), wxS("s"), c.type,
                    {0.25f, 0.25f, 0.25f});
        ASSERT_TRUE(entity.SetSequence(wxS("s")));
        entity.AdvanceFrame(0.25f);
        EXPECT_EQ(Shown(entity), c.shown) << "type " << c.type;
    }

    // Backwards PINGPONG shows the frame it reaches exactly.
    VoAnimateEntity entity;
    AddSequence(Library(entity, wxS("back")), wxS("s"), AnimPingPong, {0.25f, 0.25f, 0.25f});
    ASSERT_TRUE(entity.SetSequence(wxS("s")));
    // 0.75 s reaches the last frame's end and turns the direction. Going back 0.5 s lands on the
    // boundary at 0.25 s, and frame 2, the frame reached, is shown.
    entity.AdvanceFrame(0.75f);
    EXPECT_EQ(entity.PlayDirection, -1);
    entity.AdvanceFrame(0.5f);
    EXPECT_EQ(Shown(entity), 2);
}

TEST_F(AnimateEntity, SinglePassEndsOnceAndRestartsOnRequest)
{
    VoAnimateEntity entity;
    entity.X = 100;
    // The hot position 7, -2 is added to the position when the sequence starts: X 100 becomes 107
    // and Y 0 becomes -2.
    AddSequence(Library(entity), wxS("open"), AnimSingle, {0.25f, 0.25f}, {}, 7.0f, -2.0f);
    ASSERT_TRUE(entity.SetSequence(wxS("open")));
    EXPECT_EQ(entity.X, 107);
    EXPECT_EQ(entity.Y, -2);

    entity.AdvanceFrame(0.125f);
    // Asking for the playing sequence mid-pass changes nothing.
    EXPECT_TRUE(entity.SetSequence(wxS("open")));
    EXPECT_FLOAT_EQ(entity.Elapsed, 0.125f);
    EXPECT_EQ(entity.X, 107);

    // Several frames in one update, but one pass end.
    EXPECT_TRUE(entity.AdvanceFrame(2.0f));
    EXPECT_EQ(EventCount(EventSequenceWrapped), 1);
    EXPECT_EQ(Shown(entity), 2);
    // The index stops at 2, one past the last frame, and the last frame stays shown. Later updates
    // return false and raise no further wrap.
    EXPECT_EQ(entity.FrameIndex, 2u);
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(entity.AdvanceFrame(0.25f));
    EXPECT_EQ(EventCount(EventSequenceWrapped), 1);
    EXPECT_EQ(Shown(entity), 2);

    // After the pass the same name restarts it and adds the hot position again.
    EXPECT_TRUE(entity.SetSequence(wxS("open")));
    EXPECT_EQ(Shown(entity), 1);
    EXPECT_EQ(entity.FrameIndex, 0u);
    // The hot position is added a second time: 107 + 7 = 114 and -2 - 2 = -4.
    EXPECT_EQ(entity.X, 114);
    EXPECT_EQ(entity.Y, -4);
}

TEST_F(AnimateEntity, SequenceNamesFromPrefixActionDirection)
{
    VoAnimateEntity entity;
    // With no prefix the composed name starts with a space, so only the sequence stored as " walk
    // north" matches.
    VoAnimLibrary& library = Library(entity);
    AddSequence(library, wxS("hero run north"), AnimLooped, {1.0f});
    AddSequence(library, wxS(" walk north"), AnimLooped, {1.0f});
    entity.Action = wxS("walk");
    entity.Direction = wxS("north");
    EXPECT_EQ(entity.ComposeSequenceName(), wxS(" walk north"));
    EXPECT_TRUE(entity.SetSequence(entity.ComposeSequenceName()));

    // ChangePrefix returns false because hero walk north is not in the library, yet the stored
    // sequence name changes to it.
    EXPECT_FALSE(entity.ChangePrefix(wxS("hero")));
    EXPECT_EQ(entity.ComposeSequenceName(), wxS("hero walk north"));
    EXPECT_EQ(entity.SequenceName, wxS("hero walk north"));
    // Not found: the sequence keeps playing.
    EXPECT_EQ(entity.Sequence, library.Find(wxS(" walk north")));

    // The action is kept as given, Run, while the composed name is lower-cased and finds hero run
    // north.
    EXPECT_TRUE(entity.ChangeAction(wxS("Run")));
    EXPECT_EQ(entity.GetAnimAction(), wxS("Run"));
    EXPECT_EQ(entity.SequenceName, wxS("hero run north"));
    EXPECT_EQ(entity.Sequence, library.Find(wxS("hero run north")));
    EXPECT_FALSE(entity.ChangeDirection(wxS("south")));
    EXPECT_EQ(entity.GetAnimDirection(), wxS("south"));
    EXPECT_EQ(entity.GetAnimPrefixName(), wxS("hero"));
}

TEST_F(AnimateEntity, HotPositionsAreSharedByTheLibrary)
{
    VoAnimateEntity a, b;
    // Hot positions live on the library's sequences, so b, given the same library by name, sees
    // a's values and a's change. This lookup is case-sensitive: S finds nothing and gives 0.
    AddSequence(Library(a), wxS("s"), AnimSingle, {1.0f}, {}, 3.0f, 4.0f);
    Library(b);
    EXPECT_EQ(b.GetAnimShiftX(wxS("s")), 3.0f);
    a.SetAnimShiftY(wxS("s"), 9.0f);
    EXPECT_EQ(b.GetAnimShiftY(wxS("s")), 9.0f);
    EXPECT_EQ(b.GetAnimShiftX(wxS("S")), 0.0f);
    // An entity with no library ignores the setter, reads 0 and cannot start a sequence, though it
    // keeps the requested name.
    VoAnimateEntity none;
    none.SetAnimShiftX(wxS("s"), 1.0f);
    EXPECT_EQ(none.GetAnimShiftX(wxS("s")), 0.0f);
    EXPECT_FALSE(none.SetSequence(wxS("s")));
    EXPECT_EQ(none.SequenceName, wxS("s"));
    EXPECT_FALSE(none.ClockRunning());
}

TEST_F(AnimateEntity, ShiftsPositionAndAppearance)
{
    VoAnimateEntity entity;
    entity.X = 20;
    // The shift is kept apart from the integer X: 20 + 7.5 reads as 27, and SetX clears the shift.
    // On Y 0, -2.75 reads as -2, truncated toward zero.
    entity.SetShiftX(7.5f);
    EXPECT_EQ(entity.GetX(), 27);
    entity.SetX(100);
    EXPECT_EQ(entity.X, 100);
    EXPECT_EQ(entity.ShiftX, 0.0f);
    EXPECT_EQ(entity.GetX(), 100);
    entity.SetShiftY(-2.75f);
    EXPECT_EQ(entity.GetY(), -2);

    // Without sequence the entity's own look; with one, the frame's.
    entity.Rotation = 30.0f;
    entity.ScaleX = 2.0f;
    entity.FlipX = true;
    EXPECT_EQ(entity.GetRotation(), 30.0f);
    EXPECT_EQ(entity.GetScaleX(), 2.0f);
    EXPECT_TRUE(entity.GetFlipX());
    // Once a sequence plays, rotation and flip come from the frame (rotation 1 is the frame
    // number). The frame's scale 1.5 multiplies the entity's 2 to give 3, and DisplayValue goes
    // from -2 to -1.
    VoAnimLibrary& library = Library(entity);
    AddSequence(library, wxS("s"), AnimLooped, {1.0f});
    library.Find(wxS("s"))->Frames[0]->ScaleX = 1.5f;
    ASSERT_TRUE(entity.SetSequence(wxS("s")));
    EXPECT_EQ(entity.GetRotation(), 1.0f);
    EXPECT_EQ(entity.GetScaleX(), 3.0f);
    EXPECT_FALSE(entity.GetFlipX());
    EXPECT_EQ(entity.DisplayValue, -1);
}

// The shifted position truncates toward zero; a sum the integers cannot
// hold, or one not a number, keeps the unshifted position.
TEST_F(AnimateEntity, ShiftedPositionKeepsTheFieldOutsideTheIntegerRange)
{
    const float infinity = std::numeric_limits<float>::infinity();
    struct Case {
        int x;
        float shift;
        int expected;
    };
    // Worked: 5 + -7.9 = -2.9, truncated to -2. A shift of 2147483648 is 2^31, one past the
    // largest int, so it is dropped and 5 stays.
    const Case cases[] = {
        {5, 0.9f, 5},
        {5, -5.5f, 0},
        {5, -7.9f, -2},
        {0, 2147483520.0f, 2147483520},   // the largest float below 2^31
        {0, -2147483520.0f, -2147483520},
        {5, 2147483648.0f, 5},
        {0, -2147483648.0f, 0},           // the lowest integer is outside too
        {5, 1e20f, 5},
        {5, -1e20f, 5},
        {5, infinity, 5},
        {5, -infinity, 5},
        {5, std::nanf(""), 5},
    };
    for (const Case& c : cases) {
        VoAnimateEntity entity;
        entity.X = c.x;
        entity.Y = c.x;
        entity.ShiftX = c.shift;
        entity.ShiftY = c.shift;
        EXPECT_EQ(entity.GetX(), c.expected) << c.x << " + " << c.shift;
        EXPECT_EQ(entity.GetY(), c.expected) << c.x << " + " << c.shift;
    }
}

TEST_F(AnimateEntity, UpdateRaisesMovedEventAndStopsWhenInactive)
{
    VoAnimateEntity entity;
    entity.X = 50;
    entity.Y = 60;
    // One frame of 1 s at speed 8: half a second shifts X by 4, so 50 reads as 54.
    AddSequence(Library(entity), wxS("s"), AnimLooped, {1.0f}, {8.0f});
    ASSERT_TRUE(entity.SetSequence(wxS("s")));
    entity.Update(0.5f);
    ASSERT_EQ(EventCount(EventEntityMoved), 1);
    const VoEvent& moved = Events().back();
    // The moved event carries the position before the move, 50 and 60, in A4 and A5.
    EXPECT_EQ(moved.A1, moved.A3);
    EXPECT_EQ(moved.A4, 50);
    EXPECT_EQ(moved.A5, 60);
    EXPECT_EQ(moved.A8, -1);
    EXPECT_EQ(entity.GetX(), 54);

    // Off layer 2 or without collision no moved event.
    entity.Layer = 3;
    entity.Update(0.25f);
    EXPECT_EQ(EventCount(EventEntityMoved), 1);

    // One-shot: a single update.
    entity.Start(10, true);
    EXPECT_TRUE(entity.ClockRunning());
    entity.Update(0.25f);
    EXPECT_FALSE(entity.ClockRunning());

    // An inactive entity does not advance: it keeps its shift and its clock stops in the update.
    entity.Start(10, false);
    entity.Active = false;
    const float shift = entity.ShiftX;
    entity.Update(0.25f);
    EXPECT_FALSE(entity.ClockRunning());
    EXPECT_EQ(entity.ShiftX, shift);
}

// A move that the collision test stops puts the entity back to its default
// action, when the engine moves entities itself.
TEST_F(AnimateEntity, StoppedMoveFallsBackToTheDefaultAction)
{
    struct Case {
        const char* name;
        bool engineMove;
        bool obstacle;
        const char* action;
    } cases[] = {
        {"blocked, engine movement", true, true, "stand"},
        {"blocked, scripts move", false, true, "run"},
        {"free way", true, false, "run"},
    };
    // A 10 by 10 image gives both entities their size for the collision test.
    auto image = std::make_unique<VoRenderImage>();
    image->Width = image->Height = image->BufferWidth = image->BufferHeight = 10;
    image->ResetVertices();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimLibraryCache.clear();
        VoAnimateEntity hero;
        hero.Id = 1; // the sector index files entities by identifier
        hero.Layer = 2;
        hero.Collision = true;
        hero.Static = false;
        VoAnimLibrary& library = Library(hero);
        AddSequence(library, wxS("hero run east"), AnimLooped, {1.0f}, {40.0f});
        AddSequence(library, wxS("hero stand east"), AnimLooped, {1.0f, 1.0f});
        for (const auto& [name, sequence] : library.Sequences)
            for (const auto& frame : sequence->Frames)
                frame->Image = image.get(); // the frames show the entity's image
        hero.Prefix = wxS("hero");
        hero.Action = wxS("run");
        hero.DefaultAction = wxS("stand");
        hero.Direction = wxS("east");
        ASSERT_TRUE(hero.SetSequence(hero.ComposeSequenceName()));
        VoEntity wall;
        wall.Id = 2;
        wall.Image = image.get();
        wall.Layer = 2;
        wall.Collision = true;
        wall.BoundingBox = true;
        wall.Static = false;
        // The hero runs at 40 for 0.25 s and moves 10, so a wall at 12 overlaps it and one at 500
        // does not.
        wall.SetX(c.obstacle ? 12 : 500);
        TheSectorServer.AddEntity(&hero);
        TheSectorServer.AddEntity(&wall);
        level->EngineMove = c.engineMove;

        hero.Update(0.25f);
        // EngineMove is reset, and both entities leave the sector index before they go out of
        // scope at the end of the iteration.
        level->EngineMove = 0;
        TheSectorServer.RemoveEntity(&hero);
        TheSectorServer.RemoveEntity(&wall);
        EXPECT_EQ(EventCount(EventCollisionEntity) > 0, c.obstacle);
        EXPECT_EQ(hero.Action, wxString::FromUTF8(c.action));
        EXPECT_EQ(hero.Sequence, library.Find(wxS("hero ") + hero.Action + wxS(" east")));
        Events().clear();
        hero.Image = nullptr;
        wall.Image = nullptr;
    }
}

TEST_F(AnimateEntity, EmptySequenceAndZeroDurationsAreHarmless)
{
    VoAnimateEntity entity;
    VoAnimLibrary& library = Library(entity);
    // An empty ping-pong sequence never advances. Durations 0 and -1 must neither hang the frame
    // loop nor make the shift infinite or NaN.
    AddSequence(library, wxS("empty"), AnimPingPong, {});
    AddSequence(library, wxS("zero"), AnimLooped, {0.0f, -1.0f});
    EXPECT_TRUE(entity.SetSequence(wxS("empty")));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(entity.AdvanceFrame(0.1f));
    EXPECT_TRUE(entity.SetSequence(wxS("zero")));
    for (int i = 0; i < 3; ++i)
        entity.AdvanceFrame(0.0f);
    EXPECT_TRUE(std::isfinite(entity.ShiftX));
}

TEST_F(AnimateEntity, SwapMaskChannelsOnceForEachMaskOfTheSequence)
{
    VoRenderImage mask;
    mask.Width = mask.Height = mask.BufferWidth = mask.BufferHeight = 1;
    uint8_t pixel[4] = {1, 2, 3, 4};
    mask.Pixels = pixel;
    mask.DataSize = 4;
    VoAnimateEntity entity;
    VoAnimLibrary& library = Library(entity);
    AddSequence(library, wxS("s"), AnimLooped, {1.0f, 1.0f});
    // Both frames point at the same mask, so it must be swapped only once; swapping once per frame
    // would exchange channels 1 and 3 back again.
    for (auto& frame : library.Find(wxS("s"))->Frames)
        frame->Mask = &mask;
    entity.SwapMaskChannels(); // no sequence yet
    EXPECT_EQ(pixel[1], 2);
    ASSERT_TRUE(entity.SetSequence(wxS("s")));
    // Channels 1 and 3 are exchanged: {1, 2, 3, 4} becomes {1, 4, 3, 2}.
    entity.SwapMaskChannels();
    EXPECT_EQ(pixel[1], 4);
    EXPECT_EQ(pixel[3], 2);
    // The stack pixels are detached before the mask image is destroyed.
    mask.Pixels = nullptr;
    mask.DataSize = 0;
}

TEST_F(AnimateEntity, RecordAdditions)
{
    dir->Write("anim/hero.ani", "Sequences=1\nSequence0_Name=Hero Walk North\n"
                                "Sequence0_Type=LOOPED\nSequence0_Frames=1\nSequence0_Frame0=0,1\n");
    VoAnimateEntity entity;
    entity.LibraryName = wxS("Anim\\\\Hero.ANI");
    entity.Prefix = wxS("Hero");
    entity.Action = wxS("Walk");
    entity.DefaultAction = wxS("Stand");
    entity.Direction = wxS("North");
    VoWriter out;
    // Saving lower-cases the library name, prefix and default action on the entity itself, and
    // turns the doubled backslash into one slash.
    entity.Save(out);
    EXPECT_EQ(entity.LibraryName, wxS("anim/hero.ani"));
    EXPECT_EQ(entity.Prefix, wxS("hero"));
    EXPECT_EQ(entity.DefaultAction, wxS("stand"));

    // An empty stored sequence name selects the composed one.
    VoAnimateEntity copy;
    VoReader in(out.Bytes());
    ASSERT_TRUE(copy.Load(in));
    // Load reads the whole record, finds the library file written above and starts the clock.
    EXPECT_EQ(in.Remaining(), 0u);
    EXPECT_EQ(copy.LibraryName, wxS("anim/hero.ani"));
    EXPECT_EQ(copy.DefaultAction, wxS("stand"));
    EXPECT_EQ(copy.SequenceName, wxS("hero walk north"));
    ASSERT_NE(copy.Library, nullptr);
    EXPECT_EQ(copy.Sequence, copy.Library->Find(wxS("hero walk north")));
    EXPECT_TRUE(copy.ClockRunning());

    // Versions 22 and 23 carry two more words; a record cut short fails.
    level->FileVersion = 22;
    VoWriter tail;
    // Six wide strings and two 32-bit words follow a base record cut to version 22, which has no
    // light record.
    for (const char* s : {"a.ani", "", "walk", "", "east", "Walk East"})
        tail.WideString(wxString::FromUTF8(s));
    tail.U32(1);
    tail.U32(2);
    VoAnimateEntity plain;
    std::vector<uint8_t> bytes = BaseRecord(plain, 22);
    bytes.insert(bytes.end(), tail.Bytes().begin(), tail.Bytes().end());
    VoAnimateEntity old;
    VoReader oldIn(bytes);
    EXPECT_TRUE(old.Load(oldIn));
    EXPECT_EQ(oldIn.Remaining(), 0u);
    EXPECT_EQ(old.DefaultAction, wxS("walk"));
    // The stored name Walk East comes back lower-cased.
    EXPECT_EQ(old.SequenceName, wxS("walk east"));
    level->FileVersion = VoLevel::NewestFileVersion;
    bytes = out.Bytes();
    // Dropping the last 3 bytes of the newest-version record must make Load fail.
    bytes.resize(bytes.size() - 3);
    VoAnimateEntity cut;
    VoReader cutIn(bytes);
    EXPECT_FALSE(cut.Load(cutIn));
}

TEST_F(AnimateEntity, CopyStartsTheSequenceAfresh)
{
    dir->Write("a.ani", "Sequences=1\nSequence0_Name=go\nSequence0_Type=LOOPED\n"
                        "Sequence0_Frames=1\nSequence0_Frame0=0,1,10\n");
    VoAnimateEntity source;
    source.AddAnimLibrary(wxS("a.ani"), false);
    ASSERT_TRUE(source.SetSequence(wxS("go")));
    // The source has played half of its 1 s frame, whose shift is 10 × 1, so its shift is now 5.
    source.Update(0.5f);
    source.Action = wxS("go");
    VoAnimateEntity copy;
    copy.CopyFrom(source);
    // The copy shares library and sequence and takes the action. Its shift and elapsed time start
    // from 0, and Interval is 20, as after SetSequence.
    EXPECT_EQ(copy.Library, source.Library);
    EXPECT_EQ(copy.Sequence, source.Sequence);
    EXPECT_EQ(copy.Action, wxS("go"));
    EXPECT_EQ(copy.ShiftX, 0.0f);
    EXPECT_EQ(copy.Elapsed, 0.0f);
    EXPECT_EQ(copy.Interval, 20);
}
