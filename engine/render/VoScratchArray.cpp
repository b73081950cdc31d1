/*
 * Grows the scratch buffer only when asked for more elements than it holds.
 */
#include "render/VoScratchArray.h"

#include "shell/VoMemory.h"

VoScratchArray::~VoScratchArray()
{
    VoFree(Data);
}

void VoScratchArray::Reserve(size_t n)
{
    if (Capacity >= n)
        return;
    VoFree(Data);
    Data = VO_MALLOC(n * ElementSize);
    Capacity = n;
}
