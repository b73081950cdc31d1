#include "render/VoSpriteBatch.h"

#include <GL/gl.h>

#include <algorithm>

VoSpriteBatch::Vertex* VoSpriteBatch::AddQuad()
{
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
