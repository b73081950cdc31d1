#pragma once
// What the renderer reads of an entity whose 3D model it draws: its image
// (holding a 3DS scene or a Cal3D core model) and its Cal3D model instance.
// The entity model registers the reader at start-up.

class CalModel;
class VoEntity;
class VoRenderImage;

struct VoEntityModel {
    VoRenderImage* Image = nullptr;
    CalModel* Model = nullptr;
};

using VoEntityModelReader = VoEntityModel (*)(const VoEntity* entity);
void VoSetEntityModelReader(VoEntityModelReader reader);
// The entity's image and model instance; none for a null entity or while
// no reader is registered.
VoEntityModel VoReadEntityModel(const VoEntity* entity);
