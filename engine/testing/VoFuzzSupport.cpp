/*
 * Starts a fuzz process once and gives its targets files to read. VoFuzzStart runs the tests'
 * toolkit starter and then swaps in quiet message boxes and its own assertion handler. It makes a
 * scoped temporary working directory, held in g_workDir until exit. The writers put bytes below
 * that directory, and VoFuzzRestoreWorkDir returns to it. VoFuzzStart must run first, since every
 * other function here dereferences g_workDir.
 */
#include "testing/VoFuzzSupport.h"

#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "shell/VoMessageBox.h"
#include "testing/VoTestRenderer.h"
#include "testing/VoTestSupport.h"

#include <wx/debug.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::unique_ptr<VoScopedWorkDir> g_workDir;

class QuietMessageBoxes : public VoMessageBoxes {
public:
    void Show(const wxString&, const wxString&) override {}
    bool AskYesNo(const wxString&, const wxString&) override { return false; }
};

void OnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
              const wxString& msg)
{
    // Keyed by file:line, so in log mode a place is printed only on its first failure. Otherwise
    // every failure prints and then aborts.
    static std::set<std::string> seen;
    const std::string where = file.utf8_string() + ":" + std::to_string(line);
    const char* mode = std::getenv("VO_FUZZ_ASSERTS");
    const bool carryOn = mode && std::string(mode) == "log";
    if (!carryOn || seen.insert(where).second) {
        std::fprintf(stderr, "toolkit assertion %s at %s in %s: %s\n", cond.utf8_string().c_str(),
                     where.c_str(), func.utf8_string().c_str(), msg.utf8_string().c_str());
    }
    if (!carryOn)
        std::abort();
}

}  // namespace

void VoFuzzStart(bool renderer)
{
    // A writable static array, because argv is char** and must outlive this call.
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    if (!VoStartTestToolkit(1, argv, [] () -> wxApp* { return new VoApp(); })) {
        std::fprintf(stderr, "cannot start the toolkit (is DISPLAY set?)\n");
        std::exit(1);
    }
    // Installed after the start, replacing the handlers it set that would fail a test.
    static QuietMessageBoxes quiet;
    VoSetMessageBoxes(&quiet);
    wxSetAssertHandler(OnAssert);
    wxLog::EnableLogging(false);
    g_workDir = std::make_unique<VoScopedWorkDir>();
    // Destroying the directory object restores the previous directory and deletes this one.
    std::atexit([] { g_workDir.reset(); });
    if (renderer)
        VoStartRendererOnSmallCanvas("fuzz");
}

void VoFuzzWriteFile(const std::string& relative, const uint8_t* data, size_t size)
{
    // create_directories throws on failure, while a failed write is silent.
    fs::path p = fs::path(g_workDir->Path()) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

void VoFuzzWriteTga(const std::string& relative, int width, int height)
{
    // Only the low 16 bits of each size are kept, low byte first: a width of 300 is stored as 44,
    // 1.
    std::vector<uint8_t> file = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                 uint8_t(width), uint8_t(width >> 8),
                                 uint8_t(height), uint8_t(height >> 8), 32, 0x28};
    // Four bytes per pixel, with the last byte 0 on odd columns. A width of 3 gives 255, 0, 255
    // across a row.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            file.insert(file.end(), {255, 255, 255, uint8_t(x % 2 ? 0 : 255)});
    VoFuzzWriteFile(relative, file.data(), file.size());
}

void VoFuzzRestoreWorkDir()
{
    std::error_code ec;
    // A failure leaves the directory where it is.
    fs::current_path(g_workDir->Path(), ec);
}
