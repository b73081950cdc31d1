// An animation file read into a library of sequences; its frames may name
// the one image the folder holds ("hero.tga").
#include "entities/VoAnimLibrary.h"
#include "entities/VoAnimateEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

#include <initializer_list>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    VoFuzzWriteTga("hero.tga", 8, 8);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    for (bool compressed : {false, true}) {
        wxMemoryInputStream stream(data, size);
        VoAnimLibrary library;
        VoAnimateEntity::ReadAnimFile(library, stream, compressed, false);
    }
    app.Game->Level->ClearLevel();
    app.Renderer->DeleteAll();
    app.ClearFileCache();
    return 0;
}
