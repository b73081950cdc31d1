#pragma once
// The model matrix of an entity from its rotation, position, layer and
// image, for the files that build it.

#include "entities/VoEntity.h"
#include "entities/VoEntityServices.h"
#include "entities/VoMatrix.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoWrapInt.h"

#include <cstdint>

[[gnu::always_inline]] inline void VoEntity::BuildMatrix(float rotation, int x, int y)
{
    // The level inline: every step that moves an entity builds its matrix.
    VoEntityLevel* level = VoEntityLevelOfApp();
    int depth = level && level->ZMode != 0 ? VoWrapAdd(GetZ(), VoWrapMul(Layer, 1000)) : Layer;
    int halfWidth = 0;
    int halfHeight = 0;
    if (Image) {
        halfWidth = static_cast<int>((int64_t(Image->Width) + 1) / 2);
        halfHeight = static_cast<int>((int64_t(Image->Height) + 1) / 2);
    }
    const float tx = float(VoWrapAdd(x, halfWidth));
    const float ty = float(VoWrapAdd(y, halfHeight));
    const float tz = float(depth);
    // A rotation that is not a number counts as one. Without one, the
    // translation of the identity is its last column, exactly: the other
    // columns add their zeros to finite values.
    if (rotation != 0.0f) {
        VoMatrix4 m = VoMatrixIdentity;
        VoMatrixRotateZ(m, rotation);
        VoMatrixTranslate(m, tx, ty, tz);
        ModelMatrix = m;
        return;
    }
    ModelMatrix = VoMatrixIdentity;
    ModelMatrix[12] = tx;
    ModelMatrix[13] = ty;
    ModelMatrix[14] = tz;
}
