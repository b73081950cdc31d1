// The records of an entity's property list, read one after another until
// the data ends or is damaged. The first byte picks the file version.
#include "entities/VoProperty.h"
#include "level/VoLevel.h"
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
    const int32_t version = 1 + data[0] % VoLevel::NewestFileVersion;
    VoReader in(data + 1, size - 1);
    while (in.Ok() && in.Remaining() > 0 && VoReadPropertyRecord(in, version)) {
    }
    return 0;
}
