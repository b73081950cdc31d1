/*
 * Derives the camera's effective position from its own fields, the x and y offsets and the
 * followed entity's position. While an entity is followed, the setters do nothing; the moves do
 * nothing only if the current level also runs. SetEntity rebases the own fields whenever following
 * starts or ends.
 */
#include "entities/VoCamera.h"

#include "entities/VoEntity.h"
#include "entities/VoEntityServices.h"

int VoCamera::GetX() const
{
    return X + OffsetX + (Entity ? Entity->GetX() : 0);
}

int VoCamera::GetY() const
{
    return Y + OffsetY + (Entity ? Entity->GetY() : 0);
}

int VoCamera::GetZ() const
{
    return Z + (Entity ? Entity->GetZ() : 0);
}

bool VoCamera::FollowingInRunningLevel() const
{
    if (!Entity)
        return false;
    VoEntityLevel* level = VoEntityLevelOfApp();
    return level && level->Running;
}

void VoCamera::MoveX(int dx)
{
    if (!FollowingInRunningLevel())
        X += dx;
}

void VoCamera::MoveY(int dy)
{
    if (!FollowingInRunningLevel())
        Y += dy;
}

void VoCamera::MoveZ(int dz)
{
    if (!FollowingInRunningLevel())
        Z += dz;
}

void VoCamera::SetX(int x)
{
    if (Entity)
        return;
    X = x;
    OffsetX = 0;
}

void VoCamera::SetY(int y)
{
    if (Entity)
        return;
    Y = y;
    OffsetY = 0;
}

void VoCamera::SetZ(int z)
{
    if (!Entity)
        Z = z;
}

void VoCamera::SetEntity(VoEntity* entity)
{
    OffsetX = 0;
    OffsetY = 0;
    // Leaving an entity at (40, 10) sets X=40 and Y=10 with zero offsets, so the camera stays
    // where that entity was.
    if (Entity) {
        X = Entity->GetX();
        Y = Entity->GetY();
        Z = Entity->GetZ();
    }
    Entity = entity;
    if (Entity) {
        X = 0;
        Y = 0;
        Z = 0;
    }
}
