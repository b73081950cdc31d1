#pragma once
// Our own reading of a 3DS file: walks every chunk lib3ds would read, refuses
// a file lib3ds would misread, and yields the scene lib3ds would end up
// with (Vo3dsScene), from which a canonical file is written for lib3ds.
// lib3ds reads only that canonical copy, which holds just what the engine
// uses (no views, point flags or texture maps).
//
// Refused, with the reason in the information log:
// - more than 64 distinct smoothing masks meeting at one point of a mesh
//   (each costs the vertex normals one more walk over the faces there);
// - more than 4,096 meshes, materials, lights, cameras or key-frame nodes,
//   or nodes deeper than 1,024 levels;
// - key tracks whose keys share frames so much that lib3ds takes more steps
//   to file them than 23,170 keys at one frame (the copy holds each track's
//   keys latest frame first, so lib3ds walks only past keys of the same
//   frame; a node's chunks of one track kind count as one track);
// - key frames more than 2^30 - 1 apart, or further than 2^30 - 1 from
//   frame 0, where lib3ds's sums overflow;
// - chunks that hold less than lib3ds reads from them.
//
// Scenes lib3ds's own saver wrote load, their spot lights' projector chunks
// (written 10 bytes long whatever the name) read as lib3ds reads them: the
// name runs to its zero inside the spot chunk, and where the next header's
// length then wraps past 2^32, lib3ds's walk is followed back. Refused
// still: a walk that goes round for ever, reads past the file, or steps back
// out of the spot chunk (a few projector names do so).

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
// them); the steps lib3ds takes filing the keys of the canonical file;
// whether a node holds more than one morph track chunk (which lib3ds cannot
// read from the file as it stands).
struct Vo3dsCounts {
    size_t Meshes = 0;
    size_t Points = 0;
    size_t Faces = 0;
    size_t Nodes = 0;
    size_t Deepest = 0;
    size_t Chunks = 0;
    uint64_t LibrarySteps = 0;
    uint64_t CanonicalKeySteps = 0;
    bool MorphTracksMerged = false;
};

// The most key-frame nodes a scene may hold, and as many meshes, materials,
// lights and cameras; the deepest a node may stand (a node without parent
// stands at depth 1).
constexpr size_t VoMost3dsOfAKind = 4096;
constexpr size_t VoDeepest3dsNode = 1024;
// lib3ds files each key of a track (but a morph key, which it appends) by a
// walk from the track's first key past every key of its frame or an earlier
// one. The canonical file holds each track's keys latest frame first (keys
// of one frame in file order), so lib3ds files each at the head of its list
// and walks only the keys of its own frame filed before it: k keys at one
// frame take k (k - 1) / 2 steps. The tracks of a scene, each holding the
// keys of all its node's chunks of its kind, may take no more than this
// many together (23,170 keys at one frame; a thousand tracks of 700 keys at
// one frame).
constexpr uint64_t VoMost3dsKeySteps = uint64_t(1) << 28;
// lib3ds subtracts key frames as int, and sums such a difference and a
// frame before it subtracts another frame (left to right): the frames of a
// track may lie no further apart than this, and no frame further from 0.
constexpr int64_t VoWidest3dsKeyFrames = INT32_MAX / 2;
constexpr int64_t VoFurthest3dsKeyFrame = INT32_MAX / 2;

struct Vo3dsReading {
    Vo3dsScene Scene;
    Vo3dsCounts Counts;
    // Why the file is refused; empty when it is read.
    std::string Refused;
};

Vo3dsReading VoRead3dsScene(const std::vector<uint8_t>& data);
