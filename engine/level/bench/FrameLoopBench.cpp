// Frame-loop benchmark: the engine's whole frame against a plain loop that
// draws the same quads, side by side in one run.
//
// The level: animated entities spread over a large world while the camera
// pans across it; a fifth of them walk and are re-filed in the sector index
// when they leave the world, and a tenth carry a script with a timer and a
// listener that call a few natives per event (the timer raises a user
// event to its own entity, whose listener reads and writes a property).
//
// The engine column is everything the engine does in a frame: the bench's
// re-filing of the walkers, then the frame loop's frame with its draw (entity
// updates, script timers and listeners, sector queries, draw order, image
// positions, lights, batching, vertex building, see-through checks, render
// events, the swap). The plain loop is written here, apart from the engine's
// draw code: it takes the list of quads the engine drew (texture, render
// mode, place, size, texture coordinates, colour; taken outside both
// timings) and per frame clears, sets the projection, writes one vertex
// array, makes one draw call per run of texture and render mode in the same
// order, and swaps. Both sides end with glFinish; the two alternate frame by
// frame, the times are medians and the ratio is the median of the frames'
// ratios (each frame's engine time over the plain loop's beside it).
//
// By default the bench runs under Mesa's no-op driver (GALLIUM_NOOP=1: every
// GL call is made, no pixel is drawn), so both columns are CPU time and the
// ratio does not follow the rasteriser's threads; then it runs itself again
// on the real driver and prints those figures after.
//
// Usage: frameloop_bench [--real-driver] [frames [entities ...]]
//   (default 300 measured frames at 5,000, 10,000, 25,000, 50,000 and
//   100,000 entities; run under a display or xvfb-run).
#include "BenchCanvas.h"
#include "counting_new.h"

#include "PawnAsm.h"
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
#include "testing/VoTestSupport.h"

#include <wx/colour.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int WorldWidth = 6000;
constexpr int WorldHeight = 4500;
constexpr int ViewWidth = 800;
constexpr int ViewHeight = 600;
constexpr int FrameImageCount = 24;
// Every tenth entity is an effect (updated only while in view), every
// fifth walks, every tenth (another tenth) carries the script.
constexpr int EffectEvery = 10;
constexpr int WalkerEvery = 5;
constexpr int ScriptEvery = 10;
// The simulated length of one frame.
constexpr int64_t FrameMs = 16;
// Frames played before the measured ones: every sequence ends a pass and
// every timer fires at least once, so the figures are the steady state's.
constexpr int WarmUpFrames = 40;
constexpr double GoalRatio = 2.0;

// The entities' script: a timer of 100 ms that reads its entity's place
// and raises a user event to its own entity; the listener counts the
// events in a property of the entity.
const char* EntityScript = R"(
.stack 512
.public main
.public tick
.public onpoke
main:   proc
        invoke GetSelf
        invoke AddPropertyInt pri, "pokes", 0
        invoke StartTimer 100, 0, "tick"
        invoke AddCommandEvent 1000, "onpoke", 0, 0
        zero.pri
        retn
tick:   proc
        invoke GetSelf
        stor.pri self
        invoke GetPosX [self]
        stor.pri x
        invoke GetPosY [self]
        invoke CallUserEvent 1000, [x], pri, [self], 0, 0, -1, -1
        zero.pri
        retn
onpoke: proc
        invoke GetSelf
        stor.pri self
        invoke GetPropertyInt [self], "pokes", 0
        add.c 1
        invoke SetPropertyInt [self], "pokes", pri, 0
        zero.pri
        retn
.data
self:   .cell 0
x:      .cell 0
)";
const char* ScriptName = "bench/entity.amx";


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

std::vector<VoAnimateEntity*> BuildLevel(VoLevel& level, VoOpenGLRender& renderer, int count)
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
    for (int i = 0; i < count; ++i) {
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
        if (i % ScriptEvery == 1)
            entity->ScriptFile = wxString::FromUTF8(ScriptName);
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

// The plain loop: draws a list of textured quads the simplest fast way
// fixed-function GL offers, with no engine code between it and GL.
class PlainLoop {
public:
    struct Quad {
        GLuint Texture;
        int Mode;
        float X, Y, Z, W, H;
        float U0, V0, U1, V1;
        float R, G, B, A;
    };

    // The quads the engine drew in its last frame, in its order (not timed).
    void TakeQuads(const VoGame& game)
    {
        m_quads.clear();
        for (VoEntity* entity : game.RenderList) {
            const VoRenderImage* image = entity->Image;
            if (entity->Hidden || !image || image->RenderID == -1 || entity->GetTransparency() == 0.0f)
                continue;
            const wxColour colour = entity->GetColour();
            m_quads.push_back({GLuint(image->RenderID), entity->RenderMode, float(entity->GetX()),
                               float(entity->GetY()), float(entity->Layer), float(image->Width),
                               float(image->Height), image->U0, image->V0, image->U1, image->V1,
                               colour.Red() / 255.0f, colour.Green() / 255.0f,
                               colour.Blue() / 255.0f, entity->GetTransparency()});
        }
    }

    // One frame: clear, projection, vertices, runs, swap, finish.
    void Draw(VoRenderWindow& canvas, double left, double top)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(left, left + ViewWidth, top + ViewHeight, top, -6000.0, 6000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();

        m_vertices.resize(m_quads.size() * 4 * 9);
        float* v = m_vertices.data();
        for (const Quad& q : m_quads) {
            const float xs[4] = {q.X, q.X + q.W, q.X + q.W, q.X};
            const float ys[4] = {q.Y, q.Y, q.Y + q.H, q.Y + q.H};
            const float us[4] = {q.U0, q.U1, q.U1, q.U0};
            const float vs[4] = {q.V0, q.V0, q.V1, q.V1};
            for (int i = 0; i < 4; ++i) {
                *v++ = xs[i];
                *v++ = ys[i];
                *v++ = q.Z;
                *v++ = us[i];
                *v++ = vs[i];
                *v++ = q.R;
                *v++ = q.G;
                *v++ = q.B;
                *v++ = q.A;
            }
        }
        constexpr GLsizei stride = 9 * sizeof(float);
        glEnable(GL_TEXTURE_2D);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, stride, m_vertices.data());
        glTexCoordPointer(2, GL_FLOAT, stride, m_vertices.data() + 3);
        glColorPointer(4, GL_FLOAT, stride, m_vertices.data() + 5);
        GLuint texture = 0;
        int mode = 0;
        Runs = 0;
        for (size_t first = 0; first < m_quads.size();) {
            size_t end = first + 1;
            while (end < m_quads.size() && m_quads[end].Texture == m_quads[first].Texture &&
                   m_quads[end].Mode == m_quads[first].Mode)
                ++end;
            if (m_quads[first].Texture != texture) {
                texture = m_quads[first].Texture;
                glBindTexture(GL_TEXTURE_2D, texture);
            }
            if (m_quads[first].Mode != mode) {
                mode = m_quads[first].Mode;
                SetMode(mode);
            }
            glDrawArrays(GL_QUADS, GLint(first * 4), GLsizei((end - first) * 4));
            ++Runs;
            first = end;
        }
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        canvas.SwapBuffers();
        glFinish();
    }

    size_t QuadCount() const { return m_quads.size(); }
    size_t Runs = 0;

private:
    // Render modes as plain blend states: 1 blended, 2 alpha-tested, 3 and
    // 4 additive.
    static void SetMode(int mode)
    {
        glDisable(GL_ALPHA_TEST);
        glEnable(GL_BLEND);
        switch (mode) {
        case 2:
            glDisable(GL_BLEND);
            glEnable(GL_ALPHA_TEST);
            glAlphaFunc(GL_GEQUAL, 0.5f);
            break;
        case 3:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
            break;
        case 4:
            glBlendFunc(GL_DST_ALPHA, GL_ONE);
            break;
        default:
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            break;
        }
    }

    std::vector<Quad> m_quads;
    std::vector<float> m_vertices;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    int Entities = 0;
    size_t Walkers = 0;
    size_t Scripted = 0;
    double EngineMs = 0;
    double PlainMs = 0;
    // The median over the frames of the engine's time over the plain
    // loop's beside it: a change of the machine's load between frames
    // moves both.
    double Ratio = 0;
    double Quads = 0;
    double Runs = 0;
    double Allocations = 0;
    double EventsPerFrame = 0;
};

// The property the entities' listeners count their events in, summed.
int64_t CountEvents(VoLevel& level)
{
    int64_t sum = 0;
    for (auto& [id, entity] : level.Entities) {
        if (entity->Script)
            sum += entity->GetPropertyInt(wxS("pokes"), 0);
    }
    return sum;
}

Figures Measure(VoApp& app, int entities, int frames)
{
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    VoRenderWindow& canvas = *app.Canvas;

    Figures figures;
    figures.Entities = entities;
    std::vector<VoAnimateEntity*> walkers = BuildLevel(level, *app.Renderer, entities);
    figures.Walkers = walkers.size();
    int64_t now = 1000000;
    level.Clock = [&now] { return now; };
    level.ReadJoystick = nullptr;
    level.StartLevel();
    level.FrameInterval = 10;
    game.FadeActive = 0;
    for (auto& [id, entity] : level.Entities)
        figures.Scripted += entity->Script != nullptr;

    PlainLoop plain;
    int frame = 0;
    auto engineFrame = [&] {
        PlaceCamera(*game.ActCamera, frame);
        now += FrameMs;
        const auto t0 = VoBenchClock::now();
        Refile(walkers);
        level.RunFrame();
        glFinish();
        return VoMillisecondsSince(t0);
    };
    // The plain loop keeps GL state of its own: the engine's is put back
    // outside the timing, so that neither side pays for the other.
    auto plainFrame = [&] {
        const double left = game.ActCamera->GetX() - ViewWidth / 2;
        const double top = game.ActCamera->GetY() - ViewHeight / 2;
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        const auto t0 = VoBenchClock::now();
        plain.Draw(canvas, left, top);
        const double ms = VoMillisecondsSince(t0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        return ms;
    };

    for (; frame < WarmUpFrames; ++frame) {
        engineFrame();
        plain.TakeQuads(game);
        plainFrame();
    }

    const int64_t eventsBefore = CountEvents(level);
    std::vector<double> engineMs, plainMs, ratios;
    uint64_t allocations = 0;
    double quads = 0, runs = 0;
    for (int i = 0; i < frames; ++i, ++frame) {
        // The two sides take turns at going first.
        if (i % 2 == 1)
            plainMs.push_back(plainFrame());
        const long allocated = vopawn::test::HeapAllocations();
        engineMs.push_back(engineFrame());
        allocations += uint64_t(vopawn::test::HeapAllocations() - allocated);
        plain.TakeQuads(game);
        if (i % 2 == 0)
            plainMs.push_back(plainFrame());
        ratios.push_back(engineMs.back() / std::max(plainMs.back(), 1e-6));
        quads += double(plain.QuadCount());
        runs += double(plain.Runs);
    }
    figures.EventsPerFrame = double(CountEvents(level) - eventsBefore) / frames;
    figures.EngineMs = Median(engineMs);
    figures.PlainMs = Median(plainMs);
    figures.Ratio = Median(ratios);
    figures.Quads = quads / frames;
    figures.Runs = runs / frames;
    figures.Allocations = double(allocations) / frames;

    level.ExitLevel();
    level.ClearLevel();
    return figures;
}

void Run(VoApp& app, int frames, const std::vector<int>& sizes, bool realDriver)
{
    VoScopedWorkDir dir;
    const pawnasm::Result script = pawnasm::Assemble(EntityScript);
    if (!script.Ok()) {
        std::fprintf(stderr, "entity script: %s\n", script.Error.c_str());
        std::exit(1);
    }
    dir.Write(ScriptName, script.Image);

    std::printf("frame loop, %s (%s): world %d x %d, view %d x %d, %d frames a size\n",
                realDriver ? "real driver" : "no-op driver", glGetString(GL_RENDERER),
                WorldWidth, WorldHeight, ViewWidth, ViewHeight, frames);
    std::printf("%9s %8s %8s %8s %7s %10s %10s %7s %10s %8s\n", "entities", "walking",
                "scripted", "quads", "runs", "engine ms", "plain ms", "ratio", "us/entity",
                "allocs");
    std::vector<Figures> all;
    for (int size : sizes) {
        const Figures f = Measure(app, size, frames);
        std::printf("%9d %8zu %8zu %8.1f %7.1f %10.3f %10.3f %7.2f %10.4f %8.1f\n", f.Entities,
                    f.Walkers, f.Scripted, f.Quads, f.Runs, f.EngineMs, f.PlainMs,
                    f.Ratio, 1000.0 * f.EngineMs / f.Entities, f.Allocations);
        std::printf("  script events (timer and listener) per frame: %.1f\n",
                    2.0 * f.EventsPerFrame);
        std::fflush(stdout);
        all.push_back(f);
    }
    VoPrintPeakMemory();
    for (const Figures& f : all) {
        if (f.Entities != 5000 && f.Entities != 50000)
            continue;
        std::printf("%d entities, engine frame / plain loop%s: ", f.Entities,
                    realDriver ? " on the real driver (no goal)" : "");
        if (realDriver)
            std::printf("%.3f\n", f.Ratio);
        else
            VoPrintRatio(f.Ratio, GoalRatio);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    bool realDriver = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--real-driver") == 0)
            realDriver = true;
        else
            args.push_back(argv[i]);
    }
    const int frames = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 300;
    std::vector<int> sizes;
    for (size_t i = 1; i < args.size(); ++i)
        sizes.push_back(std::max(1, std::atoi(args[i].c_str())));
    if (sizes.empty())
        sizes = {5000, 10000, 25000, 50000, 100000};

    // The driver reads this when the context is made.
    if (!realDriver)
        setenv("GALLIUM_NOOP", "1", 1);
    int toolkitArgc = 1;
    const int code = VoRunOnBenchCanvas(toolkitArgc, argv, ViewWidth, ViewHeight,
                                        [&](VoApp& app) { Run(app, frames, sizes, realDriver); });
    if (code != 0 || realDriver)
        return code;

    // The same again on the real driver, in a process of its own.
    unsetenv("GALLIUM_NOOP");
    std::string command = std::string("'") + argv[0] + "' --real-driver";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    std::printf("\n");
    std::fflush(stdout);
    return std::system(command.c_str()) == 0 ? 0 : 1;
}
