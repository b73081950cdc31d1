// Distances, the isometric ring, the view test and the program end.
#include "natives/tests/Natives6Harness.h"

#include "entities/VoCamera.h"
#include "natives/VoMeasure.h"
#include "render/VoRenderImage.h"

#include <bit>
#include <climits>
#include <cmath>

namespace {

class MeasureNatives : public Natives6Harness {
protected:
    // m_camera is declared before m_saved, so the copy is taken from the camera already bound; the
    // destructor copies it back over whatever a test changed.
    MeasureNatives() : m_camera(*wxGetApp().Game->ActCamera), m_saved(m_camera) {}
    ~MeasureNatives() override { m_camera = m_saved; }

    VoEntity* Place(int x, int y, int hx = 0, int hy = 0)
    {
        VoEntity* e = Add("e", 0, x, y);
        e->HotspotX = hx;
        e->HotspotY = hy;
        return e;
    }

    // The distance natives answer a float's bits in an int32 cell; bit_cast reads those bits back
    // unchanged.
    static float AsFloat(int32_t c) { return std::bit_cast<float>(c); }

    VoCamera& m_camera;
    VoCamera m_saved;
};

TEST_F(MeasureNatives, DistancesBetweenHotSpots)
{
    struct Case {
        int Ax, Ay, Ahx, Ahy, Bx, By, Bhx, Bhy;
        double Plain;
    };
    // Distances run between position plus hot spot: in the third case B's point is 3 - 3, 4 - 4,
    // the same as A's, so the distance is 0.
    const Case cases[] = {
        {0, 0, 0, 0, 3, 4, 0, 0, 5.0},
        {3, 4, 0, 0, 0, 0, 0, 0, 5.0},
        {0, 0, 0, 0, 3, 4, -3, -4, 0.0},
        {10, 20, 0, 0, -7, 33, 0, 0, std::sqrt(458.0)},
        {0, 0, 1, 1, 3, 4, -3, -4, std::sqrt(2.0)},
        // Far apart: no overflow on the way.
        {INT_MIN, 0, 0, 0, INT_MAX, 0, 0, 0, 4294967295.0},
        {0, INT_MIN, 0, -1, 0, INT_MAX, 0, 1, 4294967297.0},
    };
    for (const Case& c : cases) {
        VoEntity* a = Place(c.Ax, c.Ay, c.Ahx, c.Ahy);
        VoEntity* b = Place(c.Bx, c.By, c.Bhx, c.Bhy);
        const std::string args = Arg(H(a)) + ", " + Arg(H(b));
        // The expected values are computed in double so the extreme cases do not overflow: in the
        // last case the hot spots add -1 and 1, and the span on y is 2^32 + 1.
        const double dx = double(c.Bx) + c.Bhx - c.Ax - c.Ahx, dy = double(c.By) + c.Bhy - c.Ay - c.Ahy;
        EXPECT_EQ(AsFloat(Invoke("GetDistance", args)), float(c.Plain)) << args;
        EXPECT_EQ(AsFloat(Invoke("GetDistance2", args)), float(dx * dx + dy * dy)) << args;
        // The iso distance counts dy twice: the first case, with dx 3 and dy 4, gives sqrt(9 +
        // 64).
        EXPECT_EQ(AsFloat(Invoke("GetIsoDistance", args)), float(std::sqrt(dx * dx + 4 * dy * dy))) << args;
    }
    // An entity to itself, and handles that name nothing: 0.0.
    VoEntity* a = Place(5, 6, 7, 8);
    for (const char* native : {"GetDistance", "GetDistance2", "GetIsoDistance"}) {
        EXPECT_EQ(Invoke(native, Arg(H(a)) + ", " + Arg(H(a))), 0) << native;
        EXPECT_EQ(Invoke(native, Arg(H(a)) + ", 0"), 0) << native;
        EXPECT_EQ(Invoke(native, "424242, " + Arg(H(a))), 0) << native;
    }
}

TEST(IsoRing, TwoTurnsOfNinetyPlacesTwiceAsWideAsHigh)
{
    const std::vector<VoDot> dots = VoIsoRingDots(100.0f, 50.0f, 40.0f);
    // Two turns of 90 steps plus the closing dot give 181. The ring is twice as wide as it is
    // high, so x stays within the radius and y within half of it.
    ASSERT_EQ(dots.size(), 181u);
    EXPECT_EQ(dots.front().X, 140);
    EXPECT_EQ(dots.front().Y, 50);
    for (const VoDot& d : dots) {
        EXPECT_LE(std::abs(d.X - 100), 40);
        EXPECT_LE(std::abs(d.Y - 50), 20);
    }
    // The second turn lies on the first, to within the truncation.
    for (size_t i = 0; i < 90; ++i) {
        EXPECT_LE(std::abs(dots[i].X - dots[i + 90].X), 1) << i;
        EXPECT_LE(std::abs(dots[i].Y - dots[i + 90].Y), 1) << i;
    }
    // dots[90] starts the second turn back at x 140, and dots[45], halfway round the first turn,
    // lies at 100 - 40.
    EXPECT_EQ(dots[90].X, 140);
    EXPECT_EQ(dots[45].X, 60);

    // With radius 0 every dot is the centre cut toward zero: -7.9 gives -7, not the -8 a floor
    // would give.
    for (const VoDot& d : VoIsoRingDots(7.9f, -7.9f, 0.0f)) {
        EXPECT_EQ(d.X, 7);
        EXPECT_EQ(d.Y, -7);
    }
    // Radii beyond the integer range leave their dots out.
    EXPECT_TRUE(VoIsoRingDots(0.0f, 0.0f, NAN).empty());
    EXPECT_TRUE(VoIsoRingDots(0.0f, 0.0f, 1e30f).empty());
}

TEST(PixelRects, InclusiveEdges)
{
    struct Case {
        VoPixelRect A, B;
        bool Meet;
    };
    // Rectangles are X, Y, Width and Height with inclusive edges: {-3, 10, 3, 3} covers x -3 to -1
    // and so misses a view that starts at 0.
    const VoPixelRect view{0, 0, 800, 600};
    const Case cases[] = {
        {{-3, 10, 3, 3}, view, false},  // ends one pixel left of the view
        {{-2, 10, 3, 3}, view, true},   // one pixel inside
        {{800, 10, 3, 3}, view, false}, // starts just right of it
        {{799, 599, 3, 3}, view, true}, // the corner pixel
        {{10, -3, 3, 3}, view, false},
        {{10, 10, 0, 3}, view, false},  // no width
        {{10, 10, -5, 3}, view, false},
        {{100, 100, 1, 1}, {100, 100, 1, 1}, true},
        {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VoPixelRectsMeet(c.A, c.B), c.Meet) << c.A.X << "," << c.A.Y << " " << c.A.Width;
        // Each pair is also tried in reverse order, because the answer must not depend on which
        // rectangle comes first.
        EXPECT_EQ(VoPixelRectsMeet(c.B, c.A), c.Meet);
    }
}

// Without a canvas the client area is 0 x 0, so the view is the margins
// about the camera.
TEST_F(MeasureNatives, VisibleOnScreenAgainstViewGrownByMargins)
{
    ASSERT_EQ(wxGetApp().Canvas, nullptr);
    // The camera follows no entity and has no offset, so its centre stays at 100, 50 for every
    // case.
    m_camera.SetEntity(nullptr);
    m_camera.OffsetX = m_camera.OffsetY = 0;
    m_camera.X = 100;
    m_camera.Y = 50;
    VoRenderImage image;
    image.Width = 40;
    image.Height = 20;
    struct Case {
        int X, Y;
        bool WithImage;
        int Mx, My;
        int32_t Visible;
    };
    // The view for margins 10, 10: x 90..109, y 40..59.
    const Case cases[] = {
        {87, 45, false, 10, 10, 0},  {88, 45, false, 10, 10, 1},  {110, 45, false, 10, 10, 0},
        {109, 59, false, 10, 10, 1}, {45, 45, false, 10, 10, 0},  {51, 45, true, 10, 10, 1},
        {50, 45, true, 10, 10, 0},   {100, 50, false, 0, 0, 0},   {100, 50, false, -5, -5, 0},
        {98, 48, false, 1, 1, 1},
    };
    // With the 40-wide image, x 51 reaches x 90 and touches the view, while x 50 ends at 89.
    // Margins of 0 or below show nothing, even at the camera's centre.
    for (const Case& c : cases) {
        VoEntity* e = Place(c.X, c.Y, 1000, 1000); // the hot spot plays no part
        e->Image = c.WithImage ? &image : nullptr;
        EXPECT_EQ(Invoke("IsVisibleOnScreen", Arg(H(e)) + ", " + Arg(c.Mx) + ", " + Arg(c.My)), c.Visible)
            << c.X << "," << c.Y << " margins " << c.Mx;
        e->Image = nullptr;
    }
    EXPECT_EQ(Invoke("IsVisibleOnScreen", "0, 1000, 1000"), 0);
    // MarkCircleArea answers 0 both for an entity and for handle 0, and the session's text list
    // stays empty, so nothing was written to it.
    EXPECT_EQ(Invoke("MarkCircleArea", Arg(H(Place(1, 1))) + ", " + Arg(Bits(30.0f))), 0);
    EXPECT_EQ(Invoke("MarkCircleArea", "0, " + Arg(Bits(30.0f))), 0);
    EXPECT_TRUE(m_session.Texts().empty());
}

// The program end runs through the frame loop: after the fade-out that has
// not begun yet, or at once on a key.
class ExitProgramNative : public MeasureNatives {
protected:
    ExitProgramNative()
        : m_clock(m_level.Clock), m_joystick(m_level.ReadJoystick), m_interval(m_level.FrameInterval),
          m_running(m_level.Running)
    {
        // The clock reads m_now, and only RunUntilEnd moves it, so each frame sees exactly 20 ms
        // pass; the joystick reader is cleared and LastTick starts at the same time.
        m_level.Clock = [this] { return m_now; };
        m_level.ReadJoystick = nullptr;
        m_level.LastTick = m_now;
        m_level.FrameInterval = 20;
        m_level.Running = 1;
    }
    ~ExitProgramNative() override
    {
        // This restores the saved clock, reader, interval and running flag, and clears the
        // time-out, fade and next-level fields that ExitProgram and the frames changed.
        m_level.Clock = m_clock;
        m_level.ReadJoystick = m_joystick;
        m_level.FrameInterval = m_interval;
        m_level.Running = m_running;
        m_level.TimeOut = m_level.FadeIn = m_level.FadeOut = 0;
        m_level.TimeOutLeft = m_level.FadeInLeft = m_level.FadeOutLeft = 0;
        m_level.NextLevel.clear();
        m_level.NextLevelRequest = 0;
    }

    // Milliseconds of 20-ms frames until the loop stops (or -1 after 10 s).
    int64_t RunUntilEnd(bool keyAfterFirstFrame)
    {
        // Time advances before each frame, so a loop that stops at its first frame answers 20, and
        // 10000 ms without an end answers -1.
        for (int64_t spent = 0; spent < 10000;) {
            m_now += 20;
            spent += 20;
            if (!m_level.RunFrame())
                return spent;
            if (keyAfterFirstFrame)
                m_level.InputSeen = 1;
        }
        return -1;
    }

    int64_t m_now = 500000;
    VoClock m_clock;
    VoJoystickReader m_joystick;
    int32_t m_interval;
    uint8_t m_running;
};

TEST_F(ExitProgramNative, EndsAfterTheFadeOutOrAtAKey)
{
    for (bool key : {false, true}) {
        // These are set again on each pass, because the first pass runs the fade-out down and
        // takes the level to its end.
        m_level.FadeOut = 2;
        m_level.FadeOutLeft = 2000;
        m_level.TimeOut = 0;
        m_level.TimeOutLeft = 5000;
        m_level.FrameInterval = 20;
        m_level.SetNextLevel(wxS("Town"));
        m_level.NextLevelRequest = 1;
        // ExitProgram answers -1, drops the pending level change and sets TimeOut and TimeOutLeft
        // to 1, which leaves the end to the frame loop.
        EXPECT_EQ(Invoke("ExitProgram", ""), -1);
        EXPECT_EQ(m_level.NextLevel, wxString());
        EXPECT_EQ(m_level.NextLevelRequest, 0); // a pending change would load no level
        EXPECT_EQ(m_level.TimeOut, 1);
        EXPECT_EQ(m_level.TimeOutLeft, 1);
        const int64_t spent = RunUntilEnd(key);
        // With the key, the second frame ends the run at 40 ms; without it, the frames go on for
        // at least the 2000 ms of FadeOutLeft.
        if (key)
            EXPECT_EQ(spent, 40);
        else
            EXPECT_GE(spent, 2000);
        EXPECT_LE(m_level.FadeOutLeft, 0);
    }
}

} // namespace
