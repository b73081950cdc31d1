#pragma once
// The record a level's walk keeps for an animated entity whose steps it
// skips. While the frame shown has no shift and nothing that a step reads
// changes, a step only adds the frame time to the entity's Elapsed and takes
// the frame's share into its Fraction: the walk keeps the time here and
// leaves the entity untouched until the frame ends or something changed.

#include <cstdint>

struct VoAnimFrame;
struct Lib3dsFile;

struct VoAnimDoze {
    bool Asleep = false;
    // A step was skipped: Fraction is the share at Elapsed.
    bool Skipped = false;
    float Elapsed = 0.0f;
    const VoAnimFrame* Frame = nullptr;
    // The frame's end in its pass, kept here for the walk's look ahead.
    float EndTime = 0.0f;
    // What the filing of the entity rests on, as it fell asleep.
    int32_t X = 0, Y = 0, Layer = 0, PositionType = 0;
    bool Static = false, IndexFlag = false, BoundingBox = false;
    int32_t Width = 0, Height = 0;
    const Lib3dsFile* Scene = nullptr;
    uint64_t Filed = 0;
    // Whether the frame shown still runs after `seconds` more (the entity
    // then sleeps on unless something changed).
    bool Sleeps(float seconds) const { return Elapsed + seconds < EndTime; }
};
