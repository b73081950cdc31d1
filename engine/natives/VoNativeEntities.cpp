// The entities and the level a native reaches through its arguments and its
// script's owner.
#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoGame.h"
#include "script/VoObjectHandles.h"
#include "script/VoScriptNatives.h"

VoEntity* VoNative::SelfEntity() const
{
    return VoAsEntity(Self());
}

VoLevel* VoNative::Level() const
{
    return VoCurrentLevel();
}

VoEntity* VoNative::EntityOf(cell handle)
{
    wxObject* object = VoObjectHandles::Find(handle);
    // Most entities scripts pass are animated: their class answers at once.
    if (object && object->GetClassInfo() == wxCLASSINFO(VoAnimateEntity))
        return static_cast<VoAnimateEntity*>(object);
    return VoAsEntity(object);
}

VoEntity* VoNative::Entity(int i) const
{
    return EntityOf(Arg(i));
}
