// 3D model drawing. Entities do not carry model instances or 3DS scenes
// yet, so a model entity has nothing to draw and keeps its display value.

#include "render/VoOpenGLRender.h"

int32_t VoOpenGLRender::Render3DImage(VoEntity* /*entity*/, int32_t /*x*/, int32_t /*y*/,
                                      int32_t /*z*/, float /*rotation*/,
                                      const wxColour& /*colour*/, float /*alpha*/,
                                      float /*scaleX*/, float /*scaleY*/, bool /*flipX*/,
                                      bool /*flipY*/, bool /*redraw*/, int32_t displayValue)
{
    return displayValue;
}
