// The font list "images/fonts/fonts.vof"; it may name the one font
// description and page the folder holds.
#include "render/VoFont.h"
#include "render/VoOpenGLRender.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

#include <string>

// Fuzzes the font list loader. Initialisation writes a 16 by 16 page and one font description that
// names it. Each input becomes the list file and is loaded into a fresh map with the values {1,
// 2}. The renderer is then shut down and the file cache cleared.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    VoFuzzWriteTga("images/fonts/page.tga", 16, 16);
    const std::string font = "Name=Small\nHeight=8\nWidth=8\n[page.tga]\nStartChar=32\n";
    VoFuzzWriteFile("images/fonts/small.fnt", reinterpret_cast<const uint8_t*>(font.data()),
                    font.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoApp& app = wxGetApp();
    VoFuzzWriteFile("images/fonts/fonts.vof", data, size);
    {
        // The map lives only in this block, so its fonts are destroyed before the renderer shuts
        // down.
        VoFontMap fonts;
        VoLoadFontList(fonts, {1.0f, 2.0f}, *app.Renderer);
    }
    app.Renderer->Shutdown();
    app.ClearFileCache();
    return 0;
}
