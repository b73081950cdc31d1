#pragma once
// Model files written by the tests themselves with Cal3D's and lib3ds's own
// savers: a one-bone Cal3D model and small 3DS scenes.

#include "render/Vo3dsDrawPlan.h"
#include "render/VoCalPartCheck.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CalCoreSkeleton;

// A one-bone skeleton "<name>.csf"; a mesh "<name>.cmf" holding one square
// in the model's y-z plane (y and z from 10 to 40, normal along +x); a
// material "<name>.crf" with the given diffuse colour and map file names;
// animations "walk.caf" (1 s, the bone moves by -60 along y) and "run.caf"
// (2 s, standing still). Written into `folder` (created).
// With `Xml` the same parts in the library's XML forms (".xsf", ".xmf",
// ".xrf", ".xaf").
struct VoCalFixture {
    std::string Folder;
    std::string Name = "hero";
    std::array<unsigned char, 3> Diffuse{255, 0, 0};
    std::vector<std::string> Maps;
    bool Xml = false;
};
void VoWriteCalModel(const VoCalFixture& fixture);

// Parts that use more of the formats, written by the library's own saver
// into `folder` as "rich" with the extensions given (binary or XML): a
// skeleton of a root and a child bone; a mesh of two submeshes, the first
// with two texture-coordinate sets, two influences per vertex, a spring and
// a level-of-detail step that collapses its last vertex; an animation of
// both bones.
void VoWriteCalRichParts(const std::string& folder, bool xml);

// Loads a Cal3D part with the library's own loader, the kind by its
// extension (an animation against `skeleton`), and tells what the library
// holds of it in the model check's terms; false when the library refuses it.
bool VoCalLibraryCounts(const std::string& path, CalCoreSkeleton* skeleton, VoCalPartCounts& counts);

// A 3DS scene of one mesh "box" whose points are `points` (triangles of
// consecutive triples, or the faces given), with an object node for it
// (identity placement) when `node` is set, and optionally one camera "Cam1"
// and one light.
struct Vo3dsFixture {
    std::vector<std::array<float, 3>> Points;
    // When not empty, the faces' points in place of consecutive triples.
    std::vector<std::array<unsigned, 3>> Faces;
    // Each face's smoothing groups (none when empty).
    std::vector<uint32_t> Smoothing;
    // Materials of the scene (diffuse colour only: no ambient, no specular),
    // in this order, and the one each face names (none when empty).
    struct Material {
        std::string Name;
        std::array<float, 3> Diffuse{};
    };
    std::vector<Material> Materials;
    std::vector<std::string> FaceMaterials;
    bool Node = true;
    bool Camera = false;
    bool Light = false;
    float Ambient = 0.5f;
    // A second object node using the same mesh.
    bool SecondNode = false;
    // A parent node named "$$$DUMMY" above the mesh node.
    bool Dummy = false;
    // When not 0, this many object nodes of the mesh in place of its one
    // node, each the child of the one before.
    size_t Chain = 0;
};
bool VoWrite3ds(const std::string& path, const Vo3dsFixture& fixture);

// What the draw once took from lib3ds itself, to compare its plan with: the
// object nodes it drew (children first, by recursion), each with the mesh
// lib3ds's look-up finds by the node's morph name or else its own name.
std::vector<Vo3dsDrawnNode> VoDrawnByTheLibrary(Lib3dsFile& scene);

// Where the normals given (three per face) and those of lib3ds's own
// routine first differ bit for bit (any NaN matching any NaN), with the
// number of differing components; empty when none does. Only for meshes the
// routine can take: at most 128 normals summed at a point.
std::string VoNormalsAgainstTheLibrary(const Lib3dsMesh& mesh, const std::array<float, 3>* normals);
