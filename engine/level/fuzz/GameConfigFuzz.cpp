// The game's settings file "Game.cnf".
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

// Feeds each input from memory to the game's configuration reader, then restores the level's file
// version.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoGame& game = *wxGetApp().Game;
    wxMemoryInputStream stream(data, size);
    game.LoadConfig(stream);
    // Puts back the newest file version so every input starts from the same level state.
    game.Level->FileVersion = VoLevel::NewestFileVersion;
    return 0;
}
