// The engine's native table: the registered names in table order, the
// functions bound to them, the string reader and the fault guard's box.
#include "script/VoScriptNatives.h"

#include "script/VoObjectHandles.h"
#include "script/VoScript.h"
#include "script/VoScriptWorld.h"
#include "shell/VoMessageBox.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Binds every native of the engine (engine/natives/VoNatives.cpp), once
// registered.
void (*g_bindEngineNatives)() = nullptr;

constexpr std::array<const char*, VoScriptNativeRows> NativeNames = {
    "ispacked", "memcpy", "strcat", "strcmp", "strdel",
    "strfind", "valstr", "strval", "strmid", "TestEntity",
    "GetEntity", "GetEntityID", "GetEntityByID", "SetFlip", "GetFlipX",
    "GetFlipY", "SetPos", "GetPosX", "GetPosY", "GetPosZ",
    "GetCameraPosX", "GetCameraPosY", "GetCameraPosZ", "GetSelf", "AddSound",
    "PlaySound", "StopSound", "SetNextLevel", "SetFadeinTime", "SetFadeoutTime",
    "SetTimeOutTime", "SetFade", "SetActCameraPos", "AddAnimLibrary", "PrepareAnim",
    "ChangeDirection", "ChangeAction", "ChangePrefix", "StartTimer", "AddCommandEvent",
    "RemoveEvent", "PostUserEvent", "CallUserEvent", "SetActCameraEntity", "SetForceVisible",
    "GetForceVisible", "SetAsInventoryItem", "IsAsInventoryItem", "SetRGB", "GetRed",
    "GetGreen", "GetBlue", "SetTransparency", "GetTransparency", "SetPropertyString",
    "AddPropertyString", "GetPropertyString", "SetPropertyInt", "AddPropertyInt", "GetPropertyInt",
    "GetPropertyEntity", "SetPropertyEntity", "AddPropertyEntity", "SetPropertyFloat", "AddPropertyFloat",
    "GetPropertyFloat", "DeleteProperty", "SetHotSpot", "GetHotSpotX", "GetHotSpotY",
    "SetMovie", "AddFont", "CreateTextControl", "SetText", "SetScale",
    "GetScaleX", "GetScaleY", "SetRotate", "GetRotate", "SetFilter",
    "GetFilter", "GetPropertyCount", "GetPropertySave", "GetGamePropertySave", "SetPropertySave",
    "SetGamePropertySave", "SetGamePropertyString", "AddGamePropertyString", "GetGamePropertyString", "SetGamePropertyInt",
    "AddGamePropertyInt", "GetGamePropertyInt", "GetGamePropertyEntity", "SetGamePropertyEntity", "AddGamePropertyEntity",
    "SetGamePropertyFloat", "AddGamePropertyFloat", "GetGamePropertyFloat", "DeleteGameProperty", "GetGamePropertyCount",
    "DrawLine", "AddImage", "DrawImage", "GetLayer", "SetLayer",
    "ConvertWorldToScreen", "ConvertScreenToWorld", "UserLogTrace", "GetShiftX", "GetShiftY",
    "SetShiftX", "SetShiftY", "SetHidden", "IsHidden", "IterateEntities",
    "IterateEntitiesInsideArea", "IsEntityInsideArea", "UseDValue", "UseDFValue", "SetCollisonDetection",
    "GetCollisonDetection", "GetCounterIndex", "SetCounterIndex", "GetCounterValue", "GetPlayerNum",
    "SetPlayerNum", "GetPosTyp", "SetPosTyp", "CreateScriptString", "CreateScriptStringFromInt",
    "CreateScriptStringFromFloat", "SetScriptString", "SetScriptStringFromInt", "SetScriptStringFromFloat", "CmpScriptString",
    "CmpNoCaseScriptString", "ConCatScriptString", "RemoveScriptString", "findfirst", "GetEffect",
    "SetEffect", "CreateEntity", "DeleteEntity", "SetEntityScript", "GetCollisionAt",
    "SetEventOnRender", "GetEventOnRender", "SetTexture", "GetTexture", "GetName",
    "ExitProgram", "SetName", "GetDistance", "GetDistance2", "GetIsoDistance",
    "SetChannelProps", "MarkCircleArea", "GetAnimPrefixName", "IsVisibleOnScreen", "GetAnimDirection",
    "GetAnimAction", "GetSelectorCount", "Add2Selector", "RemoveFromSelector", "IterateSelector",
    "SetEffect", "GetEffect", "GetDifficulty", "SetDifficulty", "Pause",
    "Resume", "IsPaused", "LoadSystem", "SaveSystem", "GetLanguage",
    "SetLanguage", "GetGameTransparencyFadeTime", "SetGameTransparencyFadeTime", "GetGameTransparency", "SetGameTransparency",
    "RenderFilledRect", "RenderFilledInterfaceRect", "GetTextWidth", "GetGamePadRedefinitions", "SetGamePadRedefinitions",
    "ForceRenderMode", "IsEntity", "LoadLevel", "IterateEntityPropertyEntity", "SetCollisonWithBoundingBox",
    "IsValidPropertyEntity", "SetTexturaCompression", "GetNewIDValue", "FloatToString", "IsVisible",
    "GetLineSide", "FindInSelector", "GetPropertyEntityIndex", "SetBckMusic", "StartBckMusic",
    "StopBckMusic", "IntToMD5String", "SetForcedrender", "GetLevelName", "VoRandom",
    "SetEntitySound", "StartEntitySound", "StopEntitySound", "GetMusicVolume", "SetMusicVolume",
    "GetEffectVolume", "SetEffectVolume", "SetEntitySoundEffect", "IsRight2Left", "AddAmbientSound",
    "GetActCameraEntity", "SetDefAction", "EnableEngineMove", "GetSoundID", "GetAmbientSoundID",
    "Add2Inventory", "RemoveFromInventory", "IterateInventory", "GetInventoryItem", "GetCollisionAtTerrain",
    "GetHeight", "GetWidth", "IsCollisionAt", "GetInventoryCount", "SetTextStartLine",
    "GetTextStartLine", "AddTextStartLine", "SetTextCtrlHeight", "SetTextCtrlWidth", "GetTextCtrlHeight",
    "GetTextCtrlWidth", "SetEntityEditorScript", "GetEntityDirection", "StrFind", "IterateTiles",
    "IterateTilesInsideArea", "GetCollisionValueAt", "GetTextLineCount", "IsDebugMode", "IterateCollision",
    "SelectEntity", "Add2SelectedEntity", "SetXP", "GetXP", "SetHP",
    "GetHP", "GetEntityType", "SetLayerShift", "GetLayerShift", "Move2D",
    "SwapMaskChannels", "SetReverb", "GetAnimShiftX", "GetAnimShiftY", "SetAnimShiftX",
    "SetAnimShiftY", "FileOpen", "FileReadString", "FileReadInt", "FileReadFloat",
    "FileReadLine", "FileClose", "SetSteppingMode", "GetSteppingMode", "EngineCollisionTest",
    "atoi", "atof", "IterateEntityProperty", "IterateGameProperty",
};

struct NativeTable {
    std::array<AMX_NATIVE, VoScriptNativeRows> Functions{};
    std::vector<AMX_NATIVE_INFO> Rows;
    // How often the engine's own registration bound each row.
    std::array<uint8_t, VoScriptNativeRows> Bindings{};
    bool Registering = false;
    bool Registered = false;
    bool Dirty = true;
    // The functions marked as leaving the steps alone.
    std::vector<AMX_NATIVE> LeavingSteps;
    // VoFindNativeBinding by name, built on its first use after a binding
    // or a mark.
    std::unordered_map<std::string_view, VoNativeBinding> BindingsByName;
    bool BindingsKnown = false;
    uint64_t Generation = 0;
};

NativeTable& TheTable()
{
    static NativeTable table;
    return table;
}

void EnsureRegistered(NativeTable& table)
{
    if (table.Registered || !g_bindEngineNatives)
        return;
    table.Registered = true;
    table.Registering = true;
    g_bindEngineNatives();
    table.Registering = false;
}

} // namespace

void VoSetEngineNativesBinder(void (*bindAll)())
{
    g_bindEngineNatives = bindAll;
}

const char* VoScriptNativeName(int row)
{
    return row >= 0 && row < VoScriptNativeRows ? NativeNames[row] : nullptr;
}

bool VoBindNative(const char* name, AMX_NATIVE function, AMX_NATIVE* previous)
{
    NativeTable& table = TheTable();
    EnsureRegistered(table);
    // A name standing in two rows is bound in the first: the machine takes
    // the first row of a name, the second is never used.
    for (int row = 0; row < VoScriptNativeRows; ++row) {
        if (std::strcmp(NativeNames[row], name) != 0)
            continue;
        if (previous)
            *previous = table.Functions[row];
        table.Functions[row] = function;
        if (table.Registering && table.Bindings[row] < 255)
            ++table.Bindings[row];
        table.Dirty = true;
        table.BindingsKnown = false;
        ++table.Generation;
        return true;
    }
    return false;
}

int VoScriptNativeBindings(int row)
{
    NativeTable& table = TheTable();
    EnsureRegistered(table);
    return row >= 0 && row < VoScriptNativeRows ? table.Bindings[row] : 0;
}

const AMX_NATIVE_INFO* VoScriptNatives()
{
    NativeTable& table = TheTable();
    EnsureRegistered(table);
    if (table.Dirty) {
        table.Rows.clear();
        for (int row = 0; row < VoScriptNativeRows; ++row) {
            if (table.Functions[row])
                table.Rows.push_back({NativeNames[row], table.Functions[row]});
        }
        table.Rows.push_back({nullptr, nullptr});
        table.Dirty = false;
    }
    return table.Rows.data();
}

void VoMarkNativeLeavesSteps(AMX_NATIVE function)
{
    NativeTable& table = TheTable();
    if (std::find(table.LeavingSteps.begin(), table.LeavingSteps.end(), function) ==
        table.LeavingSteps.end())
        table.LeavingSteps.push_back(function);
    table.BindingsKnown = false;
    ++table.Generation;
}

uint64_t VoNativeTableGeneration()
{
    return TheTable().Generation;
}

VoNativeBinding VoFindNativeBinding(const char* name)
{
    NativeTable& table = TheTable();
    EnsureRegistered(table);
    if (!table.BindingsKnown) {
        // Bound as the machine binds them: its own natives first, then the
        // first row of a name of the engine's table (a row without a
        // function binds nothing, and a later row of its name is never
        // bound either).
        auto& byName = table.BindingsByName;
        byName.clear();
        for (const AMX_NATIVE_INFO* rows : {amx_FloatNatives(), amx_StringNatives(), amx_CoreNatives()}) {
            // The machine's own natives touch script memory alone.
            for (; rows->name; ++rows)
                byName.try_emplace(rows->name, VoNativeBinding{*rows, true});
        }
        for (int row = 0; row < VoScriptNativeRows; ++row) {
            const AMX_NATIVE function = table.Functions[row];
            const bool leaves = function && std::find(table.LeavingSteps.begin(), table.LeavingSteps.end(),
                                                      function) != table.LeavingSteps.end();
            byName.try_emplace(NativeNames[row],
                               VoNativeBinding{AMX_NATIVE_INFO{function ? NativeNames[row] : nullptr, function},
                                               leaves});
        }
        table.BindingsKnown = true;
    }
    auto it = table.BindingsByName.find(name);
    return it != table.BindingsByName.end() ? it->second : VoNativeBinding{};
}

void VoReportNativeFault(int code, const char* functionName)
{
    // The box serves window events: the walk looks at every entity again.
    VoScriptLevel::NoteOutsideChange();
    static const char* const formats[] = {
        "Fatal Script Error: Access violation at %s",
        "Fatal Script Error: Divide by zero at %s",
        "Fatal Script Error: Illegal instruction at %s",
        "Fatal Script Error: Termination request at %s",
        "Fatal Script Error: Abnormal termination at %s",
    };
    wxString text;
    if (code >= 0 && code < static_cast<int>(std::size(formats)))
        text = wxString::Format(wxString::FromUTF8(formats[code]),
                                VoFromUtf8(functionName, std::strlen(functionName)));
    VoMessageBox(text, wxS("Message"));
}

namespace {

// Hands the bytes of the script string at `address` to `append` (which
// answers false to stop early); false for an address outside the script's
// memory. The string ends at its 0 or at the end of the block of script
// memory it lies in, whichever comes first. The address need not be a
// multiple of four: cells are read through amx_GetCell.
template <class Append>
bool ReadStringBytes(AMX* amx, cell address, Append&& append)
{
    cell* physical = nullptr;
    if (amx_GetAddr(amx, address, &physical) != AMX_ERR_NONE || !physical)
        return false;
    const size_t cells = static_cast<size_t>((address < amx->hea ? amx->hea : amx->stp) - address) / 4;
    const cell first = amx_GetCell(physical, 0);
    // Text written back by the engine starts with a negative cell when
    // its first byte is 0x80 or above (bytes are stored sign-extended):
    // that is an unpacked string, not a packed one.
    const bool packed = static_cast<ucell>(first) > UNPACKEDMAX && !(first < 0 && first >= -128);
    if (packed) {
        for (size_t c = 0; c < cells; ++c) {
            const ucell value = static_cast<ucell>(amx_GetCell(physical, c));
            for (int k = 0; k < 4; ++k) {
                const char ch = static_cast<char>(value >> (24 - 8 * k));
                if (ch == 0)
                    return true;
                if (!append(ch))
                    return true;
            }
        }
    } else {
        for (size_t c = 0; c < cells && amx_GetCell(physical, c) != 0; ++c) {
            if (!append(static_cast<char>(amx_GetCell(physical, c))))
                return true;
        }
    }
    return true;
}

} // namespace

wxString VoScript_GetStringParam(AMX* amx, cell address)
{
    wxString text;
    try {
        std::string bytes;
        if (!ReadStringBytes(amx, address, [&](char ch) {
                bytes += ch;
                return true;
            }))
            return text;
        text = VoFromUtf8(bytes.data(), bytes.size());
    } catch (int code) {
        VoReportNativeFault(code, "VoScript_GetStringParam");
    }
    return text;
}

VoScriptName::VoScriptName(AMX* amx, cell address)
{
    // Short text is decoded here as VoScript_GetStringParam decodes it;
    // anything longer is read by it.
    // Plain ASCII (most names) is its own text as it is read.
    char bytes[ShortLength];
    size_t count = 0;
    bool fits = true;
    bool ascii = true;
    try {
        fits = ReadStringBytes(amx, address, [&](char ch) {
            if (count == ShortLength) {
                fits = false;
                return false;
            }
            ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
            m_short[count] = static_cast<wchar_t>(static_cast<unsigned char>(ch));
            bytes[count++] = ch;
            return true;
        }) && fits;
    } catch (int) {
        fits = false;
    }
    if (fits) {
        m_length = ascii ? count : VoFromUtf8Into(bytes, count, m_short);
    } else {
        m_long = true;
        m_text = VoScript_GetStringParam(amx, address);
    }
}

std::wstring_view VoScriptName::View() const
{
    return m_long ? VoNameView(m_text) : std::wstring_view(m_short, m_length);
}

void VoScriptName::LowerCase()
{
    if (m_long) {
        VoLowerCaseInPlace(m_text);
        return;
    }
    for (size_t i = 0; i < m_length; ++i)
        m_short[i] = static_cast<wchar_t>(VoLowerChar(static_cast<char32_t>(m_short[i])));
}

// --- VoNative -------------------------------------------------------------------

float VoNative::Float(int i) const
{
    return std::bit_cast<float>(Arg(i));
}

cell VoNative::FloatCell(float value)
{
    return std::bit_cast<cell>(value);
}

namespace {

[[gnu::noinline]] VoScript* AsScript(wxObject* object)
{
    return wxDynamicCast(object, VoScript);
}

} // namespace

VoScript* VoNative::Script() const
{
    auto* script = static_cast<wxObject*>(VoUserData(m_amx, 1));
    // A script's machine names the script itself: its class answers
    // without a walk of the class information.
    if (script && script->GetClassInfo() == wxCLASSINFO(VoScript))
        return static_cast<VoScript*>(script);
    return AsScript(script);
}

cell VoNative::SelfHandle() const
{
    if (auto* kept = static_cast<VoObjectHandles::Cached*>(VoUserData(m_amx, VoUserOwnerHandle)))
        return kept->Acquire(Self());
    return Handle(Self());
}

cell VoNative::Handle(wxObject* object)
{
    return VoObjectHandles::Acquire(object);
}

namespace {

// Encodes the text as UTF-8 with a terminating 0 into `out` (room for
// `room` bytes); false when it does not fit or holds a value that is no
// Unicode character (which VoToUtf8 then treats its own way).
bool EncodeUtf8Into(const wxString& text, char* out, size_t room)
{
    size_t used = 0;
    for (const wchar_t unit : VoNameView(text)) {
        const auto c = static_cast<char32_t>(unit);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        const size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + length >= room)
            return false;
        if (length == 1) {
            out[used++] = static_cast<char>(c);
            continue;
        }
        static constexpr unsigned char lead[] = {0, 0, 0xC0, 0xE0, 0xF0};
        out[used] = static_cast<char>(lead[length] | (c >> (6 * (length - 1))));
        for (size_t k = 1; k < length; ++k)
            out[used + k] = static_cast<char>(0x80 | ((c >> (6 * (length - 1 - k))) & 0x3F));
        used += length;
    }
    out[used] = 0;
    return true;
}

} // namespace

bool VoNative::SetString(int i, const wxString& text) const
{
    // Short text is encoded on the stack, without a string of its own.
    char utf8[256];
    if (EncodeUtf8Into(text, utf8, sizeof utf8))
        return SetUtf8(i, utf8);
    return SetUtf8(i, VoToUtf8(text).c_str());
}

bool VoNative::SetUtf8(int i, const char* utf8) const
{
    cell* dest = nullptr;
    const cell address = Arg(i);
    if (amx_GetAddr(m_amx, address, &dest) != AMX_ERR_NONE || !dest)
        return false;
    // Room up to the end of the block the address lies in: the globals and
    // heap end at the heap top, the stack at the stack top.
    const cell end = address < m_amx->hea ? m_amx->hea : m_amx->stp;
    const size_t room = static_cast<size_t>(end - address) / sizeof(cell);
    if (room == 0)
        return false;
    amx_SetString(dest, utf8, 0, 0, room);
    return true;
}
