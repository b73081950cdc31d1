// Placement of an entity: coordinate setters, the model matrix and movement.

#include "entities/VoEntity.h"

#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "shell/VoApp.h"
#include "shell/VoWrapInt.h"

#include <cmath>

void VoEntity::SetX(int x)
{
    if (x == X)
        return;
    X = x;
    UpdateMatrix();
}

void VoEntity::SetY(int y)
{
    if (y == Y)
        return;
    Y = y;
    UpdateMatrix();
}

void VoEntity::SetZ(int z)
{
    if (z == Z)
        return;
    Z = z;
    UpdateMatrix();
}

void VoEntity::UpdateMatrix()
{
    BuildMatrix(GetRotation(), GetX(), GetY());
}

// CurrentLevel, inline: every step that moves an entity builds its matrix.
static VoLevel* LevelOfGame()
{
    const auto* app = static_cast<const VoApp*>(wxApp::GetInstance());
    const VoGame* game = app ? app->Game.get() : nullptr;
    return game ? game->Level : nullptr;
}

void VoEntity::BuildMatrix(float rotation, int x, int y)
{
    VoLevel* level = LevelOfGame();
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

void VoEntity::MoveInDirection(float degrees, float distance)
{
    float x0 = float(GetX());
    float y0 = float(GetY());
    float a = (degrees - 90.0f) * 0.017453292f;
    float nx = x0 + std::cos(a) * distance;
    float ny = y0 + std::sin(a) * distance;
    SetX(Truncate(nx, GetX()));
    SetY(Truncate(ny, GetY()));
}

void VoEntity::SwapMaskChannels()
{
    if (MaskImage)
        MaskImage->SwapGreenAlpha();
}
