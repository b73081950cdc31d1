// The TGA decoder, both ways in (into image data and into a toolkit image),
// each reading the input as a file and as the pack's raw image-data record.
#include "render/CEOptimizedData.h"
#include "render/VoTGA.h"
#include "testing/VoFuzzSupport.h"

#include <wx/image.h>
#include <wx/mstream.h>

#include <initializer_list>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    for (bool packed : {false, true}) {
        {
            CEOptimizedData image;
            VoTGA::Decode(data, size, image, packed);
        }
        wxMemoryInputStream stream(data, size);
        wxImage image;
        VoTGA::LoadFromStream(stream, image, packed);
    }
    return 0;
}
