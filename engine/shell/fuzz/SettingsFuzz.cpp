// The engine's settings file "GameEngine.cnf", read as at start-up.
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    VoFuzzWriteFile("GameEngine.cnf", data, size);
    app.SetDefaults();
    app.CreateConfig();
    app.LoadConfig(wxS("GameEngine.cnf"));
    app.ReadDebugSettings();
    // "AppDir" moves the working directory.
    VoFuzzRestoreWorkDir();
    return 0;
}
