// Lines, filled rectangles, the full-view fade, the film bars and the
// editor grid. Each loads its own model-view matrix.

#include "render/VoOpenGLRender.h"

#include <wx/colour.h>
#include <wx/gdicmn.h>

#include <GL/gl.h>

#include <cmath>

namespace {

// Draws one segment in whatever GL state is current, with no setup of its own. Callers disable
// texturing first, and the colour's alpha is dropped because only three channels are sent.
void LinePoints(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const wxColour& colour)
{
    const float r = colour.Red() / 255.0f, g = colour.Green() / 255.0f, b = colour.Blue() / 255.0f;
    glBegin(GL_LINES);
    glColor3f(r, g, b);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glEnd();
    // Both end pixels are always lit.
    glBegin(GL_POINTS);
    glColor3f(r, g, b);
    glVertex2i(x1, y1);
    glVertex2i(x2, y2);
    glEnd();
}

} // namespace

void VoOpenGLRender::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              const wxColour& colour)
{
    // Pending sprites are drawn first so they stay beneath the line, and loading identity makes x
    // and y plain coordinates of the current projection. Texturing and depth testing are switched
    // back on afterwards, whatever their state was before.
    FlushSprites();
    glLoadIdentity();
    SetRenderMode(ForcedRenderMode);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    LinePoints(x1, y1, x2, y2, colour);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_DEPTH_TEST);
}

void VoOpenGLRender::DrawScreenLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                    const wxColour& colour)
{
    // Adds the view origin, so the points are relative to the view's top-left corner rather than
    // to the world.
    const int32_t left = static_cast<int32_t>(ViewLeft);
    const int32_t top = static_cast<int32_t>(ViewTop);
    DrawLine(x1 + left, y1 + top, x2 + left, y2 + top, colour);
}

void VoOpenGLRender::FillRect(int32_t x, int32_t y, int32_t width, int32_t height,
                              const wxColour& colour, float alpha)
{
    // A near-zero alpha draws nothing and skips even the flush; values above one are clamped to
    // opaque.
    if (alpha < 0.0001f)
        return;
    if (alpha > 1.0f)
        alpha = 1.0f;
    FlushSprites();
    SetRenderMode(1);
    // Binding texture 0 gives an untextured quad while GL_TEXTURE_2D stays enabled. Clearing
    // m_lastBound makes the next BindTexture call rebind rather than trust its cache.
    glBindTexture(GL_TEXTURE_2D, 0);
    m_lastBound = -1;
    glDisable(GL_DEPTH_TEST);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor4f(colour.Red() / 255.0f, colour.Green() / 255.0f, colour.Blue() / 255.0f, alpha);
    glVertex2i(x, y);
    glVertex2i(x + width, y);
    glVertex2i(x + width, y + height);
    glVertex2i(x, y + height);
    glEnd();
    glEnable(GL_DEPTH_TEST);
}

void VoOpenGLRender::FillScreen(const wxColour& colour, float alpha)
{
    FillRect(static_cast<int32_t>(ViewLeft), static_cast<int32_t>(ViewTop), ViewportWidth,
             ViewportHeight, colour, alpha);
}

void VoOpenGLRender::DrawMovieBars(float alpha, int32_t barHeight)
{
    const int32_t left = static_cast<int32_t>(ViewLeft);
    const int32_t top = static_cast<int32_t>(ViewTop);
    // One bar runs along the top and one ends at the bottom edge. With a viewport 600 high and
    // barHeight 60, they cover rows 0 to 60 and 540 to 600 below the view top.
    FillRect(left, top, ViewportWidth, barHeight, *wxBLACK, alpha);
    FillRect(left, top + ViewportHeight - barHeight, ViewportWidth, barHeight, *wxBLACK, alpha);
}

void VoOpenGLRender::DrawGrid()
{
    // A zero step would make the modulo below divide by zero, so the grid is skipped.
    if (!GridVisible || GridStepX == 0 || GridStepY == 0)
        return;
    const int32_t left = static_cast<int32_t>(ViewLeft);
    const int32_t top = static_cast<int32_t>(ViewTop);
    // Rounds the view origin down to a grid line: left 130 with step 32 gives 130 - 2 = 128. For a
    // negative left the remainder is negative too, so -10 rounds up to 0. Starting one step early
    // and ending one step past the far edges covers the view either way.
    const int32_t x0 = left - left % GridStepX;
    const int32_t y0 = top - top % GridStepY;
    const int32_t xEnd = static_cast<int32_t>(GridStepX + ViewRight);
    const int32_t yEnd = static_cast<int32_t>(GridStepY + ViewBottom);
    const wxColour white(255, 255, 255);

    FlushSprites();
    SetRenderMode(ForcedRenderMode);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(1.0f);
    glLoadIdentity();
    // A negative step would never reach the end: walk with its magnitude.
    const int32_t stepX = std::abs(GridStepX), stepY = std::abs(GridStepY);
    for (int32_t x = x0 - GridStepX; x < xEnd; x += stepX)
        LinePoints(x, y0 - GridStepY, x, yEnd, white);
    for (int32_t y = y0 - GridStepY; y < yEnd; y += stepY)
        LinePoints(x0 - GridStepX, y, xEnd, y, white);
    glEnable(GL_TEXTURE_2D);
}

void VoOpenGLRender::SetPerspective(double fov, double aspect, double zNear, double zFar)
{
    FlushSprites();
    const double t = zNear * std::tan(fov * 0.008726646259971648);
    double m[16] = {};
    m[0] = zNear / t;
    m[5] = zNear * aspect / t;
    m[10] = -(zFar + zNear) / (zFar - zNear);
    m[11] = -2.0 * zFar * zNear / (zFar - zNear);
    m[14] = -1.0;
    // Multiplies onto the current matrix instead of replacing it, so the caller loads identity or
    // another base first.
    glMultMatrixd(m);
}

void VoOpenGLRender::BeginList(int32_t list)
{
    FlushSprites();
    // Sprites are flushed first so batched drawing reaches the screen and does not end up inside
    // the list being compiled.
    glNewList(static_cast<GLuint>(list), GL_COMPILE);
}

void VoOpenGLRender::EndList()
{
    FlushSprites();
    glEndList();
}

void VoOpenGLRender::CallList(int32_t list)
{
    FlushSprites();
    glCallList(static_cast<GLuint>(list));
}

void VoOpenGLRender::DeleteList(int32_t list)
{
    glDeleteLists(static_cast<GLuint>(list), 1);
}

void VoOpenGLRender::MultiplyMatrices(float* a, const float* b)
{
    // Uses the GL matrix stack to compute a = a × b in GL's column-major order, and the push and
    // pop leave the current matrix unchanged. The result is read back from the model-view matrix,
    // so model-view must be the current mode.
    glPushMatrix();
    glLoadMatrixf(a);
    glMultMatrixf(b);
    glGetFloatv(GL_MODELVIEW_MATRIX, a);
    glPopMatrix();
}

void VoOpenGLRender::ReadPixels(void* buffer, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // A null buffer or an empty size reads nothing.
    if (!buffer || width <= 0 || height <= 0)
        return;
    FlushSprites();
    glFlush();
    // Rows of width x 3 bytes, packed: the caller's buffer has no padding.
    GLint alignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGB, GL_UNSIGNED_BYTE, buffer);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
}
