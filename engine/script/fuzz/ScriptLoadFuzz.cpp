// The engine's script loader: a compiled script opened through the file
// API, its header checked, the machine set up, natives bound and public
// names read, with the debug block when the image has one.
#include "script/VoScript.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoFuzzWriteFile("scripts/fuzz.amx", data, size);
    {
        VoScript script;
        script.LoadScript(wxS("scripts/fuzz.amx"));
    }
    wxGetApp().ClearFileCache();
    return 0;
}
