// A 3DS scene: our chunk check, then lib3ds, the scene's bounding box and
// its default cameras and lights.
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VoFuzzWriteFile("scene.3ds", data, size);
    {
        VoRenderImage image;
        image.Load3DS(wxS("scene.3ds"));
    }
    wxGetApp().ClearFileCache();
    return 0;
}
