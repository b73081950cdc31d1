// The least a toolkit program with an OpenGL canvas does before its first
// frame: it opens a frame of the game's window size with a GL canvas, makes
// a context current, clears, swaps once and exits. `startup_bench` measures
// the engine's start-up against it.
//
// startup_minimal [IMAGE.tga ...]: with images, each is read, decoded by a
// plain TGA decoder and uploaded with one glTexImage2D before the frame;
// the milliseconds this takes are printed as "images_ms N".
// The line "first frame" is printed once the frame has been swapped.
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/glcanvas.h>

#include <GL/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Decoded {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
};

unsigned U16(const std::vector<unsigned char>& bytes, size_t at)
{
    return unsigned(bytes[at]) | unsigned(bytes[at + 1]) << 8;
}

// Uncompressed or run-length true-colour TGA of 24 or 32 bits to RGBA rows,
// top row first.
bool DecodeTga(const std::vector<unsigned char>& file, Decoded& out)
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
    out.rgba.resize(pixels * 4);
    auto put = [&](size_t index, const unsigned char* p) {
        const size_t row = index / size_t(width);
        const size_t column = index % size_t(width);
        const size_t y = topFirst ? row : size_t(height) - 1 - row;
        unsigned char* d = &out.rgba[(y * size_t(width) + column) * 4];
        d[0] = p[2];
        d[1] = p[1];
        d[2] = p[0];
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

// Reads, decodes and uploads every image; the textures stay alive.
double UploadImages(const std::vector<std::string>& paths)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<GLuint> names(paths.size());
    glGenTextures(GLsizei(names.size()), names.data());
    for (size_t i = 0; i < paths.size(); ++i) {
        Decoded image;
        if (!DecodeTga(ReadFile(paths[i].c_str()), image)) {
            std::fprintf(stderr, "cannot decode %s\n", paths[i].c_str());
            continue;
        }
        glBindTexture(GL_TEXTURE_2D, names[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image.rgba.data());
    }
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

class MinimalApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, wxS("Minimal"), wxPoint(0, 0), wxSize(640, 480));
        const int attributes[] = {WX_GL_DOUBLEBUFFER, WX_GL_RGBA, WX_GL_BUFFER_SIZE, 16,
                                  WX_GL_DEPTH_SIZE, 16, 0};
        auto* canvas = new wxGLCanvas(frame, wxID_ANY, attributes);
        frame->Show();
        auto context = std::make_unique<wxGLContext>(canvas);
        if (!context->IsOK() || !canvas->SetCurrent(*context)) {
            std::fprintf(stderr, "no OpenGL context\n");
            return false;
        }
        std::vector<std::string> images;
        for (int i = 1; i < argc; ++i)
            images.push_back(argv[i].ToStdString());
        if (!images.empty())
            std::printf("images_ms %.3f\n", UploadImages(images));
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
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
