// The movie level: start, timing, ticks that draw the decoded pictures,
// the end of the stream, damaged streams and the level file's extra field.
#include "LevelTestSupport.h"
#include "MovieTestSupport.h"
#include "VideoTestEncoder.h"

#include "level/VoMovieLevel.h"
#include "render/VoOpenGLRender.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoFault.h"
#include "testing/VoCapturedLog.h"

#include <gtest/gtest.h>
#include <wx/image.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

const VoTestColour Red{200, 40, 40};
const VoTestColour Green{40, 180, 60};
const VoTestColour Blue{30, 60, 220};
const VoTestColour Grey{128, 128, 128};
const VoTestColour Black{0, 0, 0};
const VoTestColour FrameColours[] = {Red, Green, Blue};

// Two macroblocks side by side: the left one changes with the picture,
// the right one stays grey.
VoTestVideo ThreeColourVideo()
{
    VoTestVideo video;
    video.Width = 32;
    video.Height = 16;
    video.Frames = 3;
    video.Colour = [](int frame, int column, int) {
        return column == 0 ? FrameColours[frame % 3] : Grey;
    };
    return video;
}

bool Playing(const VoMovieLevel& level)
{
    return level.IsRunning() && level.Decoder != nullptr;
}

class MoviePlayback : public MovieTest {
protected:
    // Writes the stream as the level's movie and starts the level.
    void Start(const std::vector<uint8_t>& stream, const std::string& name = "movies/intro.mpg")
    {
        Dir.Write(name, stream);
        Level.SetMovieFile(wxString::FromUTF8(name));
        Level.StartLevel();
    }
    // Ticks until the level stops, at most `limit` times; the number of
    // ticks taken.
    int TickToEnd(int limit = 50)
    {
        int ticks = 0;
        while (Playing(Level) && ticks < limit) {
            Level.Notify();
            ++ticks;
        }
        return ticks;
    }

    VoMovieLevel Level;
};

} // namespace

TEST(MovieTiming, FrameDurationIsTheFramePeriodInWholeMillisecondsAndNeverZero)
{
    struct Case {
        uint32_t period;
        int ms;
    } cases[] = {
        {1080000, 40}, // 25 pictures a second
        {900900, 33},  // 29.97
        {1126125, 41}, // 23.976
        {540000, 20},  // 50
        {26999, 1},    // below a millisecond
        {0, 1},        // no rate given
    };
    for (const Case& c : cases)
        EXPECT_EQ(VoMovieLevel::FrameDurationMs(c.period), c.ms) << c.period;
}

TEST_F(MoviePlayback, StartArmsTheTimerWithTheFrameDurationAndSuspendsRendering)
{
    struct Case {
        int rateCode;
        int interval;
    } cases[] = {{3, 40}, {5, 33}, {8, 16}, {0, 1}};
    for (const Case& c : cases) {
        VoTestVideo video = ThreeColourVideo();
        video.RateCode = c.rateCode;
        Start(EncodeTestVideo(video));
        ASSERT_TRUE(Playing(Level)) << c.rateCode;
        EXPECT_EQ(Level.GetInterval(), c.interval) << c.rateCode;
        EXPECT_TRUE(App.RenderSuspended);
        ASSERT_TRUE(Level.FrameImage->IsOk());
        EXPECT_EQ(Level.FrameImage->GetWidth(), 32);
        EXPECT_EQ(Level.FrameImage->GetHeight(), 16);
        Level.ExitLevel();
    }
}

TEST_F(MoviePlayback, TicksDrawEachPictureAtTheTopLeftThenTheEndExitsTheLevel)
{
    App.Renderer->SetClearColor(wxColour(0, 0, 0));
    Start(EncodeTestVideo(ThreeColourVideo()));
    ASSERT_TRUE(Playing(Level));

    // The decoder hands out a picture once the next one begins, so the
    // first tick has nothing to show yet.
    Level.Notify();
    EXPECT_TRUE(Near(CanvasPixel(8, 8), Black));
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(Playing(Level)) << frame;
        Level.Notify();
        EXPECT_TRUE(Near(CanvasPixel(8, 8), FrameColours[frame])) << frame;
        EXPECT_TRUE(Near(CanvasPixel(24, 8), Grey)) << frame;
        EXPECT_TRUE(Near(CanvasPixel(40, 8), Black)) << "right of the picture";
        EXPECT_TRUE(Near(CanvasPixel(8, 40), Black)) << "below the picture";
    }
    // The last picture came with the end of the stream.
    EXPECT_FALSE(Level.IsRunning());
    EXPECT_EQ(Level.Decoder, nullptr);
    EXPECT_EQ(Level.FrameInterval, 0);
    EXPECT_FALSE(App.RenderSuspended);
    Level.Notify(); // a stray tick after the end does nothing
}

namespace {

bool g_exitFaultPending = false;

int32_t FaultAtTheExit(const VoEvent& event)
{
    if (event.Code == EventLevelExit && std::exchange(g_exitFaultPending, false))
        throw int(VoFaultDivideByZero);
    return 0;
}

} // namespace

// A fault code thrown in a tick (here in the level's exit at the end of the
// stream, past every script guard) ends the game as the frame loop ends it
// on a fault: the line names the timer's handler, the movie is closed, the
// application draws again and the window goes.
TEST_F(MoviePlayback, AFaultInATickEndsTheGameAsTheFrameLoopDoes)
{
    Start(EncodeTestVideo(ThreeColourVideo()));
    ASSERT_TRUE(Playing(Level));
    g_exitFaultPending = true;
    VoScript::SetDispatchHook(FaultAtTheExit);
    {
        VoCapturedLog log(0, "movie fault");
        EXPECT_NO_THROW(TickToEnd());
        EXPECT_EQ(log.LinesWith(wxS("\"Fatal Error: Divide by zero at Notify\"")).size(), 1u);
    }
    VoScript::SetDispatchHook(nullptr);
    EXPECT_FALSE(g_exitFaultPending);
    EXPECT_FALSE(Level.IsRunning());
    EXPECT_EQ(Level.Decoder, nullptr);
    EXPECT_EQ(Level.FrameInterval, 0);
    EXPECT_EQ(Level.Busy, 0);
    EXPECT_FALSE(App.RenderSuspended);
    EXPECT_EQ(App.Frame, nullptr);
    EXPECT_EQ(App.Canvas, nullptr);
}

namespace {

// Whether the stop flag of the script machines was raised while the
// level-exit event waited for it (at most a minute, far beyond the end's
// bound), as a listener that never returns would wait.
bool g_stopSeenAtTheExit = false;

int32_t WaitForTheStopAtTheExit(const VoEvent& event)
{
    if (event.Code != EventLevelExit)
        return 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!VoPendingRequestFlag().load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    g_stopSeenAtTheExit = VoPendingRequestFlag().load();
    return 0;
}

} // namespace

// The stream ends while the game ends around the movie (its window was
// closed): the scripts the exit runs are stopped once the end's bound is
// up, the movie closes, and the flag is lowered again.
TEST_F(MoviePlayback, TheExitAtTheStreamsEndIsBoundedWhileTheGameEnds)
{
    Start(EncodeTestVideo(ThreeColourVideo()));
    ASSERT_TRUE(Playing(Level));
    Level.InExit = 1;
    VoScript::SetDispatchHook(WaitForTheStopAtTheExit);
    TickToEnd();
    VoScript::SetDispatchHook(nullptr);
    Level.InExit = 0;
    EXPECT_TRUE(g_stopSeenAtTheExit);
    EXPECT_FALSE(VoPendingRequestFlag().load());
    EXPECT_FALSE(Level.IsRunning());
    EXPECT_EQ(Level.Decoder, nullptr);
}

TEST_F(MoviePlayback, APictureSizeOffTheMacroblockGridIsDrawnWhole)
{
    VoTestVideo video;
    video.Width = 40;
    video.Height = 24;
    video.Frames = 1;
    video.Colour = [](int, int column, int row) {
        return row == 1 ? Blue : column == 2 ? Green : Red;
    };
    Start(EncodeTestVideo(video));
    ASSERT_TRUE(Playing(Level));
    TickToEnd();
    EXPECT_FALSE(Playing(Level));
    EXPECT_TRUE(Near(CanvasPixel(8, 8), Red));
    EXPECT_TRUE(Near(CanvasPixel(36, 8), Green));
    EXPECT_TRUE(Near(CanvasPixel(8, 20), Blue));
    EXPECT_TRUE(Near(CanvasPixel(36, 20), Blue));
}

TEST_F(MoviePlayback, TheApplicationDrawsNoFrameOfItsOwnWhilePlaying)
{
    Start(EncodeTestVideo(ThreeColourVideo()));
    Level.Notify();
    Level.Notify();
    ASSERT_TRUE(Near(CanvasPixel(8, 8), Red));
    App.Renderer->SetClearColor(wxColour(0, 0, 255));
    App.RenderFrame();
    EXPECT_TRUE(Near(CanvasPixel(8, 8), Red));

    Level.ExitLevel();
    EXPECT_FALSE(App.RenderSuspended);
    EXPECT_FALSE(Level.IsRunning());
    EXPECT_EQ(Level.Decoder, nullptr);
    App.RenderFrame();
    EXPECT_TRUE(Near(CanvasPixel(8, 8), {0, 0, 255}));
}

TEST_F(MoviePlayback, ATickDuringATickDoesNothing)
{
    Start(EncodeTestVideo(ThreeColourVideo()));
    Level.Busy = 1;
    for (int i = 0; i < 3; ++i)
        Level.Notify();
    Level.Busy = 0;
    Level.Notify();
    Level.Notify();
    // The busy ticks decoded nothing: the first picture is shown only now.
    EXPECT_TRUE(Near(CanvasPixel(8, 8), Red));
    EXPECT_TRUE(Playing(Level));
}

TEST_F(MoviePlayback, MissingUnsafeOrHeaderlessMoviesLeaveTheLevelUnstarted)
{
    VoTestVideo headerless = ThreeColourVideo();
    headerless.SequenceHeader = false;
    Dir.Write("movies/intro.mpg", EncodeTestVideo(ThreeColourVideo()));
    Dir.Write("movies/headerless.mpg", EncodeTestVideo(headerless));
    Dir.Write("movies/empty.mpg", std::vector<uint8_t>{});

    struct Case {
        const char* name;
        bool starts;
    } cases[] = {
        {"movies/missing.mpg", false},
        {"", false},
        {"../movies/intro.mpg", false},
        {"movies/headerless.mpg", false},
        {"movies/empty.mpg", false},
        {"Movies/INTRO.MPG", true}, // names match without regard to case
    };
    for (const Case& c : cases) {
        Level.SetMovieFile(wxString::FromUTF8(c.name));
        Level.StartLevel();
        EXPECT_EQ(Level.IsRunning(), c.starts) << c.name;
        EXPECT_EQ(App.RenderSuspended, c.starts) << c.name;
        EXPECT_EQ(Level.Decoder != nullptr, c.starts) << c.name;
        if (c.starts)
            Level.ExitLevel();
    }
}

TEST_F(MoviePlayback, StartingAgainOrDroppingTheLevelEndsThePlayingMovie)
{
    VoTestVideo fast = ThreeColourVideo();
    fast.RateCode = 8;
    VoTestVideo headerless = ThreeColourVideo();
    headerless.SequenceHeader = false;
    Dir.Write("movies/fast.mpg", EncodeTestVideo(fast));
    Dir.Write("movies/headerless.mpg", EncodeTestVideo(headerless));

    struct Case {
        const char* second;
        bool plays;
        int interval;
    } cases[] = {{"movies/fast.mpg", true, 16}, {"movies/headerless.mpg", false, 0}};
    for (const Case& c : cases) {
        Start(EncodeTestVideo(ThreeColourVideo()));
        ASSERT_TRUE(Playing(Level)) << c.second;
        Level.SetMovieFile(c.second);
        Level.StartLevel();
        EXPECT_EQ(Playing(Level), c.plays) << c.second;
        EXPECT_EQ(App.RenderSuspended, c.plays) << c.second;
        if (c.plays) {
            EXPECT_EQ(Level.GetInterval(), c.interval) << c.second;
        }
        Level.ExitLevel();
    }

    {
        VoMovieLevel dropped;
        dropped.SetMovieFile("movies/fast.mpg");
        dropped.StartLevel();
        ASSERT_TRUE(App.RenderSuspended);
    }
    EXPECT_FALSE(App.RenderSuspended);
}

TEST_F(MoviePlayback, DamagedStreamsNeverCrashAndAlwaysEnd)
{
    VoTestVideo video = ThreeColourVideo();
    const std::vector<uint8_t> whole = EncodeTestVideo(video);
    const std::vector<size_t> pictures = PictureOffsets(whole);
    ASSERT_EQ(pictures.size(), 3u);
    video.EndCode = false;
    const std::vector<uint8_t> endless = EncodeTestVideo(video);

    std::vector<uint8_t> garbage(5000);
    uint32_t seed = 12345;
    for (uint8_t& byte : garbage) {
        seed = seed * 1103515245u + 12345u;
        byte = uint8_t(seed >> 16);
    }
    std::vector<uint8_t> headerThenGarbage(whole.begin(), whole.begin() + pictures[0]);
    headerThenGarbage.insert(headerThenGarbage.end(), garbage.begin(), garbage.end());
    std::vector<uint8_t> zeroed = whole;
    std::fill(zeroed.begin() + pictures[1] + 8, zeroed.begin() + pictures[2], 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        bool starts;
        // The left macroblock's colour at the end, when a picture is sure
        // to be shown.
        const VoTestColour* last;
    } cases[] = {
        {"no end code", endless, true, &Blue},
        {"cut inside the second picture",
         std::vector<uint8_t>(whole.begin(), whole.begin() + pictures[1] + 12), true, nullptr},
        {"cut after the headers",
         std::vector<uint8_t>(whole.begin(), whole.begin() + pictures[0]), true, nullptr},
        // The sequence header counts once the next start code shows its end.
        {"cut after the sequence header",
         std::vector<uint8_t>(whole.begin(), whole.begin() + 12), false, nullptr},
        {"garbage after the headers", headerThenGarbage, true, nullptr},
        {"a picture zeroed", zeroed, true, nullptr},
        {"garbage only", garbage, false, nullptr},
    };
    for (const Case& c : cases) {
        Start(c.stream);
        EXPECT_EQ(Playing(Level), c.starts) << c.what;
        int ticks = TickToEnd();
        EXPECT_LT(ticks, 50) << c.what;
        EXPECT_FALSE(Level.IsRunning()) << c.what;
        EXPECT_FALSE(App.RenderSuspended) << c.what;
        EXPECT_EQ(Level.Decoder, nullptr) << c.what;
        if (c.last) {
            EXPECT_TRUE(Near(CanvasPixel(8, 8), *c.last)) << c.what;
        }
    }
}

TEST_F(MoviePlayback, ANewSequenceOfAnotherSizeResizesTheFrame)
{
    VoTestVideo small = ThreeColourVideo();
    small.EndCode = false;
    VoTestVideo large = ThreeColourVideo();
    large.Width = 64;
    large.Height = 48;
    large.Colour = [](int, int, int) { return Blue; };
    std::vector<uint8_t> stream = EncodeTestVideo(small);
    const std::vector<uint8_t> second = EncodeTestVideo(large);
    stream.insert(stream.end(), second.begin(), second.end());

    Start(stream);
    ASSERT_TRUE(Playing(Level));
    TickToEnd();
    EXPECT_FALSE(App.RenderSuspended);
    // The last picture filled the larger frame.
    EXPECT_TRUE(Near(CanvasPixel(56, 40), Blue));
}

// A small file that announces eight sequences of 4095 x 4095 pictures and
// twelve pictures without slices, which the decoder passes over: a tick
// takes one of them, however little each costs to read.
TEST_F(MoviePlayback, ATickTakesOnePictureOfAStreamOfHugeOnes)
{
    std::vector<uint8_t> stream;
    const int pictures[] = {2, 2, 2, 2, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i) {
        VoTestVideo video;
        video.Width = 16;
        video.Height = 16;
        video.Frames = pictures[i];
        video.RateCode = 1 + i; // each sequence differs from the one before
        video.EndCode = i == 7;
        std::vector<uint8_t> part = EncodeTestVideo(video);
        // The 12-bit width and height right after the sequence start code.
        part[4] = part[5] = part[6] = 0xFF;
        // Each picture keeps its 8-byte header and loses its slices.
        const std::vector<size_t> starts = PictureOffsets(part);
        const size_t tail = video.EndCode ? 4 : 0;
        for (size_t k = starts.size(); k-- > 0;) {
            const size_t end = k + 1 < starts.size() ? starts[k + 1] : part.size() - tail;
            part.erase(part.begin() + ptrdiff_t(starts[k] + 8), part.begin() + ptrdiff_t(end));
        }
        stream.insert(stream.end(), part.begin(), part.end());
    }
    ASSERT_LT(stream.size(), 600u);

    Start(stream);
    ASSERT_TRUE(Playing(Level));
    int ticks = 0;
    uint32_t taken = 0;
    while (Playing(Level) && ticks < 50) {
        Level.Notify();
        ++ticks;
        EXPECT_LE(Level.PicturesTaken - taken, 1u) << "tick " << ticks;
        taken = Level.PicturesTaken;
    }
    EXPECT_FALSE(Playing(Level));
    EXPECT_EQ(taken, 12u);
    EXPECT_GE(ticks, 12);
    EXPECT_LT(ticks, 50);
    EXPECT_FALSE(App.RenderSuspended);
}

namespace {

// The level's data as it stands in a level file, unpacked.
std::vector<uint8_t> SaveMovieLevel(VoLevel& level)
{
    return Inflate(SavePackedLevel(level));
}

void LoadMovieLevel(VoLevel& level, const std::vector<uint8_t>& bytes)
{
    LoadPackedLevel(level, Deflate(bytes), wxS("levels/movie.lvl"));
}

} // namespace

TEST(MovieLevelFile, TheMovieNameFollowsEveryLevelField)
{
    LevelGuard guard;
    VoMovieLevel level;
    level.NextLevel = "levels/after.lvl";
    level.MusicFile = "music/theme.ogg";
    level.TimeOut = 7;
    level.FadeOut = 2;
    level.SetMovieFile(wxString::FromUTF8("movies/Intrö.mpg"));
    const std::vector<uint8_t> saved = SaveMovieLevel(level);

    VoLevel plain;
    plain.NextLevel = level.NextLevel;
    plain.MusicFile = level.MusicFile;
    plain.TimeOut = level.TimeOut;
    plain.FadeOut = level.FadeOut;
    std::vector<uint8_t> expected = SaveMovieLevel(plain);
    VoWriter name;
    name.WideString(wxString::FromUTF8("movies/Intrö.mpg"));
    expected.insert(expected.end(), name.Bytes().begin(), name.Bytes().end());
    EXPECT_EQ(saved, expected);

    VoMovieLevel loaded;
    LoadMovieLevel(loaded, saved);
    EXPECT_EQ(loaded.MovieFile, wxString::FromUTF8("movies/Intrö.mpg"));
    EXPECT_EQ(loaded.NextLevel, "levels/after.lvl");
    EXPECT_EQ(loaded.MusicFile, "music/theme.ogg");
    EXPECT_EQ(loaded.TimeOut, 7);
    EXPECT_EQ(loaded.FadeOut, 2);

    loaded.ClearLevel();
    EXPECT_TRUE(loaded.MovieFile.empty());
}

TEST(MovieLevelFile, TheNameFieldReadsEmptyWhenAbsentZeroOrCut)
{
    LevelGuard guard;
    VoWriter level;
    WriteSettings(level, 25);
    WriteEmptyTail(level, 25);

    struct Case {
        const char* what;
        std::vector<uint8_t> tail;
        const char* name;
    } cases[] = {
        {"a plain level file", {}, ""},
        {"count 0", {0, 0, 0, 0}, ""},
        {"count past the end", {9, 0, 0, 0, 'a', 0}, ""},
        {"two characters", {2, 0, 0, 0, 'a', 0, 'b', 0}, "ab"},
    };
    for (const Case& c : cases) {
        VoMovieLevel movie;
        movie.SetMovieFile("stale.mpg");
        std::vector<uint8_t> bytes = level.Bytes();
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        LoadMovieLevel(movie, bytes);
        EXPECT_EQ(movie.MovieFile, c.name) << c.what;
        // The level's own fields are read in every case.
        EXPECT_EQ(movie.NextLevel, "next") << c.what;
        EXPECT_EQ(movie.TimeOut, 30) << c.what;
    }
}
