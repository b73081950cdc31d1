#pragma once
// Test helpers that need the renderer (for the tests of rendering and the
// folders above it).

// Gives the application's renderer a small shown 64 x 64 canvas (the GL
// context is made current only once the canvas is on screen).
void VoStartRendererOnSmallCanvas(const char* title);
