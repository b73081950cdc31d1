// A level file as the game opens it: a zlib stream inflated and read into
// the level, which is cleared again.
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoLevel& level = *wxGetApp().Game->Level;
    VoFuzzWriteFile("levels/fuzz.lvl", data, size);
    level.LoadLevel(wxS("fuzz.lvl"));
    level.ClearLevel();
    wxGetApp().ClearFileCache();
    return 0;
}
