#pragma once
// The OpenGL light an entity carries; the renderer sets light 0 from it,
// relative to the entity, when the entity is drawn.

#include <cstdint>

struct VoLight {
    uint8_t Enabled = 0;
    uint8_t Flags[5] = {1, 1, 1, 1, 1};
    // 0: spot parameters and attenuation apply too; else only position and
    // colours.
    int32_t Type = 0;
    float Position[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float Ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float Diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float Specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float SpotDirection[3] = {0.0f, 0.0f, -1.0f};
    float ConstantAttenuation = 1.0f;
    float LinearAttenuation = 0.0f;
    float QuadraticAttenuation = 0.0f;
    float SpotCutoff = 45.0f;
    float SpotExponent = 2.0f;
};
