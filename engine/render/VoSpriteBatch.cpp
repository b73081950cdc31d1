#include "render/VoSpriteBatch.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

namespace {

// The bounds of the view along one axis, for the interval [a, b] that the
// projection maps onto [-1, 1]; false for an empty or unbounded interval
// (glOrtho refuses it and keeps the old projection). The driver transforms
// in single precision: a coordinate within a few roundings of the clip
// terms (scale times coordinate, offset) of a face is too close to tell.
bool ViewBounds(double a, double b, double& beyondLow, double& insideLow, double& insideHigh,
                double& beyondHigh)
{
    if (!std::isfinite(a) || !std::isfinite(b) || a == b)
        return false;
    const double scale = 2.0 / (b - a);
    const double offset = -(a + b) / (b - a);
    // In clip units the slack grows with the terms; inside the view and at
    // its faces the scaled term is at most 1 + |offset|. Past a face the
    // distance to it grows faster than the roundings do.
    const double slack = 16.0 * 0x1p-24 * (1.0 + 2.0 * std::fabs(offset) + 1.0);
    const double margin = slack / std::fabs(scale);
    const double low = std::min(a, b), high = std::max(a, b);
    beyondLow = low - margin;
    insideLow = low + margin;
    insideHigh = high - margin;
    beyondHigh = high + margin;
    return true;
}

} // namespace

void VoSpriteBatch::SetView(double left, double right, double bottom, double top, double zNear,
                            double zFar)
{
    // With the identity model-view matrix a depth z is inside for
    // -zFar <= z <= -zNear.
    const double from[3] = {left, bottom, -zFar}, to[3] = {right, top, -zNear};
    m_viewKnown = true;
    for (int a = 0; a < 3; ++a) {
        Bounds& b = m_bounds[a];
        m_viewKnown = m_viewKnown && ViewBounds(from[a], to[a], b.BeyondLow, b.InsideLow,
                                                b.InsideHigh, b.BeyondHigh);
    }
}

VoSpriteBatch::Clip VoSpriteBatch::Classify(const float corners[4][2], float z,
                                             bool upright) const
{
    if (!m_viewKnown)
        return Clip::Unsure;
    // All corners share the depth.
    const Bounds& depth = m_bounds[2];
    if (z < depth.BeyondLow || z > depth.BeyondHigh)
        return Clip::Beyond;
    bool unsure = !(z > depth.InsideLow && z < depth.InsideHigh);
    bool outside = false;
    for (int a = 0; a < 2; ++a) {
        float low = corners[0][a], high = low;
        bool number = low == low;
        for (int i = upright ? 2 : 1; i < 4; i += upright ? 2 : 1) {
            const float v = corners[i][a];
            number = number && v == v;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (!number)
            return Clip::Unsure;
        // The corners between the extreme two lie where those lie.
        const Bounds& b = m_bounds[a];
        if (high < b.BeyondLow || low > b.BeyondHigh)
            return Clip::Beyond;
        if (low < b.BeyondLow || high > b.BeyondHigh)
            outside = true;
        else if (!(low > b.InsideLow && high < b.InsideHigh))
            unsure = true;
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
