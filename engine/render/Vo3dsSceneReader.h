#pragma once
// Our own reading of a 3DS file: walks every chunk lib3ds would read, refuses
// a file lib3ds would misread, and yields the scene lib3ds would end up
// with (Vo3dsScene), from which a canonical file is written for lib3ds.

#include "render/Vo3dsScene.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the reading walked of what lib3ds reads: the meshes, the points and
// faces they end with (summed over the meshes), the key-frame nodes and the
// depth of the deepest in their tree (a node without parent at 1); the
// chunks walked, and the steps lib3ds itself would take reading the file as
// it stands (its key filing, and counts read by chunks that do not hold
// them); whether a node holds more than one morph track chunk (which lib3ds
// cannot read from the file as it stands).
struct Vo3dsCounts {
    size_t Meshes = 0;
    size_t Points = 0;
    size_t Faces = 0;
    size_t Nodes = 0;
    size_t Deepest = 0;
    size_t Chunks = 0;
    uint64_t LibrarySteps = 0;
    bool MorphTracksMerged = false;
};

// The most key-frame nodes a scene may hold, and as many meshes, materials,
// lights and cameras; the deepest a node may stand (a node without parent
// stands at depth 1).
constexpr size_t VoMost3dsOfAKind = 4096;
constexpr size_t VoDeepest3dsNode = 1024;
// lib3ds files each key of a track by a walk along the keys before it: a
// track of k keys takes k (k - 1) / 2 steps. The tracks of a scene, each
// holding the keys of all its node's chunks of its kind, may take no more
// than this many together (one track of 23,170 keys, about half a second; a
// thousand tracks of 700 keys).
constexpr uint64_t VoMost3dsKeySteps = uint64_t(1) << 28;
// lib3ds subtracts key frames and adds two such differences as int: the
// frames of a track may lie no further apart than this.
constexpr int64_t VoWidest3dsKeyFrames = INT32_MAX / 2;

struct Vo3dsReading {
    Vo3dsScene Scene;
    Vo3dsCounts Counts;
    // Why the file is refused; empty when it is read.
    std::string Refused;
};

Vo3dsReading VoRead3dsScene(const std::vector<uint8_t>& data);
