#pragma once
// The light record every entity carries: one OpenGL light description,
// applied by the renderer to the entity it belongs to while that entity is
// drawn.

#include <cstddef>
#include <cstdint>

class VoReader;
class VoWriter;

struct VoLight {
    // Size of the stored record in bytes.
    static constexpr size_t RecordSize = 106;

    uint8_t Enabled = 0;
    uint8_t Flags[5] = {1, 1, 1, 1, 1};
    // 0: spot parameters and attenuation apply as well; else only position
    // and colours.
    int32_t Type = 0;
    // Relative to the entity's drawing position; w as stored.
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

    // Writes the 106-byte record, whatever the light holds.
    void Save(VoWriter& out) const;
    // Reads the record from format version 24 on; older files have none and
    // leave the light as it is. False when the data ends inside the record
    // (the light then keeps its previous values).
    bool Load(VoReader& in, int32_t fileVersion);
};
