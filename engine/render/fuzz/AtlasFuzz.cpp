// An atlas descriptor (".textura"): a sub-image of the atlas image the
// folder holds ("atlas.tga", 64 x 32), or of whatever it names.
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    VoFuzzWriteTga("images/atlas.tga", 64, 32);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    VoFuzzWriteFile("images/sub.textura", data, size);
    {
        VoRenderImage image;
        image.LoadTextura(wxS("images/sub.textura"));
    }
    app.Game->Level->ClearLevel();
    app.Renderer->DeleteAll();
    app.ClearFileCache();
    return 0;
}
