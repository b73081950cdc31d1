#pragma once
// The record a level's walk keeps for an animated entity whose steps it
// skips. While the frame shown has no shift and nothing that a step reads
// changes, a step only adds the frame time to the entity's Elapsed and takes
// the frame's share into its Fraction: the walk keeps those two here and
// leaves the entity untouched until the frame ends or something changed.

#include <cstdint>

struct VoAnimFrame;

struct VoAnimDoze {
    bool Asleep = false;
    // A step was skipped: Fraction is the one it left.
    bool Skipped = false;
    float Elapsed = 0.0f;
    float Fraction = 0.0f;
    const VoAnimFrame* Frame = nullptr;
    // The position fields and the getters' answers.
    int32_t X = 0, Y = 0, ShownX = 0, ShownY = 0;
    // Whether the frame shown still runs after `seconds` more (the entity
    // then sleeps on unless something changed).
    bool Sleeps(float seconds) const;
};
