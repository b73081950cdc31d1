#pragma once
// The allocation pair for raw buffers that cross subsystem boundaries
// (file data, pixels). Never mix with new/delete.

#include <cstddef>

void* VoMalloc(size_t size, const char* sourceFile, int line);
void VoFree(void* pointer);

#define VO_MALLOC(size) VoMalloc((size), __FILE__, __LINE__)
