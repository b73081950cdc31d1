#include "render/VoSpriteBatch.h"

#include <GL/gl.h>


void VoSpriteBatch::Add(const Vertex corners[4])
{
    m_vertices.insert(m_vertices.end(), corners, corners + 4);
}

void VoSpriteBatch::Draw()
{
    if (m_vertices.empty())
        return;
    const Vertex* first = m_vertices.data();
    constexpr GLsizei stride = sizeof(Vertex);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, &first->X);
    glTexCoordPointer(2, GL_FLOAT, stride, &first->U);
    glColorPointer(4, GL_FLOAT, stride, &first->R);
    glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(m_vertices.size()));
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // After drawing from a colour array the current colour is undefined.
    const Vertex& last = m_vertices.back();
    glColor4f(last.R, last.G, last.B, last.A);
    glTexCoord2f(last.U, last.V);
    m_vertices.clear();
}
