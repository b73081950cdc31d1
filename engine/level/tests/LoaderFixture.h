#pragma once
// Image loading tests run in a fresh working directory holding the files
// they write.

#include "RenderImageFixture.h"

#include "testing/VoTestSupport.h"

// A 3 x 2 bottom-up 24-bit TGA file; pixel values start at `seed`.
inline Bytes SmallTga(uint8_t seed = 1)
{
    TgaFile f;
    f.width = 3;
    f.height = 2;
    f.data = Ramp(18, seed);
    return f.Build();
}

// A 64 x 32 true-colour TGA for atlases.
inline Bytes AtlasTga()
{
    TgaFile f;
    f.width = 64;
    f.height = 32;
    f.data = Bytes(64 * 32 * 3, 9);
    return f.Build();
}

class Loading : public RenderImageTest {
protected:
    VoScopedWorkDir m_dir;
};
