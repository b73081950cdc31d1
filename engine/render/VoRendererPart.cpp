// Compiled into every program that links the renderer: the application
// object it makes owns a renderer.
#include "render/VoOpenGLRender.h"

namespace {

[[maybe_unused]] const bool RendererRegistered = (VoRegisterRenderer(), true);

} // namespace
