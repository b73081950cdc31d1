// The entities and the level a native reaches through its arguments and its
// script's owner.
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
    return VoAsEntity(VoObjectHandles::Find(handle));
}

VoEntity* VoNative::Entity(int i) const
{
    return EntityOf(Arg(i));
}
