// "EngineCollisionTest": the engine's own collision test for an entity
// where it stands, as if it had just moved there.
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "script/VoScriptNatives.h"

namespace {

// The number of collision events that no listener answered; 0 for a null
// entity.
cell VoScript_EngineCollisionTest(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_EngineCollisionTest", 0, [&](cell& result) {
        if (VoEntity* entity = VoNative(amx, params).Entity(1))
            result = entity->CollisionTest(entity->GetX(), entity->GetY());
    });
}

} // namespace

void VoRegisterCollisionTestNatives()
{
    VoBindNative("EngineCollisionTest", VoScript_EngineCollisionTest);
}
