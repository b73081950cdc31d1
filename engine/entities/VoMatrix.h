#pragma once
// 4 x 4 matrices in OpenGL's column-major order, multiplied on the right the
// way the fixed-function matrix stack does (glRotatef, glTranslatef), so the
// entity's model matrix is built without a GL context.

#include <array>

using VoMatrix4 = std::array<float, 16>;

constexpr VoMatrix4 VoMatrixIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// m = m x R, R a rotation of `degrees` about the z axis (0, 0, 1).
void VoMatrixRotateZ(VoMatrix4& m, float degrees);
// m = m x T, T a translation by (x, y, z).
void VoMatrixTranslate(VoMatrix4& m, float x, float y, float z);
