// Script trace lines: "UserLogTrace".
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoApp.h"
#include "shell/VoMessageBox.h"
#include "shell/VoStrings.h"

#include <cstring>

namespace {

// Arguments: text, show-box flag, number, log level.
cell VoScript_UserLogTrace(AMX* amx, const cell* params)
{
    // The guard's result is never set in the body, so the native returns 0 in every case.
    return VoNativeGuard("VoScript_UserLogTrace", 0, [&](cell&) {
        VoNative n(amx, params);
        const wxString text = n.String(1);
        VoScript* script = n.Script();
        wxString location;
        uint32_t line = 0;
        // Without a running script, the location stays empty and the line stays 0.
        if (script) {
            line = script->GetCurrentLine();
            const char* file = script->GetCurrentFile();
            const char* function = script->GetCurrentFunction();
            // A location is built only when both names are present, as "file - function".
            if (file && function)
                location = VoFromUtf8(file, std::strlen(file)) + wxS(" - ") +
                           VoFromUtf8(function, std::strlen(function));
        }
        // Argument 3 follows the text after a space, so text "hp" with 5 logs "hp 5".
        const wxString message = wxString::Format(wxS("%s %i"), text, static_cast<int>(n.Arg(3)));
        wxString source = location;
        if (VoEntity* entity = n.SelfEntity())
            source = entity->Name + location;
        wxGetApp().Log(n.Arg(4), message, VoToUtf8(source).c_str(), static_cast<int>(line));
        // A nonzero argument 2 also shows the bare text, without the number, in a box.
        if (n.Arg(2) != 0)
            VoMessageBox(text, wxS("Message"));
    });
}

} // namespace

void VoRegisterTraceNatives()
{
    VoBindNative("UserLogTrace", VoScript_UserLogTrace);
}
