#include "render/VoSpriteBatch.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// The axis that maps [a, b] onto [-1, 1]; false for an empty or unbounded
// interval (glOrtho refuses it and keeps the old projection).
bool MapInterval(double a, double b, double& scale, double& offset)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a == b)
        return false;
    scale = 2.0 / (b - a);
    offset = -(a + b) / (b - a);
    return true;
}

} // namespace

void VoSpriteBatch::SetView(double left, double right, double bottom, double top, double zNear,
                            double zFar)
{
    // With the identity model-view matrix a depth z is inside for
    // -zFar <= z <= -zNear.
    m_viewKnown = MapInterval(left, right, m_axes[0].Scale, m_axes[0].Offset) &&
                  MapInterval(bottom, top, m_axes[1].Scale, m_axes[1].Offset) &&
                  MapInterval(-zFar, -zNear, m_axes[2].Scale, m_axes[2].Offset);
}

VoSpriteBatch::Clip VoSpriteBatch::Classify(const float corners[4][2], float z) const
{
    if (!m_viewKnown)
        return Clip::Unsure;
    bool unsure = false;
    for (int i = 0; i < 4; ++i) {
        const double position[3] = {corners[i][0], corners[i][1], z};
        for (int a = 0; a < 3; ++a) {
            const double scaled = m_axes[a].Scale * position[a];
            const double c = std::fabs(scaled + m_axes[a].Offset);
            // The driver transforms in single precision: leave room for a
            // few roundings of the terms.
            const double slack =
                8.0 * 0x1p-24 * (std::fabs(scaled) + std::fabs(m_axes[a].Offset) + 1.0);
            if (c > 1.0 + slack)
                return Clip::Outside;
            if (!(c < 1.0 - slack))
                unsure = true; // on the edge, or not a number
        }
    }
    return unsure ? Clip::Unsure : Clip::Inside;
}

VoSpriteBatch::Vertex* VoSpriteBatch::AddQuad(Clip clip)
{
    m_runClip = clip;
    if (m_vertices.size() < m_count + 4)
        m_vertices.resize(std::max<size_t>(m_count + 4, m_vertices.size() * 2));
    Vertex* quad = m_vertices.data() + m_count;
    m_count += 4;
    return quad;
}

void VoSpriteBatch::PointArrays()
{
    const Vertex* first = m_vertices.data();
    constexpr GLsizei stride = sizeof(Vertex);
    glVertexPointer(3, GL_FLOAT, stride, &first->X);
    glTexCoordPointer(2, GL_FLOAT, stride, &first->U);
    glColorPointer(4, GL_FLOAT, stride, &first->R);
    m_arrays = first;
}

void VoSpriteBatch::DrawRun()
{
    if (m_count == 0)
        return;
    if (!m_arrays) {
        glLoadIdentity();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        PointArrays();
    } else if (m_arrays != m_vertices.data()) {
        PointArrays(); // the storage grew
    }
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(m_count));
    m_last = m_vertices[m_count - 1];
    m_count = 0;
}

void VoSpriteBatch::End()
{
    DrawRun();
    if (!m_arrays)
        return;
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    m_arrays = nullptr;
    // After drawing from a colour array the current colour is undefined.
    glColor4f(m_last.R, m_last.G, m_last.B, m_last.A);
    glTexCoord2f(m_last.U, m_last.V);
}
