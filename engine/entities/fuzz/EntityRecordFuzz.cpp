// One entity record as the level reads it. The first byte picks the file
// version, the second the kind of entity.
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "entities/VoInterfaceEntity.h"
#include "level/VoGame.h"
#include "level/VoLevel.h"
#include "shell/VoApp.h"
#include "shell/VoBinary.h"
#include "testing/VoFuzzSupport.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    VoFuzzStart(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    VoLevel& level = *wxGetApp().Game->Level;
    level.FileVersion = 1 + data[0] % VoLevel::NewestFileVersion;
    // A fresh entity of the kind, as the level makes one for a record.
    std::unique_ptr<VoEntity> entity;
    if (data[1] == VoEntityKindAnimate)
        entity = std::make_unique<VoAnimateEntity>();
    else if (data[1] == VoEntityKindInterface)
        entity = std::make_unique<VoInterfaceEntity>();
    else
        entity = std::make_unique<VoEntity>();
    VoReader in(data + 2, size - 2);
    entity->Load(in);
    // The level links images after the whole file is read: a record's own
    // image pointers are not the entity's to free.
    entity->Image = nullptr;
    entity->MaskImage = nullptr;
    entity.reset();
    level.ClearLevel();
    level.FileVersion = VoLevel::NewestFileVersion;
    return 0;
}
