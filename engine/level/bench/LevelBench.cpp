// Level benchmark: a level of 10,000 animated entities sharing four
// animation files and four compiled scripts, and 200 TGA images of 64 x 64 to
// 1024 x 1024, all as files on disk, loaded through the level's own load
// (the file API, the inflation, the image loaders, the animation files).
// Beside it, in turns, the anchor: inflating the level file once with plain
// zlib, reading and decoding the same TGA files with a plain decoder written
// here, each into a buffer padded as a level's TGA images are padded (each
// side the smallest power of two not below the picture's, the picture in
// the top-left corner, the other pixels blue 0, green 128, red 128, alpha
// 255), and uploading each buffer with one glTexImage2D of its size. The
// unpadded anchor does the same with every picture decoded and uploaded at
// its own size; its figures are printed beside the goals, without one.
//
// Three figures against their anchors, each the median of the ratios of
// pairs measured side by side:
// - the warm load: loads 2 to 8 of one process, each beside a run of the
//   anchor and one of the unpadded anchor (the two taking turns at going
//   first);
// - the first load: the first load of a fresh process of this bench (mode
//   "first-turn", one child per side and round, the order of the sides
//   turning by one from round to round) against the anchor's first run in
//   a fresh process;
// - the first level start, in the level's child right after that load
//   (every entity's animation file, sequence and script, its script's
//   "main" run, clocks, sector index), against a plain start of the same
//   scripts through the Pawn machine (in a child of its own, after the
//   same load of the level and nothing else, so that both find the
//   process alike): each compiled
//   script read once, then per entity one machine initialised on it with
//   amx_Init, the natives its "main" calls bound to functions written here
//   that do the least of their work (answer the entity; keep the property's
//   name and value, the timer's interval and public function, the
//   listener's code and public function), and "main" run; the machines and
//   what they kept live on until the time is taken, as the entities'
//   scripts do. The same start is also measured warm in this process,
//   without a goal.
// Then the load is taken apart, the peak memory of loading one 1280 x 960
// image is measured, the started level is cleared and its sector index
// queried, and last a level file that inflates to 1 GiB of zeros is refused
// through the level's own load.
//
// The files are written here from the published layouts (level file,
// entity, light and image records, animation file, TGA), not by the
// engine's writers; the scripts are assembled. Needs a display (xvfb-run).
// "level_bench smoke" (a test) runs every path once on a small level: one
// fresh process of each side, one warm load and start beside their
// anchors, a thousand queries, a refused level just past the limit; it
// fails when a load or a start did not do its whole work, never on a time.
// "level_bench profile" only loads the level,
// thirty times, for a profiler, and "level_bench profile-start" loads,
// starts and clears it three times ("profile-start without-scripts": its
// script files missing).
#include "BenchCanvas.h"

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoBench.h"

#include "PawnAsm.h"

#include <wx/gdicmn.h>
#include <wx/mstream.h>

#include <GL/gl.h>
#include <amx.h>
#include <malloc.h>
#include <zlib.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct Scale {
    int entities;
    int images;
    int runs;        // warm loads and level starts, each beside its anchor
    int freshRounds; // pairs of first loads in fresh processes
    int queries;     // rectangle queries of the sector index
    int zeroMiB;     // what the refused level inflates to
};

constexpr Scale FullScale{10000, 200, 7, 5, 100000, 1024};
// Every path once, small: the level refused is the least that passes the
// limit.
constexpr Scale SmokeScale{300, 30, 1, 1, 1000, int(VoLevel::MaxInflatedBytes >> 20) + 1};
constexpr Scale ProfileScale{10000, 200, 0, 0, 0, 0};

constexpr int AnimFiles = 4;
constexpr int FramesPerSequence = 6;
constexpr int WorldSize = 10240;
const char* const Directions[] = {"north", "northeast", "east", "southeast",
                                  "south", "southwest", "west", "northwest"};

// Little-endian bytes, field by field.
class Bytes {
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v)
    {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void I16(int16_t v) { U16(uint16_t(v)); }
    void F32(float v)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // A count of UTF-16 code units, then the units (ASCII text here).
    void Text(const std::string& s)
    {
        U32(uint32_t(s.size()));
        for (char c : s)
            U16(uint8_t(c));
    }
    void Raw(const uint8_t* p, size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    std::vector<uint8_t>& Data() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

void WriteFile(const std::string& path, const void* data, size_t size)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

// A whole file in a buffer that nothing fills first.
struct FileBytes {
    std::unique_ptr<uint8_t[]> data;
    size_t size = 0;
};

FileBytes ReadFile(const std::string& path)
{
    FileBytes bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return bytes;
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    if (size > 0) {
        bytes.data.reset(new uint8_t[size_t(size)]);
        bytes.size = std::fread(bytes.data.get(), 1, size_t(size), file);
    }
    std::fclose(file);
    return bytes;
}

// ---- TGA files (the published Truevision layout) ----

struct TgaSpec {
    std::string name;
    int width;
    int height;
    int depth;      // 24 or 32
    bool rle;       // image type 10, else 2
    bool topDown;   // descriptor bit 5
};

// Picture sizes from 64 to 1024 on each side, most of them not powers of
// two; widths and heights taken apart so that few images are square.
const int Sides[] = {64, 96, 128, 160, 200, 256, 320, 400, 512, 640, 800, 1024};

TgaSpec SpecFor(int i, const std::string& name)
{
    constexpr int n = int(sizeof Sides / sizeof Sides[0]);
    TgaSpec spec{name, Sides[i % n], Sides[(i * 5 + 3) % n], i % 3 == 0 ? 24 : 32, i % 4 == 1,
                 i % 2 == 0};
    return spec;
}

// Colour of a pixel: bands of a few pixels, so that run-length packets of
// both kinds occur.
void PixelAt(int x, int y, int i, uint8_t out[4])
{
    const int band = (x / 5 + y / 3 + i) & 7;
    out[0] = uint8_t(band * 31);
    out[1] = uint8_t(x + band);
    out[2] = uint8_t(y * 3 + i);
    out[3] = uint8_t(255 - band);
}

std::vector<uint8_t> TgaFile(const TgaSpec& s, int seed)
{
    Bytes b;
    b.U8(0);                    // ID length
    b.U8(0);                    // no colour map
    b.U8(s.rle ? 10 : 2);       // true colour, plain or run-length
    b.U16(0);                   // colour map: first entry, length, entry size
    b.U16(0);
    b.U8(0);
    b.U16(0);                   // x origin, y origin
    b.U16(0);
    b.U16(uint16_t(s.width));
    b.U16(uint16_t(s.height));
    b.U8(uint8_t(s.depth));
    b.U8(uint8_t((s.depth == 32 ? 8 : 0) | (s.topDown ? 0x20 : 0)));
    const int bpp = s.depth / 8;
    std::vector<uint8_t> row(size_t(s.width) * bpp);
    for (int fileRow = 0; fileRow < s.height; ++fileRow) {
        const int y = s.topDown ? fileRow : s.height - 1 - fileRow;
        for (int x = 0; x < s.width; ++x) {
            uint8_t p[4];
            PixelAt(x, y, seed, p);
            std::memcpy(&row[size_t(x) * bpp], p, size_t(bpp));
        }
        if (!s.rle) {
            b.Raw(row.data(), row.size());
            continue;
        }
        // Packets within the row: a run of equal pixels, or up to 128 raw.
        int x = 0;
        while (x < s.width) {
            int run = 1;
            while (x + run < s.width && run < 128 &&
                   std::memcmp(&row[size_t(x) * bpp], &row[size_t(x + run) * bpp], size_t(bpp)) == 0)
                ++run;
            if (run > 1) {
                b.U8(uint8_t(0x80 | (run - 1)));
                b.Raw(&row[size_t(x) * bpp], size_t(bpp));
                x += run;
                continue;
            }
            int raw = 1;
            while (x + raw < s.width && raw < 128 &&
                   std::memcmp(&row[size_t(x + raw - 1) * bpp], &row[size_t(x + raw) * bpp], size_t(bpp)) != 0)
                ++raw;
            b.U8(uint8_t(raw - 1));
            b.Raw(&row[size_t(x) * bpp], size_t(raw) * bpp);
            x += raw;
        }
    }
    return std::move(b.Data());
}

// ---- The plain decoder of the anchor: what the bench writes, nothing else ----

// The smallest power of two not below n; 1 for n of 1 or less.
int32_t PowerOfTwo(int n)
{
    int32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// How the anchor lays out a decoded picture: rows of exactly the picture,
// or padded as a level's TGA images are padded before they become
// textures: a buffer whose sides are the powers of two of the picture's,
// the picture in its top-left corner and every other pixel blue 0, green
// 128, red 128, alpha 255.
enum class Layout { Unpadded, Padded };

struct Plain {
    int width = 0;
    int height = 0;
    int bufferWidth = 0;
    int bufferHeight = 0;
    std::vector<uint8_t> pixels;  // rows of bufferWidth pixels, blue green red alpha, top row first
};

// One file pixel to blue, green, red, alpha.
inline void PutPixel(uint8_t* d, const uint8_t* v, int bpp)
{
    d[0] = v[0];
    d[1] = v[1];
    d[2] = v[2];
    d[3] = bpp == 4 ? v[3] : 255;
}

// Writes the padding pixels of a padded buffer, each once: the right of
// every picture row, then the rows below the picture.
void FillPadding(Plain& out)
{
    static const uint8_t Fill[4] = {0, 128, 128, 255};
    const size_t rowBytes = size_t(out.bufferWidth) * 4;
    uint8_t* const pixels = out.pixels.data();
    for (int row = 0; row < out.height; ++row) {
        uint8_t* const rowStart = pixels + size_t(row) * rowBytes;
        for (uint8_t* d = rowStart + size_t(out.width) * 4; d != rowStart + rowBytes; d += 4)
            std::memcpy(d, Fill, 4);
    }
    if (out.height < out.bufferHeight) {
        uint8_t* const below = pixels + size_t(out.height) * rowBytes;
        for (uint8_t* d = below; d != below + rowBytes; d += 4)
            std::memcpy(d, Fill, 4);
        for (int row = out.height + 1; row < out.bufferHeight; ++row)
            std::memcpy(pixels + size_t(row) * rowBytes, below, rowBytes);
    }
}

bool PlainDecode(const FileBytes& file, Plain& out, Layout layout)
{
    if (file.size < 18)
        return false;
    const uint8_t* p = file.data.get();
    const int type = p[2];
    const int width = p[12] | (p[13] << 8);
    const int height = p[14] | (p[15] << 8);
    const int bpp = p[16] / 8;
    const bool topDown = (p[17] & 0x20) != 0;
    const uint8_t* src = p + 18 + p[0];
    const uint8_t* const end = p + file.size;
    const bool padded = layout == Layout::Padded;
    out.width = width;
    out.height = height;
    out.bufferWidth = padded ? PowerOfTwo(width) : width;
    out.bufferHeight = padded ? PowerOfTwo(height) : height;
    out.pixels.resize(size_t(out.bufferWidth) * out.bufferHeight * 4);
    uint8_t* const pixels = out.pixels.data();
    const size_t bufferRowBytes = size_t(out.bufferWidth) * 4;
    const size_t rowBytes = size_t(width) * 4;
    if (type == 2 && size_t(end - src) < size_t(width) * height * bpp)
        return false;
    // Run-length packets may run on into the next row.
    int repeat = 0, raw = 0;
    for (int row = 0; row < height; ++row) {
        uint8_t* dst = pixels + size_t(topDown ? row : height - 1 - row) * bufferRowBytes;
        uint8_t* const rowEnd = dst + rowBytes;
        if (type == 2) {
            for (; dst != rowEnd; dst += 4, src += bpp)
                PutPixel(dst, src, bpp);
            continue;
        }
        while (dst != rowEnd) {
            if (repeat == 0 && raw == 0) {
                if (src >= end)
                    return false;
                const int header = *src++;
                (header & 0x80 ? repeat : raw) = (header & 0x7F) + 1;
                if (src + (header & 0x80 ? 1 : raw) * bpp > end)
                    return false;
            }
            if (repeat) {
                for (; repeat && dst != rowEnd; --repeat, dst += 4)
                    PutPixel(dst, src, bpp);
                if (!repeat)
                    src += bpp;
            } else {
                for (; raw && dst != rowEnd; --raw, dst += 4, src += bpp)
                    PutPixel(dst, src, bpp);
            }
        }
    }
    if (padded)
        FillPadding(out);
    return true;
}

// ---- Animation files (current INI layout) ----

std::string AnimName(int file)
{
    return "anim/walker" + std::to_string(file) + ".ani";
}

// ---- Entity scripts (assembled) ----

std::string ScriptName(int file)
{
    return "scripts/walker" + std::to_string(file) + ".amx";
}

// A walker's script: its "main" gives the entity a property, a timer and a
// listener, as a game's entity scripts do when a level starts.
const char* WalkerScript = R"(
.stack 256
.public main
.public tick
.public onpoke
main:   proc
        invoke GetSelf
        invoke AddPropertyInt pri, "steps", 0
        invoke StartTimer 100, 0, "tick"
        invoke AddCommandEvent 1000, "onpoke", 0, 0
        zero.pri
        retn
tick:   proc
        zero.pri
        retn
onpoke: proc
        zero.pri
        retn
)";

// The image file of a frame, as the animation file names it (the reader
// puts "anim/" in front).
std::string FrameImage(int file, int frame)
{
    return "walker" + std::to_string(file) + "_" + std::to_string(frame) + ".tga";
}

std::string AnimFile(int file)
{
    std::string text = "Version=2\n[Images]\n";
    for (int i = 0; i < FramesPerSequence; ++i)
        text += "Image" + std::to_string(i) + "=" + FrameImage(file, i) + "\n";
    for (const char* direction : Directions) {
        const std::string group = std::string("walker walk ") + direction;
        text += "[" + group + "]\nType=LOOPED\nHotPosX=0\nHotPosY=0\n";
        for (int f = 0; f < FramesPerSequence; ++f) {
            text += "[" + group + "/Frame" + std::to_string(f) + "]\n";
            text += "Image=" + std::to_string(f) + "\nDuration=0.1\nShiftX=0\nShiftY=0\n";
            text += "ScaleX=1\nScaleY=1\nRotation=0\nFlipX=0\nFlipY=0\n";
        }
    }
    return text;
}

// ---- The level file ----

struct ImageEntry {
    int32_t id;
    TgaSpec spec;
};

// An image record naming its file, without pixels (version 25 layout).
void ImageRecord(Bytes& b, const ImageEntry& image)
{
    b.U32(uint32_t(PowerOfTwo(image.spec.width)));
    b.U32(uint32_t(PowerOfTwo(image.spec.height)));
    b.U32(uint32_t(image.spec.width));
    b.U32(uint32_t(image.spec.height));
    b.U32(0);                       // no pixel bytes
    b.Text(image.spec.name);
    b.U32(uint32_t(image.id));      // owns its texture
    b.I32(0);                       // start position in an atlas
    b.I32(0);
    b.U8(0);                        // optimized
    b.U8(0);                        // mask object
    b.U8(0);                        // compressed
    b.U8(1);                        // render mode
    b.U32(0x80E1);                  // GL_BGRA
    b.U8(0);                        // tile image
}

void LightRecord(Bytes& b)
{
    b.U8(0);  // enabled
    b.I32(0); // type
    for (float v : {0.f, 0.f, 0.f, 0.f})
        b.F32(v);
    for (float v : {1.f, 0.f, 0.f})
        b.F32(v);  // attenuation: constant, linear, quadratic
    for (int i = 0; i < 5; ++i)
        b.U8(1);
    for (float v : {0.f, 0.f, -1.f})
        b.F32(v);
    for (float v : {0.f, 0.f, 0.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f, 1.f})
        b.F32(v);  // ambient, diffuse, specular
    b.F32(45.f);
    b.F32(2.f);
}

// Kind 1 and the animated entity's record: the entity record, then the
// animation names.
void AnimatedEntity(Bytes& b, int32_t id, int32_t imageId, int x, int y, int file, const char* direction)
{
    b.U8(1);
    b.I32(id);
    b.I32(1000);          // render order
    b.I32(imageId);
    b.I32(-1);            // no mask
    b.I32(0);             // position type
    b.I32(x);
    b.I32(y);
    b.I32(0);             // z
    b.I32(2);             // layer
    b.U8(0);              // force visible
    b.U8(0);              // inventory item
    b.U8(0);              // filter
    b.U8(255);            // red, green, blue
    b.U8(255);
    b.U8(255);
    b.F32(1.f);           // transparency
    b.U8(0);              // flips
    b.U8(0);
    b.I32(16);            // hotspot
    b.I32(32);
    b.U8(0);              // see-through
    b.F32(1.f);           // scale
    b.F32(1.f);
    b.F32(0.f);           // rotation
    char name[32];
    std::snprintf(name, sizeof name, "walker%05d", id);
    b.Text(name);
    b.Text("anim/" + FrameImage(file, 0));
    b.Text(ScriptName(file));
    b.I32(1000000000);    // creation time
    b.U8(0);              // hidden
    b.U8(0);              // category-4 flag
    b.U8(0);              // event on render
    b.U8(0);              // bounding-box collision
    b.Text("");           // editor script
    b.U8(0);              // collision detection
    b.I32(0);             // counter index
    b.I32(0);             // player number
    b.Text("");           // stored text
    b.U8(0);              // effect
    b.U8(1);              // textura compression
    b.F32(100.f);         // sound distance
    b.Text("");           // sound file
    b.F32(1.f);           // stored factor
    b.U8(0);              // render mode
    b.I32(100);           // hit points
    b.I32(0);             // experience
    LightRecord(b);
    b.U32(0);             // no properties
    b.Text(AnimName(file));
    b.Text("walker");     // prefix
    b.Text("walk");       // action
    b.Text("walk");       // default action
    b.Text(direction);
    b.Text(std::string("walker walk ") + direction);
}

std::vector<uint8_t> LevelFile(const std::vector<ImageEntry>& images, const std::vector<int32_t>& frameIds,
                               int entities)
{
    Bytes b;
    b.I32(25);                        // version
    for (int32_t v : {0, 0, 5000, 5000})
        b.I32(v);
    b.U8(0);                          // clear colour
    b.U8(0);
    b.U8(0);
    b.U8(0);                          // save image data
    b.Text("");                       // next level
    b.Text("");                       // music
    b.F32(40.f);                      // distance factor
    b.I32(0);                         // depth mode
    b.Text("");                       // loading screen
    b.U32(uint32_t(images.size()));
    for (const ImageEntry& image : images) {
        b.I32(image.id);
        ImageRecord(b, image);
    }
    b.U32(0);                         // tiles
    std::mt19937 random(7);
    std::uniform_int_distribution<int> place(0, WorldSize - 1);
    b.U32(uint32_t(entities));
    int32_t id = 10000;
    for (int i = 0; i < entities; ++i) {
        const int file = i % AnimFiles;
        const int x = place(random), y = place(random);
        AnimatedEntity(b, id++, frameIds[size_t(file)], x, y, file, Directions[i % 8]);
    }
    b.U32(0);                         // effects
    b.U32(0);                         // selected
    b.U8(0);                          // running
    b.Text("");                       // level script
    b.I16(0);                         // time-out, fade-in, fade-out
    b.I16(0);
    b.I16(0);
    return std::move(b.Data());
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), 1);
    packed.resize(size);
    return packed;
}

struct Fixture {
    std::vector<TgaSpec> images;
    size_t levelBytes = 0;
    size_t packedBytes = 0;
    uint64_t tgaBytes = 0;
    uint64_t pixels = 0;
};

// The images of the level: the frames of the animation files first, then
// pictures; and the identifier of each animation file's first frame.
struct ImagePlan {
    std::vector<ImageEntry> entries;
    std::vector<int32_t> frameIds;
};

ImagePlan PlanImages(const Scale& scale)
{
    ImagePlan plan;
    int32_t id = 100;
    for (int file = 0; file < AnimFiles; ++file) {
        for (int f = 0; f < FramesPerSequence; ++f) {
            if (f == 0)
                plan.frameIds.push_back(id);
            plan.entries.push_back({id++, SpecFor(int(plan.entries.size()), "anim/" + FrameImage(file, f))});
        }
    }
    while (int(plan.entries.size()) < scale.images) {
        char name[40];
        std::snprintf(name, sizeof name, "images/picture%03d.tga", int(plan.entries.size()));
        plan.entries.push_back({id++, SpecFor(int(plan.entries.size()), name)});
    }
    plan.entries.resize(size_t(scale.images));
    return plan;
}

// Writes everything into the working directory.
Fixture WriteFixture(const Scale& scale)
{
    Fixture fixture;
    const pawnasm::Result script = pawnasm::Assemble(WalkerScript);
    if (!script.Ok()) {
        std::fprintf(stderr, "walker script: %s\n", script.Error.c_str());
        std::exit(1);
    }
    for (int file = 0; file < AnimFiles; ++file) {
        WriteFile(ScriptName(file), script.Image.data(), script.Image.size());
        WriteFile(AnimName(file), AnimFile(file).data(), AnimFile(file).size());
    }
    const ImagePlan plan = PlanImages(scale);
    const std::vector<ImageEntry>& entries = plan.entries;
    const std::vector<int32_t>& frameIds = plan.frameIds;
    for (const ImageEntry& entry : entries) {
        std::vector<uint8_t> tga = TgaFile(entry.spec, entry.id);
        WriteFile(entry.spec.name, tga.data(), tga.size());
        fixture.images.push_back(entry.spec);
        fixture.tgaBytes += tga.size();
        fixture.pixels += uint64_t(entry.spec.width) * entry.spec.height;
    }
    std::vector<uint8_t> level = LevelFile(entries, frameIds, scale.entities);
    std::vector<uint8_t> packed = Deflate(level);
    WriteFile("levels/bench.lvl", packed.data(), packed.size());
    fixture.levelBytes = level.size();
    fixture.packedBytes = packed.size();
    return fixture;
}

// ---- The anchor ----

struct AnchorTimes {
    double inflate = 0, read = 0, decode = 0, upload = 0;
    double Total() const { return inflate + read + decode + upload; }
};

// Inflates the level file, then reads, decodes and uploads every image in
// the given layout, each with one glTexImage2D of its buffer's size.
AnchorTimes RunAnchor(const Fixture& fixture, Layout layout, std::vector<GLuint>& textures)
{
    AnchorTimes t;
    auto start = VoBenchClock::now();
    {
        const FileBytes packed = ReadFile("levels/bench.lvl");
        std::unique_ptr<uint8_t[]> level(new uint8_t[fixture.levelBytes]);
        uLongf size = uLongf(fixture.levelBytes);
        uncompress(level.get(), &size, packed.data.get(), uLong(packed.size));
    }
    t.inflate = VoMillisecondsSince(start);
    Plain plain;
    for (const TgaSpec& spec : fixture.images) {
        start = VoBenchClock::now();
        const FileBytes file = ReadFile(spec.name);
        const auto read = VoBenchClock::now();
        PlainDecode(file, plain, layout);
        const auto decoded = VoBenchClock::now();
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, plain.bufferWidth, plain.bufferHeight, 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, plain.pixels.data());
        textures.push_back(texture);
        t.read += VoMillisecondsBetween(start, read);
        t.decode += VoMillisecondsBetween(read, decoded);
        t.upload += VoMillisecondsSince(decoded);
    }
    start = VoBenchClock::now();
    glFinish();
    t.upload += VoMillisecondsSince(start);
    return t;
}

void DeleteTextures(std::vector<GLuint>& textures)
{
    glDeleteTextures(GLsizei(textures.size()), textures.data());
    textures.clear();
    glFinish();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median of one part of the anchor's runs.
double MedianPart(const std::vector<AnchorTimes>& runs, double AnchorTimes::*part)
{
    std::vector<double> values;
    for (const AnchorTimes& run : runs)
        values.push_back(run.*part);
    return Median(values);
}

// The median of each part of the anchor's runs, and of their totals.
void PrintAnchorParts(const char* name, const std::vector<AnchorTimes>& runs)
{
    std::vector<double> totals;
    for (const AnchorTimes& run : runs)
        totals.push_back(run.Total());
    std::printf("%s: %.1f ms; of it (the median of each part) inflate %.1f, read %.1f, decode %.1f, "
                "upload %.1f\n",
                name,
                Median(totals), MedianPart(runs, &AnchorTimes::inflate), MedianPart(runs, &AnchorTimes::read),
                MedianPart(runs, &AnchorTimes::decode), MedianPart(runs, &AnchorTimes::upload));
}

// ---- The anchor of the level start ----

// What a plain program keeps of one entity's script once its "main" ran:
// the machine, and what the natives that "main" calls record (the
// property, the timer and the listener), no more.
struct PlainScript {
    struct Event {
        cell intervalOrCode;
        int publicIndex;
        bool oneShot;
    };
    AMX amx;
    cell self = 0;
    std::vector<std::pair<std::string, cell>> properties;
    std::vector<Event> timers, listeners;
};

constexpr long PlainScriptTag = 1;

PlainScript& ScriptOf(AMX* amx)
{
    void* script = nullptr;
    amx_GetUserData(amx, PlainScriptTag, &script);
    return *static_cast<PlainScript*>(script);
}

std::string TextArgument(AMX* amx, cell address)
{
    cell* text = nullptr;
    char out[sNAMEMAX + 1] = "";
    if (amx_GetAddr(amx, address, &text) == AMX_ERR_NONE)
        amx_GetString(out, text, 0, sizeof out);
    return out;
}

int PublicIndex(AMX* amx, cell nameAddress)
{
    int index = -1;
    amx_FindPublic(amx, TextArgument(amx, nameAddress).c_str(), &index);
    return index;
}

cell PlainGetSelf(AMX* amx, const cell*)
{
    return ScriptOf(amx).self;
}

// (entity, name, value)
cell PlainAddPropertyInt(AMX* amx, const cell* params)
{
    ScriptOf(amx).properties.emplace_back(TextArgument(amx, params[2]), params[3]);
    return 1;
}

// (interval, one-shot, public name)
cell PlainStartTimer(AMX* amx, const cell* params)
{
    PlainScript& script = ScriptOf(amx);
    script.timers.push_back({params[1], PublicIndex(amx, params[3]), params[2] != 0});
    return cell(script.timers.size() - 1);
}

// (event code, public name, filters)
cell PlainAddCommandEvent(AMX* amx, const cell* params)
{
    PlainScript& script = ScriptOf(amx);
    script.listeners.push_back({params[1], PublicIndex(amx, params[2]), false});
    return cell(script.listeners.size() - 1);
}

const AMX_NATIVE_INFO PlainNatives[] = {{"GetSelf", PlainGetSelf},
                                        {"AddPropertyInt", PlainAddPropertyInt},
                                        {"StartTimer", PlainStartTimer},
                                        {"AddCommandEvent", PlainAddCommandEvent},
                                        {nullptr, nullptr}};

struct StartAnchor {
    double ms = 0;
    int mainsRun = 0; // "main" runs that ended well, each recording all three
    std::vector<std::unique_ptr<PlainScript>> scripts;

    ~StartAnchor()
    {
        for (auto& script : scripts)
            amx_Cleanup(&script->amx);
    }
};

// The plain start of the entities' scripts: every compiled script read once,
// then per entity (with the script the level gives it) one machine on its
// image, the natives bound and "main" run.
void RunStartAnchor(int entities, StartAnchor& anchor)
{
    const auto start = VoBenchClock::now();
    std::vector<FileBytes> images;
    for (int file = 0; file < AnimFiles; ++file)
        images.push_back(ReadFile(ScriptName(file)));
    anchor.scripts.reserve(size_t(entities));
    for (int i = 0; i < entities; ++i) {
        auto script = std::make_unique<PlainScript>();
        std::memset(&script->amx, 0, sizeof(AMX));
        script->self = 10000 + i;
        if (amx_Init(&script->amx, images[size_t(i % AnimFiles)].data.get()) != AMX_ERR_NONE)
            continue;
        amx_SetUserData(&script->amx, PlainScriptTag, script.get());
        amx_Register(&script->amx, PlainNatives, -1);
        cell result = 0;
        const bool ran = amx_Exec(&script->amx, &result, AMX_EXEC_MAIN) == AMX_ERR_NONE;
        anchor.mainsRun += ran && script->properties.size() == 1 && script->timers.size() == 1 &&
                           script->timers[0].publicIndex >= 0 && script->listeners.size() == 1 &&
                           script->listeners[0].publicIndex >= 0;
        anchor.scripts.push_back(std::move(script));
    }
    anchor.ms = VoMillisecondsSince(start);
}

// ---- The first load and start, each side in a fresh process ----

// Milliseconds of one side's first load and first start in a process.
struct FirstTurn {
    double load = -1;
    double start = -1;
};

// The sides of a first turn: the level; the anchor, which pads its
// images; the unpadded anchor, whose figures are printed beside the goals
// without one; and the anchor's start.
enum class Side { Level, Anchor, UnpaddedAnchor, AnchorStart };
const char* const SideNames[] = {"engine", "anchor", "unpadded", "anchor-start"};
constexpr int SideCount = 4;

// One side's first turn in this process. The level's side loads the level
// and starts it. The anchor's start has a process of its own, prepared as
// the level's: the level loaded through the engine first (that load's time
// is not a figure), then the plain start of the scripts. Nothing else runs
// before either start, so both find the heap alike: a plain image load
// before the anchor's start would leave it memory freed and already
// touched that the level's start must take fresh. The two anchors of the
// load run their load alone.
FirstTurn FirstTurnHere(const Scale& scale, Side side, size_t levelBytes)
{
    FirstTurn turn;
    VoLevel& level = *wxGetApp().Game->Level;
    glFinish();
    if (side == Side::Level || side == Side::AnchorStart) {
        auto start = VoBenchClock::now();
        level.LoadLevel("bench.lvl");
        glFinish();
        turn.load = VoMillisecondsSince(start);
        if (side == Side::Level) {
            start = VoBenchClock::now();
            level.StartLevel();
            turn.start = VoMillisecondsSince(start);
            level.ExitLevel();
        } else {
            StartAnchor anchor;
            RunStartAnchor(scale.entities, anchor);
            turn.start = anchor.ms;
        }
    } else {
        Fixture fixture;
        for (const ImageEntry& entry : PlanImages(scale).entries)
            fixture.images.push_back(entry.spec);
        fixture.levelBytes = levelBytes;
        std::vector<GLuint> textures;
        turn.load =
            RunAnchor(fixture, side == Side::Anchor ? Layout::Padded : Layout::Unpadded, textures).Total();
        DeleteTextures(textures);
    }
    level.ClearLevel();
    return turn;
}

// Runs this bench as a child in the working directory for one side's first
// turn; negative times when it failed (the start's also when the side has
// none).
FirstTurn FirstTurnInChild(const std::string& scaleName, Side side, size_t levelBytes)
{
    FirstTurn turn;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' first-turn " + scaleName + " " + SideNames[int(side)] + " " +
                                std::to_string(levelBytes);
    std::FILE* child = popen(command.c_str(), "r");
    if (!child)
        return turn;
    char line[256];
    while (std::fgets(line, sizeof line, child))
        std::sscanf(line, "first turn: load %lf ms, start %lf ms", &turn.load, &turn.start);
    if (pclose(child) != 0)
        turn = FirstTurn{};
    return turn;
}

// ---- Memory ----

// A line of /proc/self/status ("VmRSS", "VmHWM") in KiB, 0 when unknown.
uint64_t StatusKiB(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stoull(line.substr(field.size() + 1));
    }
    return 0;
}

// Starts the resident-memory high-water mark afresh at what is resident now.
void ResetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// How far one 1280 x 960 32-bit image (4.9 MB of pixels) raises the
// process's peak memory while the level loads it (file, decoding, texture).
wxString OneLargeImage(VoLevel& level)
{
    TgaSpec spec{"images/large.tga", 1280, 960, 32, false, false};
    std::vector<uint8_t> tga = TgaFile(spec, 3);
    WriteFile(spec.name, tga.data(), tga.size());
    level.ClearLevel();
    wxGetApp().ClearFileCache();
    glFinish();
    // Memory freed earlier goes back to the system first, so that what the
    // load takes shows as growth.
    malloc_trim(0);
    const uint64_t before = StatusKiB("VmRSS");
    ResetPeakResident();
    level.GetImage(spec.name, nullptr, false, false, false);
    glFinish();
    const uint64_t peak = StatusKiB("VmHWM");
    malloc_trim(0);
    const uint64_t after = StatusKiB("VmRSS");
    level.ClearLevel();
    return wxString::Format("one 1280 x 960 TGA of %zu bytes: peak memory during its load +%.1f MiB, "
                            "held after it +%.1f MiB (pixels and texture)\n",
                            tga.size(), peak > before ? double(peak - before) / 1024.0 : 0.0,
                            after > before ? double(after - before) / 1024.0 : 0.0);
}

// Writes "levels/zeros.lvl": a zlib stream of `mebibytes` MiB of zeros.
// Answers its packed size.
uintmax_t WriteZeroLevel(int mebibytes)
{
    z_stream zs{};
    deflateInit(&zs, 9);
    const std::vector<uint8_t> zeros(size_t(1) << 20, 0);
    std::vector<uint8_t> out(size_t(1) << 16), packed;
    for (int i = 0; i < mebibytes; ++i) {
        zs.next_in = const_cast<Bytef*>(zeros.data());
        zs.avail_in = uInt(zeros.size());
        const int flush = i == mebibytes - 1 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = out.data();
            zs.avail_out = uInt(out.size());
            deflate(&zs, flush);
            packed.insert(packed.end(), out.data(), out.data() + (out.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    WriteFile("levels/zeros.lvl", packed.data(), packed.size());
    return packed.size();
}

// The level refuses a file that inflates past its limit.
wxString RefuseZeroLevel(VoLevel& level, int mebibytes)
{
    const uintmax_t packed = WriteZeroLevel(mebibytes);
    const uint64_t residentKiB = StatusKiB("VmRSS");
    ResetPeakResident();
    const VoBenchClock::time_point start = VoBenchClock::now();
    level.LoadLevel("zeros.lvl");
    const double ms = VoMillisecondsSince(start);
    const uint64_t peakKiB = StatusKiB("VmHWM");
    return wxString::Format("refusing a level of %d MiB of zeros (%llu bytes packed): %.0f ms, "
                            "resident memory grown by %.1f MiB\n",
                            mebibytes, (unsigned long long)packed, ms,
                            peakKiB > residentKiB ? double(peakKiB - residentKiB) / 1024.0 : 0.0);
}

// Pairs of times measured side by side: each side's, and each pair's ratio.
struct Pairs {
    std::vector<double> engine, anchor, ratios;
    void Add(double engineMs, double anchorMs)
    {
        engine.push_back(engineMs);
        anchor.push_back(anchorMs);
        ratios.push_back(engineMs / anchorMs);
    }
};

// The level start beside its anchor in this process, in turns (the side
// that goes first alternating). Each side starts from the same state: the
// level loaded, nothing of the other side alive. The last start's level
// stays started for what follows.
Pairs MeasureStarts(VoLevel& level, const Scale& scale, int& anchorMains)
{
    Pairs pairs;
    const auto loadAfresh = [&] {
        level.ClearLevel();
        wxGetApp().ClearFileCache();
        level.LoadLevel("bench.lvl");
    };
    for (int run = 0; run < scale.runs; ++run) {
        const bool engineFirst = run % 2 == 1;
        loadAfresh();
        double engineMs = 0, anchorMs = 0;
        const auto startEngine = [&] {
            const auto start = VoBenchClock::now();
            level.StartLevel();
            engineMs = VoMillisecondsSince(start);
        };
        if (engineFirst) {
            startEngine();
            level.ExitLevel();
            loadAfresh();
        }
        {
            StartAnchor anchor;
            RunStartAnchor(scale.entities, anchor);
            anchorMs = anchor.ms;
            anchorMains = anchor.mainsRun;
        }
        if (!engineFirst)
            startEngine();
        pairs.Add(engineMs, anchorMs);
    }
    if (scale.runs % 2 == 0) {
        // The last pair's level was reloaded for the anchor: start it.
        level.StartLevel();
    }
    return pairs;
}

// First loads and starts, each side in a fresh process of its own, in
// rounds of one process per side, the order of the sides turning by one
// from round to round. The level's loads against the anchor's and the
// unpadded anchor's, and its starts against the anchor's start.
void MeasureFirstTurns(const Scale& scale, const std::string& scaleName, size_t levelBytes, Pairs& loads,
                       Pairs& starts, Pairs& unpaddedLoads)
{
    for (int round = 0; round < scale.freshRounds; ++round) {
        FirstTurn turns[SideCount];
        for (int i = 0; i < SideCount; ++i) {
            const Side side = Side((round + i) % SideCount);
            turns[int(side)] = FirstTurnInChild(scaleName, side, levelBytes);
        }
        const FirstTurn& engine = turns[int(Side::Level)];
        const FirstTurn& anchor = turns[int(Side::Anchor)];
        const FirstTurn& unpadded = turns[int(Side::UnpaddedAnchor)];
        const FirstTurn& anchorStart = turns[int(Side::AnchorStart)];
        if (engine.load < 0 || anchor.load < 0 || unpadded.load < 0 || engine.start < 0 ||
            anchorStart.start < 0) {
            std::fprintf(stderr, "a first turn in a fresh process failed\n");
            std::exit(1);
        }
        loads.Add(engine.load, anchor.load);
        starts.Add(engine.start, anchorStart.start);
        unpaddedLoads.Add(engine.load, unpadded.load);
    }
}

// Says on stderr what the run failed to do, whatever its times; answers
// whether it did it.
bool Did(bool done, const char* what)
{
    if (!done)
        std::fprintf(stderr, "level_bench: %s\n", what);
    return done;
}

// Answers whether every load and start did its whole work.
bool Run(const Scale& scale, const std::string& scaleName, bool startToo, bool withScripts)
{
    VoLevel& level = *wxGetApp().Game->Level;
    const Fixture fixture = WriteFixture(scale);
    std::printf("level file: %zu bytes, %zu packed; %d animated entities, %d animation files; "
                "%zu TGA files of %.1f MB, %.1f Mpixels\n",
                fixture.levelBytes, fixture.packedBytes, scale.entities, AnimFiles, fixture.images.size(),
                double(fixture.tgaBytes) / 1e6, double(fixture.pixels) / 1e6);

    if (scale.runs == 0) {
        // Only the level's load, over and over, for a profiler; or its load,
        // start and clear (with or without its script files).
        if (startToo && !withScripts)
            std::filesystem::remove_all("scripts");
        for (int run = 0; run < (startToo ? 3 : 30); ++run) {
            level.ClearLevel();
            wxGetApp().ClearFileCache();
            level.LoadLevel("bench.lvl");
            if (startToo) {
                level.StartLevel();
                level.ExitLevel();
            }
        }
        level.ClearLevel();
        return true;
    }

    // The first turns in fresh processes come first, before this process
    // takes the machine's memory.
    Pairs firstLoads, firstStarts, firstUnpaddedLoads;
    MeasureFirstTurns(scale, scaleName, fixture.levelBytes, firstLoads, firstStarts, firstUnpaddedLoads);
    std::printf("first load in a fresh process: level %.1f ms, anchor %.1f ms, unpadded anchor %.1f ms "
                "(medians of %d, each side a process of its own)\n",
                Median(firstLoads.engine), Median(firstLoads.anchor), Median(firstUnpaddedLoads.anchor),
                scale.freshRounds);
    std::printf("first start in a fresh process, after the level's first load: level %.1f ms, anchor %.1f ms\n",
                Median(firstStarts.engine), Median(firstStarts.anchor));
    std::fflush(stdout);

    // One unmeasured turn each warms the page cache and the driver.
    std::vector<GLuint> textures;
    level.LoadLevel("bench.lvl");
    for (Layout layout : {Layout::Padded, Layout::Unpadded}) {
        RunAnchor(fixture, layout, textures);
        DeleteTextures(textures);
    }

    Pairs warm, warmUnpadded;
    std::vector<AnchorTimes> anchorParts, unpaddedParts;
    size_t loadedEntities = 0, loadedImages = 0;
    for (int run = 0; run < scale.runs; ++run) {
        level.ClearLevel();
        wxGetApp().ClearFileCache();
        glFinish();
        auto start = VoBenchClock::now();
        level.LoadLevel("bench.lvl");
        glFinish();
        const double loadMs = VoMillisecondsSince(start);
        loadedEntities = level.Entities.size();
        loadedImages = 0;
        for (auto& [id, image] : level.ImagesById)
            loadedImages += image && image->RenderID != -1 ? 1 : 0;

        // Both sides start from the same state: nothing of the other alive.
        level.ClearLevel();
        wxGetApp().ClearFileCache();
        glFinish();
        // The two anchors take turns at going first after the level.
        for (int i = 0; i < 2; ++i) {
            const bool padded = (run + i) % 2 == 0;
            (padded ? anchorParts : unpaddedParts)
                .push_back(RunAnchor(fixture, padded ? Layout::Padded : Layout::Unpadded, textures));
            DeleteTextures(textures);
        }
        warm.Add(loadMs, anchorParts.back().Total());
        warmUnpadded.Add(loadMs, unpaddedParts.back().Total());
    }
    std::printf("loaded: %zu entities, %zu images with a texture\n", loadedEntities, loadedImages);
    std::printf("warm level load through the files: %.1f ms (median of loads 2 to %d of this process)\n",
                Median(warm.engine), scale.runs + 1);
    PrintAnchorParts("warm anchor (images padded to powers of two)", anchorParts);
    PrintAnchorParts("warm unpadded anchor (images at their own size)", unpaddedParts);
    std::printf("warm load / unpadded anchor: %.3f (median of the pairs' ratios; no goal)\n",
                Median(warmUnpadded.ratios));

    // The load taken apart: the level without its images (entities and
    // animation files), then the inflation alone.
    std::vector<double> entityOnly;
    {
        level.ClearLevel();
        wxGetApp().ClearFileCache();
        // The same level with the image files gone: the image records find
        // nothing and cost only their look-up.
        std::filesystem::rename("images", "images.away");
        std::filesystem::rename("anim", "anim.away");
        std::filesystem::create_directories("anim");
        for (int file = 0; file < AnimFiles; ++file)
            WriteFile(AnimName(file), AnimFile(file).data(), AnimFile(file).size());
        for (int run = 0; run < scale.runs; ++run) {
            level.ClearLevel();
            wxGetApp().ClearFileCache();
            auto start = VoBenchClock::now();
            level.LoadLevel("bench.lvl");
            entityOnly.push_back(VoMillisecondsSince(start));
        }
        std::filesystem::remove_all("anim");
        std::filesystem::rename("anim.away", "anim");
        std::filesystem::rename("images.away", "images");
    }
    std::printf("of the load: the level without its image files %.1f ms; its inflation alone %.1f ms\n",
                Median(entityOnly), MedianPart(anchorParts, &AnchorTimes::inflate));

    const wxString large = OneLargeImage(level);

    level.ClearLevel();
    level.LoadLevel("bench.lvl");
    auto start = VoBenchClock::now();
    wxMemoryOutputStream saved;
    VoSavePackedLevel(level, saved);
    const double saveMs = VoMillisecondsSince(start);

    int anchorMains = 0;
    const Pairs starts = MeasureStarts(level, scale, anchorMains);
    const size_t started = level.Entities.size();
    size_t scripted = 0;
    for (auto& [id, entity] : level.Entities)
        scripted += entity->Script && entity->Script->IsLoaded();
    std::mt19937 random(11);
    std::uniform_int_distribution<int> place(0, WorldSize - 1);
    std::vector<VoEntity*> found;
    size_t hits = 0;
    start = VoBenchClock::now();
    for (int i = 0; i < scale.queries; ++i) {
        found.clear();
        wxRect area(place(random), place(random), 800, 600);
        TheSectorServer.GetEntitiesInRect(WorldSector, area, found);
        hits += found.size();
    }
    const double queryMs = VoMillisecondsSince(start);
    level.ExitLevel();
    start = VoBenchClock::now();
    level.ClearLevel();
    const double clearMs = VoMillisecondsSince(start);
    std::printf("save: %.1f ms\n", saveMs);
    std::printf("warm level start: %.1f ms (median of %d; %zu entities, %zu scripts loaded and their "
                "\"main\" run)\n",
                Median(starts.engine), scale.runs, started, scripted);
    std::printf("warm anchor start: %.1f ms (median of %d; %d machines initialised, their \"main\" run "
                "and its property, timer and listener kept)\n",
                Median(starts.anchor), scale.runs, anchorMains);
    std::printf("warm level start / anchor start: %.3f (median of the pairs' ratios; no goal)\n",
                Median(starts.ratios));
    std::printf("clear after the start: %.1f ms\n", clearMs);
    std::printf("rectangle queries (800 x 600): %d in %.1f ms, %.0f queries/s, %.1f entities per query\n",
                scale.queries, queryMs, scale.queries / (queryMs / 1000.0), double(hits) / scale.queries);
    std::printf("%s", large.utf8_str().data());
    std::printf("%s", RefuseZeroLevel(level, scale.zeroMiB).utf8_str().data());
    VoPrintPeakMemory();
    std::printf("warm load / anchor (median %.1f / %.1f ms): ", Median(warm.engine), Median(warm.anchor));
    VoPrintRatio(Median(warm.ratios), 1.5);
    std::printf("first load in a fresh process / unpadded anchor's (median %.1f / %.1f ms): %.3f (no goal)\n",
                Median(firstUnpaddedLoads.engine), Median(firstUnpaddedLoads.anchor),
                Median(firstUnpaddedLoads.ratios));
    std::printf("first load in a fresh process / anchor's (median %.1f / %.1f ms): ", Median(firstLoads.engine),
                Median(firstLoads.anchor));
    VoPrintRatio(Median(firstLoads.ratios), 1.5);
    std::printf("first level start / anchor's (median %.1f / %.1f ms): ", Median(firstStarts.engine),
                Median(firstStarts.anchor));
    VoPrintRatio(Median(firstStarts.ratios), 1.5);

    const size_t entities = size_t(scale.entities);
    bool done = Did(loadedEntities == entities, "the warm load did not load every entity");
    done &= Did(loadedImages == size_t(scale.images), "the warm load did not give every image a texture");
    done &= Did(started == entities && scripted == entities, "the start did not load every entity's script");
    done &= Did(anchorMains == scale.entities, "the anchor's start did not run every \"main\" through");
    return done;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "first-turn") {
        // A child of the bench: one side's first load and start, in the
        // bench's folder.
        if (argc < 5)
            return 1;
        const Scale& scale = std::string(argv[2]) == "smoke" ? SmokeScale : FullScale;
        const std::string sideName = argv[3];
        const auto named = std::find(SideNames, SideNames + SideCount, sideName);
        if (named == SideNames + SideCount)
            return 1;
        const Side side = Side(named - SideNames);
        const size_t levelBytes = std::stoull(argv[4]);
        return VoRunOnBenchCanvas(argc, argv, 640, 480, [&](VoApp&) {
            const FirstTurn turn = FirstTurnHere(scale, side, levelBytes);
            std::printf("first turn: load %.3f ms, start %.3f ms\n", turn.load, turn.start);
        });
    }
    const Scale scale = mode == "smoke"                                   ? SmokeScale
                        : mode == "profile" || mode == "profile-start" ? ProfileScale
                                                                       : FullScale;
    // Everything is written to and read from a folder of its own.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::string folder = (std::filesystem::temp_directory_path() / "level-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::filesystem::current_path(folder);
    bool done = false;
    const int code = VoRunOnBenchCanvas(argc, argv, 640, 480, [&](VoApp&) {
        done = Run(scale, mode == "smoke" ? "smoke" : "full", mode == "profile-start",
                   argc < 3 || std::string(argv[2]) != "without-scripts");
    });
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    return code != 0 ? code : done ? 0 : 1;
}
