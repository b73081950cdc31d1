// An entity's name, the three parts of an animated entity's sequence name,
// and the image file an entity shows.
#include "natives/VoNativeAccess.h"
#include "natives/VoNatives.h"
#include "natives/VoScriptText.h"

#include "entities/VoAnimateEntity.h"
#include "entities/VoEntity.h"
#include "level/VoLevel.h"
#include "render/VoRenderImage.h"
#include "script/VoScriptNatives.h"
#include "shell/VoStrings.h"

#include <vector>

namespace {

// Writes the text read from the entity of argument 1 into the array of
// argument 2 and answers its length in UTF-16 units; a null entity, or one
// not of the class, gets nothing. The array's size is not passed: the text
// is cut only where the script's memory ends. The sequence-name parts exist
// only for animated (and interface) entities. The text is written from
// where the entity keeps it, without a copy.
template <class Entity, class Read>
cell WriteEntityText(const char* functionName, AMX* amx, const cell* params, Read&& read)
{
    return VoNativeGuard(functionName, 0, [&](cell& result) {
        VoNative n(amx, params);
        Entity* e = wxDynamicCast(n.Entity(1), Entity);
        if (!e)
            return;
        const wxString& text = read(*e);
        result = VoTextLength(text);
        n.SetString(2, text);
    });
}

cell VoScript_GetName(AMX* amx, const cell* params)
{
    return WriteEntityText<VoEntity>("VoScript_GetName", amx, params,
                                     [](const VoEntity& e) -> const wxString& { return e.Name; });
}

// The text in lower case: the text itself when it is so already (as a
// prefix mostly is), else lowered into `room`.
const wxString& LowerOf(const wxString& text, wxString& room)
{
    for (wxUniChar c : text) {
        if (VoLowerChar(c.GetValue()) != c.GetValue()) {
            room = VoLowerCase(text);
            return room;
        }
    }
    return text;
}

cell VoScript_GetAnimPrefixName(AMX* amx, const cell* params)
{
    wxString lowered;
    return WriteEntityText<VoAnimateEntity>(
        "VoScript_GetAnimPrefixName", amx, params,
        [&](const VoAnimateEntity& e) -> const wxString& { return LowerOf(e.Prefix, lowered); });
}

cell VoScript_GetAnimAction(AMX* amx, const cell* params)
{
    return WriteEntityText<VoAnimateEntity>("VoScript_GetAnimAction", amx, params,
                                            [](const VoAnimateEntity& e) -> const wxString& { return e.Action; });
}

cell VoScript_GetAnimDirection(AMX* amx, const cell* params)
{
    return WriteEntityText<VoAnimateEntity>("VoScript_GetAnimDirection", amx, params,
                                            [](const VoAnimateEntity& e) -> const wxString& { return e.Direction; });
}

// The name cache of "GetEntity" is not told: it finds the entity under the
// old name until a look-up of a name it lacks rebuilds it.
cell VoScript_SetName(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetName", 0, [&](cell&) {
        VoNative n(amx, params);
        if (VoEntity* e = n.Entity(1))
            e->Name = n.String(2);
    });
}

// The registered image of a file name, or null.
const VoRenderImage* RegisteredImage(const VoLevel& level, const wxString& name)
{
    auto byFile = level.ImagesByFile.find(name);
    if (byFile == level.ImagesByFile.end())
        return nullptr;
    auto byId = level.ImagesById.find(byFile->second);
    return byId == level.ImagesById.end() ? nullptr : byId->second;
}

// The entities and tiles other than `except` that the sector index holds
// and that show the registered image of the texture (or, for a ".tga"
// name, its mask): reading it again may change its size, and with it the
// cells they are filed in.
std::vector<VoEntity*> FiledShowing(const VoLevel& level, const wxString& texture, const VoEntity* except)
{
    std::vector<VoEntity*> showing;
    const VoRenderImage* image = texture.empty() ? nullptr : RegisteredImage(level, texture);
    const VoRenderImage* mask =
        texture.Contains(wxS(".tga")) ? RegisteredImage(level, VoLevel::MakeMaskName(texture)) : nullptr;
    if (!image && !mask)
        return showing;
    const auto shows = [&](const VoRenderImage* shown) { return shown && (shown == image || shown == mask); };
    for (const auto* map : {&level.Entities, &level.Tiles}) {
        for (const auto& [id, entity] : *map) {
            if (entity != except && TheSectorServer.IsFiled(entity) &&
                (shows(entity->Image) || shows(entity->MaskImage)))
                showing.push_back(entity);
        }
    }
    return showing;
}

// Gives the entity the image of the texture name and, for a ".tga" name,
// its "_mask" image. A name already registered is read again from its
// file (every entity showing it sees the new pixels). Missing files still
// give registered images, without pixels.
void AttachTexture(VoEntity& e, VoLevel& level, const wxString& texture)
{
    e.Texture = texture;
    e.Image = level.GetImage(texture, e.Image, e.TexturaCompression, true, false);
    if (!e.Image)
        return;
    e.ImageId = e.Image->ImageId;
    if (!texture.Contains(wxS(".tga")))
        return;
    e.MaskImage = level.GetImage(VoLevel::MakeMaskName(texture), e.MaskImage, false, true, false);
    if (e.MaskImage)
        e.MaskId = e.MaskImage->ImageId;
}

// The texture name is kept in lower case with "/" separators. The entity,
// and every other entity showing an image the name reads again, is filed
// anew by its new image size. Always -1.
cell VoScript_SetTexture(AMX* amx, const cell* params)
{
    return VoNativeGuard("VoScript_SetTexture", -1, [&](cell&) {
        VoNative n(amx, params);
        VoEntity* e = n.Entity(1);
        VoLevel* level = n.Level();
        if (!e || !level)
            return;
        // Read and lowered in place: the one string made is the name kept.
        VoScriptName name = n.Name(2);
        name.LowerCase();
        wxString texture(name.View().data(), name.View().size());
        texture.Replace(wxS("\\"), wxS("/"));
        texture.Replace(wxS("//"), wxS("/"));
        const std::vector<VoEntity*> showing = FiledShowing(*level, texture, e);
        for (VoEntity* other : showing)
            TheSectorServer.RemoveEntity(other);
        VoRefileIfFiled(*e, [&] { AttachTexture(*e, *level, texture); });
        for (VoEntity* other : showing)
            TheSectorServer.AddEntity(other);
    });
}

// The texture name, or the registered name of the image when the entity
// has none.
cell VoScript_GetTexture(AMX* amx, const cell* params)
{
    return WriteEntityText<VoEntity>("VoScript_GetTexture", amx, params, [](const VoEntity& e) -> const wxString& {
        return e.Texture.empty() && e.Image ? e.Image->Name : e.Texture;
    });
}

} // namespace

void VoRegisterNameNatives()
{
    VoBindNative("GetName", VoScript_GetName);
    VoBindNative("GetAnimPrefixName", VoScript_GetAnimPrefixName);
    VoBindNative("GetAnimAction", VoScript_GetAnimAction);
    VoBindNative("GetAnimDirection", VoScript_GetAnimDirection);
    VoBindNative("SetName", VoScript_SetName);
    VoBindNative("SetTexture", VoScript_SetTexture);
    VoBindNative("GetTexture", VoScript_GetTexture);
}
