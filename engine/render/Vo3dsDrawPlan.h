#pragma once
// What the draw of a 3DS scene takes from the scene besides lib3ds's own
// evaluation, made without GL: the nodes that draw a mesh, in the order of
// the draw (a node's children first, in list order, then the node itself),
// each with its mesh; and for a mesh being compiled, each face's material
// and each face corner's normal. Meshes and materials are found by name in
// indexes built once for the scene (lib3ds's own look-ups walk the scene's
// list for every name); the first of a name in the list wins, as there.

#include "render/Vo3dsNormals.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

struct Lib3dsFile;
struct Lib3dsMaterial;
struct Lib3dsMesh;
struct Lib3dsNode;

struct Vo3dsDrawnNode {
    Lib3dsNode* Node = nullptr;
    Lib3dsMesh* Mesh = nullptr;
};

// A mesh as the draw compiles it.
struct Vo3dsMeshLook {
    // Per face: the material it names, null when it names none or one the
    // scene lacks.
    std::vector<Lib3dsMaterial*> Materials;
    // Per face corner: the normal of corner i of face p at 3p + i.
    std::vector<std::array<float, 3>> Normals;
    Vo3dsNormalsWork NormalsWork;
    // Look-ups of a face's material in the index (a face naming the same
    // material as the face before it takes that one without a look-up).
    size_t MaterialLookUps = 0;
};

class Vo3dsDrawPlan {
public:
    // The scene's nodes, meshes and materials as they are now: a plan
    // lives no longer than its scene and is made anew if these change.
    explicit Vo3dsDrawPlan(Lib3dsFile& scene);

    // Object nodes other than "$$$DUMMY" whose morph name, or else their own
    // name, names a mesh; in the order of the draw.
    const std::vector<Vo3dsDrawnNode>& Drawn() const { return m_drawn; }

    // The materials and normals of `mesh`; false (and the look unfinished)
    // when VoVertexNormals cannot make the normals.
    bool Prepare(const Lib3dsMesh& mesh, Vo3dsMeshLook& look) const;

    // Entries filed into the indexes, nodes walked and their meshes looked
    // up while the plan was made.
    size_t Steps() const { return m_steps; }

private:
    void Walk(Lib3dsNode* first);
    void Visit(Lib3dsNode* node);

    std::unordered_map<std::string_view, Lib3dsMesh*> m_meshes;
    std::unordered_map<std::string_view, Lib3dsMaterial*> m_materials;
    std::vector<Vo3dsDrawnNode> m_drawn;
    size_t m_steps = 0;
};
