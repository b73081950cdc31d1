#pragma once
// Image quads drawn from one vertex array. Consecutive quads with the same
// texture, render mode and clip class (below) make a run; the renderer
// draws the waiting run whenever a quad does not join it, and ends the
// batch before anything else draws or changes GL state. While a batch lasts
// the arrays stay enabled and pointed at the vertices, so a run costs one
// draw call and whatever state the next run needs; the frame is the one
// the quads would have drawn one by one.

#include <cstddef>
#include <cstdint>
#include <vector>

class VoSpriteBatch {
public:
    // One corner: position, texture coordinate and colour.
    struct Vertex {
        float X, Y, Z;
        float U, V;
        float R, G, B, A;
    };

    // Where a quad lies against the view volume. A rasteriser may send a
    // whole draw call through its clipper when one vertex needs clipping,
    // and vertices that take that path can land a rounding step away from
    // where they land alone: quads inside the view and quads reaching out
    // of it are never drawn in one call, and a quad too close to an edge to
    // tell is drawn on its own. A quad wholly beyond one face of the volume
    // (Beyond) is clipped away whole and yields no pixel: it need not be
    // drawn at all.
    enum class Clip : uint8_t { Inside, Outside, Unsure, Beyond };

    // The orthographic volume of the projection in force, as given to
    // glOrtho; until it is known every quad is Unsure.
    void SetView(double left, double right, double bottom, double top, double zNear,
                 double zFar);
    // The class of a quad from its corners' positions and depth. An
    // upright quad (sides along the axes) spans the box of its corners 0
    // and 2, and only those two are read.
    Clip Classify(const float corners[4][2], float z, bool upright = false) const;

    bool Empty() const { return m_count == 0; }
    size_t QuadCount() const { return m_count / 4; }

    // Whether a quad of this class may be drawn in one call with the
    // waiting run (texture and render mode are the caller's to compare).
    bool Joins(Clip clip) const
    {
        return m_count > 0 && clip == m_runClip && clip != Clip::Unsure;
    }

    // Room for one more quad of the run: four corners in drawing order, to
    // be filled by the caller before anything else is done with the batch.
    Vertex* AddQuad(Clip clip);

    // Takes a quad that yields no pixel (Beyond) in place of drawing it:
    // nothing reaches the driver, but the batch ends as if it had been
    // drawn (the identity model-view matrix loaded, the current colour and
    // texture coordinate those of its last corner). The waiting run goes
    // on across it.
    void SkipQuad(const Vertex& lastCorner);

    // Quads handed to the driver and draw calls made since the batch was
    // made, for the figures of a bench.
    uint64_t QuadsDrawn() const { return m_quadsDrawn; }
    uint64_t DrawCalls() const { return m_drawCalls; }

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
    // Loads the identity model-view matrix once per batch.
    void LoadIdentityOnce();

    // Along x, y and z: a coordinate below BeyondLow or above BeyondHigh
    // lies beyond a face of the view; one between InsideLow and InsideHigh
    // lies inside it; between those, too close to a face to tell.
    struct Bounds {
        double BeyondLow = 0.0;
        double InsideLow = 0.0;
        double InsideHigh = 0.0;
        double BeyondHigh = 0.0;
    };

    Bounds m_bounds[3];
    bool m_viewKnown = false;
    Clip m_runClip = Clip::Unsure;
    std::vector<Vertex> m_vertices;
    size_t m_count = 0;
    // The vertex storage the GL arrays point at; null when the arrays are
    // off (no batch open).
    const Vertex* m_arrays = nullptr;
    Vertex m_last{};
    // The batch has loaded the identity matrix; the last quad given to the
    // batch was skipped (m_last holds its corner).
    bool m_identity = false;
    bool m_skipped = false;
    uint64_t m_quadsDrawn = 0;
    uint64_t m_drawCalls = 0;
};
