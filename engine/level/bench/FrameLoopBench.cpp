// Frame-loop benchmark: a level of animated entities (5,000 unless told) spread over a
// large world, played for a fixed number of frames on a real GL canvas
// while the camera pans across it and a share of the entities walk.
// Prints the engine's own milliseconds per frame (entity updates and the
// rest of the frame's bookkeeping, sector queries, render-list building)
// apart from the time spent inside OpenGL (the draw pass's GL calls and the
// buffer swap), both measured in the same run, and their ratio: the goal is
// 0.10 at 5,000 entities and 0.15 above that.
//
// Usage: frameloop_bench [frames [entities]]   (default 300 frames of 5,000
// entities; run under a display or xvfb-run).
#include "BenchCanvas.h"
#include "counting_new.h"

#include "entities/VoAnimLibrary.h"
#include "entities/VoAnimateEntity.h"
#include "entities/VoCamera.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoRenderWindow.h"
#include "testing/VoBench.h"

#include <wx/gdicmn.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

int EntityCount = 5000;
constexpr int WorldWidth = 6000;
constexpr int WorldHeight = 4500;
constexpr int ViewWidth = 800;
constexpr int ViewHeight = 600;
constexpr int FrameImageCount = 24;
// Every tenth entity is an effect (updated only while in view), every
// fifth walks: its frames carry a shift and the bench re-files it in the
// sector index each frame, as a script moving it would.
constexpr int EffectEvery = 10;
constexpr int WalkerEvery = 5;
// The simulated length of one frame.
constexpr int64_t FrameMs = 16;
// Frames played before the measured ones: every sequence ends a pass at
// least once (each entity then holds its script handle), so the figures are
// those of the steady state.
constexpr int WarmUpFrames = 40;

// A frame image: a coloured disc on a clear square, uploaded.
VoRenderImage* AddFrameImage(VoLevel& level, VoOpenGLRender& renderer, int index)
{
    const int size = 32 + (index % 4) * 16;
    auto* image = new VoRenderImage();
    image->ImageId = image->TextureOwnerId = level.NextId++;
    image->Name = wxString::Format(wxS("anim/bench%02d.tga"), index);
    image->Width = image->Height = size;
    image->BufferWidth = image->BufferHeight = VoOpenGLRender::NextPowerOfTwo(size);
    image->DataSize = uint32_t(image->BufferWidth) * uint32_t(image->BufferHeight) * 4;
    uint8_t* pixels = image->AllocatePixels(image->DataSize);
    std::fill(pixels, pixels + image->DataSize, 0);
    const float radius = size / 2.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = x + 0.5f - radius, dy = y + 0.5f - radius;
            if (dx * dx + dy * dy > radius * radius)
                continue;
            uint8_t* p = pixels + (size_t(y) * image->BufferWidth + x) * 4;
            p[0] = uint8_t(40 * index);
            p[1] = uint8_t(90 + 7 * index);
            p[2] = uint8_t(255 - 9 * index);
            p[3] = 255;
        }
    }
    image->GLFormat = VoFormatBGRA;
    image->ComputeTexCoords(image);
    renderer.UploadImage(image, false);
    level.ImagesById[image->ImageId] = image;
    level.ImagesByFile[image->Name] = image->ImageId;
    return image;
}

// Looped sequences of six frames: "idle" in place and "walk" carrying the
// entity 3 units right and 1 down per frame of 0.08 s.
void AddSequences(VoAnimLibrary& library, const std::vector<VoRenderImage*>& images)
{
    for (int s = 0; s < 4; ++s) {
        for (bool walk : {false, true}) {
            auto sequence = std::make_unique<VoAnimSequence>();
            sequence->Type = AnimLooped;
            for (int f = 0; f < 6; ++f) {
                auto frame = std::make_unique<VoAnimFrame>();
                frame->Image = images[size_t(s * 6 + f) % images.size()];
                frame->Duration = 0.08f;
                if (walk) {
                    frame->ShiftX = 3.0f;
                    frame->ShiftY = 1.0f;
                }
                sequence->AddFrame(std::move(frame));
            }
            library.Insert(wxString::Format(wxS("%s%d"), walk ? "walk" : "idle", s),
                           std::move(sequence));
        }
    }
}

std::vector<VoAnimateEntity*> BuildLevel(VoLevel& level, VoOpenGLRender& renderer)
{
    level.ClearLevel();
    std::vector<VoRenderImage*> images;
    for (int i = 0; i < FrameImageCount; ++i)
        images.push_back(AddFrameImage(level, renderer, i));
    auto library = std::make_unique<VoAnimLibrary>();
    AddSequences(*library, images);
    VoAnimLibrary* shared = library.get();
    // The level's clear deletes the cached libraries.
    AnimLibraryCache[wxS("anim/bench.anm")] = std::move(library);

    std::mt19937 random(11);
    std::uniform_int_distribution<int> placeX(0, WorldWidth - 1), placeY(0, WorldHeight - 1);
    std::vector<VoAnimateEntity*> walkers;
    for (int i = 0; i < EntityCount; ++i) {
        auto* entity = new VoAnimateEntity();
        entity->Id = level.NextId++;
        entity->Kind = VoEntityKindAnimate;
        entity->X = placeX(random);
        entity->Y = placeY(random);
        entity->Layer = i % 7 == 0 ? 1 : i % 13 == 0 ? 3 : 2;
        entity->Static = i % WalkerEvery != 0;
        entity->Effect = i % EffectEvery == 3;
        entity->Collision = false;
        entity->HotspotY = 20;
        entity->Library = shared;
        level.Entities[entity->Id] = entity;
        const bool walker = i % WalkerEvery == 0;
        entity->SetSequence(wxString::Format(wxS("%s%d"), walker ? "walk" : "idle", i % 4));
        if (walker)
            walkers.push_back(entity);
    }
    return walkers;
}

// Walkers leave the world on the right or bottom: bring them back to the
// other side, re-filed in the sector index.
void Refile(std::vector<VoAnimateEntity*>& walkers)
{
    for (VoAnimateEntity* entity : walkers) {
        const int x = entity->GetX(), y = entity->GetY();
        if (x < WorldWidth && y < WorldHeight)
            continue;
        TheSectorServer.RemoveEntity(entity);
        entity->SetX(x % WorldWidth);
        entity->SetY(y % WorldHeight);
        TheSectorServer.AddEntity(entity);
    }
}

// The camera pans along an ellipse over the world.
void PlaceCamera(VoCamera& camera, int frame)
{
    const double angle = frame * 0.01;
    camera.SetX(int(WorldWidth / 2 + std::cos(angle) * (WorldWidth / 2 - ViewWidth)));
    camera.SetY(int(WorldHeight / 2 + std::sin(angle) * (WorldHeight / 2 - ViewHeight)));
}

struct Totals {
    double Update = 0, Queries = 0, Lists = 0, DrawPass = 0, Swap = 0, Whole = 0;
    size_t Drawn = 0;
    uint64_t Allocations = 0;
};

// The frame's sector queries and list building, as the draw pass makes
// them for the current camera.
void QueryAndSort(VoGame& game, double& queryMs, double& listMs)
{
    const int left = game.ActCamera->GetX() - ViewWidth / 2;
    const int top = game.ActCamera->GetY() - ViewHeight / 2;
    const wxRect world(left - 50, top - 50, ViewWidth + 100, ViewHeight + 100);
    const auto t0 = VoBenchClock::now();
    game.RenderList.clear();
    TheSectorServer.GetEntitiesInRect(WorldSector, world, game.RenderList);
    TheSectorServer.GetAllInSector(ScreenSector, game.RenderList);
    const auto t1 = VoBenchClock::now();
    game.BuildRenderLists();
    const auto t2 = VoBenchClock::now();
    queryMs += VoMillisecondsBetween(t0, t1);
    listMs += VoMillisecondsBetween(t1, t2);
}

void Run(int frames)
{
    VoApp& app = wxGetApp();
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    VoRenderWindow* canvas = app.Canvas;

    std::vector<VoAnimateEntity*> walkers = BuildLevel(level, *app.Renderer);
    int64_t now = 1000000;
    level.Clock = [&now] { return now; };
    level.ReadJoystick = nullptr;
    level.StartLevel();
    level.FrameInterval = 10;
    PlaceCamera(*game.ActCamera, 0);
    game.FadeActive = 0;

    // Frames through the loop as the game runs it: the view rectangle of
    // the updates comes from the canvas.
    for (int frame = 0; frame < WarmUpFrames; ++frame) {
        PlaceCamera(*game.ActCamera, frame);
        Refile(walkers);
        now += FrameMs;
        level.RunFrame();
    }

    Totals sum;
    for (int frame = 0; frame < frames; ++frame) {
        PlaceCamera(*game.ActCamera, frame);
        Refile(walkers);
        now += FrameMs;

        // The loop's frame without its draw: the canvas is taken away so
        // that the application's frame draw returns at once.
        app.Canvas = nullptr;
        // The engine's part of a frame allocates nothing once warm.
        const long allocated = vopawn::test::HeapAllocations();
        const auto t0 = VoBenchClock::now();
        level.RunFrame();
        const auto t1 = VoBenchClock::now();
        sum.Allocations += uint64_t(vopawn::test::HeapAllocations() - allocated);
        app.Canvas = canvas;

        // The draw the loop would have made, step by step.
        app.Renderer->BeginFrame(false);
        const auto t2 = VoBenchClock::now();
        game.Render();
        glFinish();
        const auto t3 = VoBenchClock::now();
        app.Renderer->SwapBuffers();
        glFinish();
        const auto t4 = VoBenchClock::now();
        sum.Drawn += game.RenderList.size();

        double queryMs = 0, listMs = 0;
        QueryAndSort(game, queryMs, listMs);

        sum.Update += VoMillisecondsBetween(t0, t1);
        sum.Queries += queryMs;
        sum.Lists += listMs;
        sum.DrawPass += VoMillisecondsBetween(t2, t3);
        sum.Swap += VoMillisecondsBetween(t3, t4);
    }

    const double peakAfterMeasured = VoPeakResidentMiB();

    // The same number of frames the way the game runs them, drawing inside
    // the loop: the whole frame as the player gets it.
    const auto whole0 = VoBenchClock::now();
    for (int frame = 0; frame < frames; ++frame) {
        PlaceCamera(*game.ActCamera, frame);
        Refile(walkers);
        now += FrameMs;
        level.RunFrame();
    }
    glFinish();
    sum.Whole = VoMillisecondsBetween(whole0, VoBenchClock::now());
    const double peakAfterFirst = peakAfterMeasured;

    const double n = frames;
    const double engine = (sum.Update + sum.Queries + sum.Lists) / n;
    const double gl = (sum.DrawPass - sum.Queries - sum.Lists + sum.Swap) / n;
    std::printf("frame loop: %d entities (%zu walking), world %d x %d, view %d x %d, %d frames\n",
                EntityCount, walkers.size(), WorldWidth, WorldHeight, ViewWidth, ViewHeight,
                frames);
    std::printf("entities drawn per frame: %.1f\n", double(sum.Drawn) / n);
    std::printf("engine, ms per frame: updates and bookkeeping %.3f, sector queries %.3f, "
                "render lists %.3f; total %.3f\n",
                sum.Update / n, sum.Queries / n, sum.Lists / n, engine);
    std::printf("OpenGL, ms per frame: draw calls %.3f, swap %.3f; total %.3f\n",
                (sum.DrawPass - sum.Queries - sum.Lists) / n, sum.Swap / n, gl);
    std::printf("allocations in the engine's part of the frame: %.2f per frame\n",
                double(sum.Allocations) / n);
    std::printf("whole frame through the loop: %.3f ms (%.0f frames/s)\n", sum.Whole / n,
                1000.0 * n / std::max(sum.Whole, 1e-6));
    std::printf("peak resident memory: %.1f MiB after the measured frames, %.1f MiB after "
                "as many more\n",
                peakAfterFirst, VoPeakResidentMiB());
    std::printf("engine / OpenGL: %.3f\n", engine / gl);
    VoPrintRatio(engine / gl, EntityCount <= 5000 ? 0.10 : 0.15);

    level.ExitLevel();
    level.ClearLevel();
}

} // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    if (argc > 2)
        EntityCount = std::max(1, std::atoi(argv[2]));
    return VoRunOnBenchCanvas(argc, argv, ViewWidth, ViewHeight, [&](VoApp&) { Run(frames); });
}
