// A font description: its pages (the folder holds "page.tga"), cells,
// listed characters and the measuring of proportional glyphs.
#include "render/VoFont.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    VoFuzzWriteTga("images/fonts/page.tga", 16, 16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    {
        wxMemoryInputStream stream(data, size);
        VoFont font;
        font.Load(stream, *app.Renderer);
    }
    app.Renderer->Shutdown();
    app.ClearFileCache();
    return 0;
}
