// The light record of an entity. The first byte picks the file version.
#include "level/VoLevel.h"
#include "render/VoLight.h"
#include "shell/VoBinary.h"
#include "testing/VoFuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    VoReader in(data + 1, size - 1);
    VoLight light;
    light.Load(in, 1 + data[0] % VoLevel::NewestFileVersion);
    return 0;
}
