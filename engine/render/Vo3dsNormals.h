#pragma once
// The vertex normals of a 3DS mesh as lib3ds's own routine defines them, made
// in time linear in the faces and without its fixed array of 128 normals.
//
// A corner of a face without smoothing takes the face's normal. A corner of
// a smoothed face at point P takes the sum of the normals of the faces at P
// that share a smoothing group with it, walked from the last face corner at
// P back to the first, where a face whose normal lies within the library's
// tolerance of one already summed is left out; then the sum is normalised
// (lib3ds_vector_normalize). So the result depends only on the point and the
// face's smoothing mask: it is made once for each pair, and the test "within
// the tolerance of one already summed" looks only at the summed normals
// pointing nearly the same way. The arithmetic is the library's own (its dot
// product, float sums in the same order, its normalisation): the normals
// are the ones its routine gives on every mesh that routine can take.

#include <array>
#include <cstddef>

struct Lib3dsFile;
struct Lib3dsMesh;

// The most distinct smoothing masks the faces around one point may carry.
// Each distinct mask at a point costs one walk over the faces there, so the
// bound keeps the work linear in the faces; real models carry a handful at
// a point (32 smoothing groups, and a face seldom in more than one or two).
constexpr size_t VoMost3dsSmoothingMasksAtAPoint = 64;

struct Vo3dsNormalsWork {
    // False when a face names a point the mesh lacks, or a point carries
    // more smoothing masks than the bound: the normals are then unfinished.
    bool Done = false;
    // Face corners walked at points, and face normals compared with summed
    // ones.
    size_t Steps = 0;
    // The most face normals summed into one corner's normal (lib3ds's own
    // routine has room for 128).
    size_t MostSummed = 0;
};

// Writes the normal of corner i of face p to normals[3 * p + i].
Vo3dsNormalsWork VoVertexNormals(const Lib3dsMesh& mesh, std::array<float, 3>* normals);

// True when no point of any mesh of the scene carries more distinct
// smoothing masks than the bound, and every face names points its mesh has.
bool VoSceneSmoothingBounded(const Lib3dsFile& scene);
