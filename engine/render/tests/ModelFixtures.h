#pragma once
// Model files written by the tests themselves with Cal3D's and lib3ds's own
// savers: a one-bone Cal3D model and small 3DS scenes.

#include "render/Vo3dsDrawPlan.h"
#include "render/VoCalPartCheck.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CalCoreSkeleton;
struct Lib3dsFile;
struct Lib3dsMaterial;
struct Lib3dsMesh;
struct Lib3dsNode;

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
    // A viewport layout of two views (the second at 100, 50) and a top
    // default view, in the scene data and in the key frames.
    bool Views = false;
    // When not empty, a material "skin" of this texture map (mirrored, scaled
    // by 2 along u) for every face.
    std::string TextureMap;
    // A gradient background, white at the top, grey in the middle at 0.4,
    // black at the bottom.
    bool Gradient = false;
};
bool VoWrite3ds(const std::string& path, const Vo3dsFixture& fixture);

// Hand-assembled 3DS bytes: little-endian words, double words and floats,
// zero-terminated names, and chunks (identifier, length counting the 6-byte
// header, data).
std::string Vo3dsWord(unsigned value);
std::string Vo3dsDword(uint32_t value);
std::string Vo3dsReal(float value);
std::string Vo3dsName(const std::string& name);
std::string Vo3dsChunk(unsigned id, const std::string& data);

// What the draw once took from lib3ds itself, to compare its plan with: the
// object nodes it drew (children first, by recursion), each with the mesh
// lib3ds's look-up finds by the node's morph name or else its own name.
std::vector<Vo3dsDrawnNode> VoDrawnByTheLibrary(Lib3dsFile& scene);

// Where the normals given (three per face) and those of lib3ds's own
// routine first differ bit for bit (any NaN matching any NaN), with the
// number of differing components; empty when none does. Only for meshes the
// routine can take: at most 128 normals summed at a point.
std::string VoNormalsAgainstTheLibrary(const Lib3dsMesh& mesh, const std::array<float, 3>* normals);

// Meshes and scenes built in memory through lib3ds, for the tests and the
// bench of a 3DS scene's draw.
struct Vo3dsMeshFree {
    void operator()(Lib3dsMesh* mesh) const;
};
using Vo3dsMeshPtr = std::unique_ptr<Lib3dsMesh, Vo3dsMeshFree>;
struct Vo3dsFileFree {
    void operator()(Lib3dsFile* file) const;
};
using Vo3dsFilePtr = std::unique_ptr<Lib3dsFile, Vo3dsFileFree>;

// A mesh of the points and faces given, each face in the smoothing groups
// given (group 1 when none are), with face normals as lib3ds's reader makes
// them.
Vo3dsMeshPtr VoMake3dsMesh(const std::vector<std::array<float, 3>>& points,
                           const std::vector<std::array<unsigned, 3>>& faces,
                           const std::vector<uint32_t>& smoothing = {}, const char* name = "mesh");
// Face normals set by hand, face after face.
void VoSet3dsNormals(Lib3dsMesh& mesh, const std::vector<std::array<float, 3>>& normals);

// The largest meshes of their kind, of n faces (at most 65,533): smoothed
// faces on three points, turned alternately one way and the other; faces
// round point 0 whose normals (set by hand) lie 0.005 radians apart on a
// grid of directions, as many distinct normals at one point as faces; 64
// distinct smoothing masks on three points.
Vo3dsMeshPtr VoSmoothedFacesOnThreePoints(unsigned n);
Vo3dsMeshPtr VoFanOfDistinctNormals(unsigned n);
Vo3dsMeshPtr VoSixtyFourMasksOnThreePoints(unsigned n);

Lib3dsMaterial* VoAdd3dsMaterial(Lib3dsFile& scene, const char* name);
// A node of the kind given (its morph name set when it is an object node),
// filed under its parent.
Lib3dsNode* VoAdd3dsNode(Lib3dsFile& scene, Lib3dsNode* node, unsigned id, unsigned parent, const char* name,
                         const char* morph = "");

// A scene of materials "m0", "m1" and on, and of one mesh of smoothed faces
// on three points, face p naming material p modulo their number.
Vo3dsFilePtr VoSceneOfFacesAmongMaterials(unsigned faces, unsigned materials);
// A scene of n empty meshes "n0", "n1" and on, and as many object nodes
// without parents, each named like a mesh.
Vo3dsFilePtr VoSceneOfNodesAndMeshes(unsigned n);
