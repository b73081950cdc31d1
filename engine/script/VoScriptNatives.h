#pragma once
// The engine's native table and what every native shares: binding by name,
// the fault guard, "self", the calling script, entity handles and strings.
//
// Writing a native (in engine/natives/):
//
//   static cell VoScript_GetPosX(AMX* amx, const cell* params)
//   {
//       return VoNativeGuard("VoScript_GetPosX", 0, [&](cell& result) {
//           VoNative n(amx, params);
//           if (VoEntity* e = n.Entity(1))
//               result = e->GetX();
//       });
//   }
//
// and bind it from the file's registration function, which
// engine/natives/VoNatives.cpp calls (it registers itself with
// VoSetEngineNativesBinder):
//
//   void VoRegisterPlacementNatives() { VoBindNative("GetPosX", VoScript_GetPosX); }
//
// A row whose native is not bound is left out of the table; a script naming
// it loads and then refuses to run (error 19).

#include <amx.h>

#include <wx/string.h>

#include <cstdint>
#include <string_view>

class VoEntity;
class VoLevel;
class VoScript;
class wxObject;

// The engine's natives register, at start-up, the function that binds them
// all; the table runs it on its first use.
void VoSetEngineNativesBinder(void (*bindAll)());

// The registered names in table order (274 rows; "SetEffect" and
// "GetEffect" stand twice).
constexpr int VoScriptNativeRows = 274;
const char* VoScriptNativeName(int row);

// Binds the function to the first row of that name (a later row of the same
// name stays unbound); false for a name the table does not carry. Answers
// through `previous` what was bound before.
bool VoBindNative(const char* name, AMX_NATIVE function, AMX_NATIVE* previous = nullptr);
// How many times the engine's own registration bound the row: 1 for every
// row but the second rows of a name, which stay at 0.
int VoScriptNativeBindings(int row);
// The table for amx_Register: the bound rows in table order, ended by an
// empty row. Built on first use, rebuilt after a new binding.
const AMX_NATIVE_INFO* VoScriptNatives();

// Natives that change nothing an animated entity's step reads: they read
// entities, or write only properties, script memory or other scripts' runs
// (whose own natives count for themselves). A script run that calls only
// these leaves the level's update walk free to pass its sleepers by; a
// call of any other native counts as an outside change (VoScriptWorld.h).
// The natives' registration marks them.
void VoMarkNativeLeavesSteps(AMX_NATIVE function);
// How a script's machine binds the native of that name when the machine's
// float, string and core natives and then the engine's table are
// registered in turn (amx_Register with each, the whole table): the row
// that binds it (name and function null when none does), and whether that
// native leaves the steps alone.
struct VoNativeBinding {
    AMX_NATIVE_INFO Row{nullptr, nullptr};
    bool LeavesSteps = false;
};
VoNativeBinding VoFindNativeBinding(const char* name);
// Counts the changes of what VoFindNativeBinding answers (a binding, a
// mark): scripts whose natives were bound in one generation bind alike.
uint64_t VoNativeTableGeneration();

// The machine's user data of that tag, as amx_GetUserData answers it (null
// for tag 0 or a tag the machine lacks), read in place: every native call
// reads its script and owner this way.
inline void* VoUserData(const AMX* amx, long tag)
{
    for (int i = 0; i < AMX_USERNUM; ++i) {
        if (tag != 0 && amx->usertags[i] == tag)
            return amx->userdata[i];
    }
    return nullptr;
}

// The tag of the machine's user data under which its script keeps the
// handle of its owner (a VoObjectHandles::Cached), for "self".
constexpr long VoUserOwnerHandle = 3;

// Reads a script string argument (packed or unpacked, UTF-8) as text; the
// empty string for an address outside the script's memory.
wxString VoScript_GetStringParam(AMX* amx, cell address);

// A script string argument read for a look-up by name: short text stays in
// the object, without a string of its own; it reads as
// VoScript_GetStringParam reads it (longer text is read by it, its faults
// reported the same way). The view lives as long as the object.
class VoScriptName {
public:
    VoScriptName(AMX* amx, cell address);
    std::wstring_view View() const;
    // Lowers the text in place, as VoLowerCase does.
    void LowerCase();

private:
    static constexpr size_t ShortLength = 64; // bytes of UTF-8
    wchar_t m_short[ShortLength];
    size_t m_length = 0;
    bool m_long = false;
    wxString m_text;
};

// Shows the guard's message box for a caught fault code.
void VoReportNativeFault(int code, const char* functionName);

// The native fault guard: result starts at `initial`, the body may store
// into it; a fault code thrown inside is reported in a box naming the
// function, and the native answers what result holds by then.
template <class Body>
cell VoNativeGuard(const char* functionName, cell initial, Body&& body)
{
    cell result = initial;
    try {
        body(result);
    } catch (int code) {
        VoReportNativeFault(code, functionName);
    }
    return result;
}

// What a native sees of its call: arguments, "self", the calling script.
class VoNative {
public:
    VoNative(AMX* amx, const cell* params) : m_amx(amx), m_params(params) {}

    // Argument cell i (1-based, in the script's order). Natives read the
    // cells they expect; the machine keeps a zeroed guard past the stack.
    cell Arg(int i) const { return m_params[i]; }
    int ArgCount() const { return static_cast<int>(m_params[0] / 4); }
    float Float(int i) const;

    // "Self": the script's owner (an entity, or the level of the level and
    // pause scripts), and the calling script; null when absent.
    wxObject* Self() const { return static_cast<wxObject*>(VoUserData(m_amx, 2)); }
    // The handle of "self", as Handle(Self()) answers it; the calling
    // script keeps it from one call to the next.
    cell SelfHandle() const;
    VoEntity* SelfEntity() const;
    VoScript* Script() const;
    VoLevel* Level() const;

    // The live entity of an entity-handle argument; null for 0, a stale or
    // a forged handle.
    VoEntity* Entity(int i) const;
    static VoEntity* EntityOf(cell handle);
    // The handle a script sees for an object (0 for null).
    static cell Handle(wxObject* object);

    wxString String(int i) const { return VoScript_GetStringParam(m_amx, Arg(i)); }
    VoScriptName Name(int i) const { return VoScriptName(m_amx, Arg(i)); }
    // Stores the text as UTF-8, one byte per cell, with its terminating 0,
    // into the array argument i; never past the script's memory (a too
    // short room cuts the text). False for an address outside it.
    bool SetString(int i, const wxString& text) const;
    // The same for text already in UTF-8 (up to its first zero byte).
    bool SetUtf8(int i, const char* utf8) const;

    static cell FloatCell(float value);

    AMX* Amx() const { return m_amx; }

private:
    AMX* m_amx;
    const cell* m_params;
};
