#pragma once
// Image quads waiting to be drawn with one texture and one render mode, in
// the order they came. The renderer sets the texture and mode when a batch
// starts and draws the batch before anything changes GL state or draws
// otherwise, so the frame is the one the quads would have drawn one by one.

#include <cstddef>
#include <vector>

class VoSpriteBatch {
public:
    // One corner: position, texture coordinate and colour.
    struct Vertex {
        float X, Y, Z;
        float U, V;
        float R, G, B, A;
    };

    bool Empty() const { return m_vertices.empty(); }
    size_t QuadCount() const { return m_vertices.size() / 4; }

    // Adds a quad; its corners go round the quad in drawing order.
    void Add(const Vertex corners[4]);

    // Draws the quads with the model-view matrix as it stands and empties the
    // batch. The current colour and texture coordinate are left as the last
    // corner's, as drawing it alone would have left them. Storage is kept for
    // the next frame.
    void Draw();

private:
    std::vector<Vertex> m_vertices;
};
