// Entities made and taken out of play by scripts: "CreateEntity",
// "DeleteEntity", "SetEntityScript" and "SetEntityEditorScript".
#include "natives/VoEntityNameCache.h"
#include "natives/VoNatives.h"

#include "entities/VoEntity.h"
#include "entities/VoSectorServer.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "script/VoEvent.h"
#include "script/VoScript.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <algorithm>
#include <vector>

namespace {

// Gives the entity the image of the file name, and for ".tga" names its
// mask as well; an empty name keeps what the entity has.
void GiveImage(VoLevel& level, VoEntity& entity, const wxString& file)
{
    entity.Texture = file;
    if (file.empty())
        return;
    entity.Image = level.GetImage(file, entity.Image, entity.TexturaCompression, false, false);
    if (!entity.Image)
        return;
    entity.ImageId = entity.Image->ImageId;
    if (!file.Contains(wxS(".tga")))
        return;
    entity.MaskImage = level.GetImage(VoLevel::MakeMaskName(file), entity.MaskImage, false, false, false);
    if (entity.MaskImage)
        entity.MaskId = entity.MaskImage->ImageId;
}

// Kind 1 makes an animated entity, 2 an interface entity, anything else a
// plain one; argument 3 names an entity to copy (0 for none).
cell VoScript_CreateEntity(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_CreateEntity", -1, [&](cell& result) {
        VoNative n(amx, params);
        VoLevel* level = n.Level();
        if (!level)
            return;
        VoEntity* entity = level->CreateEntityFromFile(n.Arg(1), n.Entity(3), 0);
        GiveImage(*level, *entity, n.String(2));
        result = VoNative::Handle(entity);
        TheSectorServer.AddEntity(entity);
    });
}

// Handles of the entities whose deletion event is being delivered: a
// listener that deletes the same entity again is refused instead of raising
// the event without end.
std::vector<cell>& DeletionsUnderWay()
{
    static std::vector<cell> handles;
    return handles;
}

// Raises the deletion event while the entity is still whole, then takes it
// out of play; the frame's purge destroys it. An entity already taken out,
// or whose deletion is under way, is left alone; the answer is -1 always.
cell VoScript_DeleteEntity(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_DeleteEntity", -1, [&](cell&) {
        VoNative n(amx, params);
        VoEntity* entity = n.Entity(1);
        if (!entity || !entity->Active)
            return;
        const cell handle = VoNative::Handle(entity);
        std::vector<cell>& underWay = DeletionsUnderWay();
        if (std::ranges::find(underWay, handle) != underWay.end())
            return;
        underWay.push_back(handle);
        try {
            VoScript::DispatchEvent(EventEntityDeleted, 0, VoNative::Handle(n.Self()), handle, 0, 0, 0, -1, -1);
        } catch (...) {
            std::erase(underWay, handle);
            throw;
        }
        std::erase(underWay, handle);
        entity = VoNative::EntityOf(handle);
        if (!entity || !entity->Active)
            return;
        TheSectorServer.RemoveEntity(entity);
        entity->Hidden = true;
        entity->InventoryItem = false;
        entity->EventOnRender = false;
        entity->BoundingBox = false;
        entity->Collision = false;
        entity->StopSound();
        entity->Name = VoLowerCase(entity->Name);
        EntityNameCache.Remove(entity->Name);
        EntityNameCache.Forget(entity);
        entity->Active = false;
    });
}

// Replaces the entity's script and runs the new script's "main". The old
// script may be the caller's own (or one further out): it is stopped now
// and deleted once it has finished running.
cell VoScript_SetEntityScript(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetEntityScript", 0, [&](cell& result) {
        VoNative n(amx, params);
        VoEntity* entity = n.Entity(1);
        if (!entity)
            return;
        const wxString file = n.String(2);
        VoScript::Dispose(entity->Script);
        entity->Script = nullptr;
        entity->SetScript(file);
        // A deleted entity gets the script but runs nothing.
        if (!entity->Script || !entity->Active)
            return;
        result = entity->Script->Call(wxString(), 0);
    });
}

// Records the editor script's name; the editor script itself is dropped and
// never loaded here.
cell VoScript_SetEntityEditorScript(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetEntityEditorScript", 0, [&](cell&) {
        VoNative n(amx, params);
        VoEntity* entity = n.Entity(1);
        if (!entity)
            return;
        entity->EditorScriptFile = n.String(2);
        VoScript::Dispose(entity->EditorScript);
        entity->EditorScript = nullptr;
    });
}

} // namespace

void VoRegisterEntityLifeNatives()
{
    VoBindNative("CreateEntity", VoScript_CreateEntity);
    VoBindNative("DeleteEntity", VoScript_DeleteEntity);
    VoBindNative("SetEntityScript", VoScript_SetEntityScript);
    VoBindNative("SetEntityEditorScript", VoScript_SetEntityEditorScript);
}
