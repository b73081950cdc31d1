/*
 * Raw buffers come from malloc and go back through free.
 */
#include "shell/VoMemory.h"

#include <cstdlib>

void* VoMalloc(size_t size, const char* /*sourceFile*/, int /*line*/)
{
    return std::malloc(size);
}

void VoFree(void* pointer)
{
    std::free(pointer);
}
