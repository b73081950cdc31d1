// The DDS reader: as stored, or (built with VO_FUZZ_DDS_FLIP) with the
// vertical flip textures get on loading.
#include "render/VoDDSFile.h"
#include "testing/VoFuzzSupport.h"

#include <wx/mstream.h>

#ifndef VO_FUZZ_DDS_FLIP
#define VO_FUZZ_DDS_FLIP false
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    wxMemoryInputStream stream(data, size);
    CDDSFile file;
    try {
        file.load(stream, wxS("fuzz.dds"), VO_FUZZ_DDS_FLIP);
    } catch (int) {
        // A broken precondition raises the engine's fault code, as designed.
    }
    return 0;
}
