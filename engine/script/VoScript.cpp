#include "script/VoScript.h"

namespace {
VoScript::DispatchHook g_dispatchHook = nullptr;
}

VoScript::VoScript() = default;

VoScript::~VoScript() = default;

int VoScript::LoadScript(const wxString& fileName)
{
    // No compiled image is read yet: the script stays unloaded, which the
    // host answers with 0 like a file that holds no script.
    m_fileName = fileName;
    m_loaded = false;
    return 0;
}

void VoScript::SetOwner(wxObject* owner)
{
    m_owner = owner;
}

int32_t VoScript::Call(const wxString& name, int32_t argument)
{
    // Public functions run once the script host runs compiled scripts.
    return 0;
}

int32_t VoScript::DispatchEvent(int32_t code, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                                int32_t a5, int32_t a6, int32_t a7, int32_t a8)
{
    VoEvent event;
    event.Code = code;
    event.A1 = a1;
    event.A2 = a2;
    event.A3 = a3;
    event.A4 = a4;
    event.A5 = a5;
    event.A6 = a6;
    event.A7 = a7;
    event.A8 = a8;
    if (g_dispatchHook)
        return g_dispatchHook(event);
    // No listener is registered for any code.
    return 0;
}

VoScript::DispatchHook VoScript::SetDispatchHook(DispatchHook hook)
{
    DispatchHook previous = g_dispatchHook;
    g_dispatchHook = hook;
    return previous;
}
