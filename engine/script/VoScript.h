#pragma once
// One compiled Pawn script: its image on the abstract machine, the object
// that owns it ("self" of the natives it calls), calls of its public
// functions, the stepping trace, and its timers and event listeners.

#include "script/VoEvent.h"
#include "script/VoObjectHandles.h"
#include "shell/VoStrings.h"

#include <wx/event.h>
#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class VoScriptEvent;
class VoScriptProgram;
struct VoScriptBoundNative;
class wxInputStream;
struct tagAMX;
struct tagAMX_DBG;

class VoScript : public wxEvtHandler {
    wxDECLARE_CLASS(VoScript);

public:
    VoScript();
    ~VoScript() override;
    VoScript(const VoScript&) = delete;
    VoScript& operator=(const VoScript&) = delete;

    // Loads the compiled script of the file through the file API; answers
    // the last error (19 for a file found nowhere). Debug information comes
    // from the same bytes, wherever the file was found.
    int LoadScript(const wxString& fileName);
    // Reads the image from a stream positioned at its header.
    int Load(wxInputStream& stream);

    // The object whose script this is: "self" of the natives it calls (an
    // entity, or the level for the level and pause scripts).
    void SetOwner(wxObject* owner);
    wxObject* GetOwner() const { return m_owner; }
    // The owner's handle as scripts see it (0 for none); kept from one call
    // to the next, so a timer's run and its listeners' look it up once.
    int32_t GetOwnerHandle() { return m_ownerHandle.Acquire(m_owner); }

    // Runs the public function of that name ("main" for an empty name); a
    // non-zero argument is passed as its one parameter.
    int32_t Call(const wxString& name, int32_t argument);
    // Runs the public function with that index with five parameters, c1 the
    // first.
    int32_t CallPublic(int32_t index, int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5);
    // Runs the named public function with two parameters; refuses (error 22)
    // when either is 0 or the script is not loaded.
    int32_t CallByName(const wxString& name, int32_t a, int32_t b);
    // Runs the public function with that index straight on the machine,
    // nested inside a native that this script called: the native has pushed
    // the arguments; no owner, pause or level test, nothing logged but a
    // run that the end request stopped (as every run reports it). Answers
    // the function's return value; a fault that escapes a native's own
    // guard in the run is thrown on, for the calling native's guard.
    int32_t RunNested(int32_t index) { return Run(index); }

    // The debug hook of every loaded machine, and its per-line step.
    static int DebugHook(tagAMX* amx);
    // Runs each native of the script; a fault code that escapes a native's
    // own guard stops the run like a machine error, for the call to report.
    static int NativeCallback(tagAMX* amx, int32_t index, int32_t* result, const int32_t* params);
    int DebugLine(tagAMX* amx);
    // The machine's standard text of an error code, "(unknown)" past 25.
    static wxString ErrorText(int code);

    tagAMX* GetAmx() { return m_amx.get(); }
    // The host address of a script data address, null when it is outside
    // the script's memory; not cell aligned when the address is not a
    // multiple of four (read it through amx_GetCell).
    int32_t* GetDataAddress(int32_t address);

    bool IsLoaded() const { return m_loaded; }
    // True while one of the script's functions runs (natives it calls
    // included).
    bool IsRunning() const { return m_runDepth > 0; }
    // Deletes the script, or, when it is running, stops its timers and
    // listeners at once and deletes it once no script runs any more; a
    // script waiting for that runs nothing. A native that replaces the
    // script of its own caller (or of a caller further out) uses this.
    static void Dispose(VoScript* script);
    // Deletes the scripts disposed of while they ran, once no script runs
    // (while one runs, it does nothing). The next run of any script calls
    // it, and so does a level when it is cleared or destroyed, for the
    // scripts replaced last before the program ends.
    static void DeleteDisposed();
    // True once the script was disposed of: it runs nothing any more.
    bool IsDisposed() const { return m_disposed; }
    const wxString& GetFileName() const { return m_fileName; }
    int GetLastError() const { return m_lastError; }
    int32_t GetImageSize() const { return m_imageSize; }
    int32_t GetReturnCell() const { return m_returnCell; }
    // The public function's index, -1 when the script has none of that name
    // (exact, case-sensitive).
    int32_t FindPublic(std::wstring_view name) const;

    // Source position of the instruction being executed (debug images only).
    uint32_t GetCurrentLine() const { return m_currentLine; }
    const char* GetCurrentFile() const { return m_currentFile; }
    const char* GetCurrentFunction() const { return m_currentFunction; }
    int32_t SteppingMode = 0;

    // Engine events and listeners.
    static int32_t DispatchEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                 int32_t a5, int32_t a6, int32_t a7, int32_t a8);
    static int32_t ExecuteEvent(const VoEvent& event);
    static int32_t PostEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                             int32_t a5, int32_t a6, int32_t a7, int32_t a8);
    int32_t AddCommandEvent(int32_t code, std::wstring_view name, int32_t subjectFilter,
                            int32_t targetFilter);
    int32_t AddCommandEvent(int32_t code, const wxString& name, int32_t subjectFilter, int32_t targetFilter)
    {
        return AddCommandEvent(code, VoNameView(name), subjectFilter, targetFilter);
    }
    int32_t AddCommandEvent(int32_t code, const wchar_t* name, int32_t subjectFilter, int32_t targetFilter)
    {
        return AddCommandEvent(code, VoNameView(name), subjectFilter, targetFilter);
    }
    // Marks removed the events of the interval (timers) or code (listeners)
    // calling the public of that name; an empty name marks them all.
    void RemoveEvent(int32_t value, std::wstring_view name);
    void RemoveEvent(int32_t value, const wxString& name) { RemoveEvent(value, VoNameView(name)); }
    int32_t CallUserEvent(int32_t code, int32_t target, int32_t a2, int32_t subject, int32_t a4,
                          int32_t a5, int32_t a6);
    void PurgeRemovedEvents();
    // Script timers.
    int32_t AddTimerEvent(int32_t interval, bool oneShot, std::wstring_view name);
    int32_t AddTimerEvent(int32_t interval, bool oneShot, const wxString& name)
    {
        return AddTimerEvent(interval, oneShot, VoNameView(name));
    }
    int32_t AddTimerEvent(int32_t interval, bool oneShot, const wchar_t* name)
    {
        return AddTimerEvent(interval, oneShot, VoNameView(name));
    }

    // The script's timers and listeners in creation order; an event's
    // identifier is its position here.
    const std::vector<std::unique_ptr<VoScriptEvent>>& GetEvents() const { return m_events; }
    // Level exit: stops every timer and listener of the script.
    void StopEvents();
    // Level restart: starts again every timer with a non-zero interval.
    void RestartTimers();

    // Replaces the delivery of DispatchEvent (null restores the listener
    // registry); answers the previous hook. Tests record events through it.
    using DispatchHook = int32_t (*)(const VoEvent& event);
    static DispatchHook SetDispatchHook(DispatchHook hook);

private:
    // Logs why an image is refused and leaves it unloaded with `error`.
    void Refuse(int error, const wxString& why);
    void RefuseShortHeader(size_t count);
    void FreeImage();
    // A load begins: the script is unloaded and keeps nothing that belongs
    // to the image loaded before (its debug information, the position in
    // its source).
    void BeginLoad();
    // The header's checks (`available` bytes from its start on, as far as
    // known); sets the image size and `size`, the bytes of the file image.
    bool CheckHeader(const unsigned char* header, uint64_t available, uint32_t& size);
    // Releases the image loaded before; false (error 22) while it runs.
    bool ReleaseImage();
    // Loads the image of a file's bytes, read where they lie.
    int LoadImage(const unsigned char* file, size_t length);
    // Makes the checked image of `size` bytes the script's: the program of
    // the same bytes, or a new one, which takes `*owned` when given (and
    // sets it to null) and a copy of the bytes otherwise.
    int Adopt(const unsigned char* bytes, uint32_t size, unsigned char** owned);
    int32_t Run(int index);
    // The public function's name in the image ("" for none).
    wxString PublicName(int32_t index) const;
    int32_t CallNamed(const wxString& nameGiven, int count, int32_t first, int32_t second,
                      const wxChar* before, const wxChar* after);
    wxString CallFaultText(int code, const wxString& nameGiven) const;
    wxString CallPublicFaultText(int code, int32_t index, const wxString& publicName) const;

    // What every call and every native reads lies together, ahead of the
    // rest.
    bool m_loaded = false;
    bool m_faulted = false;  // the run that just ended stopped on a fault
    bool m_disposed = false; // waits for its runs to end, then is deleted
    bool m_hasDebug = false;
    int m_lastError = 0;
    int32_t m_returnCell = 0;
    int m_runDepth = 0; // nested runs of this script under way
    wxObject* m_owner = nullptr;
    VoObjectHandles::Cached m_ownerHandle;
    std::unique_ptr<tagAMX> m_amx;
    // Per native of the image, the program's binding (see
    // VoScriptProgram::BoundNative): shared by the scripts of one image,
    // it stays in the cache from one call to the next.
    std::span<const VoScriptBoundNative> m_natives;
    std::vector<std::unique_ptr<VoScriptEvent>> m_events;
    int m_faultCode = 0;
    int32_t m_imageSize = 0;
    uint32_t m_currentLine = 0;
    const char* m_currentFile = nullptr;
    const char* m_currentFunction = nullptr;
    // The image as every script of the same bytes shares it: the prepared
    // code, the public functions by name, the natives' bindings.
    std::shared_ptr<VoScriptProgram> m_program;
    std::unique_ptr<tagAMX_DBG> m_debug;
    wxString m_fileName;
};
