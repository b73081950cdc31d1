#pragma once
// A test fixture with the application's renderer on a real GL context and
// the current level's image maps emptied after every test.

#include "ImageTestSupport.h"

#include "level/VoLevel.h"
#include "shell/VoApp.h"

#include <gtest/gtest.h>

// The application's renderer on a small shown canvas, made once.
void EnsureRendererContext();
// The texture's level 0 as blue, green, red, alpha bytes.
Bytes TextureBytes(int32_t name, int width, int height);
// True when the renderer made the texture as an image texture.
bool Uploaded(int32_t name);

class RenderImageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A BGRA image of the given size, buffer byte i holding i.
    static void Fill(CEOptimizedData& data, int w, int h);

    VoApp& m_app;
    VoLevel& m_level;
public:
    RenderImageTest();
};
