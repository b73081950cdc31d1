#pragma once
// A grow-only raw buffer for model vertex arrays: growing throws the old
// contents away, so a frame that fits draws without allocating.

#include <cstddef>

class VoScratchArray {
public:
    explicit VoScratchArray(size_t elementSize = 1) : ElementSize(elementSize) {}
    ~VoScratchArray();
    VoScratchArray(const VoScratchArray&) = delete;
    VoScratchArray& operator=(const VoScratchArray&) = delete;

    // Makes room for n elements; the old contents are not kept.
    void Reserve(size_t n);

    void* Data = nullptr;
    size_t Capacity = 0;
    size_t ElementSize = 1;
};
