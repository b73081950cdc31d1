// Placement of an entity: coordinate setters, the model matrix and movement.

#include "entities/VoEntity.h"
#include "entities/VoModelMatrix.h"

#include "render/VoRenderImage.h"

#include <cmath>

// A setter rebuilds the matrix only when the value changes; setting the same value does no work.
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

void VoEntity::MoveInDirection(float degrees, float distance)
{
    float x0 = float(GetX());
    float y0 = float(GetY());
    // Degrees are turned clockwise by 90 before the conversion to radians. Example: 0 degrees
    // gives a = -pi/2, so the move goes toward smaller y; 90 degrees moves along +x.
    float a = (degrees - 90.0f) * 0.017453292f;
    float nx = x0 + std::cos(a) * distance;
    float ny = y0 + std::sin(a) * distance;
    // X and Y are set one after the other, so the matrix may be rebuilt twice.
    SetX(Truncate(nx, GetX()));
    SetY(Truncate(ny, GetY()));
}

void VoEntity::SwapMaskChannels()
{
    if (MaskImage)
        MaskImage->SwapGreenAlpha();
}
