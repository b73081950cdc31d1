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

namespace {

// Where one clip coordinate lies: -1 or 1 beyond the lower or upper face,
// 0 inside, 2 too close to a face to tell (or not a number).
int Place(double scaled, double offset)
{
    const double c = scaled + offset;
    // The driver transforms in single precision: leave room for a few
    // roundings of the terms.
    const double slack = 8.0 * 0x1p-24 * (std::fabs(scaled) + std::fabs(offset) + 1.0);
    if (c > 1.0 + slack)
        return 1;
    if (c < -1.0 - slack)
        return -1;
    return std::fabs(c) < 1.0 - slack ? 0 : 2;
}

} // namespace

VoSpriteBatch::Clip VoSpriteBatch::Classify(const float corners[4][2], float z) const
{
    if (!m_viewKnown)
        return Clip::Unsure;
    // All corners share the depth.
    const int depth = Place(m_axes[2].Scale * double(z), m_axes[2].Offset);
    if (depth == 1 || depth == -1)
        return Clip::Beyond;
    bool unsure = depth == 2;
    bool outside = false;
    // Corners beyond the lower and upper face of x and of y.
    int beyond[2][2] = {};
    for (int i = 0; i < 4; ++i) {
        for (int a = 0; a < 2; ++a) {
            const int place = Place(m_axes[a].Scale * double(corners[i][a]), m_axes[a].Offset);
            if (place == 1 || place == -1) {
                ++beyond[a][place > 0];
                outside = true;
            } else if (place == 2) {
                unsure = true;
            }
        }
    }
    for (const auto& axis : beyond) {
        if (axis[0] == 4 || axis[1] == 4)
            return Clip::Beyond;
    }
    if (outside)
        return Clip::Outside;
    return unsure ? Clip::Unsure : Clip::Inside;
}

VoSpriteBatch::Vertex* VoSpriteBatch::AddQuad(Clip clip)
{
    m_runClip = clip;
    m_skipped = false;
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

void VoSpriteBatch::LoadIdentityOnce()
{
    if (!m_identity) {
        glLoadIdentity();
        m_identity = true;
    }
}

void VoSpriteBatch::SkipQuad(const Vertex& lastCorner)
{
    LoadIdentityOnce();
    m_last = lastCorner;
    m_skipped = true;
}

void VoSpriteBatch::DrawRun()
{
    if (m_count == 0)
        return;
    if (!m_arrays) {
        LoadIdentityOnce();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        PointArrays();
    } else if (m_arrays != m_vertices.data()) {
        PointArrays(); // the storage grew
    }
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(m_count));
    ++m_drawCalls;
    m_quadsDrawn += m_count / 4;
    // A quad skipped after the run's last one is the batch's last.
    if (!m_skipped)
        m_last = m_vertices[m_count - 1];
    m_count = 0;
}

void VoSpriteBatch::End()
{
    DrawRun();
    m_identity = false;
    if (m_arrays) {
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        m_arrays = nullptr;
    } else if (!m_skipped) {
        return;
    }
    m_skipped = false;
    // After drawing from a colour array the current colour is undefined; a
    // quad drawn alone would have left its last corner's.
    glColor4f(m_last.R, m_last.G, m_last.B, m_last.A);
    glTexCoord2f(m_last.U, m_last.V);
}
