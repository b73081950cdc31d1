#include "render/VoOpenGLRender.h"

VoOpenGLRender::VoOpenGLRender() = default;
VoOpenGLRender::~VoOpenGLRender() = default;
