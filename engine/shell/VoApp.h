#pragma once
// The one application object. Every part of the engine reaches the
// renderer, the game, the sound system, the settings and the file API
// through wxGetApp().

#include <wx/glcanvas.h>
#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class wxFileConfig;
class wxFileInputStream;
class wxInputStream;
class wxJoystick;
class wxMenuBar;
class wxSingleInstanceChecker;

class VoApp;
class VoOpenGLRender;
class VoGame;
class VoFrameRenderer;
class VoGameFlow;
class VoSoundSystem;
class VoFrameWindow;
class VoRenderWindow;
class VoLogFile;

// An owning pointer to a part of the application object whose class T
// belongs to a folder above the shell (the renderer, the game), with the
// base F of it that the shell itself uses. Whatever stores a T into it
// (where T is known) sets the face and the deleter with it.
template <class T, class F>
class VoPart {
public:
    VoPart() = default;
    VoPart(const VoPart&) = delete;
    VoPart& operator=(const VoPart&) = delete;
    VoPart(VoPart&& other) noexcept { Take(other); }
    VoPart& operator=(VoPart&& other) noexcept
    {
        if (this != &other) {
            reset();
            Take(other);
        }
        return *this;
    }
    VoPart& operator=(std::unique_ptr<T>&& owned)
    {
        reset(owned.release());
        return *this;
    }
    ~VoPart() { reset(); }

    // Hands the part over to a plain owning pointer.
    operator std::unique_ptr<T>() && { return std::unique_ptr<T>(release()); }

    T* get() const { return m_part; }
    T* operator->() const { return m_part; }
    T& operator*() const { return *m_part; }
    explicit operator bool() const { return m_part != nullptr; }
    F* Face() const { return m_face; }

    T* release()
    {
        T* part = m_part;
        m_part = nullptr;
        m_face = nullptr;
        return part;
    }
    void reset()
    {
        T* part = release();
        if (part && m_delete)
            m_delete(part);
    }
    void reset(T* part)
    {
        reset();
        m_part = part;
        m_face = part;
        m_delete = [](T* owned) { delete owned; };
    }

private:
    void Take(VoPart& other)
    {
        m_delete = other.m_delete;
        m_face = other.m_face;
        m_part = other.release();
    }

    T* m_part = nullptr;
    F* m_face = nullptr;
    void (*m_delete)(T*) = nullptr;
};

// A stream the file API handed out (OpenFileStream), with the name it was
// opened by. It closes itself however its reader ends, a fault code thrown
// through the read included, and its file goes from the cache with it
// unless KeepFile was asked for.
class VoFileStream {
public:
    VoFileStream() = default;
    VoFileStream(VoApp& app, wxInputStream* stream, const wxString& name);
    VoFileStream(VoFileStream&& other) noexcept;
    VoFileStream& operator=(VoFileStream&& other) noexcept;
    VoFileStream(const VoFileStream&) = delete;
    VoFileStream& operator=(const VoFileStream&) = delete;
    ~VoFileStream() { Close(); }

    explicit operator bool() const { return m_stream != nullptr; }
    // The open stream, for its reader (the application's FileReadHook is
    // told of each such use).
    wxInputStream& operator*() const { return *get(); }
    wxInputStream* operator->() const { return get(); }
    wxInputStream* get() const;
    // The file stays in the cache when the stream closes.
    void KeepFile() { m_release = false; }
    // Closes the stream now (CloseFileStream); later calls do nothing.
    void Close();

private:
    VoApp* m_app = nullptr;
    wxInputStream* m_stream = nullptr;
    wxString m_name;
    bool m_release = true;
};

// One entry of the resource pack's index.
class VoDatDir {
public:
    virtual ~VoDatDir() = default;
    uint32_t UnpackedSize = 0;
    uint32_t Offset = 0;
};

class VoApp : public wxGLApp {
public:
    VoApp();
    ~VoApp() override;

    // Toolkit entry points.
    bool OnInit() override;
    int OnExit() override;
    void OnFatalException() override;
    // Called by the toolkit while wxGetApp() still answers: stops the
    // threads that reach the application object.
    void CleanUp() override;
    // The toolkit's start (its display opened); the early instance check
    // (BeginInstanceCheck) has ended when it returns.
    bool Initialize(int& argc, wxChar** argv) override;
    // Runs every handler of a window, menu or timer event. A fault code
    // thrown in one is logged as the frame loop logs one, naming the
    // handler, and ends the game: a running frame loop ends at its next
    // frame, and the frame closes as SIGINT closes it.
    void CallEventHandler(wxEvtHandler* handler, wxEventFunctor& functor, wxEvent& event) const override;
    // Ends the toolkit's loop as soon as it runs: the end of a game without
    // a frame, whose deletion would otherwise end it.
    void ExitMainLoopSoon();

    // Start-up steps and the per-frame draw.
    bool PreInitFrame();
    bool InitFrame();
    bool Init3DEngine();
    bool InitGame();
    bool InitSoundEngine();
    int ShutdownGame();
    void DestroyFrame();
    bool RenderFrame();

    // The frame loop's window messages. Pending: any event of the display
    // or of the toolkit's own queue waits. Dispatch: handles the ones that
    // wait as it begins (those that come meanwhile wait for the next
    // frame; 50 ms at most), then one turn of the toolkit's own work that
    // ranks below the display's events (its frame clock: layout and paint),
    // whatever input waits, then the toolkit's queued events and one round
    // of its idle work, as the toolkit's yield does; unlike that yield it
    // also does so inside a yield further up the stack, where the
    // toolkit's would return at once, taking nothing.
    bool WindowMessagesPending();
    void DispatchWindowMessages();
    // The toolkit's source of the display's events (its id in the main
    // loop), seen as it hands an event on; 0 until then. The toolkit's turn
    // ranks it last for its duration.
    unsigned DisplayEventSource = 0;
    // Before the toolkit opens the display: input comes as the display's
    // core events, which the merging below can take (the input extension's
    // events always join the display library's queue, each on its own).
    static void PrepareWindowMessages();
    // From the toolkit's start on: a pointer motion read while the last
    // event queued is a motion of the same kind takes that one's place, and
    // so does a configure or property notice of a window; every other event
    // keeps its place, and none is dropped.
    void CoalesceWindowMessages();

    // The frame and its canvas ("InitFrame"); the menu bar nothing uses.
    VoRenderWindow* CreateFrame(wxWindow* parent, wxWindowID id, const wxString& title,
                                const wxPoint& position, const wxSize& size);
    wxMenuBar* CreateMenuBar();

    // The steps "InitFrame", "Init3DEngine" and "InitGameEngine" run
    // through this hook when it is set (tests watch the order and make a
    // step report failure); otherwise InitFrame, Init3DEngine and InitGame.
    enum class StartupStep { InitFrame, Init3DEngine, InitGame };
    std::function<bool(StartupStep)> StartupStepHook;

    // Set by the program before the toolkit starts: the single-instance
    // lock for `name` (in the home folder) is taken on a thread of its own
    // while the toolkit opens the display (making the lock file waits for
    // the disk). The thread ends before the toolkit's start returns, so the
    // toolkit's messages it logs (a lock file it cannot inspect) reach the
    // log target in force since before it began, however late it logs them.
    // OnInit takes that checker over when it asks for the same name, else
    // lets it go (and its lock with it) and makes its own.
    void BeginInstanceCheck(const wxString& name);

    // Set by the program: OnInit puts the engine's own log target in force
    // first thing (the toolkit drops any target set before it started), so
    // that the toolkit's messages reach the fault log (VoCreateToolkitLog).
    bool LogToolkitToFaultLog = false;

    // "GameEngine.cnf": CreateConfig opens it as `Config` and registers it
    // as the toolkit's global configuration (start-up step 5); LoadConfig
    // reads the settings, applies "AppDir" and sets `PackFileName` (step 6);
    // ReadDebugSettings reads the two keys of step 10.
    void CreateConfig();
    bool LoadConfig(const wxString& fileName);
    void ReadDebugSettings();

    // Information and fault logs.
    virtual void Log(int level, const wxChar* text, const char* sourceFile, int line);
    void Log(int level, const wxString& text, const char* sourceFile, int line) {
        Log(level, text.wc_str(), sourceFile, line);
    }
    // Writes "hh:mm:ss:ms Signal "<name>"" to the fault log, if it exists.
    void LogSignal(const wxString& name);
    // Writes "hh:mm:ss:ms Assertion "<text>"" to the fault log, if it exists.
    void LogAssertion(const wxString& text);
    // Writes "hh:mm:ss:ms Error "<text>"" to the fault log, as a toolkit
    // error is written: failures that must be seen whatever the threshold
    // (a lost save). Where the fault log cannot take the line (there is
    // none, or its write fails on a full disk) the text goes to standard
    // error.
    void LogError(const wxString& text);
    // A message of the toolkit's own log ("Error", "Warning", ...): the line
    // "hh:mm:ss:ms <kind> "<text>"" in the fault log; kept until the fault
    // log is created when it does not exist yet, dropped after CloseLogs.
    // True when the line is in the fault log now.
    bool LogToolkitMessage(const wxString& kind, const wxString& text);
    // Start-up step 9: creates "<title>.assert_log.txt" unless it exists.
    // After CloseLogs it starts both logs afresh (a new run).
    void CreateFaultLog();
    // Opens "<title>.assert_log.txt" to add lines at its end, creating it
    // when missing: a refused second instance reports into the fault log of
    // the instance that runs.
    void AppendToFaultLog();
    // True the first time a run asks about this text (VoTellPlayerOnce): a
    // new run begins where both logs start afresh.
    bool FirstTimeSaid(const wxString& text);
    // Exit: closes both logs; later lines are dropped.
    void CloseLogs();

    // File API: cache, resource pack, disk.
    static void NormalizeFileName(wxString& name);
    int LocateFile(wxString& name);
    void* LoadFile(const wxString& name, size_t* size);
    // A private copy of a file (VoMalloc'd; the caller frees it with VoFree),
    // taken under the file-cache lock and leaving the cache as it was: for a
    // thread that must not read a cached buffer another thread may release.
    void* LoadFileCopy(const wxString& name, size_t* size);
    // The file's bytes as a stream that closes itself; an empty one when
    // the file cannot be read.
    VoFileStream OpenFileStream(const wxString& name);
    // What a stream of OpenFileStream does as it closes: the stream goes,
    // and with `release` its file leaves the cache.
    void CloseFileStream(wxInputStream* stream, const wxString& name, bool release);
    // Tests raise a fault code inside a read through this: when set, a
    // stream of OpenFileStream calls it with its file's name each time its
    // reader takes the stream to read from it.
    std::function<void(const wxString& name)> FileReadHook;
    void ReleaseFile(void* buffer, const wxString& name, size_t* size, bool release);
    void ClearFileCache();
    // True when `name` is served from the resource pack (not from disk).
    bool IsPackFile(const wxString& name);
    bool OpenPack();
    void ClosePack();

    // Owned subsystems (by value in spirit; held by pointer to keep this
    // header free of their definitions). The renderer and the game belong to
    // the folders above the shell, which add them through RegisterPart; the
    // shell itself uses them only through their faces: Renderer.Face()
    // (shell/VoFrameRenderer.h) and TheGameFlow (shell/VoGameFlow.h).
    VoPart<VoOpenGLRender, VoFrameRenderer> Renderer;
    VoPart<VoGame, VoGameFlow> Game;
    // A folder above the shell registers, before the application object is
    // made, how it adds its part to it; the constructor runs the makers in
    // the order they were registered (the renderer before the game).
    using PartMaker = void (*)(VoApp& app);
    static void RegisterPart(PartMaker make);
    std::unique_ptr<VoSoundSystem> SoundSystem;
    VoFrameWindow* Frame = nullptr;
    VoRenderWindow* Canvas = nullptr;
    std::unique_ptr<wxJoystick> Joystick;

    std::unordered_map<std::string, std::unique_ptr<VoDatDir>> PackIndex;
    std::unordered_map<std::string, void*> FileCache;
    std::unordered_map<std::string, size_t> FileSizes;

    // Settings of "GameEngine.cnf" and run-time flags.
    bool CacheAnims = false;
    bool RenderMask = false;
    bool RenderMaskMoving = true;
    bool RenderMaskStatic = true;
    bool EnableTraceScriptDebug = false;
    bool AssertToFile = false;
    bool ResizeFrom800 = false;
    bool PackUsed = false;
    bool AssertOnMissingMask = false;
    bool InRender = false;
    bool RenderSuspended = false;
    bool FinalVersion = false;
    int32_t LogInRelease = 0;
    int32_t LogInDebug = 1;
    int32_t StartX = 0;
    int32_t StartY = 0;
    int32_t SizeX = 800;
    int32_t SizeY = 600;
    int32_t StartWithEditor = 0;
    int32_t FullScreen = 0;
    float AppVersion = 1.0f;
    wxString AppTitle;
    wxString PackFileName;
    std::unique_ptr<wxFileInputStream> PackStream;
    wxFileConfig* Config = nullptr;
    uint32_t PackDataBase = 0;

    // Sets the settings to their defaults (start-up step 1).
    void SetDefaults();

private:
    std::unique_ptr<VoLogFile> m_infoLog;
    std::unique_ptr<VoLogFile> m_faultLog;
    std::unique_ptr<wxSingleInstanceChecker> m_instanceChecker;
    struct EarlyInstanceCheck;
    struct EarlyInstanceCheckEnd {
        void operator()(EarlyInstanceCheck* check) const;
    };
    std::unique_ptr<EarlyInstanceCheck, EarlyInstanceCheckEnd> m_earlyInstanceCheck;
    std::unique_ptr<wxSingleInstanceChecker> TakeInstanceChecker(const wxString& name);
    bool m_logsClosed = false;
    std::vector<wxString> m_earlyFaultLines;
    std::unordered_set<std::wstring> m_saidOnce;

    void WriteEarlyFaultLines();
};

wxDECLARE_APP(VoApp);
