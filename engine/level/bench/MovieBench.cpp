// Movie benchmark: a 640 x 480 stream of intra pictures played through the
// movie level on a real GL canvas (decode, colour conversion, texture
// upload, draw and swap per tick), then the same stream wrapped in a
// program stream and fed through the demultiplexer. Prints milliseconds
// per picture. Needs a display (xvfb-run).
#include "BenchCanvas.h"
#include "VideoTestEncoder.h"

#include "level/VoMovieLevel.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include <wx/filefn.h>

extern "C" {
#include <mpeg2.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

constexpr int Width = 640;
constexpr int Height = 480;
constexpr const char* MovieName = "movie_bench.mpg";

std::vector<uint8_t> MakeStream(int frames)
{
    VoTestVideo video;
    video.Width = Width;
    video.Height = Height;
    video.Frames = frames;
    video.Colour = [](int frame, int column, int row) {
        return VoTestColour{(column * 6 + frame) % 256, (row * 8) % 256, (frame * 5) % 256};
    };
    return EncodeTestVideo(video);
}

void Play(const std::vector<uint8_t>& stream, int frames)
{
    {
        std::ofstream out(MovieName, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    }
    VoMovieLevel level;
    level.SetMovieFile(MovieName);
    auto start = VoBenchClock::now();
    level.StartLevel();
    const double startMs = VoMillisecondsSince(start);
    int ticks = 0;
    start = VoBenchClock::now();
    while (level.Decoder && ticks < frames + 10) {
        level.Notify();
        ++ticks;
    }
    const double playMs = VoMillisecondsSince(start);
    std::printf("movie level: start %.2f ms, %d ticks in %.1f ms, %.2f ms a tick "
                "(a 25 fps tick lasts 40 ms)\n",
                startMs, ticks, playMs, playMs / std::max(ticks, 1));
    wxRemoveFile(MovieName);
}

void Demux(const std::vector<uint8_t>& stream, int frames)
{
    VoTestProgramStream program;
    constexpr size_t PacketBytes = 2048;
    for (size_t at = 0; at < stream.size(); at += PacketBytes) {
        if (at % (PacketBytes * 8) == 0)
            program.Pack(true);
        const size_t n = std::min(PacketBytes, stream.size() - at);
        program.Video(std::vector<uint8_t>(stream.begin() + at, stream.begin() + at + n), true);
    }
    program.End();

    // Nothing in the engine feeds the demultiplexer: it gets a decoder of
    // its own here, as the tests give it one.
    VoMovieLevel level;
    level.Decoder = mpeg2_init();
    level.DecoderInfo = mpeg2_info(level.Decoder);
    const auto start = VoBenchClock::now();
    constexpr size_t ChunkBytes = 32000;
    for (size_t at = 0; at < program.Bytes.size(); at += ChunkBytes) {
        const size_t n = std::min(ChunkBytes, program.Bytes.size() - at);
        level.Demux(program.Bytes.data() + at, program.Bytes.data() + at + n);
    }
    const double ms = VoMillisecondsSince(start);
    std::printf("demultiplexer: %zu bytes, %d pictures in %.1f ms, %.2f ms a picture\n",
                program.Bytes.size(), frames, ms, ms / std::max(frames, 1));
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    return VoRunOnBenchCanvas(argc, argv, Width, Height, [&](VoApp& app) {
        // World (0, 0) at the canvas's top left corner, where movies play.
        app.Renderer->SetCameraPosition(Width / 2, Height / 2);
        const std::vector<uint8_t> stream = MakeStream(frames);
        Play(stream, frames);
        Demux(stream, frames);
    });
}
