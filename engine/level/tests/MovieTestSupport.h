#pragma once
// Shared set-up of the movie tests: a shown canvas with the application's
// renderer on it, a temporary game folder, and colour comparison.

#include "VideoTestEncoder.h"

#include "testing/VoTestSupport.h"

#include <gtest/gtest.h>

#include <string>

class VoApp;

class MovieTest : public ::testing::Test {
protected:
    MovieTest();
    ~MovieTest() override;

    // The colour the canvas shows at world point (x, y) of the last frame.
    VoTestColour CanvasPixel(int x, int y) const;

    VoApp& App;
    VoScopedWorkDir Dir;
    VoRecordingMessageBoxes Boxes;
};

// Within `tolerance` on every channel (the decoder's colour conversion and
// the texture path round a little).
::testing::AssertionResult Near(const VoTestColour& seen, const VoTestColour& wanted,
                                int tolerance = 12);
