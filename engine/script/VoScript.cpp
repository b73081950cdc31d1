// Loading a compiled script, calling its public functions, the debug hook
// and the fault guard of script calls.
#include "script/VoScript.h"

#include "script/VoScriptEvent.h"
#include "script/VoScriptNatives.h"
#include "script/VoScriptProgram.h"
#include "script/VoScriptWorld.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "shell/VoFault.h"
#include "shell/VoLoaderLog.h"
#include "shell/VoLog.h"
#include "shell/VoMemory.h"
#include "shell/VoMessageBox.h"
#include "shell/VoStrings.h"

#include <amx.h>
#include <amxdbg.h>

#include <wx/intl.h>
#include <wx/stream.h>

#include <algorithm>
#include <cstring>
#include <utility>

wxIMPLEMENT_CLASS(VoScript, wxEvtHandler);

namespace {

constexpr size_t HeaderSize = 56;
constexpr long UserScript = 1;
constexpr long UserOwner = 2;
// Stack and heap of one script together. Scripts run in a few kilobytes;
// a game that asks for more than this has a damaged or hostile header.
constexpr uint32_t MaxStackAndHeapBytes = 16u << 20;

// The host's own trace lines are formatted only when the log takes them.
bool Logs(int level)
{
    return level <= wxGetApp().LogInRelease;
}

wxString FromUtf8(const char* text)
{
    return text ? VoFromUtf8(text, std::strlen(text)) : wxString();
}

// The machine's text for an error code, with the code.
wxString ErrorDescription(int error)
{
    return wxString::FromUTF8(amx_StrError(error)) + wxString::Format(wxS(" (AMX error %i)"), error);
}

// A script file the game cannot use, and a native it calls that the engine
// lacks, are said where a game maker looks first (standard error and the
// fault log), whatever the threshold: once a run, however many entities
// load the file or however often it is loaded. A script without a file
// name (read from a stream alone) names nothing.
void TellNotLoaded(const wxString& fileName, const wxString& reason)
{
    if (!fileName.empty())
        VoTellPlayerOnce(wxString::Format(wxS("The script %s cannot be loaded: %s"), fileName, reason));
}

// The machine refuses every run of a script with a native no table binds.
void TellUnboundNative(const wxString& fileName, const wxString& native)
{
    if (!fileName.empty())
        VoTellPlayerOnce(wxString::Format(wxS("The script %s calls the native %s, which the engine does not "
                                              "have; none of the script's functions run."),
                                          fileName, native));
}

// A public function that the machine stopped with an error is an error of
// the game's scripts: written at the level of errors, once per level for
// each script, function and error, however often it is called.
constexpr int ScriptFaultLogLevel = 1;

void LogScriptFault(const wxString& fileName, const wxString& function, int error)
{
    // A run that the end request stopped was reported as it stopped.
    if (error == AMX_ERR_NONE || error == AMX_ERR_STOP)
        return;
    VoLogOnce(ScriptFaultLogLevel,
              wxString::Format(wxS("Script %s: public function %s stopped: "), fileName, function) +
                  ErrorDescription(error),
              __FILE__, __LINE__);
}

// A pending end request (shell/VoFault.h) stops every run at its next jump
// back or call, and so every run around it as well. The first run it stops
// is named, once for the request: the runs around it and the scripts run
// until the request is taken stop without a word.
bool StopReported = false;

void ReportStop(const wxString& fileName, const wxString& function)
{
    if (StopReported)
        return;
    StopReported = true;
    const char* request = VoPendingRequestName();
    VoLogOnce(ScriptFaultLogLevel,
              wxString::Format(wxS("Script %s: public function %s stopped: %s request (AMX error %i)"), fileName,
                               function, request ? request : "end", AMX_ERR_STOP),
              __FILE__, __LINE__);
}

// The machine's registers that a run changes; a fault thrown out of a native
// leaves them where the native was called, so the guard puts them back.
struct MachineRegisters {
    explicit MachineRegisters(const AMX& amx)
        : Stk(amx.stk), Hea(amx.hea), Frm(amx.frm), ParamCount(amx.paramcount)
    {
    }
    void Restore(AMX& amx) const
    {
        amx.stk = Stk;
        amx.hea = Hea;
        amx.frm = Frm;
        amx.paramcount = ParamCount;
    }
    cell Stk, Hea, Frm;
    int ParamCount;
};

// Scripts disposed of while they ran, waiting for every run to end, and the
// number of runs under way over all scripts.
std::vector<VoScript*> DisposedScripts;
int RunsUnderWay = 0;

// Counts one run of a script for as long as it lasts.
struct RunCount {
    explicit RunCount(int& depth) : Depth(depth)
    {
        ++Depth;
        ++RunsUnderWay;
    }
    ~RunCount()
    {
        --Depth;
        --RunsUnderWay;
    }
    RunCount(const RunCount&) = delete;
    RunCount& operator=(const RunCount&) = delete;
    int& Depth;
};

} // namespace

VoScript::VoScript() : m_amx(std::make_unique<AMX>())
{
    std::memset(m_amx.get(), 0, sizeof(AMX));
    amx_SetUserData(m_amx.get(), UserScript, static_cast<wxObject*>(this));
    amx_SetUserData(m_amx.get(), UserOwner, nullptr);
}

VoScript::~VoScript()
{
    m_loaded = false;
    if (m_debug)
        dbg_FreeInfo(m_debug.get());
    m_hasDebug = false;
    // Each event unregisters itself (listener registry, running timers).
    m_events.clear();
    m_owner = nullptr;
    FreeImage();
}

void VoScript::Dispose(VoScript* script)
{
    if (!script || script->m_disposed)
        return;
    if (!script->IsRunning()) {
        delete script;
        return;
    }
    script->m_disposed = true;
    script->m_events.clear();
    DisposedScripts.push_back(script);
}

void VoScript::DeleteDisposed()
{
    if (RunsUnderWay != 0)
        return;
    std::vector<VoScript*> doomed;
    doomed.swap(DisposedScripts);
    for (VoScript* script : doomed)
        delete script;
}

void VoScript::FreeImage()
{
    if (m_amx->image)
        amx_Cleanup(m_amx.get());
    m_natives = {};
    m_program.reset();
    // Without an image the machine must not look at the freed buffer.
    m_amx->base = nullptr;
}

void VoScript::Refuse(int error, const wxString& why)
{
    m_imageSize = 0;
    m_lastError = error;
    VO_LOG(1, wxString::Format(wxS("Script %s refused: %s (error %i)"), m_fileName, why, error));
    TellNotLoaded(m_fileName, wxS("refused: ") + why);
}

int VoScript::LoadScript(const wxString& fileName)
{
    m_lastError = AMX_ERR_NOTFOUND;
    // The bytes the file API serves (cache, pack, then disk), read where
    // they lie: a stream over them would hand over the same bytes.
    size_t length = 0;
    const auto* bytes = static_cast<const unsigned char*>(wxGetApp().LoadFile(fileName, &length));
    if (!bytes) {
        VO_LOG_MISSING(wxS("Script"), fileName);
        TellNotLoaded(fileName, VoMissingFileReason(fileName));
        return m_lastError;
    }
    m_fileName = fileName;
    m_lastError = LoadImage(bytes, length);

    if (m_loaded) {
        uint16_t flags = 0;
        amx_Flags(m_amx.get(), &flags);
        if (flags & AMX_FLAG_DEBUG) {
            // The debug block follows the image in the same file: read it
            // from the bytes already loaded (cache, pack or disk alike).
            // The load began without a debug record: a zeroed one.
            m_debug = std::make_unique<AMX_DBG>();
            m_lastError = dbg_LoadInfoMem(m_debug.get(), bytes, length);
            m_hasDebug = m_lastError == AMX_ERR_NONE;
            if (!m_hasDebug) {
                const wxString reason = wxS("its debug information cannot be read: ") + ErrorDescription(m_lastError);
                VO_LOG_REFUSED(wxS("Script"), m_fileName, reason);
                VoTellPlayerOnce(wxString::Format(wxS("The script %s is damaged: %s"), m_fileName, reason));
            }
        } else {
            VO_LOG(3, m_fileName);
            VO_LOG(3, wxS("NO Debug info"));
        }
    }
    return m_lastError;
}

void VoScript::BeginLoad()
{
    m_lastError = AMX_ERR_NONE;
    m_loaded = false;
    // Nothing of the image loaded before describes the one to come: its
    // debug information and the source position taken from it go.
    m_currentLine = 0;
    m_currentFile = nullptr;
    m_currentFunction = nullptr;
    if (m_debug) {
        dbg_FreeInfo(m_debug.get());
        m_debug.reset();
    }
    m_hasDebug = false;
}

bool VoScript::CheckHeader(const unsigned char* header, uint64_t available, uint32_t& size)
{
    VoReader fields(header, HeaderSize);
    size = fields.U32();
    uint16_t magic = fields.U16();
    fields.Seek(20);
    uint32_t heapStart = fields.U32();
    uint32_t stackTop = fields.U32();
    amx_Align16(&magic);
    amx_Align32(&size);
    amx_Align32(&heapStart);
    amx_Align32(&stackTop);
    if (magic != AMX_MAGIC) {
        m_imageSize = 0;
        const wxString reason =
            wxString::Format(wxS("not a compiled Pawn script of 32-bit cells (magic 0x%04X, not 0xF1E0)"),
                             unsigned(magic));
        VO_LOG_REFUSED(wxS("Script"), m_fileName, reason);
        TellNotLoaded(m_fileName, reason);
        return false;
    }
    m_imageSize = static_cast<int32_t>(stackTop);
    if (stackTop == 0) {
        VO_LOG_REFUSED(wxS("Script"), m_fileName, wxS("not loaded: its header gives it no memory (stack top 0)"));
        TellNotLoaded(m_fileName, wxS("its header gives it no memory (stack top 0)"));
        return false;
    }
    // The file's `size` bytes are read into the buffer: a size beyond the
    // stack top, below the header, or larger than the file still holds is
    // a damaged image.
    if (size > stackTop || size < HeaderSize || stackTop > INT32_MAX) {
        Refuse(AMX_ERR_FORMAT, wxString::Format(wxS("image of %u bytes with its stack top at %u"), size, stackTop));
        return false;
    }
    if (available < size) {
        Refuse(AMX_ERR_FORMAT, wxString::Format(wxS("image of %u bytes cut short"), size));
        return false;
    }
    // Heap and stack are the one part of a running script that no bytes of
    // the file stand for: beyond MaxStackAndHeapBytes they are refused
    // before anything is allocated.
    if (stackTop > heapStart && stackTop - heapStart > MaxStackAndHeapBytes) {
        Refuse(AMX_ERR_MEMORY, wxString::Format(wxS("%u bytes of stack and heap asked for (at most %u)"),
                                                stackTop - heapStart, MaxStackAndHeapBytes));
        return false;
    }
    return true;
}

bool VoScript::ReleaseImage()
{
    if (m_amx->image && amx_Cleanup(m_amx.get()) != AMX_ERR_NONE) {
        // The old image is still running further up the call stack.
        m_lastError = AMX_ERR_INIT;
        return false;
    }
    FreeImage();
    return true;
}

void VoScript::RefuseShortHeader(size_t count)
{
    m_imageSize = 0;
    const wxString reason =
        wxString::Format(wxS("not a compiled Pawn script: %u bytes are too few for its header"), unsigned(count));
    VO_LOG_REFUSED(wxS("Script"), m_fileName, reason);
    TellNotLoaded(m_fileName, reason);
}

int VoScript::Load(wxInputStream& stream)
{
    BeginLoad();
    wxFileOffset start = stream.TellI();

    uint8_t header[HeaderSize];
    stream.Read(header, HeaderSize);
    if (stream.LastRead() != HeaderSize) {
        RefuseShortHeader(stream.LastRead());
        return m_lastError;
    }
    const wxFileOffset length = stream.GetLength();
    const uint64_t available = length != wxInvalidOffset && start != wxInvalidOffset
                                   ? static_cast<uint64_t>(length - start)
                                   : UINT64_MAX;
    uint32_t size = 0;
    if (!CheckHeader(header, available, size) || !ReleaseImage())
        return m_lastError;
    // The machine keeps data, heap and stack in memory of its own: the
    // buffer holds the file's image alone.
    std::unique_ptr<unsigned char, void (*)(void*)> bytes(
        static_cast<unsigned char*>(VoMalloc(size, __FILE__, __LINE__)), &VoFree);
    if (!bytes) {
        m_lastError = AMX_ERR_MEMORY;
        return m_lastError;
    }
    stream.SeekI(start);
    stream.Read(bytes.get(), size);
    if (stream.LastRead() != size) {
        Refuse(AMX_ERR_FORMAT, wxString::Format(wxS("image of %u bytes cut short"), size));
        return m_lastError;
    }
    unsigned char* buffer = bytes.get();
    const int error = Adopt(buffer, size, &buffer);
    if (!buffer)
        bytes.release(); // the new program holds it
    return error;
}

int VoScript::LoadImage(const unsigned char* file, size_t length)
{
    BeginLoad();
    if (length < HeaderSize) {
        RefuseShortHeader(length);
        return m_lastError;
    }
    uint32_t size = 0;
    if (!CheckHeader(file, length, size) || !ReleaseImage())
        return m_lastError;
    return Adopt(file, size, nullptr);
}

int VoScript::Adopt(const unsigned char* bytes, uint32_t size, unsigned char** owned)
{
    std::memset(m_amx.get(), 0, sizeof(AMX));
    amx_SetUserData(m_amx.get(), UserScript, static_cast<wxObject*>(this));
    amx_SetUserData(m_amx.get(), UserOwner, nullptr);
    m_loaded = false;
    amx_SetDebugHook(m_amx.get(), &VoScript::DebugHook);

    // Scripts of the same bytes share one prepared program: the machine is
    // prepared and its natives bound once, and each script's machine is a
    // clone of it with data, heap and stack of its own. Only a new program
    // keeps a copy of the bytes.
    VoScriptLevel* level = VoScriptLevelOfApp();
    std::shared_ptr<VoScriptProgram> program = level ? level->Programs.Find(bytes, size) : nullptr;
    if (!program) {
        unsigned char* copy = owned ? std::exchange(*owned, nullptr) : nullptr;
        if (!copy) {
            copy = static_cast<unsigned char*>(VoMalloc(size, __FILE__, __LINE__));
            if (!copy) {
                m_lastError = AMX_ERR_MEMORY;
                return m_lastError;
            }
            std::memcpy(copy, bytes, size);
        }
        program = std::make_shared<VoScriptProgram>(copy, size);
        m_lastError = program->Prepare(&VoScript::NativeCallback);
        if (m_lastError == AMX_ERR_NONE && level)
            level->Programs.Add(program);
    }
    if (m_lastError == AMX_ERR_NONE)
        m_lastError = program->Clone(m_amx.get());
    if (m_lastError != AMX_ERR_NONE) {
        // Nothing of a refused image is kept.
        FreeImage();
        VO_LOG(1, wxString::Format(wxS("Script %s refused by the machine: %s"), m_fileName,
                                   ErrorDescription(m_lastError)));
        TellNotLoaded(m_fileName, wxS("refused by the machine: ") + ErrorDescription(m_lastError));
        return m_lastError;
    }
    amx_SetCallback(m_amx.get(), &VoScript::NativeCallback);
    amx_SetStopFlag(m_amx.get(), &VoPendingRequestFlag());
    m_program = std::move(program);
    m_natives = m_program->Natives();
    m_lastError = m_program->BindError();
    for (const wxString& native : m_program->UnboundNatives())
        TellUnboundNative(m_fileName, native);

    m_loaded = true;
    SetOwner(m_owner);
    return m_lastError;
}

void VoScript::SetOwner(wxObject* owner)
{
    if (owner != m_owner)
        VoNoteTimerGateChange();
    m_owner = owner;
    if (!m_loaded)
        return;
    // Every call sets the owner again: the machine's fields are written
    // only when they differ.
    if (VoUserData(m_amx.get(), UserScript) == static_cast<wxObject*>(this) &&
        VoUserData(m_amx.get(), UserOwner) == m_owner &&
        VoUserData(m_amx.get(), VoUserOwnerHandle) == &m_ownerHandle) {
        m_lastError = AMX_ERR_NONE;
        return;
    }
    m_lastError = amx_SetUserData(m_amx.get(), UserScript, static_cast<wxObject*>(this));
    m_lastError = amx_SetUserData(m_amx.get(), VoUserOwnerHandle, &m_ownerHandle);
    m_lastError = amx_SetUserData(m_amx.get(), UserOwner, m_owner);
}

int32_t VoScript::FindPublic(std::wstring_view name) const
{
    if (!m_program)
        return -1;
    auto it = m_program->Publics().find(name);
    return it == m_program->Publics().end() ? -1 : it->second;
}

int32_t* VoScript::GetDataAddress(int32_t address)
{
    cell* physical = nullptr;
    if (!m_amx->image || amx_GetAddr(m_amx.get(), address, &physical) != AMX_ERR_NONE)
        return nullptr;
    return physical;
}

int VoScript::NativeCallback(AMX* amx, cell index, cell* result, const cell* params)
{
    const auto* caller = static_cast<const VoScript*>(static_cast<wxObject*>(VoUserData(amx, UserScript)));
    // The function the machine bound, straight from the caller's own
    // table; one bound after the load is the machine's to find.
    AMX_NATIVE function = nullptr;
    bool mayChange = true;
    if (caller && static_cast<ucell>(index) < caller->m_natives.size()) {
        const VoScriptBoundNative& bound = caller->m_natives[size_t(index)];
        function = bound.Function;
        mayChange = bound.MayChange;
    }
    // Whatever the native may do to the entities, the level's walk sees.
    if (mayChange)
        VoScriptLevel::NoteOutsideChange();
    try {
        if (!function)
            return amx_Callback(amx, index, result, params);
        amx->error = AMX_ERR_NONE;
        const cell value = function(amx, params);
        if (result)
            *result = value;
        return amx->error;
    } catch (int code) {
        if (auto* script = wxDynamicCast(static_cast<wxObject*>(VoUserData(amx, UserScript)), VoScript)) {
            script->m_faulted = true;
            script->m_faultCode = code;
        }
        return AMX_ERR_NATIVE;
    }
}

// Runs the function; a fault that no native guard caught ends the run (the
// machine unwinds its own state) and is thrown on from here, for the
// callers to turn into the message box.
int32_t VoScript::Run(int index)
{
    cell result = 0;
    if (m_disposed)
        return 0;
    // No script runs: none of those disposed of is in use any more.
    DeleteDisposed();
    m_faulted = false;
    if (RunsUnderWay == 0 && !VoPendingRequestFlag().load(std::memory_order_relaxed))
        StopReported = false;
    {
        const RunCount counted(m_runDepth);
        m_lastError = amx_Exec(m_amx.get(), &result, index);
    }
    m_returnCell = result;
    if (m_lastError == AMX_ERR_STOP)
        ReportStop(m_fileName, PublicName(index));
    // The natives it called told the level's walk of their changes; a run
    // that failed is reported in boxes that serve window events.
    if (m_lastError != AMX_ERR_NONE || m_faulted)
        VoScriptLevel::NoteOutsideChange();
    if (m_faulted) {
        m_faulted = false;
        throw m_faultCode;
    }
    return m_returnCell;
}

wxString VoScript::CallFaultText(int code, const wxString& nameGiven) const
{
    const bool empty = nameGiven.empty();
    const wxString shown = empty ? wxString(wxS("main")) : nameGiven;
    switch (code) {
    case 0:
        return wxString::Format(wxS("Fatal Script Error: Access violation at %s :: %s"), m_fileName, shown);
    case 1:
        return wxString::Format(wxS("Fatal Script Error: Divide by zero at %s :: %s"), m_fileName, shown);
    case 2:
        return wxString::Format(wxS("Fatal Script Error: Illegal instruction at  %s :: %s"), m_fileName, nameGiven);
    case 3:
        return wxString::Format(wxS("Fatal Script Error: Termination request at  %s :: %s"), m_fileName, nameGiven);
    case 4:
        return wxString::Format(wxS("Fatal Script Error: Abnormal termination at  %s :: %s"), m_fileName, nameGiven);
    default:
        return wxString::Format(wxS("Fatal Script Error: %s :: %s"), m_fileName, shown);
    }
}

wxString VoScript::CallPublicFaultText(int code, int32_t index, const wxString& publicName) const
{
    switch (code) {
    case 0:
        return wxString::Format(wxS("Fatal Script Error: Access violation at %s :: %i"), m_fileName, index);
    case 1:
        return wxString::Format(wxS("Fatal Script Error: Divide by zero at %s :: %i"), m_fileName, index);
    case 2:
        return wxS("Fatal Script Error: Illegal instruction at Call");
    case 3:
        return wxS("Fatal Script Error: Termination request at Call");
    case 4:
        return wxS("Fatal Script Error: Abnormal termination at Call");
    default:
        return wxString::Format(wxS("Fatal Script Error: %s :: %s"), m_fileName, publicName);
    }
}

int32_t VoScript::Call(const wxString& name, int32_t argument)
{
    m_returnCell = 0;
    if (!m_loaded) {
        m_lastError = AMX_ERR_INIT;
        return 0;
    }
    return CallNamed(name, argument != 0 ? 1 : 0, argument, 0, wxS("Script Call2 %s %s"),
                     wxS("Script Call2 %s %s AMX_Error %i"));
}

// The named run shared by Call and CallByName: the owner rule, the look-up,
// the pushes (the first parameter pushed last), the log lines and the guard.
int32_t VoScript::CallNamed(const wxString& nameGiven, int count, int32_t first, int32_t second,
                            const wxChar* before, const wxChar* after)
{
    SetOwner(m_owner);
    m_lastError = AMX_ERR_NONE;
    wxString main;
    if (nameGiven.empty())
        main = wxS("main");
    const wxString& function = nameGiven.empty() ? main : nameGiven;
    if (!m_owner)
        return 0;
    const int32_t index = FindPublic(VoNameView(function));
    if (index < 0)
        return 0;
    const MachineRegisters saved(*m_amx);
    try {
        if (count > 1)
            amx_Push(m_amx.get(), second);
        if (count > 0)
            amx_Push(m_amx.get(), first);
        if (Logs(3))
            VO_LOG(3, wxString::Format(before, m_fileName, function));
        Run(index);
        if (Logs(3))
            VO_LOG(3, wxString::Format(after, m_fileName, function, m_lastError));
        LogScriptFault(m_fileName, function, m_lastError);
    } catch (int code) {
        saved.Restore(*m_amx);
        VoMessageBox(CallFaultText(code, nameGiven), wxS("Message"));
        m_returnCell = 0;
        return 0;
    }
    return m_returnCell;
}

int32_t VoScript::CallPublic(int32_t index, int32_t c1, int32_t c2, int32_t c3, int32_t c4, int32_t c5)
{
    m_returnCell = 0;
    if (!m_loaded) {
        m_lastError = AMX_ERR_INIT;
        return 0;
    }
    SetOwner(m_owner);
    m_lastError = AMX_ERR_NONE;
    if (!m_owner)
        return 0;
    auto publicName = [&] { return PublicName(index); };
    const MachineRegisters before(*m_amx);
    try {
        if (Logs(3))
            VO_LOG(3, wxString::Format(wxS("Script Call3 %s %s"), m_fileName, publicName()));
        const cell args[] = {c1, c2, c3, c4, c5};
        amx_PushArgs(m_amx.get(), args, 5);
        Run(index);
        if (Logs(3))
            VO_LOG(3, wxString::Format(wxS("Script Call3 %s %s AMX_Error: %i"), m_fileName, publicName(),
                                       m_lastError));
        if (m_lastError != AMX_ERR_NONE)
            LogScriptFault(m_fileName, publicName(), m_lastError);
    } catch (int code) {
        before.Restore(*m_amx);
        VoMessageBox(CallPublicFaultText(code, index, publicName()), wxS("Message"));
        m_returnCell = 0;
        return 0;
    }
    return m_returnCell;
}

wxString VoScript::PublicName(int32_t index) const
{
    char raw[sNAMEMAX + 1] = {};
    amx_GetPublic(m_amx.get(), index, raw);
    return FromUtf8(raw);
}

int32_t VoScript::CallByName(const wxString& name, int32_t a, int32_t b)
{
    m_returnCell = 0;
    if (!m_loaded || a == 0 || b == 0) {
        m_lastError = AMX_ERR_INIT;
        return 0;
    }
    return CallNamed(name, 2, a, b, wxS("Script Call %s %s"), wxS("Script Call %s %s AMX_Error: %i"));
}

int VoScript::DebugHook(AMX* amx)
{
    uint16_t flags = 0;
    amx_Flags(amx, &flags);
    if (!(flags & AMX_FLAG_DEBUG))
        return AMX_ERR_NONE;
    void* data = nullptr;
    amx_GetUserData(amx, UserScript, &data);
    auto* script = wxDynamicCast(static_cast<wxObject*>(data), VoScript);
    if (script)
        script->DebugLine(amx);
    return AMX_ERR_NONE;
}

int VoScript::DebugLine(AMX* amx)
{
    m_currentLine = 0;
    m_currentFile = nullptr;
    m_currentFunction = nullptr;
    if (!m_hasDebug)
        return AMX_ERR_NONE;
    const ucell address = static_cast<ucell>(amx->cip);
    long line = 0;
    dbg_LookupFile(m_debug.get(), address, &m_currentFile);
    dbg_LookupFunction(m_debug.get(), address, &m_currentFunction);
    dbg_LookupLine(m_debug.get(), address, &line);
    m_currentLine = static_cast<uint32_t>(line + 1);
    if (SteppingMode != 1 || !m_currentFile)
        return AMX_ERR_NONE;
    VO_LOG(5, wxString::Format(wxS("Script Debug: %s - %s(%u)"), FromUtf8(m_currentFile),
                               FromUtf8(m_currentFunction), m_currentLine));
    return AMX_ERR_NONE;
}

wxString VoScript::ErrorText(int code)
{
    if (code < 0 || code > AMX_ERR_PARAMS)
        return wxGetTranslation(wxS("(unknown)"));
    return wxGetTranslation(wxString::FromUTF8(amx_StrError(code)));
}
