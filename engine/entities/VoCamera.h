#pragma once
// The scene camera: it stands at its own position or follows an entity, at
// that entity's position plus an offset.

#include <cstdint>

class VoEntity;

class VoCamera {
public:
    VoCamera() = default;
    virtual ~VoCamera() = default;

    // Effective position: own position plus offset (no z offset), plus the
    // followed entity's position when one is followed.
    int GetX() const;
    int GetY() const;
    int GetZ() const;

    // Add to the own position; nothing while an entity is followed and the
    // current level runs.
    void MoveX(int dx);
    void MoveY(int dy);
    void MoveZ(int dz);

    // Set the own position (x and y also clear their offset); nothing while
    // an entity is followed.
    void SetX(int x);
    void SetY(int y);
    void SetZ(int z);

    void SetOffsetX(int dx) { OffsetX = dx; }
    void SetOffsetY(int dy) { OffsetY = dy; }

    // Attaches, detaches or switches the followed entity. Leaving an entity
    // keeps the camera on that entity's position; following one starts at
    // exactly its position.
    void SetEntity(VoEntity* entity);

    int32_t X = 0;
    int32_t Y = 0;
    int32_t Z = 0;
    int32_t OffsetX = 0;
    int32_t OffsetY = 0;
    // The followed entity, not owned. An entity detaches the cameras that
    // follow it when it is destroyed.
    VoEntity* Entity = nullptr;

private:
    bool FollowingInRunningLevel() const;
};
