// Animation: the library of an animated or interface entity and the
// sequence it plays, by full name or by prefix, action and direction.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"

#include "entities/VoAnimateEntity.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <wx/tokenzr.h>

namespace {

// Only animated and interface entities have animations.
VoAnimateEntity* Animated(const VoNative& n)
{
    VoEntity* e = n.Entity(1);
    if (!e || (e->Kind != VoEntityKindAnimate && e->Kind != VoEntityKindInterface))
        return nullptr;
    return wxDynamicCast(e, VoAnimateEntity);
}

// A sequence that starts moves the entity by the sequence's hotspot
// offset and shows its first frame: the entity is filed anew around it.
// Answers whether the sequence exists.
template <class Select>
bool SelectRefiled(VoAnimateEntity& e, Select&& select)
{
    bool found = false;
    VoRefileIfFiled(e, [&] { found = select(); });
    return found;
}

void StartClock(VoAnimateEntity& e)
{
    if (!e.ClockRunning())
        e.Start(20, false);
}

cell VoScript_AddAnimLibrary(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_AddAnimLibrary", 0, [&](cell&) {
        VoNative n(amx, params);
        VoAnimateEntity* e = Animated(n);
        if (!e)
            return;
        e->LibraryName = VoLowerCase(n.String(2));
        e->LibraryName.Replace(wxS("\\"), wxS("/"));
        e->LibraryName.Replace(wxS("//"), wxS("/"));
        e->AddAnimLibrary(e->LibraryName, false);
        StartClock(*e);
    });
}

// The full name's words become prefix, action and direction (runs of
// blanks separate, missing words are empty); the name itself is looked up
// as it is, in lower case.
cell VoScript_PrepareAnim(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_PrepareAnim", -1, [&](cell& result) {
        VoNative n(amx, params);
        VoAnimateEntity* e = Animated(n);
        if (!e)
            return;
        wxString name = n.String(2);
        if (name.empty())
            name = e->ComposeSequenceName();
        name = VoLowerCase(name);
        wxString parts[3];
        wxStringTokenizer words(name, wxS(" "), wxTOKEN_STRTOK);
        for (wxString& part : parts)
            part = words.HasMoreTokens() ? words.GetNextToken() : wxString();
        e->Prefix = parts[0];
        e->Action = parts[1];
        e->Direction = parts[2];
        if (!SelectRefiled(*e, [&] { return e->SetSequence(name); })) {
            result = -2;
            return;
        }
        StartClock(*e);
        result = 0;
    });
}

template <class Change>
cell ChangePart(const char* functionName, AMX* amx, const cell* params, Change&& change)
{
    return VoNativeGuard(functionName, -1, [&](cell& result) {
        VoNative n(amx, params);
        VoAnimateEntity* e = Animated(n);
        if (!e)
            return;
        const wxString part = VoLowerCase(n.String(2));
        result = SelectRefiled(*e, [&] { return change(*e, part); }) ? 0 : -2;
    });
}

cell VoScript_ChangeDirection(AMX* amx, const cell* params)
{
    return ChangePart("VoScript_ChangeDirection", amx, params,
                      [](VoAnimateEntity& e, const wxString& s) { return e.ChangeDirection(s); });
}

cell VoScript_ChangeAction(AMX* amx, const cell* params)
{
    return ChangePart("VoScript_ChangeAction", amx, params,
                      [](VoAnimateEntity& e, const wxString& s) { return e.ChangeAction(s); });
}

cell VoScript_ChangePrefix(AMX* amx, const cell* params)
{
    return ChangePart("VoScript_ChangePrefix", amx, params,
                      [](VoAnimateEntity& e, const wxString& s) { return e.ChangePrefix(s); });
}

} // namespace

void VoRegisterAnimNatives()
{
    VoBindNative("AddAnimLibrary", VoScript_AddAnimLibrary);
    VoBindNative("PrepareAnim", VoScript_PrepareAnim);
    VoBindNative("ChangeDirection", VoScript_ChangeDirection);
    VoBindNative("ChangeAction", VoScript_ChangeAction);
    VoBindNative("ChangePrefix", VoScript_ChangePrefix);
}
