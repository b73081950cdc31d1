// The least a toolkit program with an OpenGL canvas does before its first
// frame: it opens a frame of the game's window size with a GL canvas, makes
// a context current, clears, swaps once and exits. `startup_bench` measures
// the engine's start-up against it.
//
// startup_minimal [IMAGE.tga ...]: with images, each is read, decoded by a
// plain TGA decoder and uploaded with one glTexImage2D before the frame;
// the milliseconds this takes are printed as "images_ms N".
// The line "first frame" is printed once the frame has been swapped.
//
// Built as `startup_memory_anchor` (MINIMAL_MEMORY_ANCHOR defined, linked
// with every shared library the engine program links), it is the least a
// program does that shows the game's first images: it opens the default
// sound device with a context as the engine asks for one (22050 Hz, 32 mono
// and 32 stereo sources) and makes it current; then each image is read
// whole, decoded into a buffer padded to powers of two (blue, green, red,
// alpha; the padding blue 0, green 128, red 128, alpha 255), the file's
// bytes are dropped, the buffer is uploaded with one glTexImage2D and
// dropped. The first image, the loading screen, is drawn and shown alone
// first; then the others are loaded, each drawn once (its image's part of
// the texture on a quad) and the frame is swapped. The textures stay alive
// until the end.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>

#ifdef MINIMAL_MEMORY_ANCHOR
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pixels with rows `bufferWidth` pixels long: red, green, blue, alpha
// rows of exactly the image, or (padded) blue, green, red, alpha rows in a
// buffer of powers of two, the image in its top-left corner.
struct Decoded {
    int width = 0;
    int height = 0;
    int bufferWidth = 0;
    int bufferHeight = 0;
    std::vector<unsigned char> pixels;
};

int PowerOfTwo(int size)
{
    int power = 1;
    while (power < size)
        power *= 2;
    return power;
}

unsigned U16(const std::vector<unsigned char>& bytes, size_t at)
{
    return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8;
}

// Uncompressed or run-length true-colour TGA of 24 or 32 bits to rows of
// pixels, top row first.
bool DecodeTga(const std::vector<unsigned char>& file, Decoded& out, bool padded)
{
    if (file.size() < 18)
        return false;
    const unsigned type = file[2];
    const unsigned depth = file[16];
    const int width = int(U16(file, 12));
    const int height = int(U16(file, 14));
    const bool topFirst = (file[17] & 0x20) != 0;
    const size_t step = depth / 8;
    if ((type != 2 && type != 10) || (depth != 24 && depth != 32))
        return false;
    size_t at = 18 + file[0] + (file[1] ? U16(file, 5) * ((file[7] + 7) / 8) : 0);
    const size_t pixels = size_t(width) * size_t(height);
    out.width = width;
    out.height = height;
    out.bufferWidth = padded ? PowerOfTwo(width) : width;
    out.bufferHeight = padded ? PowerOfTwo(height) : height;
    const size_t bufferPixels = size_t(out.bufferWidth) * size_t(out.bufferHeight);
    out.pixels.resize(bufferPixels * 4);
    if (padded) {
        static const unsigned char fill[4] = {0, 128, 128, 255};
        for (size_t i = 0; i < bufferPixels; ++i)
            std::memcpy(&out.pixels[i * 4], fill, 4);
    }
    const size_t red = padded ? 2 : 0;
    auto put = [&](size_t index, const unsigned char* p) {
        const size_t row = index / size_t(width);
        const size_t column = index % size_t(width);
        const size_t y = topFirst ? row : size_t(height) - 1 - row;
        unsigned char* d = &out.pixels[(y * size_t(out.bufferWidth) + column) * 4];
        d[red] = p[2];
        d[1] = p[1];
        d[2 - red] = p[0];
        d[3] = step == 4 ? p[3] : 255;
    };
    size_t index = 0;
    while (index < pixels) {
        size_t count = 1;
        bool run = false;
        if (type == 10) {
            if (at >= file.size())
                return false;
            count = (file[at] & 0x7F) + 1u;
            run = (file[at] & 0x80) != 0;
            ++at;
        }
        if (type == 2)
            count = pixels;
        count = std::min(count, pixels - index);
        const size_t need = run ? step : count * step;
        if (file.size() - at < need)
            return false;
        for (size_t i = 0; i < count; ++i)
            put(index + i, &file[run ? at : at + i * step]);
        at += need;
        index += count;
    }
    return true;
}

std::vector<unsigned char> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct Texture {
    GLuint name = 0;
    float u1 = 1;  // the image's part of the texture
    float v1 = 1;
    int width = 0;
    int height = 0;
};

// Reads, decodes and uploads every image; the textures stay alive. Padded
// images are uploaded at their buffer's size from blue, green, red, alpha.
double UploadImages(const std::vector<std::string>& paths, bool padded, std::vector<Texture>& textures)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<GLuint> names(paths.size());
    glGenTextures(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < paths.size(); ++i) {
        Decoded image;
        if (!DecodeTga(ReadFile(paths[i].c_str()), image, padded)) {
            std::fprintf(stderr, "cannot decode %s\n", paths[i].c_str());
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, names[i]);
        const GLint filter = padded ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.bufferWidth, image.bufferHeight, 0,
                     padded ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        textures.push_back({names[i], float(image.width) / float(image.bufferWidth),
                            float(image.height) / float(image.bufferHeight), image.width, image.height});
    }
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each texture once, its image's part on a quad of the image's size, in a
// projection of the window's pixels.
void DrawTextures(const std::vector<Texture>& textures, int width, int height)
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, width, height, 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    for (const Texture& texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture.name);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(0, 0);
        glTexCoord2f(texture.u1, 0);
        glVertex2f(float(texture.width), 0);
        glTexCoord2f(texture.u1, texture.v1);
        glVertex2f(float(texture.width), float(texture.height));
        glTexCoord2f(0, texture.v1);
        glVertex2f(0, float(texture.height));
        glEnd();
    }
}

#ifdef MINIMAL_MEMORY_ANCHOR
// The default sound device with a context of the engine's figures, made
// current; both stay open until the program ends.
bool OpenSound()
{
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device)
        return false;
    std::vector<ALCint> attributes = {ALC_FREQUENCY, 22050, ALC_MONO_SOURCES, 32, ALC_STEREO_SOURCES, 32};
    if (alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE)
        attributes.insert(attributes.end(), {ALC_MAX_AUXILIARY_SENDS, 1});
    attributes.push_back(0);
    ALCcontext* context = alcCreateContext(device, attributes.data());
    return context && alcMakeContextCurrent(context);
}
constexpr bool MemoryAnchor = true;
#else
constexpr bool MemoryAnchor = false;
#endif

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        constexpr int width = 640;
        constexpr int height = 480;
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Minimal"), wxPoint(0, 0), wxSize(width, height));
        const int attributes[] = {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16,
                                  WX_GL_DEPTH_SIZE, 16, 0};
        auto* canvas = new wxGLCanvas(frame, wxID_ANY, attributes);
        frame->Show();
        auto context = std::make_unique<wxGLContext>(canvas);
        if (!context->IsOK() || !canvas->SetCurrent(*context)) {
            std::fprintf(stderr, "no OpenGL context\n");
            return false;
        }
#ifdef MINIMAL_MEMORY_ANCHOR
        if (!OpenSound())
            std::fprintf(stderr, "no sound device\n");
#endif
        std::vector<std::string> images;
        for (int i = 1; i < argc; ++i)
            images.push_back(argv[i].ToStdString());
        std::vector<Texture> textures;
        if (MemoryAnchor && !images.empty()) {
            // The loading screen is shown before the level's images load.
            UploadImages({images.front()}, true, textures);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            DrawTextures(textures, width, height);
            canvas->SwapBuffers();
            images.erase(images.begin());
            textures.clear();
        }
        if (!images.empty())
            std::printf("images_ms %.3f\n", UploadImages(images, MemoryAnchor, textures));
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (MemoryAnchor)
            DrawTextures(textures, width, height);
        canvas->SwapBuffers();
        glFinish();
        std::printf("first frame\n");
        std::fflush(stdout);
        m_context = std::move(context);
        frame->Destroy();
        return true;
    }

private:
    std::unique_ptr<wxGLContext> m_context;
};

}  // namespace

wxIMPLEMENT_APP(MinimalApp);
