// The inflated record of a level file, read into the level, which is
// cleared again.
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoLevel& level = *wxGetApp().Game->Level;
    wxMemoryInputStream stream(data, size);
    level.LoadLevelData(stream, wxS("levels/fuzz.lvl"));
    level.ClearLevel();
    wxGetApp().ClearFileCache();
    return 0;
}
