// 3D model images: Cal3D core models (".cfg" descriptors) and 3DS scenes.
// This is where model loading plugs in; until it does, a model name leaves
// the image without a model and without a texture.
#include "render/VoRenderImage.h"

#include "shell/VoLog.h"

void VoRenderImage::LoadCal3D(const wxString& name)
{
    Name = name;
    VO_LOG(2, wxS("Cal3D models are not supported by this build: ") + name);
}

void VoRenderImage::Load3DS(const wxString& name)
{
    Name = name;
    VO_LOG(2, wxS("3DS scenes are not supported by this build: ") + name);
}

void VoRenderImage::ReleaseModel()
{
    CoreModel = nullptr;
    Scene = nullptr;
}
