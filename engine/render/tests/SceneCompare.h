#pragma once
// Two lib3ds scenes compared in everything the engine takes from them: the
// ambient light, meshes (points, faces, their materials, smoothing groups
// and normals, matrices), materials, cameras, lights and the tree of
// key-frame nodes with what lib3ds's evaluation made of each node. Numbers
// are compared bit for bit.

#include <string>

struct Lib3dsFile;

// Where the scenes first differ; empty when they do not.
std::string VoSceneDifference(const Lib3dsFile& a, const Lib3dsFile& b);
