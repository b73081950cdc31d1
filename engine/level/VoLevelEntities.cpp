// Entities made by the level: by stored kind and from a file name.
#include "level/VoLevel.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "render/VoRenderImage.h"
#include "shell/VoLoaderLog.h"

#include <memory>

VoEntity* VoLevel::NewEntity(int kind)
{
    if (kind == VoEntityKindAnimate)
        return new VoAnimateEntity();
    if (kind == VoEntityKindInterface)
        return new VoInterfaceEntity();
    return new VoEntity();
}

VoEntity* VoLevel::CreateEntityFromFile(int kind, VoEntity* source, int id)
{
    // The copy may load files (an animation, its images): the entity is
    // freed if a fault code leaves it before it is filed.
    std::unique_ptr<VoEntity> made(NewEntity(kind));
    VoEntity* entity = made.get();
    if (source) {
        entity->CopyFrom(*source);
    } else {
        entity->SetX(0);
        entity->SetY(0);
        entity->SetZ(0);
        entity->RenderOrder = 1000;
    }
    entity->Id = id == 0 ? NextId++ : id;
    entity->Static = false;
    VoEntity*& slot = Entities[entity->Id];
    if (slot && slot != entity)
        DestroyEntity(slot);
    slot = made.release();
    if (!entity->Texture.empty()) {
        entity->Image = GetImage(entity->Texture, entity->Image, entity->TexturaCompression, false,
                                 false);
        if (entity->Image) {
            entity->ImageId = entity->Image->ImageId;
            if (entity->Texture.Contains(wxS(".tga"))) {
                // Not every image has a mask.
                VoOptionalFiles optional;
                entity->MaskImage = GetImage(MakeMaskName(entity->Texture), entity->MaskImage,
                                             false, false, false);
                if (entity->MaskImage)
                    entity->MaskId = entity->MaskImage->ImageId;
            }
        }
    }
    return entity;
}
