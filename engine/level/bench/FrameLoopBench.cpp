// Frame-loop benchmark: the engine's whole frame against a loop that does
// the least work such a frame needs, side by side in one run.
//
// The level: animated entities spread over a large world while the camera
// pans across it; a fifth of them walk and are re-filed in the sector index
// when they leave the world, and a tenth carry a script with a timer and a
// listener that call a few natives per event (the timer raises a user
// event to its own entity, whose listener reads and writes a property).
// Every timer starts with the level and restarts from 0 when it fires, so
// all of them fire in the same frame, one frame in seven: those burst
// frames count in every figure.
//
// The engine column is everything the engine does in a frame: the bench's
// re-filing of the walkers, then the frame loop's frame with its draw (entity
// updates, script timers and listeners, sector queries, draw order, image
// positions, lights, batching, vertex building, see-through checks, render
// events, the swap).
//
// The anchor is a minimal loop written here, apart from the engine's code,
// with entities of its own placed as the engine's are: per frame it steps
// every walker and advances every animated entity's frame clock (effects
// only while in view), runs a timer per scripted entity that calls a
// trivial public function through our Pawn machine when 100 ms have
// gathered, and then the listener's trivial public (the same number of
// calls in the same frames as the engine's scripts make, which the bench
// checks), then finds the quads in view, sorts them by layer and base line
// and draws them as the draw-only loop does.
//
// The draw-only loop takes the list of quads the engine drew (texture,
// render mode, place, size, texture coordinates, colour; taken outside the
// timings) and per frame clears, sets the projection, writes one vertex
// array, makes one draw call per run of texture and render mode in the same
// order, and swaps. Its figures stand beside the others without a goal.
//
// All three end with glFinish and take turns at going first. The headline
// ratio counts every measured frame: the engine's total time over the
// anchor's; the 99th percentile is the frame time that 99% of the frames
// do not exceed.
//
// By default the bench runs under Mesa's no-op driver (GALLIUM_NOOP=1: every
// GL call is made, no pixel is drawn), so the columns are CPU time and the
// ratio does not follow the rasteriser's threads; then it runs itself again
// on the real driver and prints those figures after.
//
// Usage: frameloop_bench [--real-driver] [frames [entities ...]]
//   (default 300 measured frames at 5,000, 10,000, 25,000, 50,000 and
//   100,000 entities; run under a display or xvfb-run).
// frameloop_bench profile entities [frames] plays only the engine's frames
//   (7 unless told, after the warm-up) for a profiler: those in which the
//   timers fire run through BurstFrame, the others through QuietFrame.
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

#include <amx.h>

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The anchor's script: the same two publics, doing nothing.
const char* TrivialScript = R"(
.stack 64
.public tick
.public onpoke
tick:   proc
        zero.pri
        retn
onpoke: proc
        zero.pri
        retn
)";
constexpr int32_t TimerMs = 100;
constexpr float FrameSeconds = 0.08f;
constexpr int FramesPerSequence = 6;
constexpr int WalkStepX = 3;
constexpr int WalkStepY = 1;
constexpr int HotspotY = 20;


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
            for (int f = 0; f < FramesPerSequence; ++f) {
                auto frame = std::make_unique<VoAnimFrame>();
                frame->Image = images[size_t(s * FramesPerSequence + f) % images.size()];
                frame->Duration = FrameSeconds;
                if (walk) {
                    frame->ShiftX = float(WalkStepX);
                    frame->ShiftY = float(WalkStepY);
                }
                sequence->AddFrame(std::move(frame));
            }
            library.Insert(wxString::Format(wxS("%s%d"), walk ? "walk" : "idle", s),
                           std::move(sequence));
        }
    }
}

// Where the level's entities stand and what they do: the engine's level and
// the anchor's entities are both made from this list.
struct Placement {
    int X, Y, Layer, Sequence;
    bool Walker, Effect, Scripted;
};

std::vector<Placement> PlaceEntities(int count)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> placeX(0, WorldWidth - 1), placeY(0, WorldHeight - 1);
    std::vector<Placement> placements;
    for (int i = 0; i < count; ++i) {
        Placement p;
        p.X = placeX(random);
        p.Y = placeY(random);
        p.Layer = i % 7 == 0 ? 1 : i % 13 == 0 ? 3 : 2;
        p.Sequence = i % 4;
        p.Walker = i % WalkerEvery == 0;
        p.Effect = i % EffectEvery == 3;
        p.Scripted = i % ScriptEvery == 1;
        placements.push_back(p);
    }
    return placements;
}

std::vector<VoRenderImage*> BuildLevel(VoLevel& level, VoOpenGLRender& renderer,
                                       const std::vector<Placement>& placements,
                                       std::vector<VoAnimateEntity*>& walkers)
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

    walkers.clear();
    for (const Placement& p : placements) {
        auto* entity = new VoAnimateEntity();
        entity->Id = level.NextId++;
        entity->Kind = VoEntityKindAnimate;
        entity->X = p.X;
        entity->Y = p.Y;
        entity->Layer = p.Layer;
        entity->Static = !p.Walker;
        entity->Effect = p.Effect;
        entity->Collision = false;
        entity->HotspotY = HotspotY;
        entity->Library = shared;
        if (p.Scripted)
            entity->ScriptFile = wxString::FromUTF8(ScriptName);
        level.Entities[entity->Id] = entity;
        entity->SetSequence(
            wxString::Format(wxS("%s%d"), p.Walker ? "walk" : "idle", p.Sequence));
        if (p.Walker)
            walkers.push_back(entity);
    }
    return images;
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
int CameraX(int frame)
{
    return int(WorldWidth / 2 + std::cos(frame * 0.01) * (WorldWidth / 2 - ViewWidth));
}

int CameraY(int frame)
{
    return int(WorldHeight / 2 + std::sin(frame * 0.01) * (WorldHeight / 2 - ViewHeight));
}

void PlaceCamera(VoCamera& camera, int frame)
{
    camera.SetX(CameraX(frame));
    camera.SetY(CameraY(frame));
}

// A textured quad as the two plain loops draw it.
struct Quad {
    GLuint Texture;
    int Mode;
    float X, Y, Z, W, H;
    float U0, V0, U1, V1;
    float R, G, B, A;
};

// Render modes as plain blend states: 1 blended, 2 alpha-tested, 3 and 4
// additive.
void SetMode(int mode)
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

// Draws a list of textured quads the simplest fast way fixed-function GL
// offers, with no engine code between it and GL: clear, projection, one
// vertex array, one draw call per run of texture and render mode, swap,
// finish. Answers the number of runs.
size_t DrawQuads(VoRenderWindow& canvas, const std::vector<Quad>& quads,
                 std::vector<float>& vertices, double left, double top)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, left + ViewWidth, top + ViewHeight, top, -6000.0, 6000.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    vertices.resize(quads.size() * 4 * 9);
    float* v = vertices.data();
    for (const Quad& q : quads) {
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
    glVertexPointer(3, GL_FLOAT, stride, vertices.data());
    glTexCoordPointer(2, GL_FLOAT, stride, vertices.data() + 3);
    glColorPointer(4, GL_FLOAT, stride, vertices.data() + 5);
    GLuint texture = 0;
    int mode = 0;
    size_t runs = 0;
    for (size_t first = 0; first < quads.size();) {
        size_t end = first + 1;
        while (end < quads.size() && quads[end].Texture == quads[first].Texture &&
               quads[end].Mode == quads[first].Mode)
            ++end;
        if (quads[first].Texture != texture) {
            texture = quads[first].Texture;
            glBindTexture(GL_TEXTURE_2D, texture);
        }
        if (quads[first].Mode != mode) {
            mode = quads[first].Mode;
            SetMode(mode);
        }
        glDrawArrays(GL_QUADS, GLint(first * 4), GLsizei((end - first) * 4));
        ++runs;
        first = end;
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    canvas.SwapBuffers();
    glFinish();
    return runs;
}

// The draw-only loop: draws the quads the engine drew in its last frame.
class PlainLoop {
public:
    // The quads of the engine's last frame, in its order (not timed).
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

    void Draw(VoRenderWindow& canvas, double left, double top)
    {
        Runs = DrawQuads(canvas, m_quads, m_vertices, left, top);
    }

    size_t QuadCount() const { return m_quads.size(); }
    size_t Runs = 0;

private:
    std::vector<Quad> m_quads;
    std::vector<float> m_vertices;
};

// The anchor: the least work a frame of this level needs, written without
// the engine's code. Its entities are plain records in one array; its
// scripts are one Pawn machine per scripted entity with two publics that
// return at once.
class MinimalLoop {
public:
    // What an animation frame's image gives the draw.
    struct FrameImage {
        GLuint Texture;
        float W, H, U1, V1;
    };

    MinimalLoop(const std::vector<Placement>& placements, std::vector<FrameImage> images,
                std::vector<uint8_t> script)
        : m_images(std::move(images)), m_script(std::move(script))
    {
        size_t scripted = 0;
        for (const Placement& p : placements)
            scripted += p.Scripted;
        m_machines = std::make_unique<AMX[]>(scripted);
        std::memset(m_machines.get(), 0, sizeof(AMX) * scripted);
        for (const Placement& p : placements) {
            Thing thing{p.X, p.Y, p.Layer, uint8_t(p.Sequence), 0, p.Walker, p.Effect, -1, 0.0f, 0};
            if (p.Scripted) {
                AMX* amx = &m_machines[m_machineCount];
                if (amx_Init(amx, m_script.data()) != AMX_ERR_NONE ||
                    amx_FindPublic(amx, "tick", &m_tick) != AMX_ERR_NONE ||
                    amx_FindPublic(amx, "onpoke", &m_listener) != AMX_ERR_NONE) {
                    std::fprintf(stderr, "the anchor's script does not load\n");
                    std::exit(1);
                }
                thing.Machine = int32_t(m_machineCount++);
            }
            m_things.push_back(thing);
        }
    }

    ~MinimalLoop()
    {
        for (size_t i = 0; i < m_machineCount; ++i)
            amx_Cleanup(&m_machines[i]);
    }

    MinimalLoop(const MinimalLoop&) = delete;
    MinimalLoop& operator=(const MinimalLoop&) = delete;

    // One frame of `ms` milliseconds with the view's top left corner at
    // (left, top): step, timers and listeners, the quads in view, the draw.
    void Frame(VoRenderWindow& canvas, int32_t ms, int left, int top)
    {
        const float seconds = float(ms) / 1000.0f;
        Calls = 0;
        m_visible.clear();
        for (Thing& thing : m_things) {
            const FrameImage* image = &ImageOf(thing);
            const bool inView = Meets(thing, *image, left, top);
            if (!thing.Effect || inView) {
                thing.Clock += seconds;
                if (thing.Clock >= FrameSeconds) {
                    thing.Clock -= FrameSeconds;
                    thing.Frame = uint8_t((thing.Frame + 1) % FramesPerSequence);
                    if (thing.Walker) {
                        thing.X += WalkStepX;
                        thing.Y += WalkStepY;
                        if (thing.X >= WorldWidth || thing.Y >= WorldHeight) {
                            thing.X %= WorldWidth;
                            thing.Y %= WorldHeight;
                        }
                    }
                    image = &ImageOf(thing);
                }
            }
            if (thing.Machine >= 0) {
                thing.Waited += ms;
                if (thing.Waited >= TimerMs) {
                    AMX* amx = &m_machines[size_t(thing.Machine)];
                    Call(amx, m_tick, thing.Waited, 0);
                    Call(amx, m_listener, thing.X, thing.Y);
                    thing.Waited = 0;
                }
            }
            if (Meets(thing, *image, left, top))
                m_visible.push_back(&thing);
        }
        // By layer, then by base line (all hot spots lie equally low).
        std::sort(m_visible.begin(), m_visible.end(), [](const Thing* a, const Thing* b) {
            if (a->Layer != b->Layer)
                return a->Layer < b->Layer;
            return a->Y < b->Y;
        });
        m_quads.clear();
        for (const Thing* thing : m_visible) {
            const FrameImage& image = ImageOf(*thing);
            m_quads.push_back({image.Texture, 1, float(thing->X), float(thing->Y),
                               float(thing->Layer), image.W, image.H, 0.0f, 0.0f, image.U1,
                               image.V1, 1.0f, 1.0f, 1.0f, 1.0f});
        }
        Runs = DrawQuads(canvas, m_quads, m_vertices, left, top);
    }

    size_t QuadCount() const { return m_quads.size(); }
    size_t Runs = 0;
    // Public functions called in the last frame.
    int Calls = 0;

private:
    struct Thing {
        int X, Y, Layer;
        uint8_t Sequence, Frame;
        bool Walker, Effect;
        int32_t Machine;
        float Clock;
        int32_t Waited;
    };

    const FrameImage& ImageOf(const Thing& thing) const
    {
        return m_images[(size_t(thing.Sequence) * FramesPerSequence + thing.Frame) %
                        m_images.size()];
    }

    static bool Meets(const Thing& thing, const FrameImage& image, int left, int top)
    {
        return float(thing.X) < float(left + ViewWidth) && float(thing.X) + image.W > float(left) &&
               float(thing.Y) < float(top + ViewHeight) && float(thing.Y) + image.H > float(top);
    }

    void Call(AMX* amx, int index, cell first, cell second)
    {
        amx_Push(amx, 0);
        amx_Push(amx, 0);
        amx_Push(amx, 0);
        amx_Push(amx, second);
        amx_Push(amx, first);
        cell result = 0;
        amx_Exec(amx, &result, index);
        ++Calls;
    }

    std::vector<FrameImage> m_images;
    std::vector<uint8_t> m_script;
    std::unique_ptr<AMX[]> m_machines;
    size_t m_machineCount = 0;
    int m_tick = 0, m_listener = 0;
    std::vector<Thing> m_things;
    std::vector<const Thing*> m_visible;
    std::vector<Quad> m_quads;
    std::vector<float> m_vertices;
};

// Starts the built level with its clock at `now`, which the bench moves.
void StartOnBenchClock(VoGame& game, int64_t& now)
{
    VoLevel& level = *game.Level;
    level.Clock = [&now] { return now; };
    level.ReadJoystick = nullptr;
    level.StartLevel();
    level.FrameInterval = 10;
    game.FadeActive = 0;
}

double Sum(const std::vector<double>& values)
{
    double sum = 0;
    for (double value : values)
        sum += value;
    return sum;
}

double Mean(const std::vector<double>& values)
{
    return values.empty() ? 0.0 : Sum(values) / double(values.size());
}

// The value that the given share of the values do not exceed (nearest rank).
double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(share * double(values.size())));
    return values[std::min(values.size(), std::max<size_t>(rank, 1)) - 1];
}

// One side's frame times.
struct SideFigures {
    double MeanMs = 0, MedianMs = 0, P99Ms = 0, TotalMs = 0;
    double Quads = 0, Runs = 0;
    // What reached the driver a frame: the renderer leaves out quads
    // wholly outside the view (engine only).
    double DriverQuads = 0, DrawCalls = 0;

    void Set(const std::vector<double>& ms)
    {
        MeanMs = Mean(ms);
        MedianMs = Percentile(ms, 0.5);
        P99Ms = Percentile(ms, 0.99);
        TotalMs = Sum(ms);
    }
};

struct Figures {
    int Entities = 0;
    size_t Walkers = 0;
    size_t Scripted = 0;
    SideFigures Engine, Anchor, Plain;
    double Allocations = 0;
    // Public functions called a frame (timers and listeners), on average.
    double CallsPerFrame = 0;
    // Frames in which the anchor called as many publics as the engine's
    // scripts ran, out of all frames played.
    int CallFramesMatched = 0;
    int FramesPlayed = 0;
    // All frames: the engine's total time over the anchor's, and over the
    // draw-only loop's.
    double Ratio() const { return Engine.TotalMs / std::max(Anchor.TotalMs, 1e-9); }
    double PlainRatio() const { return Engine.TotalMs / std::max(Plain.TotalMs, 1e-9); }
    double MicrosecondsPerEntity() const { return 1000.0 * Engine.MeanMs / Entities; }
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

std::vector<MinimalLoop::FrameImage> AnchorImages(const std::vector<VoRenderImage*>& images)
{
    std::vector<MinimalLoop::FrameImage> out;
    for (const VoRenderImage* image : images)
        out.push_back({GLuint(image->RenderID), float(image->Width), float(image->Height),
                       float(image->Width) / float(image->BufferWidth),
                       float(image->Height) / float(image->BufferHeight)});
    return out;
}

Figures Measure(VoApp& app, const std::vector<uint8_t>& trivialScript, int entities, int frames)
{
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    VoRenderWindow& canvas = *app.Canvas;

    Figures figures;
    figures.Entities = entities;
    const std::vector<Placement> placements = PlaceEntities(entities);
    std::vector<VoAnimateEntity*> walkers;
    const std::vector<VoRenderImage*> images =
        BuildLevel(level, *app.Renderer, placements, walkers);
    figures.Walkers = walkers.size();
    MinimalLoop anchor(placements, AnchorImages(images), trivialScript);
    int64_t now = 1000000;
    StartOnBenchClock(game, now);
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
    // The plain loops keep GL state of their own: the engine's is put back
    // outside the timing, so that no side pays for another.
    auto outsideEngineState = [&](auto&& draw) {
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        const auto t0 = VoBenchClock::now();
        draw();
        const double ms = VoMillisecondsSince(t0);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopClientAttrib();
        glPopAttrib();
        return ms;
    };
    const int viewLeft0 = -ViewWidth / 2, viewTop0 = -ViewHeight / 2;
    auto plainFrame = [&] {
        const double left = game.ActCamera->GetX() + viewLeft0;
        const double top = game.ActCamera->GetY() + viewTop0;
        return outsideEngineState([&] { plain.Draw(canvas, left, top); });
    };
    auto anchorFrame = [&] {
        return outsideEngineState([&] {
            anchor.Frame(canvas, int32_t(FrameMs), CameraX(frame) + viewLeft0,
                         CameraY(frame) + viewTop0);
        });
    };

    // One frame of each side, in the given turn; answers the three times.
    int64_t events = CountEvents(level);
    uint64_t allocations = 0;
    double calls = 0;
    const VoSpriteBatch& sprites = app.Renderer->Sprites();
    uint64_t driverQuads = 0, drawCalls = 0;
    auto playFrame = [&](int turn, double& engineMs, double& anchorMs, double& plainMs) {
        for (int k = 0; k < 3; ++k) {
            switch ((turn + k) % 3) {
            case 0: {
                const long allocated = vopawn::test::HeapAllocations();
                const uint64_t quads0 = sprites.QuadsDrawn(), calls0 = sprites.DrawCalls();
                engineMs = engineFrame();
                allocations += uint64_t(vopawn::test::HeapAllocations() - allocated);
                driverQuads += sprites.QuadsDrawn() - quads0;
                drawCalls += sprites.DrawCalls() - calls0;
                plain.TakeQuads(game);
                break;
            }
            case 1:
                anchorMs = anchorFrame();
                break;
            default:
                plainMs = plainFrame();
                break;
            }
        }
        const int64_t counted = CountEvents(level);
        // Each event is one timer's call and one listener's.
        figures.CallFramesMatched += 2 * (counted - events) == anchor.Calls;
        ++figures.FramesPlayed;
        calls += anchor.Calls;
        events = counted;
    };

    for (; frame < WarmUpFrames; ++frame) {
        double e, a, p;
        playFrame(frame, e, a, p);
    }
    allocations = 0;
    calls = 0;
    driverQuads = drawCalls = 0;
    const size_t measured = size_t(frames);
    std::vector<double> engineMs(measured), anchorMs(measured), plainMs(measured);
    double quads = 0, runs = 0, anchorQuads = 0, anchorRuns = 0;
    for (int i = 0; i < frames; ++i, ++frame) {
        playFrame(i, engineMs[size_t(i)], anchorMs[size_t(i)], plainMs[size_t(i)]);
        quads += double(plain.QuadCount());
        runs += double(plain.Runs);
        anchorQuads += double(anchor.QuadCount());
        anchorRuns += double(anchor.Runs);
    }
    figures.Engine.Set(engineMs);
    figures.Anchor.Set(anchorMs);
    figures.Plain.Set(plainMs);
    figures.Engine.Quads = figures.Plain.Quads = quads / frames;
    figures.Engine.Runs = figures.Plain.Runs = runs / frames;
    figures.Anchor.Quads = anchorQuads / frames;
    figures.Anchor.Runs = anchorRuns / frames;
    figures.Engine.DriverQuads = double(driverQuads) / frames;
    figures.Engine.DrawCalls = double(drawCalls) / frames;
    figures.Allocations = double(allocations) / frames;
    figures.CallsPerFrame = calls / frames;

    level.ExitLevel();
    level.ClearLevel();
    return figures;
}

// For a profiler: the engine's frames of the measurement, without the other
// sides. The frames in which every timer fires and the others run through
// functions of their own, so a profile tells them apart.
[[gnu::noinline]] void BurstFrame(VoLevel& level, std::vector<VoAnimateEntity*>& walkers)
{
    // Counted apart, so that the two functions stay two.
    static volatile int bursts = 0;
    bursts = bursts + 1;
    Refile(walkers);
    level.RunFrame();
    glFinish();
}

[[gnu::noinline]] void QuietFrame(VoLevel& level, std::vector<VoAnimateEntity*>& walkers)
{
    static volatile int quiet = 0;
    quiet = quiet + 1;
    Refile(walkers);
    level.RunFrame();
    glFinish();
}

void Profile(VoApp& app, int entities, int frames)
{
    VoGame& game = *app.Game;
    VoLevel& level = *game.Level;
    std::vector<VoAnimateEntity*> walkers;
    BuildLevel(level, *app.Renderer, PlaceEntities(entities), walkers);
    int64_t now = 1000000;
    StartOnBenchClock(game, now);
    // The timers fire when the frames have gathered their interval.
    const int framesPerFiring = int((TimerMs + FrameMs - 1) / FrameMs);
    // Wall time, and the processor time of this thread, which the other
    // loads of a shared machine move less.
    std::vector<double> burstMs, quietMs, burstCpuMs, quietCpuMs;
    auto threadMs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    };
    for (int frame = 0; frame < WarmUpFrames + frames; ++frame) {
        PlaceCamera(*game.ActCamera, frame);
        now += FrameMs;
        const auto t0 = VoBenchClock::now();
        const double cpu0 = threadMs();
        if (frame < WarmUpFrames) {
            Refile(walkers);
            level.RunFrame();
        } else if ((frame + 1) % framesPerFiring == 0) {
            BurstFrame(level, walkers);
            burstMs.push_back(VoMillisecondsSince(t0));
            burstCpuMs.push_back(threadMs() - cpu0);
        } else {
            QuietFrame(level, walkers);
            quietMs.push_back(VoMillisecondsSince(t0));
            quietCpuMs.push_back(threadMs() - cpu0);
        }
    }
    std::printf("%d entities: %zu frames with the timers firing, mean %.3f ms (processor "
                "%.3f ms); %zu frames without, mean %.3f ms (processor %.3f ms)\n",
                entities, burstMs.size(), Mean(burstMs), Mean(burstCpuMs), quietMs.size(),
                Mean(quietMs), Mean(quietCpuMs));
    level.ExitLevel();
    level.ClearLevel();
}

std::vector<uint8_t> AssembleOrExit(const char* what, const char* source)
{
    const pawnasm::Result script = pawnasm::Assemble(source);
    if (!script.Ok()) {
        std::fprintf(stderr, "%s: %s\n", what, script.Error.c_str());
        std::exit(1);
    }
    return script.Image;
}

void Run(VoApp& app, int frames, const std::vector<int>& sizes, bool realDriver)
{
    VoScopedWorkDir dir;
    dir.Write(ScriptName, AssembleOrExit("entity script", EntityScript));
    const std::vector<uint8_t> trivial = AssembleOrExit("anchor script", TrivialScript);

    std::printf("frame loop, %s (%s): world %d x %d, view %d x %d, %d frames a size, "
                "times in ms\n",
                realDriver ? "real driver" : "no-op driver", glGetString(GL_RENDERER),
                WorldWidth, WorldHeight, ViewWidth, ViewHeight, frames);
    std::printf("%8s %7s %8s %8s %6s %6s %7s | %11s %10s %10s | %11s %10s | %9s %9s\n",
                "entities", "walking", "scripted", "calls/fr", "quads", "runs", "allocs",
                "engine mean", "engine p50", "engine p99", "anchor mean", "anchor p99",
                "ratio all", "us/entity");
    std::vector<Figures> all;
    for (int size : sizes) {
        const Figures f = Measure(app, trivial, size, frames);
        std::printf("%8d %7zu %8zu %8.1f %6.1f %6.1f %7.1f | %11.3f %10.3f %10.3f | %11.3f "
                    "%10.3f | %9.3f %9.4f\n",
                    f.Entities, f.Walkers, f.Scripted, f.CallsPerFrame, f.Engine.Quads,
                    f.Engine.Runs, f.Allocations, f.Engine.MeanMs, f.Engine.MedianMs,
                    f.Engine.P99Ms, f.Anchor.MeanMs, f.Anchor.P99Ms, f.Ratio(),
                    f.MicrosecondsPerEntity());
        std::printf("%8s engine to the driver: %.1f quads in %.1f draw calls; anchor: %.1f "
                    "quads, %.1f runs; public calls the same as the "
                    "engine's in %d of %d frames played (warm-up included); draw-only loop: mean "
                    "%.3f, p99 %.3f, "
                    "engine / draw-only all frames %.3f (no goal)\n",
                    "", f.Engine.DriverQuads, f.Engine.DrawCalls, f.Anchor.Quads, f.Anchor.Runs,
                    f.CallFramesMatched, f.FramesPlayed, f.Plain.MeanMs, f.Plain.P99Ms,
                    f.PlainRatio());
        std::fflush(stdout);
        all.push_back(f);
    }
    VoPrintPeakMemory();
    // The anchor stands for the same script work only while it makes the
    // same calls: otherwise its figures compare with nothing.
    for (const Figures& f : all) {
        if (f.CallFramesMatched != f.FramesPlayed) {
            std::fprintf(stderr,
                         "%d entities: the minimal loop's public calls differ from the "
                         "engine's in %d frames\n",
                         f.Entities, f.FramesPlayed - f.CallFramesMatched);
            std::exit(1);
        }
    }
    for (const Figures& f : all) {
        if (f.Entities != 5000 && f.Entities != 50000)
            continue;
        std::printf("%d entities, engine frame / minimal loop, all frames%s: ", f.Entities,
                    realDriver ? " on the real driver (no goal)" : "");
        if (realDriver)
            std::printf("%.3f\n", f.Ratio());
        else
            VoPrintRatio(f.Ratio(), GoalRatio);
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "profile") == 0) {
        const int entities = std::max(1, std::atoi(argv[2]));
        const int frames = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 7;
        setenv("GALLIUM_NOOP", "1", 1);
        int toolkitArgc = 1;
        return VoRunOnBenchCanvas(toolkitArgc, argv, ViewWidth, ViewHeight, [&](VoApp& app) {
            VoScopedWorkDir dir;
            dir.Write(ScriptName, AssembleOrExit("entity script", EntityScript));
            Profile(app, entities, frames);
        });
    }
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
