// The calling script's stepping mode: "SetSteppingMode", "GetSteppingMode".
#include "natives/VoNatives.h"

#include "script/VoScript.h"
#include "script/VoScriptNatives.h"

namespace {

cell VoScript_GetSteppingMode(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_GetSteppingMode", 0, [&](cell& result) {
        // Answers the mode last stored on the calling script; nothing is set when no script is
        // found for the call.
        if (VoScript* script = VoNative(amx, params).Script())
            result = script->SteppingMode;
    });
}

// The mode is a field of the script object, so each script keeps its own.
cell VoScript_SetSteppingMode(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetSteppingMode", 0, [&](cell&) {
        VoNative n(amx, params);
        // The cell is stored as given, with no range check here.
        if (VoScript* script = n.Script())
            script->SteppingMode = n.Arg(1);
    });
}

} // namespace

void VoRegisterSteppingNatives()
{
    VoBindNative("SetSteppingMode", VoScript_SetSteppingMode);
    VoBindNative("GetSteppingMode", VoScript_GetSteppingMode);
}
