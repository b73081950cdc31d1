// The image record of level files. The first byte picks the file version
// the record is read as.
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoOpenGLRender.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    VoApp& app = wxGetApp();
    VoLevel& level = *app.Game->Level;
    level.FileVersion = 1 + data[0] % VoLevel::NewestFileVersion;
    VoReader in(data + 1, size - 1);
    auto* image = new VoRenderImage();
    image->ImageId = 1;
    image->LoadFromStream(in);
    // An image loaded from the file it names is filed in the level, which
    // frees it when cleared.
    bool filed = false;
    for (const auto& [id, known] : level.ImagesById)
        filed = filed || known == image;
    if (!filed)
        delete image;
    level.ClearLevel();
    level.FileVersion = VoLevel::NewestFileVersion;
    app.Renderer->DeleteAll();
    app.ClearFileCache();
    return 0;
}
