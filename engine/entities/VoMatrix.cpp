/*
 * Post-multiplies column-major matrices in place, changing only the columns the product affects.
 */
#include "entities/VoMatrix.h"

#include <cmath>

void VoMatrixRotateZ(VoMatrix4& m, float degrees)
{
    float radians = degrees * float(M_PI / 180.0);
    float c = std::cos(radians);
    float s = std::sin(radians);
    // Columns 0 and 1 of m x R; columns 2 and 3 are unchanged.
    for (int row = 0; row < 4; ++row) {
        float a = m[row];
        float b = m[4 + row];
        m[row] = a * c + b * s;
        m[4 + row] = b * c - a * s;
    }
}

void VoMatrixTranslate(VoMatrix4& m, float x, float y, float z)
{
    // Only the last column changes; e.g. the identity translated by (5, 6, 7) gets m[12..14] = 5,
    // 6, 7.
    for (int row = 0; row < 4; ++row)
        m[12 + row] += m[row] * x + m[4 + row] * y + m[8 + row] * z;
}
