#pragma once
// Image quads drawn from one vertex array. Consecutive quads with the same
// texture and render mode make a run; the renderer draws the waiting run
// whenever it is about to bind another texture or set another mode, and
// ends the batch before anything else draws or changes GL state. While a
// batch lasts the arrays stay enabled and pointed at the vertices, so a
// run costs one draw call and whatever state the next run needs; the frame
// is the one the quads would have drawn one by one.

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

    bool Empty() const { return m_count == 0; }
    size_t QuadCount() const { return m_count / 4; }

    // Room for one more quad: four corners in drawing order, to be filled
    // by the caller before anything else is done with the batch.
    Vertex* AddQuad();

    // Draws the waiting quads and keeps the arrays for the next run. The
    // first run of a batch loads the identity model-view matrix (the quads
    // carry their place in the world) and enables the arrays.
    void DrawRun();

    // Draws what waits and ends the batch: the arrays are disabled, and the
    // current colour and texture coordinate are left as the last corner's,
    // as drawing it alone would have left them. Storage is kept for the
    // next frame.
    void End();

private:
    void PointArrays();

    std::vector<Vertex> m_vertices;
    size_t m_count = 0;
    // The vertex storage the GL arrays point at; null when the arrays are
    // off (no batch open).
    const Vertex* m_arrays = nullptr;
    Vertex m_last{};
};
