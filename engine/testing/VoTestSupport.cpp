#include "testing/VoTestSupport.h"
#include "testing/VoTestText.h"

#include "shell/VoApp.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <wx/bitmap.h>
#include <wx/debug.h>
#include <wx/gdicmn.h>
#include <wx/init.h>
#include <wx/log.h>

// Last, for its macros.
#include <X11/Xlib.h>

namespace fs = std::filesystem;

VoApp& VoTestApp()
{
    return wxGetApp();
}

VoScopedWorkDir::VoScopedWorkDir()
{
    m_previous = fs::current_path().string();
    std::string pattern = (fs::temp_directory_path() / "voengine-test-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    m_path = mkdtemp(buf.data());
    fs::current_path(m_path);
}

VoScopedWorkDir::~VoScopedWorkDir()
{
    std::error_code ec;
    fs::current_path(m_previous, ec);
    fs::remove_all(m_path, ec);
}

void VoScopedWorkDir::Write(const std::string& relative, const std::vector<uint8_t>& bytes) const
{
    fs::path p = fs::path(m_path) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void VoScopedWorkDir::Write(const std::string& relative, const std::string& text) const
{
    Write(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> VoScopedWorkDir::Read(const std::string& relative) const
{
    std::ifstream in(fs::path(m_path) / relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool VoScopedWorkDir::Exists(const std::string& relative) const
{
    return fs::exists(fs::path(m_path) / relative);
}

std::vector<std::string> VoScopedWorkDir::Files(const std::string& relative) const
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(m_path) / relative, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string VoSharedDir()
{
    return VO_SHARED_DIR;
}

std::vector<uint8_t> VoReadSharedFixture(const std::string& relative)
{
    std::ifstream in(VoSharedDir() + "/fixtures/" + relative, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint64_t VoPeakResidentBytes()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux counts in kilobytes.
    return uint64_t(usage.ru_maxrss) * 1024;
}

unsigned long VoTopLevelWindow(struct _XDisplay* display, unsigned long window)
{
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            return window;
        window = parent;
    }
}

namespace {

// Toolkit messages of a test process go to stderr. The toolkit's own target
// for an application with a GUI keeps errors and shows them in a modal
// dialog when it is flushed, and nobody closes a dialog on the virtual
// display: the process would hang there.
void LogToStderr()
{
    delete wxLog::SetActiveTarget(new wxLogStderr());
}

}  // namespace

namespace {

// Outside a recording, a message box or a failed toolkit assertion would
// open a modal dialog that nobody closes: the test fails at once instead.
class UnexpectedMessageBoxes : public VoMessageBoxes {
public:
    void Show(const wxString& text, const wxString& caption) override
    {
        ADD_FAILURE() << "unexpected message box \"" << caption.utf8_string() << "\": "
                      << text.utf8_string();
    }
    bool AskYesNo(const wxString& text, const wxString& caption) override
    {
        Show(text, caption);
        return false;
    }
};

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "toolkit assertion " << cond.utf8_string() << " in " << func.utf8_string() << ": "
        << msg.utf8_string();
}

void NoDialogs()
{
    static UnexpectedMessageBoxes unexpected;
    VoSetMessageBoxes(&unexpected);
    wxSetAssertHandler(FailOnAssert);
}

// A start that failed in the toolkit's own initialisation (the display
// refused the connection) has already made the stock lists of pens,
// brushes, fonts and colours and the bitmap handlers, and nobody cleans
// them up: the next attempt would make them anew and lose these.
void ForgetFailedStart()
{
    wxBitmap::CleanUpHandlers();
    wxDeleteStockLists();
    wxDELETE(wxTheColourDatabase);
}

} // namespace

bool VoStartTestToolkit(int argc, char** argv, wxApp* (*makeApp)())
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(100 * (1 << std::min(attempt, 5))));
        // Set before the application object exists: with one in place the
        // toolkit would make its dialog target on demand, and the error of
        // a refused connection would be shown when the next attempt works.
        LogToStderr();
        // A failed start deletes the application object: make a new one.
        wxApp::SetInstance(makeApp());
        if (wxEntryStart(argc, argv)) {
            // A successful start drops the target it found; later messages
            // (during the tests and at cleanup) must not open a dialog either.
            LogToStderr();
            NoDialogs();
            return true;
        }
        ForgetFailedStart();
    }
    return false;
}

const char* VoTextEncodingName(VoTextEncoding encoding)
{
    switch (encoding) {
    case VoTextEncoding::Utf8: return "UTF-8";
    case VoTextEncoding::Utf8Bom: return "UTF-8 with mark";
    case VoTextEncoding::Utf16Le: return "UTF-16LE";
    case VoTextEncoding::Utf16Be: return "UTF-16BE";
    case VoTextEncoding::Utf32Le: return "UTF-32LE";
    case VoTextEncoding::Utf32Be: return "UTF-32BE";
    }
    return "?";
}

std::string VoEncodeText(const std::string& utf8, VoTextEncoding encoding)
{
    if (encoding == VoTextEncoding::Utf8)
        return utf8;
    if (encoding == VoTextEncoding::Utf8Bom)
        return "\xEF\xBB\xBF" + utf8;
    const wxString text = wxString::FromUTF8(utf8.data(), utf8.size());
    const bool big = encoding == VoTextEncoding::Utf16Be || encoding == VoTextEncoding::Utf32Be;
    const int width = (encoding == VoTextEncoding::Utf16Le || encoding == VoTextEncoding::Utf16Be) ? 2 : 4;
    std::string out;
    auto put = [&](uint32_t unit) {
        for (int i = 0; i < width; ++i) {
            const int shift = 8 * (big ? width - 1 - i : i);
            out.push_back(char((unit >> shift) & 0xFF));
        }
    };
    put(0xFEFF);
    for (wxUniChar ch : text) {
        uint32_t cp = ch.GetValue();
        if (width == 2 && cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}
